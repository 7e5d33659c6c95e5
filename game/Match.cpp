#include "game/Match.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/InputEngine.h"
#include "game/ObjectScript.h"
#include "game/System.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

uint64_t g_frameLimit = 0;

Engine* matchOf(HSQUIRRELVM vm) {
    ScriptOwner* owner = ScriptVM::ownerOf(vm);
    return owner ? static_cast<Engine*>(owner->ownerA) : nullptr;
}

void commonReload(HSQUIRRELVM, int32_t) {}

float commonGetRandomValue(HSQUIRRELVM vm) {
    Engine* e = matchOf(vm);
    if (!e || !e->sharedRandom()) return 0.0f;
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
    if (min == max) {
        p->range = 0.0f;
    } else {
        p->range = static_cast<float>(static_cast<int64_t>(max) - min);
        p->value = clampParameter(p->value, min, max, p->range);
    }
    p->flag = flag;
}

void playerSetParameterCount(HSQUIRRELVM vm, int32_t n) {
    if (Engine* e = matchOf(vm)) growTable(e->playerParameterDefines, e->playerParameterDefineCount, n);
}

void playerSetParameterDefine(HSQUIRRELVM vm, int32_t index, int32_t value, int32_t min, int32_t max, int32_t flag) {
    Engine* e = matchOf(vm);
    if (PlayerParameterDefinition* d = e ? e->playerParameterDefine(index) : nullptr) *d = {value, min, max, flag};
}

// The players' own parameters arrive with the player objects; until then no player exists.
int32_t playerGetParameterValue(HSQUIRRELVM, int32_t, int32_t) { return 0; }

void inputCustomize(HSQUIRRELVM vm, const char16_t* name) {
    Engine* e = matchOf(vm);
    if (e && e->system() && e->system()->inputEngine) e->system()->inputEngine->customise(name);
}

} // namespace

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

void Engine::setFrameLimit(uint64_t frames) { g_frameLimit = frames; }

Engine::~Engine() {
    freeTables();
    if (systemVM_) systemVM_->destroy();
    systemVM_ = nullptr;
    teardownObjects();
    // The host outlives this part of the object; its VMs must not find the match any more.
    if (scriptHost()) scriptHost()->setContext(nullptr);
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
    if (systemVM_) systemVM_->destroy();
    systemVM_ = nullptr;
    freeTables();
    systemVM_ = new ScriptVM(scriptHost());
    ScriptObject root = systemVM_->getRootTable();
    registerSystemApi(root);
    runObjectScript(*systemVM_, u"system", sysFolder_, u"main", this, this);
    setupEffects(settings);
    setupStage(settings);
    // Players, their controllers and brains, and their cameras join with the match objects;
    // until then the player folders name no player, and no view is shown.
    const bool players[2] = {false, false};
    viewCount_ = matchViews(settings.shown, players, views_);
    setupGuide();
}

bool Engine::update() {
    if (g_frameLimit && updates_ >= g_frameLimit) return false;
    ++updates_;
    matchUpdate(*this);
    return true;
}

void Engine::draw() { matchDraw(*this, viewCount_, views_); }

void registerCommonApi(ScriptObject& root) {
    root.bindFunction(u"commonReload", commonReload)
        .bindFunction(u"commonGetRandomValue", commonGetRandomValue)
        .bindFunction(u"commonGetRandomRange", commonGetRandomRange)
        .bindFunction(u"systemGetParameterValue", systemGetParameterValue)
        .bindFunction(u"systemSetParameterValue", systemSetParameterValue);
}

void registerSystemApi(ScriptObject& root) {
    registerCommonApi(root);
    root.bindFunction(u"systemSetParameterCount", systemSetParameterCount)
        .bindFunction(u"systemSetParameterDefine", systemSetParameterDefine)
        .bindFunction(u"playerSetParameterCount", playerSetParameterCount)
        .bindFunction(u"playerSetParameterDefine", playerSetParameterDefine)
        .bindFunction(u"playerGetParameterValue", playerGetParameterValue)
        .bindFunction(u"inputCustomize", inputCustomize);
}

} // namespace tz
