// The bullet manager's records: types with their preallocated bullets and level groups, the
// spawn queue with its refusals, bullets taken into flight and ended, a side removed, the
// hash of the records.
#include <gtest/gtest.h>

#include <vector>

#include "game/BulletManager.h"
#include "game/Match.h"
#include "game/StateHash.h"

namespace {

using tz::BulletManager;
using tz::BulletMotion;
using tz::BulletType;
using tz::BulletTypeDefinition;

std::vector<tz::Bullet*> bulletsOf(const BRENK_LIST& list) {
    std::vector<tz::Bullet*> out;
    const auto* head = reinterpret_cast<const BRENK_LIST_NODE*>(&list);
    for (BRENK_LIST_NODE* n = list.next; n != head; n = n->next) out.push_back(reinterpret_cast<tz::BulletLink*>(n)->bullet);
    return out;
}

std::vector<int32_t> levelsOf(const std::vector<std::unique_ptr<tz::BulletLevelGroup>>& groups) {
    std::vector<int32_t> out;
    for (const auto& g : groups) out.push_back(g->level);
    return out;
}

class Bullets : public ::testing::Test {
protected:
    void SetUp() override { manager.setup(&match); }

    BulletType* type(int32_t side, int32_t count, int32_t victimLevel = 0, int32_t erosionLevel = 0,
                     int32_t erosionCost = 0) {
        BulletTypeDefinition d;
        d.side = side;
        d.count = count;
        d.victimLevel = victimLevel;
        d.victimCost = 4;
        d.erosionLevel = erosionLevel;
        d.erosionCost = erosionCost;
        return manager.defineType(d);
    }
    BulletMotion* motion(const BulletType* t, int32_t flags = 0) {
        tz::MotionDefinition d;
        d.type = static_cast<int32_t>(t->token.value());
        d.flags = flags;
        return manager.compileMotion(d);
    }
    bool spawn(BulletMotion* m, int32_t x = 0) {
        const int32_t position[3] = {x, 0, 0}, offset[3] = {};
        return manager.requestSpawn(position, D3DXQUATERNION{0, 0, 0, 1}, *m, true, nullptr, offset);
    }
    // What the update does with each queued request before the bullet starts.
    std::vector<tz::Bullet*> startQueued() {
        std::vector<tz::Bullet*> started;
        while (tz::SpawnRequest* r = manager.firstRequest()) {
            r->motion->type->pendingCount -= 1;
            if (tz::Bullet* b = manager.takeIdle(*r->motion)) started.push_back(b);
            manager.dropRequest(r);
        }
        return started;
    }
    uint64_t hash() const {
        tz::StateHash h;
        manager.hashState(h);
        return h.value();
    }

