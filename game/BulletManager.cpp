/*
 * Moves bullets between the idle list of their type and the flight list of their side, and queues
 * the spawns that cause it. A request reserves an idle bullet by raising its type's pending count;
 * update first advances the bullets in flight, then starts the queued requests, and collide
 * follows on the new positions. Types own their bullets, while the lists, groups and requests hold
 * plain links and pointers, so teardown empties the lists and the queue before it destroys
 * motions, types and groups.
 */
#include "game/BulletManager.h"

#include <algorithm>
#include <new>

#include "game/Fixed.h"
#include "game/Match.h"
#include "game/MotionMath.h"
#include "game/Player.h"
#include "game/StateHash.h"

namespace tz {

namespace {

// Spawn requests live only until the next update; one block holds a busy frame's worth.
constexpr uint32_t kRequestsPerBlock = 256;
constexpr uint32_t kRequestAlignment = 16;

void initLinkList(BRENK_LIST& list) { brkListInit(&list, 0, nullptr, nullptr); }

// Requests are built by placement new in pool memory, so the destructor is called by hand before
// the slot goes back.
void returnRequest(void* pool, void* item) {
    static_cast<SpawnRequest*>(item)->~SpawnRequest();
    brkPoolFree(static_cast<BRENK_POOL*>(pool), item);
}

} // namespace

BulletLevelGroup::BulletLevelGroup(int32_t level) : level(level) { initLinkList(bullets); }

BulletType::BulletType() { initLinkList(idle); }

BulletManager::BulletManager() {
    // The list keeps the pool's address from here on, although the pool is set up later in setup;
    // the manager cannot be copied, so that address stays good.
    brkListInit(&pending_, 0, returnRequest, &requestPool_);
    for (BRENK_LIST& list : active_) initLinkList(list);
}

void BulletManager::setup(Engine* owner) {
    shutdown();
    owner_ = owner;
    brkPoolSetup(&requestPool_, sizeof(SpawnRequest), kRequestAlignment, kRequestsPerBlock, nullptr);
    directions_.build();
    setUp_ = true;
}

// Returns the group of this level, or inserts one before the first higher level, which keeps the
// list ascending: with levels 1, 3 and 5, asking for 4 inserts before 5. Types keep plain pointers
// to groups; these survive the insertion because the vector moves the unique_ptrs, not the groups.
BulletLevelGroup* BulletManager::groupFor(Groups& groups, int32_t level) {
    auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g->level >= level; });
    if (at != groups.end() && (*at)->level == level) return at->get();
    return groups.insert(at, std::make_unique<BulletLevelGroup>(level))->get();
}

BulletType* BulletManager::defineType(const BulletTypeDefinition& definition) {
    if (!owner_) return nullptr;
    const int32_t side = definition.side & 1;
    auto type = std::make_unique<BulletType>();
    type->side = side;
    type->pairs = definition.pairs;
    // Readers of the pairs stop at kPairsEnd, so the end mark is added when the definition lacks
    // it, also for an empty list.
    if (type->pairs.empty() || type->pairs.back().index != kPairsEnd) type->pairs.push_back({kPairsEnd, 0});
    type->victimLevel = std::max(definition.victimLevel, 0);
    type->victimCost = definition.victimCost;
    type->erosionLevel = std::max(definition.erosionLevel, 0);
    type->erosionCost = definition.erosionCost;
    type->count = std::max(definition.count, 0);
    type->victimGroup = groupFor(victimGroups_[side], type->victimLevel);
    // Both level and cost must be above 0; otherwise the group stays null and the type's bullets
    // join the victim group alone.
    if (type->erosionLevel > 0 && type->erosionCost > 0) type->erosionGroup = groupFor(erosionGroups_[side], type->erosionLevel);
    type->bullets.reserve(static_cast<size_t>(type->count));
    const Geometry* shared = nullptr;
    for (int32_t i = 0; i < type->count; ++i) {
        Bullet* b = type->bullets.emplace_back(std::make_unique<Bullet>(type.get())).get();
        brkListAppend(&type->idle, &b->listLink);
        b->init(owner_, definition.folder, definition.geometryName.c_str(), shared);
        // The first bullet is initialised without shared geometry; the later ones are given what
        // it ended up with.
        if (i == 0) shared = b->currentGeometry;
    }
    BulletType* made = types_.emplace_back(std::move(type)).get();
    made->token.begin(owner_->handles(), made);
    return made;
}

BulletMotion* BulletManager::compileMotion(const MotionDefinition& definition) {
    BulletType* type = findType(definition.type);
    if (!type) return nullptr;
    auto motion = std::make_unique<BulletMotion>();
    motion->type = type;
    motion->flags = definition.flags;
    motion->timeout = definition.timeout;
    motion->pairs = definition.pairs;
    motion->steps = compileSteps(definition.events);
    BulletMotion* made = motions_.emplace_back(std::move(motion)).get();
    made->token.begin(owner_->handles(), made);
    return made;
}

