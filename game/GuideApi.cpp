// The guide natives: what the overlay knows of the match (views, screen positions, the frame
// rate, the network, the players' parameters and aim points) and the creation of its images,
// fonts and renderers. Every index is checked: a bad one reads 0, 0.0 or null.
#include "game/Guide.h"

#include "game/Camera.h"
#include "game/Match.h"
#include "game/Net.h"
#include "game/Player.h"
#include "game/PlayerQueries.h"
#include "game/ScriptHandle.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"
#include "script/ScriptVec3.h"

namespace tz {

namespace {

// Owner B is the match's own guide, or the VM gets none.
Guide* guideOf(HSQUIRRELVM vm) {
    // guideOwning compares owner word B with the match's guide by address and never casts it. The
    // system script's VM runs with the match in both owner words, so it would get null here.
    Engine* match = matchOf(vm);
    const ScriptOwner* owner = match ? ScriptVM::ownerOf(vm) : nullptr;
    return owner ? match->guideOwning(owner->ownerB) : nullptr;
}

// What the guide reads of a player: false when the index names no player, or (parameter 0 or
// more) no parameter of its table.
struct PlayerView {
    const char16_t* folder = nullptr;
    int32_t value = 0, min = 0, max = 0;
    float range = 0.0f;
    D3DXVECTOR3 aimPoint{};
};
// A negative parameter asks for the player alone and succeeds with value, min, max and range at 0.
// So playerGetParameterValue with index -1 reads 0, and the rate is 0.0 because the range is 0.
bool playerOf(Engine& e, int32_t player, int32_t parameter, PlayerView* out) {
    const Player* p = e.player(player);
    if (!p) return false;
    out->folder = p->folder;
    out->aimPoint = {unitsOf(p->aimPoint[0]), unitsOf(p->aimPoint[1]), unitsOf(p->aimPoint[2])};
    if (parameter < 0) return true;
    const PlayerParameter* r = p->parameter(parameter);
    if (!r) return false;
    out->value = r->value;
    out->min = r->min;
    out->max = r->max;
    out->range = r->range;
    return true;
}

// The camera matrices of a player.
bool cameraOf(Engine& e, int32_t camera, D3DXMATRIX* view, D3DXMATRIX* projection) {
    const Camera* c = e.camera(camera);
    if (!c) return false;
    *view = c->view;
    *projection = c->projection;
    return true;
}

int32_t guideGetDrawType(HSQUIRRELVM vm) {
    Engine* e = matchOf(vm);
    return e ? e->viewCount() : 0;
}

int32_t guideGetDrawTarget(HSQUIRRELVM vm, int32_t slot) {
    Engine* e = matchOf(vm);
    return e ? e->viewSlot(slot) : kNoView;
}

ScriptObject guideGetScreenPos(HSQUIRRELVM vm, int32_t camera, ScriptObject position) {
    const ScriptVec3* p = scriptGetVec3(position);
    Engine* e = matchOf(vm);
    D3DXMATRIX view, projection;
    ScriptVM* self = ScriptVM::fromVM(vm);
    // cameraOf comes last because it needs e, and view and projection hold nothing usable until it
    // returns true. A position that is no vector, a missing match or a bad camera index gives a
    // null object.
    if (!p || !e || !self || !cameraOf(*e, camera, &view, &projection)) return ScriptObject(vm);
    const D3DXVECTOR3 s = screenPosition(view, projection, {p->x, p->y, p->z});
    return self->newVec3(s.x, s.y, s.z);
}

int32_t systemGetCurrentFps(HSQUIRRELVM vm) {
    Engine* e = matchOf(vm);
    return e ? static_cast<int32_t>(e->timer().framesPerSecond) : 0;
}

// The network object the frame loop drives (the System's), null in a local match.
Net* netOf(HSQUIRRELVM vm) {
    Engine* e = matchOf(vm);
    return e && e->host() ? e->host()->net() : nullptr;
}

// True as soon as the System has a network object; its connection state is not asked.
bool systemIsNetSync(HSQUIRRELVM vm) { return netOf(vm) != nullptr; }

int32_t systemGetNetSyncDelay(HSQUIRRELVM vm) {
    Net* net = netOf(vm);
    // -1 marks a local match, which keeps a real delay of 0 distinct from it.
    return net ? net->getSyncDelay() : -1;
}

int32_t playerGetParameterValue(HSQUIRRELVM vm, int32_t player, int32_t index) {
    Engine* e = matchOf(vm);
    PlayerView p;
    return e && playerOf(*e, player, index, &p) ? p.value : 0;
}

float playerGetParameterRate(HSQUIRRELVM vm, int32_t player, int32_t index) {
    Engine* e = matchOf(vm);
    PlayerView p;
    return e && playerOf(*e, player, index, &p) ? parameterRate(p.value, p.min, p.range) : 0.0f;
}

// Reads the match's shared definition table, so it needs no player index. A script has to test for
// null before it reads min or max.
ScriptObject playerGetParameterRange(HSQUIRRELVM vm, int32_t index) {
    Engine* e = matchOf(vm);
    const PlayerParameterDefinition* d = e ? e->playerParameterDefine(index) : nullptr;
    if (!d) return ScriptObject(vm);
    ScriptObject table = scriptNewTable(vm);
    table.setSlotInt(u"min", d->min);
    table.setSlotInt(u"max", d->max);
    return table;
}

ScriptObject playerGetDamageTarget(HSQUIRRELVM vm, int32_t player) {
    Engine* e = matchOf(vm);
    ScriptVM* self = ScriptVM::fromVM(vm);
    PlayerView p;
    if (!e || !self || !playerOf(*e, player, -1, &p)) return ScriptObject(vm);
    return self->newVec3(p.aimPoint.x, p.aimPoint.y, p.aimPoint.z);
}

// A new object handed to the script: its token in this machine's own sequence.
template <class T>
Handle<T> handedOut(HSQUIRRELVM vm, T* object) {
    // The token begins before the return turns the pointer into a Handle. An object that already
    // held a token loses the old one, because begin ends it first. A null object passes through
    // without a token.
    HandleRegistry* registry = handleRegistryOf(vm);
    if (object && registry) object->token.begin(*registry, object);
    return object;
}

// The creation natives below all get their manager here, so a VM without a guide creates nothing
// and receives null.
SpriteManager* spritesOf(HSQUIRRELVM vm) {
    Guide* g = guideOf(vm);
    return g ? g->sprites : nullptr;
}

Handle<SpriteImage> imageFrom(HSQUIRRELVM vm, const char16_t* folder, const char16_t* name) {
    SpriteManager* sprites = spritesOf(vm);
    // A null folder is how the callers pass on a missing match, so they need no return of their
    // own for it.
    if (!sprites || !folder) return nullptr;
    return handedOut(vm, sprites->createImageFromFile(folder, name));
}

Handle<SpriteImage> spriteCreateSystemImage(HSQUIRRELVM vm, const char16_t* name) {
    Engine* e = matchOf(vm);
    return imageFrom(vm, e ? e->sysFolder() : nullptr, name);
}

Handle<SpriteImage> spriteCreateStageImage(HSQUIRRELVM vm, const char16_t* name) {
    Engine* e = matchOf(vm);
    return imageFrom(vm, e ? e->stage().folder : nullptr, name);
}

// An index that names no player gives no image.
Handle<SpriteImage> spriteCreatePlayerImage(HSQUIRRELVM vm, int32_t player, const char16_t* name) {
    Engine* e = matchOf(vm);
    PlayerView p;
    if (!e || !playerOf(*e, player, -1, &p)) return nullptr;
    return imageFrom(vm, p.folder, name);
}

Handle<SpriteImage> spriteCreateDynamicImage(HSQUIRRELVM vm, int32_t width, int32_t height) {
    SpriteManager* sprites = spritesOf(vm);
    if (!sprites) return nullptr;
    // Negative sizes become 0 before the manager sees them: -5 by 64 asks for 0 by 64.
    return handedOut(vm, sprites->createDynamicImage(width < 0 ? 0 : width, height < 0 ? 0 : height));
}

Handle<SpriteFont> spriteCreateFont(HSQUIRRELVM vm, int32_t size) {
    SpriteManager* sprites = spritesOf(vm);
    return sprites ? handedOut(vm, sprites->createFont(size)) : nullptr;
}

Handle<SpriteRenderer> spriteCreateRenderer(HSQUIRRELVM vm, int32_t width, int32_t height, int32_t levels) {
    SpriteManager* sprites = spritesOf(vm);
    return sprites ? handedOut(vm, sprites->createRenderer(width, height, levels)) : nullptr;
}

} // namespace

// With min -20 and max 80 the range is 100, so value 30 gives 50 / 100 = 0.5. The exact comparison
// with 0.0 works because parameterRange returns that very constant when min equals max.
float parameterRate(int32_t value, int32_t min, float range) {
    if (range == 0.0f) return 0.0f;
    return static_cast<float>(static_cast<int64_t>(value) - min) / range;
}

// D3DX treats vectors as rows multiplied from the left, so view has to be the first factor.
// D3DXVec3TransformCoord then divides by w; the result is in projection space, not in pixels.
D3DXVECTOR3 screenPosition(const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR3& position) {
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &position, &viewProjection);
    return out;
}