    tz::Engine match;
    BulletManager manager;
};

TEST_F(Bullets, TypesPreallocateAndShareLevelGroups) {
    BulletType* a = type(0, 5, 0);
    BulletType* b = type(0, 0, 2, 3, 10);
    BulletType* c = type(0, -4, 1, 3, 0);  // erosion cost 0: does not erode
    BulletType* d = type(0, 2, 2, -1, 5);  // negative erosion level: 0, does not erode
    BulletType* e = type(1, 1, -7, 1, 2147483647);
    ASSERT_TRUE(a && b && c && d && e);
    EXPECT_EQ(a->bullets.size(), 5u);
    EXPECT_EQ(a->idle.count, 5u);
    EXPECT_EQ(c->count, 0);  // a negative count is 0
    EXPECT_EQ(c->idle.count, 0u);
    EXPECT_EQ(d->erosionLevel, 0);
    EXPECT_EQ(e->victimLevel, 0);
    // Victim levels 0, 2, 1 give the groups 0, 1, 2; the second type of level 2 shares its group.
    EXPECT_EQ(levelsOf(manager.victimGroups(0)), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(b->victimGroup, d->victimGroup);
    EXPECT_EQ(levelsOf(manager.erosionGroups(0)), (std::vector<int32_t>{3}));
    EXPECT_TRUE(b->erodes());
    EXPECT_FALSE(c->erodes());
    EXPECT_FALSE(d->erodes());
    EXPECT_EQ(levelsOf(manager.victimGroups(1)), (std::vector<int32_t>{0}));
    EXPECT_EQ(levelsOf(manager.erosionGroups(1)), (std::vector<int32_t>{1}));
    // Pairs always end with the terminator.
    ASSERT_EQ(a->pairs.size(), 1u);
    EXPECT_EQ(a->pairs[0].index, tz::kPairsEnd);
    // Handles: positive, distinct, found as types only.
    const int32_t ha = static_cast<int32_t>(a->token.value()), hb = static_cast<int32_t>(b->token.value());
    EXPECT_GT(ha, 0);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(manager.findType(ha), a);
    EXPECT_EQ(manager.findMotion(ha), nullptr);
    EXPECT_EQ(manager.findType(0), nullptr);
    EXPECT_EQ(manager.findType(-ha), nullptr);
}

TEST_F(Bullets, SpawnsAreRefusedBeyondTheIdleBullets) {
    BulletMotion* none = motion(type(0, 0));
    EXPECT_FALSE(manager.canSpawn(*none));
    EXPECT_FALSE(spawn(none));

    BulletMotion* three = motion(type(0, 3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(manager.canSpawn(*three));
        EXPECT_TRUE(spawn(three, i)) << i;
    }
    EXPECT_FALSE(manager.canSpawn(*three));
    EXPECT_FALSE(spawn(three));
    EXPECT_EQ(three->type->pendingCount, 3);
    EXPECT_EQ(manager.pendingCount(), 3u);

    // Started in arrival order; the next frame's request still fails, until one ends.
    const std::vector<tz::Bullet*> started = startQueued();
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(three->type->pendingCount, 0);
    EXPECT_EQ(bulletsOf(manager.active(0)), started);
    EXPECT_FALSE(spawn(three));
    manager.despawn(*started[1]);
    EXPECT_EQ(three->type->idle.count, 1u);
    EXPECT_EQ(bulletsOf(manager.active(0)), (std::vector<tz::Bullet*>{started[0], started[2]}));
    EXPECT_TRUE(spawn(three));
}

TEST_F(Bullets, ARequestWhoseBulletsRanOutStartsNothing) {
    BulletMotion* one = motion(type(1, 1));
    EXPECT_TRUE(spawn(one));
    ASSERT_EQ(startQueued().size(), 1u);
    // The bullet taken by the time the queue runs: the request starts nothing.
    manager.despawn(*bulletsOf(manager.active(1))[0]);
    EXPECT_TRUE(spawn(one));
    ASSERT_NE(manager.takeIdle(*one), nullptr);
    EXPECT_TRUE(startQueued().empty());
    EXPECT_EQ(manager.pendingCount(), 0u);
}

TEST_F(Bullets, TheQueueGrowsPastOneBlockInArrivalOrder) {
    BulletMotion* many = motion(type(0, 600));
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(spawn(many, i));
    int expected = 0;
    while (tz::SpawnRequest* r = manager.firstRequest()) {
        EXPECT_EQ(r->position[0], expected++);
        r->motion->type->pendingCount -= 1;
        manager.dropRequest(r);
    }
    EXPECT_EQ(expected, 600);
    EXPECT_EQ(many->type->pendingCount, 0);
}

TEST_F(Bullets, FlightJoinsTheLevelGroupsUnlessTheMotionCollidesWithNothing) {
    BulletType* eroder = type(0, 2, 1, 2, 10);
    BulletMotion* colliding = motion(eroder);
    BulletMotion* ghost = motion(eroder, tz::kMotionNoCollision);
    tz::Bullet* a = manager.takeIdle(*colliding);
    tz::Bullet* g = manager.takeIdle(*ghost);
    ASSERT_TRUE(a && g);
    EXPECT_EQ(manager.takeIdle(*colliding), nullptr);
    EXPECT_TRUE(a->inGroups);
    EXPECT_EQ(a->erosionBudget, 10);
    EXPECT_FALSE(g->inGroups);
    EXPECT_EQ(bulletsOf(eroder->victimGroup->bullets), (std::vector<tz::Bullet*>{a}));
    EXPECT_EQ(bulletsOf(eroder->erosionGroup->bullets), (std::vector<tz::Bullet*>{a}));
    EXPECT_EQ(manager.activeCount(), 2u);
    manager.despawn(*a);
    manager.despawn(*g);
    EXPECT_FALSE(a->inGroups);
    EXPECT_EQ(eroder->victimGroup->bullets.count, 0u);
    EXPECT_EQ(eroder->erosionGroup->bullets.count, 0u);
    EXPECT_EQ(bulletsOf(eroder->idle), (std::vector<tz::Bullet*>{a, g}));
}

TEST_F(Bullets, RemovingASideEndsEveryBulletAndDropsThatSide) {
    BulletType* own = type(0, 4, 1, 2, 5);
    BulletType* other = type(1, 4, 3);
    BulletMotion* m0 = motion(own);
    BulletMotion* m1 = motion(other);
    BulletMotion* borrowed = motion(own);  // side 1's script may use side 0's type
    const int32_t h0 = static_cast<int32_t>(m0->token.value()), h1 = static_cast<int32_t>(m1->token.value());
    const int32_t hb = static_cast<int32_t>(borrowed->token.value()), ht = static_cast<int32_t>(own->token.value());
    manager.takeIdle(*m0);
    manager.takeIdle(*m1);
    manager.takeIdle(*m1);
    EXPECT_TRUE(spawn(m1));
    EXPECT_TRUE(spawn(m0));

    manager.removeSide(0);
    // Both sides' bullets ended, the queue dropped.
    EXPECT_EQ(manager.activeCount(), 0u);
    EXPECT_EQ(manager.pendingCount(), 0u);
    EXPECT_EQ(other->idle.count, 4u);
    EXPECT_EQ(other->pendingCount, 0);
    EXPECT_EQ(other->victimGroup->bullets.count, 0u);
    // Side 0's types and every motion of them went; their handles are stale.
    EXPECT_EQ(manager.findType(ht), nullptr);
    EXPECT_EQ(manager.findMotion(h0), nullptr);
    EXPECT_EQ(manager.findMotion(hb), nullptr);
    EXPECT_EQ(manager.findMotion(h1), m1);
    ASSERT_EQ(manager.types().size(), 1u);
    EXPECT_EQ(manager.types()[0].get(), other);
    ASSERT_EQ(manager.motions().size(), 1u);
    EXPECT_TRUE(manager.victimGroups(0).empty());
    EXPECT_TRUE(manager.erosionGroups(0).empty());
    EXPECT_EQ(levelsOf(manager.victimGroups(1)), (std::vector<int32_t>{3}));
    // New types of the side get new handles.
    BulletType* again = type(0, 1);
    EXPECT_GT(static_cast<int32_t>(again->token.value()), hb);
}

TEST_F(Bullets, TheHashFollowsIdleCountsAndBulletsInFlight) {
    BulletMotion* m = motion(type(0, 3));
    const uint64_t idle = hash();
    tz::Bullet* b = manager.takeIdle(*m);
    const uint64_t flying = hash();
    EXPECT_NE(flying, idle);
    b->frameCounter = 1;
    EXPECT_NE(hash(), flying);
    b->frameCounter = 0;
    EXPECT_EQ(hash(), flying);
    manager.despawn(*b);
    EXPECT_EQ(hash(), idle);
    // A queued request is not part of it: the queue is empty after every update.
    EXPECT_TRUE(spawn(m));
    EXPECT_EQ(hash(), idle);
}

TEST(BulletManagerLife, ShutdownAndASecondSetup) {
    tz::Engine match;
    BulletManager idle;  // never set up: nothing to do
    idle.shutdown();
    BulletManager m;
    EXPECT_EQ(m.defineType({}), nullptr);  // no match yet
    m.setup(&match);
    BulletTypeDefinition d;
    d.count = 2;
    BulletType* t = m.defineType(d);
    ASSERT_NE(t, nullptr);
    const int32_t handle = static_cast<int32_t>(t->token.value());
    m.setup(&match);  // a new match: the old records are gone
    EXPECT_TRUE(m.types().empty());
    EXPECT_EQ(m.findType(handle), nullptr);
    EXPECT_EQ(m.directions().count(3), 20u);
    m.shutdown();
    m.shutdown();
    EXPECT_EQ(m.owner(), nullptr);
}

} // namespace
