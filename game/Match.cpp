/*
 * Runs one match: setup builds it, update advances the simulation by one step, draw shows it, and
 * the natives here give scripts its random numbers and parameter tables. A native gets from its VM
 * to the match through matchOf, which yields null unless the owner words and the script host
 * agree. setup runs the system script before it builds effects, stage, players, cameras and guide.
 * The frame limit and the hash output are shared by all matches of the process and are read in
 * update.
 */
#include "game/Match.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/Camera.h"
#include "game/Controller.h"
#include "game/Fixed.h"
#include "game/InputEngine.h"
#include "game/ObjectScript.h"
#include "game/Player.h"
#include "game/PlayerQueries.h"
#include "game/StateHash.h"
#include "game/System.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

uint64_t g_frameLimit = 0;

std::FILE* g_stateHashOutput = nullptr;

void commonReload(HSQUIRRELVM, int32_t) {}

float commonGetRandomValue(HSQUIRRELVM vm) {
    Engine* e = matchOf(vm);
    if (!e || !e->sharedRandom()) return 0.0f;
    // Scales the 32-bit draw by 2^-32: 0x80000000 gives 0.5. The largest draws round to 1.0 when
    // they become float, so 1.0 belongs to the range.
    return static_cast<float>(static_cast<double>(brkRandNext(e->sharedRandom())) * 0x1p-32);
}

int32_t commonGetRandomRange(HSQUIRRELVM vm, int32_t a, int32_t b) {
    Engine* e = matchOf(vm);
    if (!e || !e->sharedRandom()) return a < b ? a : b;
    return randomRange(a, b, brkRandNext(e->sharedRandom()));
}

int32_t systemGetParameterValue(HSQUIRRELVM vm, int32_t index) {
    Engine* e = matchOf(vm);
    SystemParameter* p = e ? e->systemParameter(index) : nullptr;
    return p ? p->value : 0;
}

void systemSetParameterValue(HSQUIRRELVM vm, int32_t index, int32_t value) {
    Engine* e = matchOf(vm);
    if (SystemParameter* p = e ? e->systemParameter(index) : nullptr)
        p->value = clampParameter(value, p->min, p->max, p->range);
}

void systemSetParameterCount(HSQUIRRELVM vm, int32_t n) {
    if (Engine* e = matchOf(vm)) growTable(e->systemParameters, e->systemParameterCount, n);
}

void systemSetParameterDefine(HSQUIRRELVM vm, int32_t index, int32_t min, int32_t max, int32_t flag) {
    Engine* e = matchOf(vm);
    SystemParameter* p = e ? e->systemParameter(index) : nullptr;
    if (!p) return;
    p->min = min;
    p->max = max;
    // The range has to be formed before the clamp, which takes 0.0 as unbounded. With bounds 0 to
    // 100 a value of 150 set earlier becomes 100.
    p->range = parameterRange(min, max);
    if (p->range != 0.0f) p->value = clampParameter(p->value, min, max, p->range);
    p->flag = flag;
}

void playerSetParameterCount(HSQUIRRELVM vm, int32_t n) {
    if (Engine* e = matchOf(vm)) growTable(e->playerParameterDefines, e->playerParameterDefineCount, n);
}

void playerSetParameterDefine(HSQUIRRELVM vm, int32_t index, int32_t value, int32_t min, int32_t max, int32_t flag) {
    Engine* e = matchOf(vm);
    if (PlayerParameterDefinition* d = e ? e->playerParameterDefine(index) : nullptr) *d = {value, min, max, flag};
}

void inputCustomize(HSQUIRRELVM vm, const char16_t* name) {
    Engine* e = matchOf(vm);
    if (e && e->system() && e->system()->inputEngine) e->system()->inputEngine->customise(name);
}

} // namespace

// Tables only grow here; a smaller or equal n leaves them as they are. Going from 3 to 5 copies
// three records and leaves two zeroed. The old block is freed, so record pointers taken before the
// call are dead, and Record has to be plain data because memcpy moves it.
template <class Record>
void growTable(Record*& table, int32_t& count, int32_t n) {
    if (n < 0) n = 0;
    if (count >= n) return;
    Record* grown = static_cast<Record*>(std::calloc(static_cast<size_t>(n), sizeof(Record)));
    if (!grown) throw std::bad_alloc();
    if (table && count > 0) std::memcpy(grown, table, sizeof(Record) * static_cast<size_t>(count));
    std::free(table);
    table = grown;
    count = n;
}
template void growTable(SystemParameter*&, int32_t&, int32_t);
template void growTable(PlayerParameterDefinition*&, int32_t&, int32_t);

