/*
 * Moves, animates, measures and hashes one object of a match. A frame has two halves: computeMove
 * turns the velocity into a requested move plus an editable copy, and applyMove compares the two,
 * advances position and velocity and hands the new transform to the current model instance. That
 * instance then supplies the spheres for updateHitSpheres and the picture for draw. The object
 * owns its geometries and they own their animation entries, so the two current pointers are
 * borrowed and must be dropped before the geometries are. Call init first: the renderer, the
 * handle tokens and the script folder are all reached through owner.
 */
#include "game/Object.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/AppMain.h"
#include "game/Collision.h"
#include "game/Fixed.h"
#include "game/Match.h"
#include "game/Player.h"
#include "game/SeGroupNames.h"
#include "game/StateHash.h"
#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DInstance.h"
#include "graphics3d/L3DObjectData.h"
#include "graphics3d/L3DRenderer.h"
#include "platform/brkString.h"
#include "script/ScriptHost.h"

namespace tz {

namespace {

// 2 pi times 1024 is about 6433.98, so a full turn is rounded to 6434.
constexpr int64_t kTurn = 6434;  // 2 pi in game angle units
constexpr char kEditorAnimation[] = "__KXOR_FOR_EDIT_VIEW_ANIM__";
// Exactly 1/1024, a power of two, so the factor itself carries no rounding error.
constexpr float kFixedToUnits = 0.0009765625f;

bool nameIs(const noxl::DString& name, const char* text) {
    return l3dNameEquals(name.c_str(), std::strlen(name.c_str()), text, std::strlen(text));
}

} // namespace

// The explicit calls fix the order of destruction whatever order the members are declared in.
Geometry::~Geometry() {
    animations.clear();
    model.release();
}

// Works in 64 bits and leaves 0 to 6434 untouched, so both ends of the turn remain valid results.
int32_t normaliseAngle(int32_t angle) {
    const int64_t a = angle;
    // Taking 1 off before the remainder and adding it back maps large angles to 1 to 6434 instead
    // of 0 to 6433: 6435 gives 1, and 12868 gives 6434, not 0.
    if (a > kTurn) return static_cast<int32_t>((a - 1) % kTurn + 1);
    if (a < 0) {
        const int64_t r = a % kTurn;
        // The C++ remainder keeps the sign of the dividend, so a negative one needs a turn added:
        // -1 gives 6433, while -6434 has remainder 0 and stays 0.
        return static_cast<int32_t>(r < 0 ? r + kTurn : r);
    }
    return angle;
}

// Packs three bits per axis, x lowest. A request of 1000 cut to 400 gives 1 + 2 = 3, which on the
// y axis becomes 24; cut to 0 it gives 7, or 56 on y. An axis whose move equals its request adds
// nothing, even when both are 0.
int32_t moveResultOf(const int32_t requested[3], const int32_t actual[3]) {
    int32_t result = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t r = requested[axis], a = actual[axis];
        if (a == r) continue;
        int32_t bits = 1;
        // The test follows the sign of the request, so a move pushed backwards also counts as
        // losing more than half: 1000 turned into -10 sets the bit. A request of 0 that became a
        // real move gets bit 1 alone.
        if ((r > 0 && halve(r) > a) || (r < 0 && halve(r) < a)) bits |= 2;
        if (a == 0) bits |= 4;
        result |= bits << (3 * axis);
    }
    return result;
}

