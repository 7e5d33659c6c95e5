// The match's bullets: the types and motions both players define, the queue of spawn
// requests, the bullets in flight per side, the level groups that decide which bullets
// destroy which, the five spawn direction sets and the report of the nearest enemy bullets.
// Bullets are never allocated during play: each type makes its bullets when it is defined,
// and spawn requests come from a pool.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/Bullet.h"
#include "game/BulletDirections.h"
#include "game/BulletMotion.h"
#include "game/HandleRegistry.h"
#include "game/ParameterPair.h"
#include "platform/brkContainer.h"

namespace tz {

class Engine;
class Object;
class Player;
class StateHash;
struct StageBox;

// The bullets of one side whose type has this level (victim or erosion level).
struct BulletLevelGroup {
    BulletLevelGroup(int32_t level);
    BulletLevelGroup(const BulletLevelGroup&) = delete;
    BulletLevelGroup& operator=(const BulletLevelGroup&) = delete;

    int32_t level;
    BRENK_LIST bullets;  // of BulletLink
};

struct BulletType {
    static constexpr HandleKind kHandleKind = HandleKind::bulletType;
    HandleToken token;
    int32_t side = 0;
    std::vector<ParameterPair> pairs;  // ended by kPairsEnd
    int32_t victimLevel = 0;
    int32_t victimCost = 0;
    BulletLevelGroup* victimGroup = nullptr;
    int32_t erosionLevel = 0;
    int32_t erosionCost = 0;
    BulletLevelGroup* erosionGroup = nullptr;  // null: the type does not erode
    int32_t count = 0;
    BRENK_LIST idle;  // of BulletLink, through each bullet's list link
    int32_t pendingCount = 0;  // queued spawns of this type's motions not yet started
    std::vector<std::unique_ptr<Bullet>> bullets;  // all of them, idle or in flight

    BulletType();
    BulletType(const BulletType&) = delete;
    BulletType& operator=(const BulletType&) = delete;
    bool erodes() const { return erosionGroup != nullptr; }
};

// A bullet type table, as the defining player's script gives it.
struct BulletTypeDefinition {
    int32_t side = 0;
    const char16_t* folder = nullptr;  // the defining player's folder
    std::u16string geometryName;       // empty: bullets without a model
    std::vector<ParameterPair> pairs;  // ended by kPairsEnd
    int32_t victimLevel = 0;
    int32_t victimCost = 0;
    int32_t erosionLevel = 0;
    int32_t erosionCost = 0;
    int32_t count = 0;
};

// One queued spawn (a pool item).
struct SpawnRequest {
    BRENK_LIST_NODE link;
    BulletMotion* motion;
    int32_t position[3];  // fixed point
    D3DXQUATERNION rotation;
    bool ownerRelative;  // position and rotation are in the side's player's axes
    Object* target;
    int32_t targetOffset[3];  // fixed point, in the bullet's axes
};

// One enemy bullet near a player, for the computer opponents.
struct BulletReport {
    float distanceSquared;  // from the player's aim point, world units
    float distance;
    float position[3];      // world units
    float forward[3];       // the bullet's rotation applied to (0, 0, 1)
    float speed;            // forward velocity, world units per frame
};
inline constexpr int32_t kReportSize = 4;

class BulletManager {
public:
    BulletManager();
    BulletManager(const BulletManager&) = delete;
    BulletManager& operator=(const BulletManager&) = delete;
    ~BulletManager() { shutdown(); }

    // Empty lists and the direction sets; before the players exist.
    void setup(Engine* owner);

    // A new type at the end of the list, in its level groups, with its bullets made; scripts
    // hold it by its handle. A negative level reads as 0, a negative count as 0.
    BulletType* defineType(const BulletTypeDefinition& definition);
    // A new motion at the end of the list, its steps compiled; null (no motion) when the
    // definition's type handle names no live type of this match.
    BulletMotion* compileMotion(const MotionDefinition& definition);
    // The live type or motion of a handle, of either side; null for 0, a stale handle or one
    // of another kind.
    BulletType* findType(int32_t handle) const;
    BulletMotion* findMotion(int32_t handle) const;

    // Everything of one side goes (a player's reset): every bullet in flight of both sides
    // ends and the pending spawns are dropped, then the side's motions, types and groups.
    void removeSide(int32_t side);

