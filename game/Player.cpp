/*
 * Runs a fighter's frame in two steps and rebuilds its state at set-up. preUpdate feeds the
 * controller and script and then asks for a move; postUpdate carries out what is left of that move
 * and refreshes the spheres and the aim point from the moved model. init prepares the base object
 * and then calls reset, which refills the parameters from the match's definitions and runs the
 * folder's main script in a new VM. Attacks and geometries live until the next reset or release,
 * so pointers to them must not be kept beyond that.
 */
#include "game/Player.h"

#include <cstring>

#include "game/BulletManager.h"
#include "game/Controller.h"
#include "game/Fixed.h"
#include "game/Match.h"
#include "game/StateHash.h"
#include "graphics3d/L3DCollGroupData.h"
#include "graphics3d/L3DObjectData.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

// The angle is in 1/1024 radian: 1608 becomes about 1.5703, close to a quarter turn about +y.
D3DXQUATERNION yawRotation(int32_t angle) {
    const D3DXVECTOR3 up = {0.0f, 1.0f, 0.0f};
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &up, static_cast<float>(angle) * 0.0009765625f);
    return q;
}

} // namespace

// Inside a destructor the call resolves to Player::release. It leaves owner null, so the base
// destructor that follows has nothing to do.
Player::~Player() { release(); }

// detach comes first, so the players are told while attacks, parameters and VM still exist.
// Object::release calls it again, which does nothing because kRegistered is already cleared. The
// null owner then makes a second release harmless.
void Player::release() {
    if (!owner) return;
    detach();
    destroyAttacks();
    parameters.clear();
    if (vm_) vm_->destroy();
    vm_ = nullptr;
    controller_.reset();
    Object::release();
}

void Player::init(Engine* match, int32_t startAngle, int32_t id, const char16_t* folderName,
                  std::unique_ptr<Controller> controller, const int32_t startPosition[3]) {
    const int32_t angle = normaliseAngle(startAngle);
    Object::init(match, yawRotation(angle), startPosition, folderName, kPlayer);
    // Set after Object::init, which zeroes flags and self.
    flags |= kRegistered | kNotifyPlayers;
    self = this;
    playerId = id;
    controller_ = std::move(controller);
    rotationAngle = angle;
    vm_ = nullptr;
    parameters.clear();
    destroyAttacks();
    // Comes last because reset uses playerId to remove bullets and runs the main script, which
    // receives this player and should find its controller and angle in place.
    reset();
}

// Old bullets, attacks, VM and geometries go first, then the plain state is refilled, and the
// script runs last on a complete player. Position, angle and controller are kept. Without a match
// or a script host the player ends up with no VM.
void Player::reset() {
    if (owner) owner->bulletManager().removeSide(playerId);
    destroyAttacks();
    parameters.clear();
    if (vm_) vm_->destroy();
    vm_ = nullptr;
    destroyGeometries();
    if (owner)
        for (int32_t i = 0; i < owner->playerParameterDefineCount; ++i) {
            const PlayerParameterDefinition& d = owner->playerParameterDefines[i];
            const float range = parameterRange(d.min, d.max);
            // The braces fill PlayerParameter in field order, so a change to that order must be
            // repeated here. The start value is clamped before it is stored.
            parameters.push_back({clampParameter(d.value, d.min, d.max, range), d.min, d.max, range, d.flag});
        }
    body = BodyCylinder{};
    damageSpheres.clear();
    std::memcpy(aimPoint, position, sizeof aimPoint);
    damageRotation = 0;
    currentAttack = nullptr;
    attackSpheres.clear();
    if (!owner || !owner->scriptHost()) return;
    vm_ = new ScriptVM(owner->scriptHost());
    ScriptObject root = vm_->getRootTable();
    registerPlayerApi(root);
    vm_->runInFolder(folder, u"main", static_cast<void*>(owner), static_cast<void*>(this));
}

// currentAttack points into the list, so it is cleared before the attacks are destroyed.
void Player::destroyAttacks() {
    currentAttack = nullptr;
    attacks.clear();
}

// Change the yaw through here, so that angle and quaternion stay in step. An angle of 7000 is
// stored as 566.
void Player::setRotationAngle(int32_t angle) {
    rotationAngle = normaliseAngle(angle);
    rotation = yawRotation(rotationAngle);
}