// The sign of the acceleration picks the direction, and a velocity already past the target on that
// side is left alone. With velocity 900, target 1000 and acceleration 300 the sum 1200 is cut to
// 1000; with velocity 1100 nothing changes.
void followTarget(int32_t& velocity, int32_t& target, int32_t acceleration, int32_t bias) {
    // Passing the target cuts the velocity to it, so the 64-bit sum always fits back.
    if (acceleration >= 0) {
        if (velocity < target) velocity = static_cast<int32_t>(std::min<int64_t>(wideAdd(velocity, acceleration), target));
    } else if (velocity > target) {
        velocity = static_cast<int32_t>(std::max<int64_t>(wideAdd(velocity, acceleration), target));
    }
    // Uses the velocity just updated above. The factor is negative and the step is subtracted, so
    // the target moves towards the velocity: velocity 200, target 1000 and bias 512 give a step of
    // 400 and a new target of 600. A bias of 0 leaves the target where it is.
    if (bias < 1024) {
        const float step = static_cast<float>(wrapSub(velocity, target)) * static_cast<float>(bias) * -0.0009765625f;
        target = wrapSub(target, truncToInt(step));
    }
}

// The call is qualified because a derived part is already gone by now. A derived class has to run
// its own release from its own destructor; owner is then null here and nothing is done twice.
Object::~Object() {
    if (owner) Object::release();
}

// The owner is cleared last because detach needs it to reach the players.
void Object::release() {
    if (!owner) return;
    detach();
    destroyGeometries();
    owner = nullptr;
}

// Does nothing by default; a derived class overrides it to react when detach reports an object.
void Object::onNotify(Object*) {}

// Clears flags and self directly instead of calling detach, so no player is told. A derived class
// that registers itself must set both after this call, as Player::init does. The folder stays null
// without a match or a script host.
void Object::init(Engine* match, const D3DXQUATERNION& startRotation, const int32_t startPosition[3],
                  const char16_t* folderName, int32_t objectKind) {
    owner = match;
    folder = match && match->scriptHost() ? match->scriptHost()->internFolder(folderName) : nullptr;
    kind = objectKind;
    flags = 0;
    self = nullptr;
    std::memcpy(position, startPosition, sizeof position);
    rotation = startRotation;
    for (int axis = 0; axis < 3; ++axis) {
        velocity[axis] = targetVelocity[axis] = acceleration[axis] = 0;
        bias[axis] = 1024;
        requestedMove[axis] = move[axis] = 0;
    }
    moveFlags = 0;
    moveResult = 0;
    destroyGeometries();
}

void Object::detach() {
    if (!(flags & kRegistered)) return;
    // Read before the flags are cleared, since the next line wipes the bit.
    const bool notify = (flags & kNotifyPlayers) != 0;
    // The flags go before the players are told, so a nested detach from a callback returns at
    // once. self is kept until after the loop because it is the argument the players receive.
    flags &= ~(kRegistered | kNotifyPlayers | kHidden);
    if (notify && owner)
        for (int p = 0; p < 2; ++p)
            if (Player* player = owner->player(p)) player->onNotify(self);
    self = nullptr;
    moveResult = 0;
}

L3DRenderer* Object::renderer() const { return owner ? owner->renderer() : nullptr; }

// The unique_ptr holds the geometry until addGeometry takes it, so an exception from the load
// destroys it. The model has to be loaded before addGeometry, which builds the entries from it;
// without a model there is just the fallback entry.
Geometry* Object::loadGeometry(const char16_t* name) {
    char16_t path[BRENK_PATH_SHORT] = {};
    brkPathJoin(folder, path, name, nullptr);
    auto geometry = std::make_unique<Geometry>();
    geometry->object = this;
    // Without a renderer (a match without a device) the geometry holds no model.
    if (L3DRenderer* r = renderer()) {
        // The system's groups, then the object's folder's on every stage and on this one.
        char16_t groups[kSeNamesObject];
        // owner can be used unchecked here, because renderer() gives null when there is no owner.
        seGroupNames(groups, kSeNamesObject, owner->seFolder(), owner->stage().folder, folder, false);
        Dy3dObject::load(path, geometry->model, *r, appPack(), groups);
    }
    return addGeometry(std::move(geometry));
}

// The new geometry belongs to this object and gets entries and tokens of its own, so those of the
// source stay untouched.
Geometry* Object::shareGeometry(const Geometry& source) {
    auto geometry = std::make_unique<Geometry>();
    geometry->object = this;
    Dy3dObject::copy(source.model, geometry->model);
    return addGeometry(std::move(geometry));
}