// Both bounds are included and may come in either order. For 1 and 6 the span is 6; a draw of
// 0x80000000 gives offset 3 and result 4. The span is formed in 64 bits, as the full int32 range
// needs 2^32.
int32_t randomRange(int32_t a, int32_t b, uint32_t r) {
    int64_t lo = a < b ? a : b;
    int64_t span = std::llabs(static_cast<int64_t>(a) - b) + 1;
    double offset = std::trunc(static_cast<double>(r) * static_cast<double>(span) * 0x1p-32);
    return static_cast<int32_t>(lo + static_cast<int64_t>(offset));
}

int32_t clampParameter(int32_t value, int32_t min, int32_t max, float range) {
    if (range == 0.0f) return value;
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

int32_t addToParameter(int32_t value, int32_t delta, int32_t min, int32_t max, float range) {
    // The sum is formed wide, so a bounded parameter stops at its limit instead of wrapping: 90 +
    // 20 within 0 to 100 gives 100. An unbounded one is brought back to 32 bits by wrapToInt.
    const int64_t sum = wideAdd(value, delta);
    if (range == 0.0f) return wrapToInt(sum);
    if (sum < min) return min;
    if (sum > max) return max;
    return static_cast<int32_t>(sum);
}

// 0.0 is the mark for an unbounded parameter, chosen by min equal to max; -20 to 80 gives 100.
float parameterRange(int32_t min, int32_t max) {
    return min == max ? 0.0f : static_cast<float>(wideSub(max, min));
}

Engine* matchOf(HSQUIRRELVM vm) {
    // Owner words are untyped: owner A is trusted only when it is the very engine the VM's
    // host serves, and that engine only when it is a match.
    const ScriptOwner* owner = vm ? ScriptVM::ownerOf(vm) : nullptr;
    if (!owner || !owner->self || !owner->ownerA) return nullptr;
    ScriptHost* host = owner->self->host();
    auto* engine = host ? static_cast<::Engine*>(host->context()) : nullptr;
    Engine* match = engine ? engine->asMatch() : nullptr;
    if (!match || static_cast<void*>(match) != owner->ownerA) return nullptr;
    return match;
}

void Engine::setFrameLimit(uint64_t frames) { g_frameLimit = frames; }

void Engine::setStateHashOutput(std::FILE* out) { g_stateHashOutput = out; }

Engine::~Engine() {
    // Freed first, with the counts set to 0, so a look-up during the teardown below gets null
    // instead of a freed record.
    freeTables();
    if (systemVM_) systemVM_->destroy();
    systemVM_ = nullptr;
    teardownObjects();
    // The host outlives this part of the object; its VMs must not find the match any more.
    if (scriptHost()) scriptHost()->setContext(nullptr);
}

L3DRenderer* Engine::renderer() const { return system_ ? system_->renderer.get() : nullptr; }

Player* Engine::playerOwning(const void* ownerB) const {
    for (Player* p : players_)
        if (p && static_cast<const void*>(p) == ownerB) return p;
    return nullptr;
}

ControllerBrain* Engine::brainOwning(const void* ownerB) const {
    for (Player* p : players_) {
        Controller* c = p ? p->controller() : nullptr;
        if (c && c->getKind() == Controller::kBrain && static_cast<const void*>(c) == ownerB)
            return static_cast<ControllerBrain*>(c);
    }
    return nullptr;
}

Camera* Engine::cameraOwning(const void* ownerB) const {
    for (Camera* c : cameras_)
        if (c && static_cast<const void*>(c) == ownerB) return c;
    return nullptr;
}

Guide* Engine::guideOwning(const void* ownerB) const {
    return guide_ && static_cast<const void*>(guide_) == ownerB ? guide_ : nullptr;
}

Stage* Engine::stageOwning(const void* ownerB) {
    return static_cast<const void*>(&stage_) == ownerB ? &stage_ : nullptr;
}

void Engine::freeTables() {
    std::free(playerParameterDefines);
    playerParameterDefines = nullptr;
    playerParameterDefineCount = 0;
    std::free(systemParameters);
    systemParameters = nullptr;
    systemParameterCount = 0;
}

SystemParameter* Engine::systemParameter(int32_t index) {
    return index >= 0 && index < systemParameterCount ? &systemParameters[index] : nullptr;
}

PlayerParameterDefinition* Engine::playerParameterDefine(int32_t index) {
    return index >= 0 && index < playerParameterDefineCount ? &playerParameterDefines[index] : nullptr;
}

void Engine::setup(System* system, const EngineSettings& settings) {
    system_ = system;
    ::Engine::setup(system);
    sysFolder_ = scriptHost()->internFolder(settings.sysFolder.c_str());
    seFolder_ = scriptHost()->internFolder(settings.seFolder.c_str());
    // On a repeated setup the old system VM goes and the tables are emptied, so that the system
    // script defines its parameters from nothing.
    if (systemVM_) systemVM_->destroy();
    systemVM_ = nullptr;
    freeTables();
    systemVM_ = new ScriptVM(scriptHost());
    ScriptObject root = systemVM_->getRootTable();
    registerSystemApi(root);
    // Runs before the setups below, so the tables it defines are in place for them.
    runObjectScript(*systemVM_, u"system", sysFolder_, u"main", this, this);
    setupEffects(settings);
    bullets_.setup(this);
    setupStage(settings);
    setupPlayers(settings);
    setupCameras(settings);
    // Read after setupPlayers, since the choice of views depends on which players exist.
    const bool players[2] = {players_[0] != nullptr, players_[1] != nullptr};
    viewCount_ = matchViews(settings.shown, players, views_);
    setupGuide();
}

bool Engine::update() {
    // With a limit of 60, sixty calls simulate and the next returns false without touching the
    // state.
    if (g_frameLimit && updates_ >= g_frameLimit) return false;
    // Counted before the step, so the first line of the hash output carries number 1.
    ++updates_;
    matchUpdate(*this);
    // Taken before anything is drawn: the simulation never depends on drawing.
    if (g_stateHashOutput)
        std::fprintf(g_stateHashOutput, "%llu %016llx\n", static_cast<unsigned long long>(updates_),
                     static_cast<unsigned long long>(stateHash()));
    return true;
}

uint64_t Engine::stateHash() const {
    StateHash hash;
    hashState(hash);
    return hash.value();
}

// The order and width of what is added shape the result, so hashes compare only between builds
// that add the same things in the same order. The random generator's words and indices go in, so
// that a differing number of draws shows up.
void Engine::hashState(StateHash& hash) const {
    hash.addUint64(updates_);
    if (BRENK_RAND* r = sharedRandom()) {
        hash.addUint32s(r->w, sizeof r->w / sizeof r->w[0]);
        hash.addUint32(r->i).addUint32(r->j).addUint32(r->k);
    }
    hash.addUint64(handles_.issued(HandleSequence::simulation));
    for (const Player* p : players_) {
        // The presence flag keeps an empty slot distinct from a filled one.
        hash.addBool(p != nullptr);
        if (p) p->hashState(hash);
    }
    bullets_.hashState(hash);
    for (const StageBox* box : {&stage_.playerBox, &stage_.bulletBox})
        hash.addInt32(box->minX).addInt32(box->minY).addInt32(box->minZ).addInt32(box->maxX).addInt32(box->maxY).addInt32(
            box->maxZ);
    hash.addInt32(systemParameterCount);
    for (int32_t i = 0; i < systemParameterCount; ++i) {
        const SystemParameter& p = systemParameters[i];
        hash.addInt32(p.value).addInt32(p.min).addInt32(p.max).addFloat(p.range).addInt32(p.flag);
    }
    hash.addInt32(playerParameterDefineCount);
    for (int32_t i = 0; i < playerParameterDefineCount; ++i) {
        const PlayerParameterDefinition& d = playerParameterDefines[i];
        hash.addInt32(d.value).addInt32(d.min).addInt32(d.max).addInt32(d.flag);
    }
}

void Engine::draw() { matchDraw(*this, viewCount_, views_); }

void registerCommonApi(ScriptObject& root) {
    root.bindFunction(u"commonReload", commonReload)
        .bindFunction(u"commonGetRandomValue", commonGetRandomValue)
        .bindFunction(u"commonGetRandomRange", commonGetRandomRange)
        .bindFunction(u"systemGetParameterValue", systemGetParameterValue)
        .bindFunction(u"systemSetParameterValue", systemSetParameterValue);
}

// playerGetParameterValue here is another function than the one the guide binds under that name.
// The defining natives are left out of the common set, so the guide's script gets no means to
// resize the tables.
void registerSystemApi(ScriptObject& root) {
    registerCommonApi(root);
    root.bindFunction(u"systemSetParameterCount", systemSetParameterCount)
        .bindFunction(u"systemSetParameterDefine", systemSetParameterDefine)
        .bindFunction(u"playerSetParameterCount", playerSetParameterCount)
        .bindFunction(u"playerSetParameterDefine", playerSetParameterDefine)
        .bindFunction(u"playerGetParameterValue", playerIndexGetParameterValue)
        .bindFunction(u"inputCustomize", inputCustomize);
}

} // namespace tz