// The sign is tested before the cast, since a negative handle would become a huge unsigned one.
BulletType* BulletManager::findType(int32_t handle) const {
    return owner_ && handle > 0 ? owner_->handles().find<BulletType>(static_cast<uint64_t>(handle)) : nullptr;
}

BulletMotion* BulletManager::findMotion(int32_t handle) const {
    return owner_ && handle > 0 ? owner_->handles().find<BulletMotion>(static_cast<uint64_t>(handle)) : nullptr;
}

// Mirrors the linking in takeIdle. The flag makes a second call harmless and covers bullets whose
// motion has no collision, which were never linked.
void BulletManager::leaveGroups(Bullet& bullet) {
    if (!bullet.inGroups) return;
    brkListUnlink(&bullet.type->victimGroup->bullets, &bullet.victimLink);
    if (bullet.type->erosionGroup) brkListUnlink(&bullet.type->erosionGroup->bullets, &bullet.erosionLink);
    bullet.inGroups = false;
}

// A bullet's listLink serves both the flight list and the idle list, so it must leave one before
// it joins the other. It joins at the end while takeIdle takes from the front, so the bullet idle
// longest is reused first.
void BulletManager::despawn(Bullet& bullet) {
    leaveGroups(bullet);
    brkListUnlink(&active_[bullet.type->side], &bullet.listLink);
    brkListAppend(&bullet.type->idle, &bullet.listLink);
}

// An idle bullet is never registered: those ended here detach as a bullet that dies does.
void BulletManager::endAllBullets() {
    // Each pass takes the head of the list, and despawn unlinks it, so the loop ends. The cast
    // needs the list node to be at the start of BulletLink.
    for (BRENK_LIST& list : active_)
        while (!brkListEmpty(&list)) {
            Bullet& b = *reinterpret_cast<BulletLink*>(list.next)->bullet;
            b.stop();
            despawn(b);
        }
}

void BulletManager::clearPending() {
    brkListClear(&pending_);
    // Clearing the queue bypasses startRequest, which normally lowers these counts. Left as they
    // were, they would keep idle bullets reserved for requests that no longer exist.
    for (const auto& type : types_) type->pendingCount = 0;
}

// Both sides' flights and the whole queue go first, because bullets and requests hold plain
// pointers to motions and types about to be destroyed. Groups go last, as types point at them.
void BulletManager::removeSide(int32_t side) {
    endAllBullets();
    clearPending();
    side &= 1;
    // Motions first: they point at the types.
    std::erase_if(motions_, [&](const auto& m) { return m->type->side == side; });
    std::erase_if(types_, [&](const auto& t) { return t->side == side; });
    erosionGroups_[side].clear();
    victimGroups_[side].clear();
}

// Idle bullets already promised to queued requests do not count: with 3 idle, a third request
// passes at 2 pending (3 >= 3) and a fourth is refused at 3 pending (3 >= 4).
bool BulletManager::canSpawn(const BulletMotion& motion) const {
    const BulletType& type = *motion.type;
    return static_cast<int64_t>(type.idle.count) >= static_cast<int64_t>(type.pendingCount) + 1;
}

bool BulletManager::requestSpawn(const int32_t position[3], const D3DXQUATERNION& rotation, BulletMotion& motion,
                                 bool ownerRelative, Object* target, const int32_t targetOffset[3]) {
    if (!setUp_ || !canSpawn(motion)) return false;
    // Reserves one idle bullet until startRequest or clearPending gives the reservation up.
    motion.type->pendingCount += 1;
    auto* r = new (brkPoolTake(&requestPool_)) SpawnRequest{};
    r->motion = &motion;
    std::copy(position, position + 3, r->position);
    r->rotation = rotation;
    r->ownerRelative = ownerRelative;
    r->target = target;
    std::copy(targetOffset, targetOffset + 3, r->targetOffset);
    brkListAppend(&pending_, r);
    return true;
}

SpawnRequest* BulletManager::firstRequest() {
    return brkListEmpty(&pending_) ? nullptr : static_cast<SpawnRequest*>(brkListItem(&pending_, pending_.next));
}

void BulletManager::dropRequest(SpawnRequest* request) { brkListRemove(&pending_, request); }

