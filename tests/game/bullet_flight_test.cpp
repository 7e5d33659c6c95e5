// Bullets in flight without a model or players: the manager's frame (the bullets, then the
// queue in arrival order), a bullet's end states and timeout, and the motion interpreter's
// scenarios (steps coming due, turns from the shared generator, homing, every spawn pattern,
// the contact spawn at the bullet box, stale binds).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/BulletManager.h"
#include "game/Fixed.h"
#include "game/Match.h"
#include "game/MotionMath.h"
#include "tests/game/bullet_lists.h"
#include "tests/game/game_env.h"

namespace {

using gametest::flying;
using tz::Bullet;
using tz::BulletMotion;
using tz::BulletType;
using tz::EventDefinition;

constexpr int32_t kUnit = 1024;

EventDefinition at(int32_t frame) {
    EventDefinition e;
    e.frame = frame;
    return e;
}

class Flight : public gametest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        ::Engine::setSeed(2024);
        static_cast<::Engine&>(match).setup(nullptr);
        ::Engine::setSeed(0);
        bullets().setup(&match);
        match.stage().bulletBox = {-8 * kUnit, -8 * kUnit, -8 * kUnit, 8 * kUnit, 8 * kUnit, 8 * kUnit};
    }
    void TearDown() override {
        bullets().shutdown();
        GameTest::TearDown();
    }

    tz::BulletManager& bullets() { return match.bulletManager(); }
    BulletType* type(int32_t side, int32_t count) {
        tz::BulletTypeDefinition d;
        d.side = side;
        d.count = count;
        return bullets().defineType(d);
    }
    static int32_t handle(const BulletType* t) { return static_cast<int32_t>(t->token.value()); }
    static int32_t handle(const BulletMotion* m) { return static_cast<int32_t>(m->token.value()); }
    BulletMotion* motion(const BulletType* t, std::vector<EventDefinition> events, int32_t timeout = 0, int32_t flags = 0) {
        tz::MotionDefinition d;
        d.type = handle(t);
        d.timeout = timeout;
        d.flags = flags;
        d.events = std::move(events);
        return bullets().compileMotion(d);
    }
    // A bind of a motion with an offset in units along x.
    static tz::SpawnBind bind(const BulletMotion* m, float x = 0.0f) {
        tz::SpawnBind b;
        b.motion = handle(m);
        b.offset[0] = tz::toFixed(x);
        return b;
    }
    // A spawn at a point, not relative to a player; started by the next frame.
    bool spawn(BulletMotion* m, int32_t x = 0, int32_t z = 0, tz::Object* target = nullptr,
               D3DXQUATERNION rotation = {0, 0, 0, 1}) {
        const int32_t position[3] = {x, 0, z}, offset[3] = {};
        return bullets().requestSpawn(position, rotation, *m, false, target, offset);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) bullets().update();
    }
    // A bullet of its own type standing at a point, registered: a target.
    Bullet* standing(int32_t x, int32_t y, int32_t z) {
        BulletMotion* still = motion(type(1, 1), {});
        EXPECT_TRUE(spawn(still, x, z));
        frames(1);
        Bullet* b = flying(bullets(), 1).back();
        b->position[1] = y;
        return b;
    }

    tz::Engine match;
};

TEST_F(Flight, StepsComeDueAtTheirFramesInProgramOrder) {
    EventDefinition late = at(10), early = at(5), first = at(5);
    first.move = u"0.25";
    late.move = u"0.5";
    early.move = u"1";
    // The first event at frame 5; then 10 before 5: the third runs at 10, right after the second.
    BulletMotion* m = motion(type(0, 1), {first, late, early});
    ASSERT_TRUE(spawn(m));
    std::vector<int32_t> speeds;
    for (int frame = 0; frame < 12; ++frame) {
        frames(1);
        speeds.push_back(flying(bullets(), 0)[0]->velocity[2]);
    }
    EXPECT_EQ(speeds, (std::vector<int32_t>{0, 0, 0, 0, 0, 256, 256, 256, 256, 256, 1024, 1024}));
    Bullet* b = flying(bullets(), 0)[0];
    EXPECT_EQ(b->stepCursor, 3u);
    EXPECT_EQ(b->frameCounter, 12u);
    // Moving along its forward axis: 0.25 for five frames, then 1 per frame (the move of the
    // frame a step comes due already has its speed).
    EXPECT_EQ(b->position[2], 5 * 256 + 2 * 1024);
}