// Both lists hold unique_ptr, so the raw pointers given to tokens and callers stay valid when a
// vector grows. Tokens begin only when there is an owner to supply the handles.
Geometry* Object::addGeometry(std::unique_ptr<Geometry> owned) {
    Geometry* g = owned.get();
    geometries.push_back(std::move(owned));
    if (owner) g->token.begin(owner->handles(), g);
    auto newEntry = [&]() {
        g->animations.push_back(std::make_unique<AnimationEntry>());
        AnimationEntry* e = g->animations.back().get();
        e->geometry = g;
        if (owner) e->token.begin(owner->handles(), e);
        return e;
    };
    g->defaultAnimation = nullptr;
    L3DObjectInstance* instance = g->model.instance.get();
    if (g->model.data && instance) {
        auto& anims = g->model.data->anims;
        for (auto it = anims.Begin(); !anims.IsEnd(it); it = noxl::DList<L3DAnimData>::GetNext(it)) {
            noxl::rcptr<L3DAnimData> anim = noxl::DList<L3DAnimData>::GetValue(it);
            // Skipped before an entry is made, so scripts cannot find it by name and it takes no
            // place in the list.
            if (nameIs(anim->name, kEditorAnimation)) continue;
            AnimationEntry* e = newEntry();
            e->animation = instance->GetAnimInstance(anim);
            // No break, so a later "default" replaces an earlier one.
            if (nameIs(anim->name, "default")) g->defaultAnimation = e;
        }
    }
    // Runs for a geometry without a model and for a model without a "default" animation. The extra
    // entry goes to the end with a null animation, so a model with "walk" and "run" ends up with
    // three entries.
    if (!g->defaultAnimation) g->defaultAnimation = newEntry();
    return g;
}

// Entries without an animation are passed over, so the fallback is reached through the last line
// and not by name. For a geometry made by addGeometry the result is not null.
AnimationEntry* Object::findAnimation(Geometry& geometry, const char16_t* name) const {
    const std::string wanted = packName(name);
    for (const auto& e : geometry.animations)
        if (e->animation && nameIs(e->animation->data->name, wanted.c_str())) return e.get();
    return geometry.defaultAnimation;
}

// Effects started by the instance's animation events are keyed by the instance.
void Object::stopCurrentEffects() {
    L3DRenderer* r = renderer();
    if (!r || !r->effectManager || !currentAnimation || !currentAnimation->geometry) return;
    if (L3DObjectInstance* instance = currentAnimation->geometry->model.instance.get()) r->effectManager->StopKey(instance);
}

void Object::setCurrentAnimation(AnimationEntry* entry) {
    if (!entry) return;
    // Must come before the assignments below: it finds the effects through the old
    // currentAnimation, whose instance could no longer be reached afterwards.
    stopCurrentEffects();
    currentGeometry = entry->geometry;
    currentAnimation = entry;
    if (L3DObjectInstance* instance = currentGeometry->model.instance.get()) instance->SetAnim(entry->animation, 1);
}

void Object::addCurrentAnimation(AnimationEntry* entry) {
    if (!entry) return;
    if (!currentGeometry) {
        setCurrentAnimation(entry);
        return;
    }
    // Effects are keyed by instance, so those of the running animation have to be stopped although
    // the instance stays the same.
    stopCurrentEffects();
    if (L3DObjectInstance* instance = currentGeometry->model.instance.get()) instance->SetAnim(entry->animation, 0);
}

int32_t Object::animationLastFrame(const AnimationEntry* entry) {
    return entry && entry->animation ? entry->animation->data->length : 0;
}

