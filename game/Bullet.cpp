/*
 * Carries one reusable bullet object through its flights: init prepares the model and the
 * animation table once, start resets the state for a flight, and each update advances it by a
 * frame. While endState is flying, update runs the motion program; in the other states it lets an
 * end animation play out instead. The manager's collision steps report through eventFlags, which
 * the next update consumes, and read the spheres and displacement that update leaves behind. start
 * has to come before update, because an update without a motion ends the bullet.
 */
#include "game/Bullet.h"

#include "game/BulletManager.h"
#include "game/Fixed.h"
#include "game/Match.h"
#include "game/Player.h"
#include "game/StateHash.h"

namespace tz {

namespace {

constexpr D3DXQUATERNION kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
// This is 1/1024, so a fixed-point 1536 converts to 1.5 world units.
constexpr float kFixedToUnits = 0.0009765625f;
// By end state.
constexpr const char16_t* kAnimationNames[4] = {u"normal", u"fadeout", u"hit", u"erase"};

} // namespace

Bullet::Bullet(BulletType* type) : type(type) {
    // forEachBullet gets from a list node to its bullet through link->bullet, so the pointer is
    // set before a list can hold the link.
    for (BulletLink* link : {&listLink, &victimLink, &erosionLink}) {
        link->node.next = link->node.prev = &link->node;
        link->bullet = this;
    }
}

Bullet::~Bullet() = default;

void Bullet::init(Engine* match, const char16_t* folderName, const char16_t* geometryName, const Geometry* shared) {
    static constexpr int32_t kOrigin[3] = {};
    Object::init(match, kIdentity, kOrigin, folderName, kBullet);
    for (AnimationEntry*& a : animations) a = nullptr;
    if (!geometryName || !geometryName[0]) return;
    Geometry* g = shared ? shareGeometry(*shared) : loadGeometry(geometryName);
    for (int i = 0; i < 4; ++i) {
        AnimationEntry* e = findAnimation(*g, kAnimationNames[i]);
        // An end animation that is only the default counts as missing.
        animations[i] = i > 0 && e == g->defaultAnimation ? nullptr : e;
    }
    setCurrentAnimation(animations[kBulletFlying]);
}

void Bullet::start(const BulletMotion& running, const int32_t startPosition[3], const D3DXQUATERNION& startRotation,
                   Object* aim, const int32_t startTargetOffset[3]) {
    motion = &running;
    for (int i = 0; i < 3; ++i) {
        position[i] = startPosition[i];
        velocity[i] = targetVelocity[i] = acceleration[i] = 0;
        bias[i] = 1024;
        targetOffset[i] = static_cast<float>(startTargetOffset[i]) * kFixedToUnits;
        displacement[i] = 0;
    }
    rotation = startRotation;
    target = aim;
    active = true;
    // Flags left over from an earlier flight would end this one on its first update.
    eventFlags = 0;
    startEndState(kBulletFlying);
    if (!(flags & kRegistered)) {
        flags |= kRegistered;
        self = this;
    }
}

bool Bullet::startEndState(int32_t state) {
    endState = state;
    frameCounter = 0;
    stepCursor = 0;
    lockFlags = 0;
    spin = kIdentity;
    spawnKind = kStepNone;
    spawnRepeat = 0;
    // The fields above are reset even when the animation is missing; start ignores the false
    // result, so a bullet without a model still flies.
    AnimationEntry* entry = animations[state & 3];
    if (!entry) return false;
    setCurrentAnimation(entry);
    return true;
}

bool Bullet::endFlight(int32_t state) {
    if (!startEndState(state)) return false;
    // From here touches and checkStage skip the bullet, while update keeps moving it until the
    // animation ends.
    active = false;
    if (owner) owner->bulletManager().leaveGroups(*this);
    return true;
}

void Bullet::stop() {
    stopCurrentEffects();
    detach();
}

bool Bullet::die() {
    stop();
    return false;
}

bool Bullet::update() {
    if (!owner || !motion) return die();
    if (eventFlags != 0) {
        // A hit shows before a fade-out, a fade-out before an erasure.
        const int32_t state = (eventFlags & kBulletHitPlayer) ? kBulletHit
                              : (eventFlags & kBulletLeftBox) ? kBulletFadeOut
                                                              : kBulletErase;
        eventFlags = 0;
        if (!endFlight(state)) return die();
    }
    // Compared unsigned: a negative timeout never comes.
    if (endState == kBulletFlying && motion->timeout != 0 && frameCounter >= static_cast<uint32_t>(motion->timeout))
        if (!endFlight(kBulletFadeOut)) return die();
    if (endState != kBulletFlying) {
        // The counter went back to 0 on entering the end state, possibly earlier in this same
        // call. With a last frame of 20, the updates at counts 0 to 20 run and the one at 21 ends
        // the bullet.
        if (static_cast<int64_t>(frameCounter) > animationLastFrame(animations[endState & 3])) return die();
    } else if (!runMotion()) {
        return die();
    }
    // Taken before the move, so displacement holds the change really made, after any clamp;
    // hitPlayer passes it to applyHit.
    int32_t saved[3] = {position[0], position[1], position[2]};
    computeMove();
    // A contact spawn waits for the bullet box: the cut shows in the move result.
    if (spawnKind == kStepGenColl) clampToBulletBox(move, owner->stage().bulletBox, position);
    applyMove();
    for (int i = 0; i < 3; ++i) displacement[i] = wrapSub(position[i], saved[i]);
    updateHitSpheres(attackSpheres, 4);
    frameCounter += 1;
    return true;
}

void Bullet::hashState(StateHash& hash) const {
    hash.addUint64(type->token.value()).addUint64(motion ? motion->token.value() : 0);
    Object::hashState(hash);
    // A target is a player (by index) or none.
    const Player* aim = target && target->kind == kPlayer ? static_cast<const Player*>(target) : nullptr;
    // An address can differ between runs, so the target is hashed as its player index, or -1
    // without one.
    hash.addInt32(aim ? aim->playerId : -1).addFloats(targetOffset, 3).addInt32s(displacement, 3);
    hash.addBool(active).addBool(inGroups).addInt32(eventFlags).addInt32(endState).addUint32(frameCounter);
    hash.addInt32(erosionBudget);
    hash.addUint32(stepCursor).addUint32(lockFlags).addFloat(turnLimit).addFloat(turnEnd).addFloat(turnStep);
    hash.addFloats(lockDirection, 3);
    hash.addFloat(spin.x).addFloat(spin.y).addFloat(spin.z).addFloat(spin.w);
    hash.addInt32(spawnKind).addInt32(spawnRepeat).addInt32(spawnInterval).addInt32(spawnCountdown);
    hash.addUint32(bindCount).addInt32(bindCursor);
    attackSpheres.hashState(hash);
}

} // namespace tz