// Takes the largest radius, the highest y + r and the lowest y - r; the x and z of the centres
// play no part. Spheres at y 1.0 with radius 0.5 and at y 1.5 with radius 0.25 give radius 512,
// top 1792 and bottom 512 in fixed point.
bool Player::computeBody() {
    const L3DObjectData* data = currentGeometry ? currentGeometry->model.data.get() : nullptr;
    if (!data) return false;
    bool found = false;
    float radius = 0, top = 0, bottom = 0;
    auto& groups = const_cast<L3DObjectData*>(data)->collGroups;
    for (auto g = groups.Begin(); !groups.IsEnd(g); g = noxl::DList<L3DCollGroupData>::GetNext(g)) {
        L3DCollGroupData& group = *noxl::DList<L3DCollGroupData>::GetValue(g);
        if (group.kind != 0) continue;
        for (auto s = group.spheres.Begin(); !group.spheres.IsEnd(s); s = noxl::DList<L3D_COLLDATA_SPHERE>::GetNext(s)) {
            const L3D_COLLDATA_SPHERE& sphere = *noxl::DList<L3D_COLLDATA_SPHERE>::GetValue(s);
            const float y = sphere.centre.y, r = sphere.radius;
            // The first sphere sets all three values. Starting from 0 would hold the bottom at 0
            // for a body that lies wholly above it.
            if (!found) {
                radius = r;
                top = y + r;
                bottom = y - r;
                found = true;
                continue;
            }
            if (r > radius) radius = r;
            if (y + r > top) top = y + r;
            if (y - r < bottom) bottom = y - r;
        }
    }
    // body is still untouched here, so a failed attempt keeps the old cylinder.
    if (!found) return false;
    body.radius = toFixed(radius);
    // A radius above some 45 units would overflow the square: it saturates.
    body.radiusSquared = saturateToInt(wideMul(body.radius, body.radius));
    body.top = toFixed(top);
    body.bottom = toFixed(bottom);
    return true;
}

// The order matters: the controller updates before the script works, and the script can set
// velocities and the geometry before the body is measured and the move computed.
void Player::preUpdate() {
    if (controller_) controller_->update();
    if (vm_) vm_->work();
    // Tried again each frame while the radius is 0, so a model that the script loads late is still
    // picked up. Once measured, the cylinder is kept here even if the current geometry changes.
    if (body.radius == 0) computeBody();
    body.x = position[0];
    body.y = position[1];
    body.z = position[2];
    computeMove();
}

// applyMove has to come first, since it moves the instance and advances the animation from which
// the spheres are read.
void Player::postUpdate() {
    applyMove();
    updateHitSpheres(damageSpheres, 3);
    if (damageSpheres.radius != 0) {
        std::memcpy(aimPoint, damageSpheres.centre, sizeof aimPoint);
    } else {
        // Integer division: toward zero.
        const int64_t middle = wideAdd(body.top, body.bottom) / 2;
        aimPoint[0] = body.x;
        // With y 2048, top 1792 and bottom 512 the middle is 1152 and the aim height 3200. The sum
        // is 64-bit and saturates instead of wrapping.
        aimPoint[1] = saturateToInt(body.y + middle);
        aimPoint[2] = body.z;
    }
    // Without a current attack the record keeps its last contents, so test currentAttack before
    // using it.
    if (currentAttack) updateHitSpheres(attackSpheres, 4);
}

// The pointer leads into the vector and is invalid once reset refills the table.
PlayerParameter* Player::parameter(int32_t index) {
    return index >= 0 && index < parameterCount() ? &parameters[static_cast<size_t>(index)] : nullptr;
}

const PlayerParameter* Player::parameter(int32_t index) const {
    return index >= 0 && index < parameterCount() ? &parameters[static_cast<size_t>(index)] : nullptr;
}

// The attack is stored but not made current. It sits behind a unique_ptr, so the returned pointer
// and the token survive later definitions, until destroyAttacks.
AttackDefinition* Player::defineAttack(std::vector<ParameterPair> pairs) {
    attacks.push_back(std::make_unique<AttackDefinition>());
    AttackDefinition* a = attacks.back().get();
    a->owner = this;
    a->pairs = std::move(pairs);
    if (owner) a->token.begin(owner->handles(), a);
    return a;
}

// The base part goes in first. Variable parts are preceded by their count or a presence flag, so
// tables of different length give different sequences. Of the attacks, just their number and the
// current one's token are included.
void Player::hashState(StateHash& hash) const {
    Object::hashState(hash);
    hash.addInt32(playerId).addInt32(rotationAngle).addInt32(damageRotation).addInt32s(aimPoint, 3);
    hash.addInt32(body.x).addInt32(body.y).addInt32(body.z).addInt32(body.radius).addInt32(body.radiusSquared);
    hash.addInt32(body.top).addInt32(body.bottom);
    hash.addUint32(static_cast<uint32_t>(parameters.size()));
    for (const PlayerParameter& p : parameters)
        hash.addInt32(p.value).addInt32(p.min).addInt32(p.max).addFloat(p.range).addInt32(p.flag);
    hash.addUint32(static_cast<uint32_t>(attacks.size()));
    hash.addUint64(currentAttack ? currentAttack->token.value() : 0);
    damageSpheres.hashState(hash);
    attackSpheres.hashState(hash);
    hash.addBool(controller_ != nullptr);
    if (controller_) controller_->hashState(hash);
}

} // namespace tz