// The addition is unsigned, so it wraps instead of overflowing. With length 60, a loopFrame of 10
// gives 11, and one of 60 gives 61, cut to 60.
int32_t Object::animationLoopFrame(const AnimationEntry* entry) {
    if (!entry || !entry->animation) return 0;
    const L3DAnimData& data = *entry->animation->data;
    const uint32_t loop = static_cast<uint32_t>(data.loopFrame) + 1u;
    return static_cast<int32_t>(std::min(loop, static_cast<uint32_t>(data.length)));
}

// The current pointers refer into the list, so they are cleared before its elements are destroyed.
void Object::destroyGeometries() {
    currentGeometry = nullptr;
    currentAnimation = nullptr;
    geometries.clear();
}

// requestedMove keeps the wish and move is the copy that may be changed, which is why applyMove
// can tell what was lost. Edits belong in move alone.
void Object::computeMove() {
    if (moveFlags & kMoveWorldAxes) {
        std::memcpy(requestedMove, velocity, sizeof requestedMove);
    } else {
        D3DXMATRIX turn;
        D3DXMatrixRotationQuaternion(&turn, &rotation);
        const D3DXVECTOR3 local = {static_cast<float>(velocity[0]), static_cast<float>(velocity[1]),
                                   static_cast<float>(velocity[2])};
        D3DXVECTOR3 world;
        // Transforms as a direction, so no translation enters. With a quarter turn about +y, a
        // local velocity of (0, 0, 1024) becomes (1024, 0, 0).
        D3DXVec3TransformNormal(&world, &local, &turn);
        requestedMove[0] = roundHalfAway(world.x);
        requestedMove[1] = roundHalfAway(world.y);
        requestedMove[2] = roundHalfAway(world.z);
    }
    std::memcpy(move, requestedMove, sizeof move);
}

// The result is taken first, from this frame's pair of moves. The velocity is stepped after the
// position, so an acceleration shows in the next computeMove. Position and velocity advance even
// when there is no model instance.
void Object::applyMove() {
    moveResult = moveResultOf(requestedMove, move);
    for (int axis = 0; axis < 3; ++axis) position[axis] = wrapAdd(position[axis], move[axis]);
    for (int axis = 0; axis < 3; ++axis)
        followTarget(velocity[axis], targetVelocity[axis], acceleration[axis], bias[axis]);
    L3DObjectInstance* instance = currentGeometry ? currentGeometry->model.instance.get() : nullptr;
    if (!instance) return;
    L3D_TRANSFORM& t = instance->transform;
    // Saved before the overwrite, because movement is the difference between the new and the
    // previous position.
    t.previousPosition = t.position;
    t.position = {static_cast<float>(position[0]) * kFixedToUnits, static_cast<float>(position[1]) * kFixedToUnits,
                  static_cast<float>(position[2]) * kFixedToUnits};
    t.movement = {t.position.x - t.previousPosition.x, t.position.y - t.previousPosition.y,
                  t.position.z - t.previousPosition.z};
    t.previousRotation = t.rotation;
    t.rotation = rotation;
    // Advanced last, once the instance holds this frame's transform.
    instance->ForwardAnimFrame();
}

// Starts from an empty record at the object's position, which is what remains without an instance
// or a matching group. A caller can therefore take count 0 and radius 0 as nothing found.
void Object::updateHitSpheres(HitSpheres& record, int32_t groupKind) const {
    std::memcpy(record.centre, position, sizeof record.centre);
    record.radius = 0;
    record.count = 0;
    L3DObjectInstance* instance = currentGeometry ? currentGeometry->model.instance.get() : nullptr;
    if (!instance) return;
    instance->collGroups.ForEachValue([&](L3DCollGroupInstance& group) {
        if (!(group.flags & 1u) || group.data->kind != groupKind) return;
        // The vector grows but does not shrink here, so read count entries and not size(): after
        // five spheres and then two, the last three are stale.
        if (record.spheres.size() < record.count + group.count) record.spheres.resize(record.count + group.count);
        for (uint32_t i = 0; i < group.count; ++i) {
            const L3D_COLLINST_SPHERE& s = group.spheres[i];
            record.spheres[record.count++] = {toFixed(s.centre.x), toFixed(s.centre.y), toFixed(s.centre.z),
                                              toFixed(s.radius)};
        }
    });
    // The bounding sphere is taken only when spheres were copied and the kind has a slot in
    // classSpheres; otherwise the radius stays 0.
    if (record.count == 0 || groupKind < 0 || groupKind >= L3DObjectInstance::kClassKinds) return;
    const L3D_CLASS_SPHERE& bound = instance->classSpheres[groupKind];
    record.centre[0] = toFixed(bound.x);
    record.centre[1] = toFixed(bound.y);
    record.centre[2] = toFixed(bound.z);
    record.radius = toFixed(bound.radius);
}