Bullet* BulletManager::takeIdle(const BulletMotion& motion) {
    BulletType& type = *motion.type;
    auto* link = static_cast<BulletLink*>(brkListTakeFirst(&type.idle));
    if (!link) return nullptr;
    Bullet& b = *link->bullet;
    brkListAppend(&active_[type.side], &b.listLink);
    // Without collision the bullet joins no group and inGroups stays false, so erosion and the
    // later unlinking pass it by.
    if (!(motion.flags & kMotionNoCollision)) {
        brkListAppend(&type.victimGroup->bullets, &b.victimLink);
        if (type.erosionGroup) brkListAppend(&type.erosionGroup->bullets, &b.erosionLink);
        b.inGroups = true;
        b.erosionBudget = type.erosionCost;
    }
    return &b;
}

void BulletManager::update() {
    // Positions are about to change, so last frame's reports no longer hold and the next demand
    // computes them anew.
    reportDone_[0] = reportDone_[1] = false;
    if (!setUp_) return;
    for (BRENK_LIST& list : active_)
        forEachBullet(list, [&](Bullet& b) {
            // The callback may move the current bullet to its idle list, so the walk must not
            // depend on that bullet's link after the call.
            if (!b.update()) despawn(b);
        });
    // Spawns queued by the bullets that start here join the end of the queue and start in
    // this loop too; each needs an idle bullet, so the loop ends.
    while (SpawnRequest* r = firstRequest()) {
        // The request stays queued while it starts because startRequest reads from it; dropping it
        // first would return its memory to the pool too early. Spawns made meanwhile line up
        // behind it.
        startRequest(*r);
        dropRequest(r);
    }
}

void BulletManager::startRequest(const SpawnRequest& r) {
    BulletMotion& motion = *r.motion;
    // The reservation ends as the bullet leaves the idle list, so the room for new requests is
    // unchanged: 3 idle with 2 pending becomes 2 idle with 1 pending, still one free. The bullet's
    // first frame, run below, may queue spawns and needs this count to be right.
    motion.type->pendingCount -= 1;
    Bullet* b = takeIdle(motion);
    if (!b) return;
    int32_t position[3] = {r.position[0], r.position[1], r.position[2]};
    D3DXQUATERNION rotation = r.rotation;
    const Player* player = r.ownerRelative && owner_ ? owner_->player(motion.type->side) : nullptr;
    if (player) {
        // The request is in the player's axes: turned, rounded, then moved to the player.
        constexpr float kToUnits = 0.0009765625f;
        // Fixed point has 1024 steps to a world unit, so 1536 becomes 1.5.
        const float local[3] = {static_cast<float>(r.position[0]) * kToUnits, static_cast<float>(r.position[1]) * kToUnits,
                                static_cast<float>(r.position[2]) * kToUnits};
        int32_t turned[3];
        rotateToFixed(local, player->rotation, turned);
        for (int i = 0; i < 3; ++i) position[i] = wrapAdd(player->position[i], turned[i]);
        // The product applies the request's own rotation first and the player's second; swapped,
        // the bullet would turn about the wrong axes.
        D3DXQuaternionMultiply(&rotation, &r.rotation, &player->rotation);
    }
    b->start(motion, position, rotation, r.target, r.targetOffset);
    // The flight lists were already walked this frame, so the first frame is run here. A bullet
    // that ends in it is idle again at once and can serve a later request in the same queue.
    if (!b->update()) despawn(*b);
}

void BulletManager::collide() {
    if (!setUp_ || !owner_) return;
    checkStage(owner_->stage().bulletBox);
    for (int p = 0; p < 2; ++p)
        if (Player* player = owner_->player(p)) hitPlayer(*player);
    erode();
}

void BulletManager::draw(const float lightDirection[3], const float colourA[4], const float colourB[4]) {
    for (const BRENK_LIST& list : active_)
        forEachBullet(list, [&](Bullet& b) { b.draw(lightDirection, colourA, colourB); });
}

// Each list's count goes in before its bullets, so the same bullets divided differently between
// the sides feed the hash differently. List order matters too, so it must be reproducible.
void BulletManager::hashState(StateHash& hash) const {
    hash.addUint32(static_cast<uint32_t>(types_.size())).addUint32(static_cast<uint32_t>(motions_.size()));
    for (const auto& type : types_) hash.addUint32(type->idle.count);
    for (const BRENK_LIST& list : active_) {
        hash.addUint32(list.count);
        forEachBullet(list, [&](const Bullet& b) { b.hashState(hash); });
    }
}

// Runs from setup, from the destructor and on request; a repeated call finds setUp_ false and
// merely clears the owner. The queue is emptied before the pool is destroyed because its requests
// are returned to that pool.
void BulletManager::shutdown() {
    if (setUp_) {
        endAllBullets();
        clearPending();
        brkPoolDestroy(&requestPool_);
        motions_.clear();
        types_.clear();
        for (int side = 0; side < 2; ++side) {
            erosionGroups_[side].clear();
            victimGroups_[side].clear();
        }
        setUp_ = false;
    }
    owner_ = nullptr;
}

} // namespace tz
