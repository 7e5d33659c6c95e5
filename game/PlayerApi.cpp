// The player script's natives: models and animations, visibility, parameters, the velocity
// model, turning, attacks, the other player's parameters and aim point, the controller, and
// then the bullets' (game/BulletNatives.cpp).
// Every native acts on the player whose script called it (the VM's owner B, checked against
// the match's players); geometries, animation entries and attacks are the calling player's
// own or refused like a stale token.
#include <cstring>

#include "game/Controller.h"
#include "game/Fixed.h"
#include "game/Match.h"
#include "game/Player.h"
#include "game/PlayerQueries.h"
#include "game/ScriptHandle.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"
#include "script/ScriptVec3.h"

namespace tz {

namespace {

// Squirrel keeps the call's `this` at stack index 1, so a native's own arguments count from 2. The
// index only feeds the refusal reports below.
constexpr int32_t kFirstArgument = 2;  // stack index of a native's first argument
// Indices into the player's three-component arrays. The registration at the end binds the forward
// natives to Z, the side ones to X and the up ones to Y.
constexpr int kX = 0, kY = 1, kZ = 2;

// The controller of the VM's object: the player's own, or the brain controller itself.
Controller* controllerOf(HSQUIRRELVM vm) {
    Engine* match = matchOf(vm);
    // The owner is asked for only once a match is known, and a null owner ends the search, so
    // match is non-null in the two lookups that follow.
    const ScriptOwner* owner = match ? ScriptVM::ownerOf(vm) : nullptr;
    if (!owner) return nullptr;
    // Players are tried first. An owner B that is no player falls through to the brain lookup, and
    // the callers test the result for null before using it.
    if (Player* p = match->playerOwning(owner->ownerB)) return p->controller();
    return match->brainOwning(owner->ownerB);
}

// A null handle gives null without a second report, because the argument reader has already logged
// that refusal. Only a live geometry that belongs to another object is reported here, under the
// stack index the caller passes in.
Geometry* ownGeometry(const Player* p, const Handle<Geometry>& g, int32_t index) {
    if (!p || !g) return nullptr;
    if (g->object == p) return g.get();
    reportRefusedHandle(Geometry::kHandleKind, index);
    return nullptr;
}

// Ownership is judged through the entry's geometry, so an entry without one is refused and
// reported like another player's. As in ownGeometry, a null handle passes through silently.
AnimationEntry* ownEntry(const Player* p, const Handle<AnimationEntry>& e, int32_t index) {
    if (!p || !e) return nullptr;
    if (e->geometry && e->geometry->object == p) return e.get();
    reportRefusedHandle(AnimationEntry::kHandleKind, index);
    return nullptr;
}

// ---- models and animations ----

int32_t playerGetId(HSQUIRRELVM vm) {
    const Player* p = callingPlayer(vm);
    return p ? p->playerId : 0;
}

// Without a player or a name the result is a null handle, which the script receives as token 0. If
// the script hands that 0 to another geometry native, the argument reader refuses it there.
Handle<Geometry> playerLoadGeometry(HSQUIRRELVM vm, const char16_t* name) {
    Player* p = callingPlayer(vm);
    return p && name ? p->loadGeometry(name) : nullptr;
}

Handle<AnimationEntry> playerGetAnimation(HSQUIRRELVM vm, Handle<Geometry> geometry, const char16_t* name) {
    const Player* p = callingPlayer(vm);
    // ownGeometry accepts a null player, so the single test of g below covers a missing player, a
    // refused handle and a foreign geometry at once.
    Geometry* g = ownGeometry(p, geometry, kFirstArgument);
    return g && name ? p->findAnimation(*g, name) : nullptr;
}

Handle<AnimationEntry> playerGetAnimationDefault(HSQUIRRELVM vm, Handle<Geometry> geometry) {
    Geometry* g = ownGeometry(callingPlayer(vm), geometry, kFirstArgument);
    return g ? g->defaultAnimation : nullptr;
}

Handle<AnimationEntry> playerGetCurrentAnimation(HSQUIRRELVM vm) {
    const Player* p = callingPlayer(vm);
    return p ? p->currentAnimation : nullptr;
}

void playerSetCurrentAnimation(HSQUIRRELVM vm, Handle<AnimationEntry> entry) {
    Player* p = callingPlayer(vm);
    // ownEntry returns null whenever p is null, so a non-null e also proves that p can be
    // dereferenced.
    if (AnimationEntry* e = ownEntry(p, entry, kFirstArgument)) p->setCurrentAnimation(e);
}

void playerAddCurrentAnimation(HSQUIRRELVM vm, Handle<AnimationEntry> entry) {
    Player* p = callingPlayer(vm);
    if (AnimationEntry* e = ownEntry(p, entry, kFirstArgument)) p->addCurrentAnimation(e);
}

int32_t playerGetAnimationLastFrame(HSQUIRRELVM vm, Handle<AnimationEntry> entry) {
    // A refused entry is passed on as null without a check here, so the frame number the script
    // gets in that case is the callee's choice. The loop-frame native below works the same way.
    return Object::animationLastFrame(ownEntry(callingPlayer(vm), entry, kFirstArgument));
}

int32_t playerGetAnimationLoopFrame(HSQUIRRELVM vm, Handle<AnimationEntry> entry) {
    return Object::animationLoopFrame(ownEntry(callingPlayer(vm), entry, kFirstArgument));
}

bool playerIsDraw(HSQUIRRELVM vm) {
    const Player* p = callingPlayer(vm);
    // Visibility is stored inverted, as the kHidden bit. A VM without a player answers false, the
    // same as a hidden player.
    return p && !(p->flags & Object::kHidden);
}

void playerSetDraw(HSQUIRRELVM vm, bool visible) {
    Player* p = callingPlayer(vm);
    if (!p) return;
    // Only the kHidden bit is touched; the player's other flags keep their state.
    if (visible)
        p->flags &= ~Object::kHidden;
    else
        p->flags |= Object::kHidden;
}

// ---- parameters ----

PlayerParameter* parameterOf(HSQUIRRELVM vm, int32_t index) {
    // Null covers both a VM without a player and an index the player's table does not hold. The
    // natives below treat the two alike: a read gives 0 and a write does nothing.
    Player* p = callingPlayer(vm);
    return p ? p->parameter(index) : nullptr;
}

int32_t playerGetParameterValue(HSQUIRRELVM vm, int32_t index) {
    const PlayerParameter* r = parameterOf(vm, index);
    return r ? r->value : 0;
}

void playerSetParameterValue(HSQUIRRELVM vm, int32_t index, int32_t value) {
    // The value passes through the record's own limits. clampParameter takes the stored range
    // along with min and max, so whoever changes the limits must update range with them.
    if (PlayerParameter* r = parameterOf(vm, index)) r->value = clampParameter(value, r->min, r->max, r->range);
}

// The system script may have grown the definitions after this player's reset: both tables
// must hold the index.
void playerInitParameterValue(HSQUIRRELVM vm, int32_t index) {
    PlayerParameter* r = parameterOf(vm, index);
    Engine* match = matchOf(vm);
    const PlayerParameterDefinition* d = match ? match->playerParameterDefine(index) : nullptr;
    // Only the start value comes from the definition. The limits are the player record's own, so a
    // range set earlier through playerSetParameterRange stays in force here.
    if (r && d) r->value = clampParameter(d->value, r->min, r->max, r->range);
}

void playerSetParameterRange(HSQUIRRELVM vm, int32_t index, int32_t min, int32_t max) {
    PlayerParameter* r = parameterOf(vm, index);
    if (!r) return;
    // The limits and the range derived from them are written together, before the clamp below uses
    // all three. The given order of min and max is stored as it is.
    r->min = min;
    r->max = max;
    r->range = parameterRange(min, max);
    // The stored value is brought under the new limits at once, not at the next write. When
    // parameterRange gives exactly 0 the value is left as it was.
    if (r->range != 0.0f) r->value = clampParameter(r->value, min, max, r->range);
}

void playerSetParameterFlag(HSQUIRRELVM vm, int32_t index, int32_t flag) {
    if (PlayerParameter* r = parameterOf(vm, index)) r->flag = flag;
}

// ---- movement ----

ScriptObject playerGetPos(HSQUIRRELVM vm) {
    // A missing player takes the same conversion path as a real position, with zeros as its input,
    // so the script gets a zero vector and needs no special case.
    static constexpr int32_t kOrigin[3] = {};
    const Player* p = callingPlayer(vm);
    return vec3OfFixed(vm, p ? p->position : kOrigin);
}

void playerSetMoveFlags(HSQUIRRELVM vm, int32_t flags) {
    // The whole word is replaced, not merged: bits absent from the argument are cleared.
    if (Player* p = callingPlayer(vm)) p->moveFlags = flags;
}

int32_t playerGetMoveResult(HSQUIRRELVM vm) {
    const Player* p = callingPlayer(vm);
    return p ? p->moveResult : 0;
}

void playerSetMoveResult(HSQUIRRELVM vm, int32_t value) {
    if (Player* p = callingPlayer(vm)) p->moveResult = value;
}

// One axis of the velocity model, all in fixed point.
void setAxis(Player& p, int axis, int32_t velocity, int32_t target, int32_t acceleration, int32_t bias) {
    // All four terms are written on every call, so nothing of an earlier move survives on this
    // axis: a plain move after an accelerated one also drops the old acceleration. The other two
    // axes are untouched. Natives without a bias argument pass 1024, which is 1.0 in this fixed
    // point.
    p.velocity[axis] = velocity;
    p.targetVelocity[axis] = target;
    p.acceleration[axis] = acceleration;
    p.bias[axis] = bias;
}

// The three Vec3 arguments as fixed point, or false (reported) when one is not a Vec3.
bool readVectors(const ScriptObject* in[], int count, int32_t out[][3]) {
    // Arguments are converted from last to first and the first failure ends the loop. With a bad
    // second and third argument only the third is examined. On false, out may be partly filled or
    // not written at all, so callers must not read it.
    for (int i = count - 1; i >= 0; --i) {
        const ScriptVec3* v = scriptGetVec3(*in[i]);
        if (!v) return false;
        toFixed(v->x, v->y, v->z, out[i]);
    }
    return true;
}

void playerMove(HSQUIRRELVM vm, ScriptObject velocity) {
    Player* p = callingPlayer(vm);
    const ScriptObject* in[] = {&velocity};
    int32_t v[1][3];
    // The player is tested first, so without one the vectors are not read. v is uninitialised
    // until readVectors succeeds, hence the return before any use.
    if (!p || !readVectors(in, 1, v)) return;
    // The target equals the velocity and the acceleration is 0, so the axis starts at its goal
    // speed. A Vec3 of (0, 0, 2.5) stores 2560 as velocity and target on Z, and its zeros
    // overwrite whatever X and Y were doing.
    for (int a = 0; a < 3; ++a) setAxis(*p, a, v[0][a], v[0][a], 0, 1024);
}

void playerMoveAccel(HSQUIRRELVM vm, ScriptObject velocity, ScriptObject target, ScriptObject acceleration) {
    Player* p = callingPlayer(vm);
    const ScriptObject* in[] = {&velocity, &target, &acceleration};
    int32_t v[3][3];
    if (!p || !readVectors(in, 3, v)) return;
    // The rows of v follow the order of in: velocity, target, acceleration. Keep the two in step
    // when an argument is added.
    for (int a = 0; a < 3; ++a) setAxis(*p, a, v[0][a], v[1][a], v[2][a], 1024);
}

// The bias vector is a fraction: x 1024 with the fixed-point rounding, as a position is.
void playerMoveBias(HSQUIRRELVM vm, ScriptObject velocity, ScriptObject target, ScriptObject bias) {
    Player* p = callingPlayer(vm);
    const ScriptObject* in[] = {&velocity, &target, &bias};
    int32_t v[3][3];
    if (!p || !readVectors(in, 3, v)) return;
    // The bias takes the place of the acceleration, which is set to 0. A bias component of 0.5 is
    // stored as 512.
    for (int a = 0; a < 3; ++a) setAxis(*p, a, v[0][a], v[1][a], 0, v[2][a]);
}

void playerMoveStop(HSQUIRRELVM vm) {
    // The target is zeroed along with the velocity, so no earlier goal speed remains for an axis
    // to move towards. Move flags, move result and position are left alone.
    if (Player* p = callingPlayer(vm))
        for (int a = 0; a < 3; ++a) setAxis(*p, a, 0, 0, 0, 1024);
}

// With the axis as a template parameter, each instance is an ordinary function with the script's
// signature, which bindFunction can take directly. Unlike playerMove, these natives change one
// axis and leave the other two moving as before.
template <int Axis>
void moveAxis(HSQUIRRELVM vm, float speed) {
    const int32_t v = toFixed(speed);
    if (Player* p = callingPlayer(vm)) setAxis(*p, Axis, v, v, 0, 1024);
}

// The three floats are scaled by the same fixed-point conversion as the Vec3 forms, so a script
// can mix both forms with the same numbers.
template <int Axis>
void moveAxisAccel(HSQUIRRELVM vm, float velocity, float target, float acceleration) {
    if (Player* p = callingPlayer(vm)) setAxis(*p, Axis, toFixed(velocity), toFixed(target), toFixed(acceleration), 1024);
}

// The bias is converted like a length although it is a fraction: 0.25 becomes 256, against 1024
// for the natives that take no bias.
template <int Axis>
void moveAxisBias(HSQUIRRELVM vm, float velocity, float target, float bias) {
    if (Player* p = callingPlayer(vm)) setAxis(*p, Axis, toFixed(velocity), toFixed(target), 0, toFixed(bias));
}

// Stops this axis alone; a sideways move goes on after playerMoveForwardStop.
template <int Axis>
void moveAxisStop(HSQUIRRELVM vm) {
    if (Player* p = callingPlayer(vm)) setAxis(*p, Axis, 0, 0, 0, 1024);
}

float playerGetRot(HSQUIRRELVM vm) {
    const Player* p = callingPlayer(vm);
    return p ? degreesOf(p->rotationAngle) : 0.0f;
}

void playerSetRot(HSQUIRRELVM vm, float degrees) {
    // The angle is set through the player's method, not by writing the field. playerGetRot later
    // converts an integer angle back, in steps of 0.05595291 degrees, so a script cannot expect to
    // read exactly the number it set.
    if (Player* p = callingPlayer(vm)) p->setRotationAngle(angleFromDegrees(degrees));
}

float playerGetDamageRot(HSQUIRRELVM vm) {
    const Player* p = callingPlayer(vm);
    return p ? degreesOf(p->damageRotation) : 0.0f;
}

// ---- attacks ----

Handle<AttackDefinition> playerDefineAttack(HSQUIRRELVM vm, ScriptObject definition) {
    Player* p = callingPlayer(vm);
    // Absence is not allowed here, so a definition without the list still defines an attack, from
    // a list holding only the end entry. The temporary result dies with this statement, so
    // defineAttack must not keep a reference to the pairs.
    return p ? p->defineAttack(readPairs(definition, false).pairs) : nullptr;
}

Handle<AttackDefinition> playerGetAttackDefine(HSQUIRRELVM vm) {
    const Player* p = callingPlayer(vm);
    return p ? p->currentAttack : nullptr;
}

// 0 clears the attack; another player's attack is refused.
void playerSetAttackDefine(HSQUIRRELVM vm, HandleOrNone<AttackDefinition> attack) {
    Player* p = callingPlayer(vm);
    if (!p) return;
    // The null test comes first because the owner can only be read from an object. A null handle
    // therefore skips the refusal and reaches the assignment below, which clears the attack.
    if (attack && attack->owner != p) {
        reportRefusedHandle(AttackDefinition::kHandleKind, kFirstArgument);
        return;
    }
    p->currentAttack = attack.get();
}

void playerClearAttackDefine(HSQUIRRELVM vm) {
    if (Player* p = callingPlayer(vm)) p->currentAttack = nullptr;
}

// ---- the controller ----

void ctrlClear(HSQUIRRELVM vm) {
    if (Controller* c = controllerOf(vm)) c->clear();
}

// F selects the flag set at compile time. The registration instantiates the getter and the setter
// for kPressed, kHeld and kSpecial, which gives the six script functions for events, status and
// intr. The button number is handed on unchecked, so its range is the controller's concern.
template <Controller::Flag F>
bool ctrlGetFlag(HSQUIRRELVM vm, int32_t button) {
    const Controller* c = controllerOf(vm);
    return c && c->flag(F, button);
}

template <Controller::Flag F>
void ctrlSetFlag(HSQUIRRELVM vm, int32_t button, bool on) {
    if (Controller* c = controllerOf(vm)) c->setFlag(F, button, on);
}

float ctrlGetValue(HSQUIRRELVM vm, int32_t button) {
    const Controller* c = controllerOf(vm);
    return c ? c->value(button) : 0.0f;
}

} // namespace

// The brain's own ctrlSetValue is this one: it writes the brain controller's values.
void ctrlSetValue(HSQUIRRELVM vm, int32_t button, float value) {
    // Defined outside the unnamed namespace because PlayerQueries.h declares it for other APIs.
    // controllerOf decides between player and brain from the calling VM, so nothing here depends
    // on which script calls.
    if (Controller* c = controllerOf(vm)) c->setValue(button, value);
}

PairsRead readPairs(const ScriptObject& table, bool allowAbsent) {
    PairsRead out;
    const ScriptObject list = table.getSlot(u"notifyPlayers");
    out.present = !list.isNull();
    if (out.present) {
        const int32_t n = list.getSize();
        // The list is flat, two slots to a pair. The test on i + 1 drops an odd last element: [5,
        // 1, 7] gives {5, 1} and then the end entry.
        for (int32_t i = 0; i + 1 < n; i += 2) out.pairs.push_back({list.getSlotInt(i), list.getSlotInt(i + 1)});
    } else if (allowAbsent) {
        // An allowed absence returns with present false and no pairs, not even the end entry, so a
        // caller must test present before it walks to kPairsEnd.
        return out;
    }
    // Reached by a present list, even an empty one, and by an absence that is not allowed. In both
    // cases the pairs end in kPairsEnd, so a reader can walk them without a count.
    out.pairs.push_back({kPairsEnd, 0});
    return out;
}

void registerPlayerApi(ScriptObject& root) {
    registerCommonApi(root);
    // The C++ parameter types of each native form its script signature, so changing one changes
    // what scripts must pass. The "other" names are bound to the by-index natives: the script
    // passes a player index first, and nothing stops it from naming its own player.
    root.bindFunction(u"playerGetId", playerGetId)
        .bindFunction(u"playerLoadGeometry", playerLoadGeometry)
        .bindFunction(u"playerGetAnimation", playerGetAnimation)
        .bindFunction(u"playerGetAnimationDefault", playerGetAnimationDefault)
        .bindFunction(u"playerGetCurrentAnimation", playerGetCurrentAnimation)
        .bindFunction(u"playerSetCurrentAnimation", playerSetCurrentAnimation)
        .bindFunction(u"playerAddCurrentAnimation", playerAddCurrentAnimation)
        .bindFunction(u"playerGetAnimationLastFrame", playerGetAnimationLastFrame)
        .bindFunction(u"playerGetAnimationLoopFrame", playerGetAnimationLoopFrame)
        .bindFunction(u"playerIsDraw", playerIsDraw)
        .bindFunction(u"playerSetDraw", playerSetDraw)
        .bindFunction(u"playerGetParameterValue", playerGetParameterValue)
        .bindFunction(u"playerSetParameterValue", playerSetParameterValue)
        .bindFunction(u"playerInitParameterValue", playerInitParameterValue)
        .bindFunction(u"playerSetParameterRange", playerSetParameterRange)
        .bindFunction(u"playerSetParameterFlag", playerSetParameterFlag)
        .bindFunction(u"playerGetPos", playerGetPos)
        .bindFunction(u"playerSetMoveFlags", playerSetMoveFlags)
        .bindFunction(u"playerGetMoveResult", playerGetMoveResult)
        .bindFunction(u"playerSetMoveResult", playerSetMoveResult)
        .bindFunction(u"playerMove", playerMove)
        .bindFunction(u"playerMoveAccel", playerMoveAccel)
        .bindFunction(u"playerMoveBias", playerMoveBias)
        .bindFunction(u"playerMoveStop", playerMoveStop)
        .bindFunction(u"playerMoveForward", moveAxis<kZ>)
        .bindFunction(u"playerMoveForwardAccel", moveAxisAccel<kZ>)
        .bindFunction(u"playerMoveForwardBias", moveAxisBias<kZ>)
        .bindFunction(u"playerMoveForwardStop", moveAxisStop<kZ>)
        .bindFunction(u"playerMoveSide", moveAxis<kX>)
        .bindFunction(u"playerMoveSideAccel", moveAxisAccel<kX>)
        .bindFunction(u"playerMoveSideBias", moveAxisBias<kX>)
        .bindFunction(u"playerMoveSideStop", moveAxisStop<kX>)
        .bindFunction(u"playerMoveUp", moveAxis<kY>)
        .bindFunction(u"playerMoveUpAccel", moveAxisAccel<kY>)
        .bindFunction(u"playerMoveUpBias", moveAxisBias<kY>)
        .bindFunction(u"playerMoveUpStop", moveAxisStop<kY>)
        .bindFunction(u"playerGetRot", playerGetRot)
        .bindFunction(u"playerSetRot", playerSetRot)
        .bindFunction(u"playerGetDamageRot", playerGetDamageRot)
        .bindFunction(u"playerDefineAttack", playerDefineAttack)
        .bindFunction(u"playerGetAttackDefine", playerGetAttackDefine)
        .bindFunction(u"playerSetAttackDefine", playerSetAttackDefine)
        .bindFunction(u"playerClearAttackDefine", playerClearAttackDefine)
        .bindFunction(u"otherGetParameterValue", playerIndexGetParameterValue)
        .bindFunction(u"otherGetDamageTarget", playerIndexGetDamageTarget)
        .bindFunction(u"ctrlClear", ctrlClear)
        .bindFunction(u"ctrlGetEvent", ctrlGetFlag<Controller::kPressed>)
        .bindFunction(u"ctrlSetEvent", ctrlSetFlag<Controller::kPressed>)
        .bindFunction(u"ctrlGetStatus", ctrlGetFlag<Controller::kHeld>)
        .bindFunction(u"ctrlSetStatus", ctrlSetFlag<Controller::kHeld>)
        .bindFunction(u"ctrlGetIntr", ctrlGetFlag<Controller::kSpecial>)
        .bindFunction(u"ctrlSetIntr", ctrlSetFlag<Controller::kSpecial>)
        .bindFunction(u"ctrlGetValue", ctrlGetValue)
        .bindFunction(u"ctrlSetValue", ctrlSetValue);
    registerBulletNatives(root);
}

} // namespace tz
