// The motion interpreter: one frame of a bullet's compiled program. The steps that came due
// set the speed, switch homing on, turn the bullet once or every frame and start spawn
// patterns; then come the contact spawn, the turn, the homing correction and the periodic
// rounds. Every random choice is a draw from the match's shared generator, in this order
// inside the fixed order of the bullets' updates.
#include "game/Bullet.h"
#include "game/BulletManager.h"
#include "game/Match.h"
#include "game/MotionMath.h"
#include "game/Player.h"

namespace tz {

namespace {

// The move-result bit of each contact axis (x, y, z, xz): set when the move on it was cut.
constexpr int32_t kContactMasks[4] = {0x1, 0x8, 0x40, 0x41};

} // namespace

bool Bullet::runMotion() {
    BRENK_RAND* random = owner->sharedRandom();
    D3DXQUATERNION once{0.0f, 0.0f, 0.0f, 1.0f};
    const std::vector<MotionStep>& steps = motion->steps;
    while (stepCursor < steps.size() && steps[stepCursor].frame <= frameCounter) {
        const MotionStep& step = steps[stepCursor++];
        switch (step.kind) {
        case kStepMove:
            velocity[2] = step.move.speed;
            targetVelocity[2] = step.move.targetSpeed;
            acceleration[2] = step.move.acceleration;
            bias[2] = 1024;
            break;
        case kStepLockOn:
            lockFlags = kLockHoming;
            if (step.lockOn.lockFlags & kLockContinue) lockFlags |= kLockKeepsOn;
            if (step.lockOn.lockFlags & kLockHorizontal) lockFlags |= kLockFlat;
            turnLimit = step.lockOn.turnStart;
            turnEnd = step.lockOn.turnEnd;
            turnStep = step.lockOn.turnStep;
            break;
        case kStepRot:
            // A second one in the same frame replaces the first.
            once = randomRotation(step.rotation, random);
            break;
        case kStepDrot:
            spin = randomRotation(step.rotation, random);
            break;
        case kStepGenRand:
        case kStepGenSet:
        case kStepGenPat: {
            const int32_t repeat = startingRepeat(step.spawn.repeat, step.spawn.interval);
            if (repeat != 0 && !step.binds.empty()) {
                spawnKind = step.kind;
                spawnRepeat = repeat;
                spawnInterval = step.spawn.interval;
                spawnCountdown = 0;
                binds = step.binds.data();
                bindCount = static_cast<uint32_t>(step.binds.size());
                bindCursor = step.kind == kStepGenPat ? step.spawn.pattern : 0;
            } else {
                spawnRepeat = 0;
                spawnKind = kStepNone;
            }
            break;
        }
        case kStepGenColl:
            // Without "exit" a contact step only ends the current pattern.
            if ((step.spawn.collFlags & kContactExit) && !step.binds.empty()) {
                spawnKind = kStepGenColl;
                spawnRepeat = 0;
                spawnInterval = step.spawn.axis;
                spawnCountdown = step.spawn.collFlags;
                binds = step.binds.data();
                bindCount = static_cast<uint32_t>(step.binds.size());
            } else {
                spawnRepeat = 0;
                spawnKind = kStepNone;
            }
            break;
        default:
            break;
        }
    }

    // Contact with the bullet box in the last frame's move: every bind, from the rotation
    // before this frame's turn.
    if (spawnKind == kStepGenColl) {
        const int32_t mask = kContactMasks[spawnInterval >= 0 && spawnInterval < 4 ? spawnInterval : 0];
        if (moveResult & mask) {
            for (uint32_t i = 0; i < bindCount; ++i) spawnBind(binds[i]);
            spawnKind = kStepNone;
            if (spawnCountdown & kContactExit) return false;
        }
    }

    D3DXQUATERNION turn;
    D3DXQuaternionMultiply(&turn, &spin, &once);
    D3DXQuaternionMultiply(&rotation, &turn, &rotation);

    if (lockFlags & kLockHoming) {
        turnLimit = nextTurnLimit(turnLimit, turnStep, turnEnd);
        if (turnLimit == 0.0f && turnStep == 0.0f) {
            lockFlags = 0;
        } else {
            D3DXVECTOR3 direction;
            D3DXQUATERNION steering;
            // Without a target there is no direction to compare this frame: the test waits.
            if (steer(direction, steering)) {
                D3DXQuaternionMultiply(&rotation, &rotation, &steering);
                if (!(lockFlags & kLockKeepsOn)) {
                    const D3DXVECTOR3 first{lockDirection[0], lockDirection[1], lockDirection[2]};
                    if (!(lockFlags & kLockMemorised)) {
                        lockDirection[0] = direction.x;
                        lockDirection[1] = direction.y;
                        lockDirection[2] = direction.z;
                        lockFlags |= kLockMemorised;
                    } else if (D3DXVec3Dot(&first, &direction) <= 0.0f) {
                        // The target is no longer ahead of where it was when homing began.
                        lockFlags = 0;
                    }
                }
            }
        }
    }

    // An interval of 0 spawns every remaining round in this frame.
    while (takeSpawnRound(spawnRepeat, spawnCountdown, spawnInterval)) spawnRound();
    return true;
}

void Bullet::spawnRound() {
    BRENK_RAND* random = owner->sharedRandom();
    switch (spawnKind) {
    case kStepGenRand:
        spawnBind(binds[randomBind(bindCount, random)]);
        break;
    case kStepGenSet:
        if (bindCursor < 0 || static_cast<uint32_t>(bindCursor) >= bindCount) bindCursor = 0;
        spawnBind(binds[bindCursor]);
        bindCursor += 1;
        break;
    case kStepGenPat: {
        const DirectionSets& sets = owner->bulletManager().directions();
        const D3DXQUATERNION* directions = sets.directions(bindCursor);
        const uint32_t n = sets.count(bindCursor);
        for (uint32_t i = 0; i < n; ++i) spawnBind(binds[randomBind(bindCount, random)], &directions[i]);
        break;
    }
    default:
        break;
    }
}

// The bind's motion handle is checked now: it may have gone with its side since the motion
// was compiled. A stale one spawns nothing, as a refused request.
void Bullet::spawnBind(const SpawnBind& bind, const D3DXQUATERNION* direction) const {
    BulletManager& manager = owner->bulletManager();
    BulletMotion* next = manager.findMotion(bind.motion);
    if (!next) return;
    const SpawnPlace place = placeBind(position, rotation, targetOffset, bind, direction);
    manager.requestSpawn(place.position, place.rotation, *next, false, target, place.targetOffset);
}

bool Bullet::steer(D3DXVECTOR3& direction, D3DXQUATERNION& turn) const {
    if (!target || !(target->flags & kRegistered)) return false;
    // A player is aimed at where others aim, anything else at its position.
    const int32_t* point =
        target->kind == kPlayer ? static_cast<const Player*>(target)->aimPoint : target->position;
    const Steering s = steerToward(position, rotation, point, targetOffset, (lockFlags & kLockFlat) != 0, turnLimit);
    direction = s.direction;
    turn = s.turn;
    return true;
}

} // namespace tz