TEST_F(Flight, RandomTurnsDrawFourValuesInOrder) {
    EventDefinition e = at(0);
    e.rotations = {u"0 1 0 10 1 1 0 40"};
    e.spins = {u"0 0 1 5 0 0 1 5"};
    BulletMotion* m = motion(type(0, 1), {e});
    ASSERT_TRUE(spawn(m));
    BRENK_RAND copy = *match.sharedRandom();
    frames(1);
    const D3DXQUATERNION turn = tz::randomRotation(m->steps[0].rotation, &copy);
    const D3DXQUATERNION spin = tz::randomRotation(m->steps[1].rotation, &copy);
    Bullet* b = flying(bullets(), 0)[0];
    // Both turns of the first frame: the spin after the one-time turn.
    D3DXQUATERNION both, expected;
    D3DXQuaternionMultiply(&both, &spin, &turn);
    const D3DXQUATERNION identity{0, 0, 0, 1};
    D3DXQuaternionMultiply(&expected, &both, &identity);
    EXPECT_EQ(b->rotation.x, expected.x);
    EXPECT_EQ(b->rotation.y, expected.y);
    EXPECT_EQ(b->rotation.z, expected.z);
    EXPECT_EQ(b->rotation.w, expected.w);
    EXPECT_EQ(std::memcmp(&copy, match.sharedRandom(), sizeof copy), 0) << "eight draws, no more";
    // Later frames turn by the spin alone, and draw nothing.
    frames(1);
    D3DXQuaternionMultiply(&expected, &spin, &expected);
    EXPECT_FLOAT_EQ(b->rotation.z, expected.z);
    EXPECT_FLOAT_EQ(b->rotation.w, expected.w);
    EXPECT_EQ(std::memcmp(&copy, match.sharedRandom(), sizeof copy), 0);
}

