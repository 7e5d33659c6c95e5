// A bullet: preallocated by its type, idle until a spawn request starts it, then in flight for
// its type's side under a compiled motion until its frame returns false and it is idle again.
// A bullet that hit a player, left the bullet box, was eroded or timed out plays an end
// animation first; meanwhile it keeps moving but runs no program and touches nothing.
#pragma once
#include <cstdint>

#include "os/d3dx/d3dx.h"
#include "platform/brkContainer.h"

namespace tz {

class Bullet;
class Object;
class StateHash;
struct BulletMotion;
struct BulletType;
struct SpawnBind;

// A bullet's place in one list of the manager (node first: the lists use offset 0).
struct BulletLink {
    BRENK_LIST_NODE node;
    Bullet* bullet;
};

// Event flags, set by the manager's collision steps and consumed by the bullet's next frame.
constexpr int32_t kBulletHitPlayer = 0x1;
constexpr int32_t kBulletLeftBox = 0x2;
constexpr int32_t kBulletEroded = 0x4;
// End states.
enum BulletEnd : int32_t { kBulletFlying = 0, kBulletFadeOut = 1, kBulletHit = 2, kBulletErase = 3 };
// Lock flags of a bullet in flight.
constexpr uint32_t kLockHoming = 0x1;
constexpr uint32_t kLockKeepsOn = 0x2;     // the step's "continue"
constexpr uint32_t kLockMemorised = 0x4;   // lockDirection holds the first direction
constexpr uint32_t kLockFlat = 0x8;        // the step's "xz"
// An erosion budget that never runs out.
constexpr int32_t kUnlimitedErosion = 2147483647;

class Bullet {
public:
    explicit Bullet(BulletType* type);
    Bullet(const Bullet&) = delete;
    Bullet& operator=(const Bullet&) = delete;

    // The bullet's own state, in a fixed order, into the hash.
    void hashState(StateHash& hash) const;

    BulletType* const type;
    BulletLink listLink;     // in its type's idle list, or its side's active list
    bool inGroups = false;   // linked in its level groups
    BulletLink victimLink;
    BulletLink erosionLink;
    int32_t erosionBudget = 0;
    const BulletMotion* motion = nullptr;
    Object* target = nullptr;
    float targetOffset[3] = {};  // world units, in the bullet's axes
    int32_t displacement[3] = {};  // fixed point, the last frame's position change
    bool active = false;
    int32_t eventFlags = 0;
    int32_t endState = kBulletFlying;
    uint32_t frameCounter = 0;
    // The motion interpreter's state.
    uint32_t stepCursor = 0;
    uint32_t lockFlags = 0;
    float turnLimit = 0.0f, turnEnd = 0.0f, turnStep = 0.0f;  // radian per frame
    float lockDirection[3] = {};
    D3DXQUATERNION spin = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t spawnKind = 8;
    int32_t spawnRepeat = 0;
    int32_t spawnInterval = 0;   // genColl: the contact axis
    int32_t spawnCountdown = 0;  // genColl: the contact flags
    uint32_t bindCount = 0;
    const SpawnBind* binds = nullptr;  // the active spawn step's
    int32_t bindCursor = 0;            // genSet: the next bind; genPat: the direction set
};

} // namespace tz