void Object::draw(const float lightDirection[3], const float colourA[4], const float colourB[4]) {
    L3DObjectInstance* instance = currentGeometry ? currentGeometry->model.instance.get() : nullptr;
    L3DRenderer* r = renderer();
    if (!instance || !r || (flags & kHidden)) return;
    const D3DXVECTOR3 light = {lightDirection[0], lightDirection[1], lightDirection[2]};
    D3DXVECTOR3 normal;
    D3DXVec3Normalize(&normal, &light);
    // The light is state of the renderer, so it has to be set before the draw call that uses it.
    r->lightDirection[0] = normal.x;
    r->lightDirection[1] = normal.y;
    r->lightDirection[2] = normal.z;
    r->DrawObjectInstance(colourA, colourB, *instance);
}

namespace {

// Tokens are hashed instead of addresses, which can differ between runs; 0 stands for no current
// geometry.
uint64_t tokenOf(const Geometry* g) { return g ? g->token.value() : 0; }
uint64_t tokenOf(const AnimationEntry* e) { return e ? e->token.value() : 0; }

// Where the current geometry's animation stands: the event counters and every part's key.
void hashPlayback(StateHash& hash, const AnimationEntry* current, L3DObjectInstance* instance) {
    if (!instance) {
        hash.addUint32(0);
        return;
    }
    hash.addUint32(static_cast<uint32_t>(instance->parts.GetCount()));
    instance->parts.ForEachValue([&](L3DPartInstance& part) {
        hash.addUint32(part.node.keyIndex).addUint32(part.node.framesLeft).addInt32(part.node.keyFlags);
    });
    hash.addInt32(instance->modelEvents.frame).addUint32(instance->modelEvents.next);
    const bool events = current && current->animation && current->animation->events.count;
    // The flag goes in ahead of the optional fields, so a missing event list and a present one
    // give different sequences.
    hash.addBool(events);
    if (events) hash.addInt32(current->animation->events.frame).addUint32(current->animation->events.next);
    instance->collGroups.ForEachValue([&](L3DCollGroupInstance& g) { hash.addUint32(g.flags); });
}

} // namespace

// Fields enter in a fixed order, and hashes can be compared only if both sides use the same one.
// self goes in as a bool because its address has no meaning in another process. The method is not
// virtual: a call through an Object covers this part alone.
void Object::hashState(StateHash& hash) const {
    hash.addInt32(kind).addUint32(flags).addBool(self != nullptr);
    hash.addInt32s(position, 3).addFloat(rotation.x).addFloat(rotation.y).addFloat(rotation.z).addFloat(rotation.w);
    hash.addInt32s(velocity, 3).addInt32s(targetVelocity, 3).addInt32s(acceleration, 3).addInt32s(bias, 3);
    hash.addInt32s(requestedMove, 3).addInt32s(move, 3).addInt32(moveFlags).addInt32(moveResult);
    hash.addUint32(static_cast<uint32_t>(geometries.size()));
    hash.addUint64(tokenOf(currentGeometry)).addUint64(tokenOf(currentAnimation));
    hashPlayback(hash, currentAnimation, currentGeometry ? currentGeometry->model.instance.get() : nullptr);
}

} // namespace tz
