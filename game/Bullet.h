// A bullet: preallocated by its type, idle until a spawn request starts it, then in flight for
// its type's side under a compiled motion until its frame returns false and it is idle again.
// A bullet that hit a player, left the bullet box, was eroded or timed out plays an end
// animation first; meanwhile it keeps moving but runs no program and touches nothing.
#pragma once
#include <cstdint>

#include "game/Collision.h"
#include "game/Object.h"
#include "os/d3dx/d3dx.h"
#include "platform/brkContainer.h"

namespace tz {

class Bullet;
class StateHash;
struct BulletMotion;
struct BulletType;
struct SpawnBind;

// A bullet's place in one list of the manager (node first: the lists use offset 0).
struct BulletLink {
    BRENK_LIST_NODE node;
    Bullet* bullet;
};

// Calls f on every bullet of a list of BulletLinks in order; the next one is taken before f
// runs, so f may move the bullet to another list.
template <class F>
void forEachBullet(const BRENK_LIST& list, F f) {
    const auto* head = reinterpret_cast<const BRENK_LIST_NODE*>(&list);
    for (BRENK_LIST_NODE* n = list.next; n != head;) {
        BRENK_LIST_NODE* next = n->next;
        f(*reinterpret_cast<BulletLink*>(n)->bullet);
        n = next;
    }
}

// Event flags, set by the manager's collision steps and consumed by the bullet's next frame.
constexpr int32_t kBulletHitPlayer = 0x1;
constexpr int32_t kBulletLeftBox = 0x2;
constexpr int32_t kBulletEroded = 0x4;
// End states, also the index of their animation.
enum BulletEnd : int32_t { kBulletFlying = 0, kBulletFadeOut = 1, kBulletHit = 2, kBulletErase = 3 };
// Lock flags of a bullet in flight.
constexpr uint32_t kLockHoming = 0x1;
constexpr uint32_t kLockKeepsOn = 0x2;     // the step's "continue"
constexpr uint32_t kLockMemorised = 0x4;   // lockDirection holds the first direction
constexpr uint32_t kLockFlat = 0x8;        // the step's "xz"
// An erosion budget that never runs out.
constexpr int32_t kUnlimitedErosion = 2147483647;

class Bullet : public Object {
public:
    explicit Bullet(BulletType* type);
    ~Bullet() override;

    // Once, when its type is defined: an object (kind bullet) of the defining player's folder.
    // Without a geometry name it has no model, animations or spheres; otherwise it shares the
    // given geometry (the type's first bullet's) or loads its own, and finds its animations
    // "normal", "fadeout", "hit" and "erase" (the last three only when not the default).
    void init(Engine* match, const char16_t* folderName, const char16_t* geometryName, const Geometry* shared);
    // Into flight under the motion (position and target offset in fixed point); registered.
    void start(const BulletMotion& motion, const int32_t startPosition[3], const D3DXQUATERNION& startRotation,
               Object* target, const int32_t startTargetOffset[3]);
    // One frame: the events of the last collision steps, the timeout, the program or the end
    // animation, the move. False: the bullet ends now (it is detached already).
    bool update();
    // One frame of the motion program; false: the bullet ends at once (a contact spawn's exit).
    bool runMotion();
    // One homing correction toward the target: false without a live target.
    bool steer(D3DXVECTOR3& direction, D3DXQUATERNION& turn) const;

    // Out of flight: the effects of its current animation stop and it detaches.
    void stop();

    // The bullet's state, in a fixed order, into the hash.
    void hashState(StateHash& hash) const;

    BulletType* const type;
    BulletLink listLink;     // in its type's idle list, or its side's active list
    bool inGroups = false;   // linked in its level groups
    BulletLink victimLink;
    BulletLink erosionLink;
    int32_t erosionBudget = 0;
    AnimationEntry* animations[4] = {};  // by end state: normal, fade-out, hit, erase
    const BulletMotion* motion = nullptr;
    Object* target = nullptr;
    float targetOffset[3] = {};  // world units, in the bullet's axes
    int32_t displacement[3] = {};  // fixed point, the last frame's position change
    bool active = false;
    int32_t eventFlags = 0;
    int32_t endState = kBulletFlying;
    uint32_t frameCounter = 0;
    HitSpheres attackSpheres;  // the model's groups of kind 4, rebuilt each frame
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

private:
    // The end state's fields reset and, when its animation exists, the animation restarted;
    // false without the animation.
    bool startEndState(int32_t state);
    // The end animation of the state begins: the bullet is no longer active and leaves its
    // level groups. False, when the animation is missing: the bullet dies.
    bool endFlight(int32_t state);
    // stop(), then false: the manager ends the bullet.
    bool die();
    // One bind's bullet spawned from here (with a genPat direction between the two turns).
    void spawnBind(const SpawnBind& bind, const D3DXQUATERNION* direction = nullptr) const;
    void spawnRound();
};

} // namespace tz