namespace {

// Root is either a ScriptObject, which binds the functions, or NativeNames, which records the
// names alone. One chain serves both, so the list of names can't drift from what is bound.
template <class Root>
void bindGuideApi(Root& root) {
    root.bindFunction(u"guideGetDrawType", guideGetDrawType)
        .bindFunction(u"guideGetDrawTarget", guideGetDrawTarget)
        .bindFunction(u"guideGetScreenPos", guideGetScreenPos)
        .bindFunction(u"systemGetCurrentFps", systemGetCurrentFps)
        .bindFunction(u"systemIsNetSync", systemIsNetSync)
        .bindFunction(u"systemGetNetSyncDelay", systemGetNetSyncDelay)
        .bindFunction(u"playerGetParameterValue", playerGetParameterValue)
        .bindFunction(u"playerGetParameterRate", playerGetParameterRate)
        .bindFunction(u"playerGetParameterRange", playerGetParameterRange)
        .bindFunction(u"playerGetDamageTarget", playerGetDamageTarget)
        .bindFunction(u"spriteCreateSystemImage", spriteCreateSystemImage)
        .bindFunction(u"spriteCreateStageImage", spriteCreateStageImage)
        .bindFunction(u"spriteCreatePlayerImage", spriteCreatePlayerImage)
        .bindFunction(u"spriteCreateDynamicImage", spriteCreateDynamicImage)
        .bindFunction(u"spriteCreateFont", spriteCreateFont)
        .bindFunction(u"spriteCreateRenderer", spriteCreateRenderer);
}

} // namespace

void registerGuideApi(ScriptObject& root) { bindGuideApi(root); }

std::vector<std::u16string> guideApiNames() {
    NativeNames names;
    bindGuideApi(names);
    return names.names;
}

// Builds the record without running a script; the natives find the match through the owner words
// of the running VM. The caller has to end the result with guideDestroy.
Guide* guideCreate(Engine& match, System* system, int pack) {
    auto* guide = new Guide;
    guide->engine = &match;
    guide->sprites = new SpriteManager(system, pack);
    guide->vm = new ScriptVM(match.scriptHost());
    ScriptObject root = guide->vm->getRootTable();
    registerSpriteApi(root);
    registerCommonApi(root);
    registerGuideApi(root);
    return guide;
}

// The VM goes first, so that its script is gone before the sprites it may hold are destroyed. A
// null guide or a half-filled record is accepted.
void guideDestroy(Guide* guide) {
    if (!guide) return;
    if (guide->vm) guide->vm->destroy();
    guide->vm = nullptr;
    if (guide->sprites) {
        guide->sprites->destroy();
        delete guide->sprites;
        guide->sprites = nullptr;
    }
    // The parameter is a copy of the pointer: whoever else keeps the record's address must drop
    // it.
    delete guide;
}

} // namespace tz