TEST_F(Flight, PeriodicSpawnPatterns) {
    BulletType* children = type(0, 40);
    BulletMotion* child = motion(children, {});
    BulletMotion* other = motion(children, {});

    struct Row {
        const char* name;
        const char16_t* genRand;
        const char16_t* genSet;
        std::vector<int> spawnsPerFrame;  // over the first eight frames
    } rows[] = {
        // Interval 3, repeat 2: the frame it starts and three frames later (the countdown also
        // ticks in the frame of a round).
        {"genRand 3 2", u"3 2", u"", {1, 0, 0, 1, 0, 0, 0, 0}},
        {"genSet 0 5", u"", u"0 5", {5, 0, 0, 0, 0, 0, 0, 0}},
        // A negative repeat counts down through the wrap: practically unlimited.
        {"genSet 2 -1", u"", u"2 -1", {1, 0, 1, 0, 1, 0, 1, 0}},
        // Interval 0 would take 2^32 rounds in one frame: none.
        {"genSet 0 -1", u"", u"0 -1", {0, 0, 0, 0, 0, 0, 0, 0}},
        // A negative interval holds the countdown at its limit: one round, then none.
        {"genSet -2 4", u"", u"-2 4", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"repeat 0", u"3 0", u"", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EventDefinition e = at(0);
        e.genRand = r.genRand;
        e.genSet = r.genSet;
        e.binds = {bind(child, 1), bind(other, 2), bind(child, 3)};
        BulletMotion* spawner = motion(type(1, 1), {e});
        ASSERT_TRUE(spawn(spawner));
        std::vector<int> perFrame;
        uint32_t before = 0;
        for (int frame = 0; frame < 8; ++frame) {
            frames(1);
            perFrame.push_back(static_cast<int>(bullets().active(0).count - before));
            before = bullets().active(0).count;
        }
        EXPECT_EQ(perFrame, r.spawnsPerFrame);
        bullets().removeSide(1);
    }
}

TEST_F(Flight, GenSetTakesTheBindsInTurn) {
    BulletMotion* child = motion(type(0, 10), {});
    EventDefinition e = at(0);
    e.genSet = u"0 5";
    e.binds = {bind(child, 1), bind(child, 2), bind(child, 3)};
    ASSERT_TRUE(spawn(motion(type(1, 1), {e})));
    frames(1);
    std::vector<int32_t> xs;
    for (const Bullet* b : flying(bullets(), 0)) xs.push_back(b->position[0] / kUnit);
    EXPECT_EQ(xs, (std::vector<int32_t>{1, 2, 3, 1, 2}));
    EXPECT_EQ(flying(bullets(), 1)[0]->bindCursor, 2) << "back to 0 after the third";
}

TEST_F(Flight, GenPatSpawnsAlongEachDirectionOfItsSet) {
    BulletMotion* child = motion(type(0, 30), {});
    EventDefinition e = at(0);
    e.genPat = u"0 1 R2";
    e.binds = {bind(child, 0), bind(child, 0.5f)};
    ASSERT_TRUE(spawn(motion(type(1, 1), {e})));
    BRENK_RAND copy = *match.sharedRandom();
    frames(1);
    const std::vector<Bullet*> shards = flying(bullets(), 0);
    ASSERT_EQ(shards.size(), 6u);
    const float axes[6][3] = {{0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        const D3DXVECTOR3 f = tz::forwardOf(shards[i]->rotation);
        EXPECT_NEAR(f.x, axes[i][0], 1e-6f) << i;
        EXPECT_NEAR(f.y, axes[i][1], 1e-6f) << i;
        EXPECT_NEAR(f.z, axes[i][2], 1e-6f) << i;
        // One draw per direction picks the bind (offset 0 or half a unit).
        const uint32_t chosen = tz::randomBind(2, &copy);
        EXPECT_EQ(shards[i]->position[0], chosen == 0 ? 0 : 512) << i;
    }
}

TEST_F(Flight, AContactSpawnWaitsForTheBoxThenEndsTheBullet) {
    BulletMotion* child = motion(type(0, 5), {});
    EventDefinition e = at(0);
    e.move = u"3";
    e.genColl = u"z exit";
    e.binds = {bind(child, 1), bind(child, -1)};
    BulletMotion* mine = motion(type(1, 1), {e});
    EventDefinition through = e;
    through.genColl = u"z";  // without "exit": no contact step at all
    BulletMotion* plain = motion(type(1, 1), {through});
    ASSERT_TRUE(spawn(mine));
    ASSERT_TRUE(spawn(plain));
    frames(2);
    // 0, 3, then cut at the wall (8): the move result shows the cut.
    Bullet* m = flying(bullets(), 1)[0];
    Bullet* p = flying(bullets(), 1)[1];
    EXPECT_EQ(m->position[2], 6 * kUnit);
    frames(1);
    EXPECT_EQ(m->position[2], 8 * kUnit);
    EXPECT_EQ(m->moveResult & 0x40, 0x40);
    EXPECT_EQ(p->position[2], 9 * kUnit) << "not cut";
    EXPECT_EQ(bullets().active(0).count, 0u);
    frames(1);
    // Both binds from the wall, and the mine is gone at once, without an end state.
    const std::vector<Bullet*> shards = flying(bullets(), 0);
    ASSERT_EQ(shards.size(), 2u);
    EXPECT_EQ(shards[0]->position[0], kUnit);
    EXPECT_EQ(shards[0]->position[2], 8 * kUnit);
    EXPECT_EQ(shards[1]->position[0], -kUnit);
    EXPECT_EQ(flying(bullets(), 1), (std::vector<Bullet*>{p}));
    EXPECT_FALSE(m->flags & tz::Object::kRegistered);
}

TEST_F(Flight, HomingTurnsTowardTheTargetUntilItIsPassed) {
    Bullet* target = standing(kUnit / 2, 0, 3 * kUnit);
    struct Row {
        const char16_t* lockon;
        bool endsOnceBehind;
    } rows[] = {{u"5", true}, {u"5 5 0 continue", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.lockon, r.lockon + std::char_traits<char16_t>::length(r.lockon)));
        EventDefinition e = at(0);
        e.move = u"0.25";
        e.lockon = r.lockon;
        BulletMotion* m = motion(type(0, 1), {e});
        ASSERT_TRUE(spawn(m, 0, 0, target));
        frames(1);
        Bullet* b = flying(bullets(), 0)[0];
        EXPECT_EQ(b->lockFlags & tz::kLockHoming, tz::kLockHoming);
        EXPECT_EQ(b->lockFlags & tz::kLockMemorised, r.endsOnceBehind ? tz::kLockMemorised : 0u);
        // It turned toward +x, where the target is.
        EXPECT_GT(tz::forwardOf(b->rotation).x, 0.0f);
        int endedAt = -1;
        for (int frame = 1; frame < 40 && endedAt < 0; ++frame) {
            frames(1);
            if (!(b->lockFlags & tz::kLockHoming)) endedAt = frame;
        }
        if (r.endsOnceBehind) {
            ASSERT_GT(endedAt, 0);
            // The target lies behind the first direction now.
            const D3DXVECTOR3 first{b->lockDirection[0], b->lockDirection[1], b->lockDirection[2]};
            const D3DXVECTOR3 now{static_cast<float>(target->position[0] - b->position[0]), 0.0f,
                                  static_cast<float>(target->position[2] - b->position[2])};
            EXPECT_LE(D3DXVec3Dot(&first, &now), 0.0f);
        } else {
            EXPECT_EQ(endedAt, -1) << "continue keeps it on";
        }
        bullets().despawn(*b);
    }
}

TEST_F(Flight, HomingWithoutATargetWaitsAndAZeroTurnEndsAtOnce) {
    EventDefinition e = at(0);
    e.lockon = u"5";
    BulletMotion* m = motion(type(0, 2), {e});
    ASSERT_TRUE(spawn(m));  // no target
    frames(3);
    Bullet* b = flying(bullets(), 0)[0];
    EXPECT_EQ(b->lockFlags, tz::kLockHoming) << "on, nothing memorised";
    // A target that has ended is none.
    Bullet* gone = standing(0, 0, kUnit);
    gone->detach();
    ASSERT_TRUE(spawn(m, 0, 0, gone));
    frames(2);
    EXPECT_EQ(flying(bullets(), 0)[1]->lockFlags, tz::kLockHoming);

    e.lockon = u"0 0 0";
    BulletMotion* zero = motion(type(0, 1), {e});
    ASSERT_TRUE(spawn(zero));
    frames(1);
    EXPECT_EQ(flying(bullets(), 0).back()->lockFlags, 0u);
}

TEST_F(Flight, TimeoutsAndEventsWithoutEndAnimations) {
    BulletMotion* timed = motion(type(0, 1), {}, 60);
    BulletMotion* never = motion(type(0, 1), {}, -5);
    BulletMotion* flagged = motion(type(0, 1), {});
    ASSERT_TRUE(spawn(timed));
    ASSERT_TRUE(spawn(never));
    ASSERT_TRUE(spawn(flagged));
    frames(1);
    Bullet* t = flying(bullets(), 0)[0];
    Bullet* f = flying(bullets(), 0)[2];
    // Without a model there is no hit animation: a hit ends the bullet in its next frame.
    f->eventFlags = tz::kBulletHitPlayer;
    frames(1);
    EXPECT_EQ(flying(bullets(), 0).size(), 2u);
    EXPECT_FALSE(f->flags & tz::Object::kRegistered);
    EXPECT_EQ(f->type->idle.count, 1u);
    // Frames 0 to 59 fly; at 60 the missing fade-out ends it.
    frames(58);
    EXPECT_EQ(t->frameCounter, 60u);
    EXPECT_EQ(flying(bullets(), 0).size(), 2u);
    frames(1);
    EXPECT_EQ(flying(bullets(), 0).size(), 1u);
    // A negative timeout is compared unsigned: it never comes.
    frames(500);
    EXPECT_EQ(flying(bullets(), 0).size(), 1u);
}

TEST_F(Flight, StaleAndForeignBindsSpawnNothing) {
    BulletMotion* borrowed = motion(type(1, 4), {});
    const int32_t stale = handle(borrowed);
    BulletType* own = type(0, 3);
    BulletMotion* child = motion(own, {});
    EventDefinition e = at(0);
    e.genSet = u"1 3";
    e.binds = {bind(borrowed), bind(child)};
    e.binds.push_back(tz::SpawnBind{});
    e.binds.back().motion = handle(own);  // a type handle is no motion
    BulletMotion* spawner = motion(type(0, 1), {e});
    bullets().removeSide(1);
    ASSERT_EQ(bullets().findMotion(stale), nullptr);
    ASSERT_TRUE(spawn(spawner));
    frames(6);
    // Only the live bind spawned (the second round); the stale one and the type are skipped.
    EXPECT_EQ(flying(bullets(), 0).size(), 2u);
    EXPECT_EQ(own->idle.count, 2u);
    EXPECT_EQ(fatalCount(), 0);
}

TEST_F(Flight, QueuedSpawnsStartInArrivalOrderAndRunTheirFirstFrame) {
    EventDefinition e = at(0);
    e.move = u"1";
    BulletMotion* a = motion(type(0, 2), {e});
    BulletMotion* b = motion(type(1, 2), {e});
    ASSERT_TRUE(spawn(b, 5 * kUnit));
    ASSERT_TRUE(spawn(a, 6 * kUnit));
    ASSERT_TRUE(spawn(b, 7 * kUnit));
    frames(1);
    EXPECT_EQ(bullets().pendingCount(), 0u);
    const std::vector<Bullet*> one = flying(bullets(), 1);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0]->position[0], 5 * kUnit);
    EXPECT_EQ(one[1]->position[0], 7 * kUnit);
    // Each ran one frame already: moved and counted.
    EXPECT_EQ(one[0]->position[2], kUnit);
    EXPECT_EQ(one[0]->frameCounter, 1u);
    EXPECT_TRUE(one[0]->active);
    EXPECT_EQ(one[0]->self, one[0]);
    EXPECT_EQ(flying(bullets(), 0)[0]->position[0], 6 * kUnit);
}

} // namespace