    // The motion's type has an idle bullet for one more request.
    bool canSpawn(const BulletMotion& motion) const;
    // Queues a spawn, or refuses it (false) when the type's idle bullets are all spoken for.
    bool requestSpawn(const int32_t position[3], const D3DXQUATERNION& rotation, BulletMotion& motion,
                      bool ownerRelative, Object* target, const int32_t targetOffset[3]);
    // The first queued request, or null; it stays queued until dropRequest.
    SpawnRequest* firstRequest();
    // Unlinks the request and returns it to the pool.
    void dropRequest(SpawnRequest* request);
    // Takes the first idle bullet of the motion's type into its side's flight list and, unless
    // the motion collides with nothing, into its level groups with a full erosion budget; null
    // when the type has none idle.
    Bullet* takeIdle(const BulletMotion& motion);
    // A bullet in flight leaves its groups and its side's list and is idle again.
    void despawn(Bullet& bullet);
    // The bullet leaves its level groups (it stays in flight); nothing when it is in none.
    void leaveGroups(Bullet& bullet);

    // The frame's step: the bullets in flight of side 0, then side 1, in list order, then the
    // queued spawns in arrival order (also those queued meanwhile), each started bullet
    // running its first frame at once.
    void update();
    // After update: the stage check with the stage's bullet box, hits on player 0 then
    // player 1, erosion.
    void collide();
    // Bullets in flight that left the box (as spheres, or points without spheres) are marked.
    void checkStage(const StageBox& box);
    // The other side's bullets that touch the player hit it: marked, and the pairs applied.
    void hitPlayer(Player& player);
    // The eroding bullets of each side against the other side's of lower victim level.
    void erode();
    // The (at most four) enemy bullets nearest to the player's aim point, nearest first,
    // computed once a frame on first demand; 0 for an index without a player.
    int32_t report(int32_t player);
    const BulletReport* reports(int32_t player) const { return reports_[player & 1]; }
    // Every bullet in flight of side 0, then side 1, also those playing an end animation.
    void draw(const float lightDirection[3], const float colourA[4], const float colourB[4]);

    // The simulated state: the counts of types and motions, every type's idle count, then
    // every bullet in flight of side 0 and side 1 in list order. The spawn queue is empty
    // after every update and is not part of it.
    void hashState(StateHash& hash) const;
    // Ends every bullet in flight, drops the queue, the pool, the types and the motions.
    void shutdown();

    Engine* owner() const { return owner_; }
    const DirectionSets& directions() const { return directions_; }
    const std::vector<std::unique_ptr<BulletType>>& types() const { return types_; }
    const std::vector<std::unique_ptr<BulletMotion>>& motions() const { return motions_; }
    // Ascending by level.
    const std::vector<std::unique_ptr<BulletLevelGroup>>& victimGroups(int32_t side) const { return victimGroups_[side & 1]; }
    const std::vector<std::unique_ptr<BulletLevelGroup>>& erosionGroups(int32_t side) const {
        return erosionGroups_[side & 1];
    }
    // Bullets in flight of one side, in list order (of BulletLink).
    const BRENK_LIST& active(int32_t side) const { return active_[side & 1]; }
    uint32_t pendingCount() const { return pending_.count; }
    // Bullets in flight, of both sides.
    uint32_t activeCount() const { return active_[0].count + active_[1].count; }

private:
    using Groups = std::vector<std::unique_ptr<BulletLevelGroup>>;
    static BulletLevelGroup* groupFor(Groups& groups, int32_t level);
    void startRequest(const SpawnRequest& request);
    void endAllBullets();
    void clearPending();

    Engine* owner_ = nullptr;
    bool setUp_ = false;
    std::vector<std::unique_ptr<BulletType>> types_;
    std::vector<std::unique_ptr<BulletMotion>> motions_;
    BRENK_POOL requestPool_{};
    BRENK_LIST pending_;  // of SpawnRequest, arrival order
    BRENK_LIST active_[2];
    Groups victimGroups_[2];
    Groups erosionGroups_[2];
    // The erosion step's victims of one group that can be touched, with their bounds, in list
    // order: gathered once for all the eroders that meet them.
    struct ErosionVictim {
        Bullet* bullet;
        int32_t centre[3];
        int32_t radius;
    };
    std::vector<ErosionVictim> erosionVictims_;
    DirectionSets directions_;
    bool reportDone_[2] = {};
    int32_t reportCount_[2] = {};
    BulletReport reports_[2][kReportSize] = {};
};

} // namespace tz
