// The bullets in a match on the demo content: the collision steps (the bullet box, hits on the
// players, erosion budgets), the report of the nearest enemy bullets, the end animations of
// the demo's shot, a player's reset ending every bullet, the brain's volleys reaching the
// other player, and two matches with the same seed and input agreeing frame by frame with
// two hundred bullets in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "game/BulletManager.h"
#include "game/Controller.h"
#include "game/Fixed.h"
#include "game/Player.h"
#include "tests/game/bullet_lists.h"
#include "tests/game/match_fixture.h"

namespace {

using gametest::MatchTest;
using gametest::flying;
using tz::Bullet;
using tz::BulletMotion;
using tz::BulletType;
using gametest::kLongRun;

constexpr int32_t kUnit = 1024;

// Bullets of the demo's shot model, placed by hand in a match whose players have run one
// frame (their damage spheres and aim points exist) and whose own bullet types are gone.
class BulletMatch : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        if (HasFatalFailure()) return;
        match = startMatch(31);
        RunOptions one;
        one.frames = 1;
        run(*match, one);
        p0 = match->player(0);
        p1 = match->player(1);
        bullets().removeSide(0);
        bullets().removeSide(1);
        ASSERT_EQ(fatalCount(), 0);
        ASSERT_NE(p1->damageSpheres.radius, 0);
    }
    void TearDown() override {
        match.reset();
        MatchTest::TearDown();
    }

    tz::BulletManager& bullets() { return match->bulletManager(); }
    struct Levels {
        int32_t victimLevel, victimCost, erosionLevel, erosionCost;
    };
    BulletType* type(int32_t side, Levels levels = {0, 0, 0, 0}, std::vector<tz::ParameterPair> pairs = {}, bool model = true) {
        tz::BulletTypeDefinition d;
        d.side = side;
        d.folder = match->player(side)->folder;
        if (model) d.geometryName = side == 0 ? u"shotRed" : u"shotBlue";
        d.pairs = std::move(pairs);
        d.victimLevel = levels.victimLevel;
        d.victimCost = levels.victimCost;
        d.erosionLevel = levels.erosionLevel;
        d.erosionCost = levels.erosionCost;
        d.count = 8;
        return bullets().defineType(d);
    }
    BulletMotion* motion(const BulletType* t, int32_t flags = 0, int32_t timeout = 0,
                         std::optional<std::vector<tz::ParameterPair>> pairs = std::nullopt) {
        tz::MotionDefinition d;
        d.type = static_cast<int32_t>(t->token.value());
        d.flags = flags;
        d.timeout = timeout;
        d.pairs = std::move(pairs);
        return bullets().compileMotion(d);
    }
    // A bullet standing at a point (world units), started by one manager frame: its spheres
    // follow its model there.
    Bullet* place(BulletMotion* m, float x, float y, float z) {
        const int32_t at[3] = {tz::toFixed(x), tz::toFixed(y), tz::toFixed(z)}, zero[3] = {};
        EXPECT_TRUE(bullets().requestSpawn(at, D3DXQUATERNION{0, 0, 0, 1}, *m, false, nullptr, zero));
        bullets().update();
        Bullet* b = flying(bullets(), m->type->side).back();
        EXPECT_EQ(b->motion, m);
        return b;
    }
    // Where a side's bullet touches a player: the centre of its damage spheres.
    static float aimOf(const tz::Player* p, int axis) { return static_cast<float>(p->aimPoint[axis]) / kUnit; }
    int32_t life(const tz::Player* p) const { return p->parameters[0].value; }

    std::unique_ptr<tz::Engine> match;
    tz::Player* p0 = nullptr;
    tz::Player* p1 = nullptr;
};

TEST_F(BulletMatch, TheBulletBoxMarksBulletsThatLeftIt) {
    BulletType* shot = type(0);
    BulletMotion* plain = motion(shot);
    BulletMotion* boxless = motion(shot, tz::kMotionNoBox);
    BulletMotion* bare = motion(type(1, {0, 0, 0, 0}, {}, false));  // no model: its position is tested
    struct Row {
        const char* name;
        BulletMotion* motion;
        float x;
        bool marked;
    } rows[] = {
        {"inside", plain, 0.0f, false},
        {"its sphere still reaches in", plain, 12.1f, false},
        {"wholly outside", plain, 12.2f, true},
        {"a motion that ignores the box", boxless, 40.0f, false},
        {"a point inside", bare, 11.9f, false},
        {"a point just outside", bare, 12.05f, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bullet* b = place(r.motion, r.x, 1.0f, 0.0f);
        EXPECT_EQ(b->attackSpheres.radius, r.motion == bare ? 0 : 123);
        bullets().checkStage(match->stage().bulletBox);
        EXPECT_EQ(b->eventFlags, r.marked ? tz::kBulletLeftBox : 0);
        b->eventFlags = 0;
    }
    // Bullets already ending, or not active, are left alone.
    Bullet* ending = place(plain, 30.0f, 1.0f, 0.0f);
    ending->endState = tz::kBulletFadeOut;
    Bullet* inactive = place(plain, 30.0f, 1.0f, 0.0f);
    inactive->active = false;
    bullets().checkStage(match->stage().bulletBox);
    EXPECT_EQ(ending->eventFlags, 0);
    EXPECT_EQ(inactive->eventFlags, 0);
}

TEST_F(BulletMatch, HitsApplyTheMotionsPairsOrTheTypesAndTurnTheVictim) {
    BulletType* shot = type(0, {0, 0, 0, 0}, {{0, -30}, {9, -1}, {tz::kPairsEnd, 0}});
    BulletMotion* own = motion(shot, 0, 0, std::vector<tz::ParameterPair>{{0, -5}, {tz::kPairsEnd, 0}});
    BulletMotion* typed = motion(shot);
    BulletMotion* ghost = motion(shot, tz::kMotionNoCollision);
    BulletMotion* friendly = motion(type(1));
    const float x = aimOf(p1, 0), y = aimOf(p1, 1), z = aimOf(p1, 2);

    const int32_t start = life(p1);
    Bullet* a = place(own, x, y, z);
    a->displacement[0] = kUnit;  // it came flying along +x
    a->displacement[2] = 0;
    bullets().hitPlayer(*p1);
    EXPECT_EQ(a->eventFlags, tz::kBulletHitPlayer);
    EXPECT_EQ(life(p1), start - 5) << "the motion's pairs";
    EXPECT_EQ(p1->damageRotation, 4825) << "the hit came from -x";
    Bullet* b = place(typed, x, y + 0.1f, z);
    a->eventFlags = 0;
    a->active = false;  // as in its next frame, when the hit animation starts
    bullets().hitPlayer(*p1);
    EXPECT_EQ(life(p1), start - 35) << "the type's pairs; parameter 9 does not exist";
    EXPECT_EQ(a->eventFlags, 0);
    EXPECT_EQ(b->eventFlags, tz::kBulletHitPlayer);
    // While active it hits in every frame it overlaps.
    bullets().hitPlayer(*p1);
    EXPECT_EQ(life(p1), start - 65);
    b->active = false;

    // No hit: a motion that collides with nothing, a bullet of the player's own side, a
    // player without damage spheres, bullets out of reach.
    Bullet* g = place(ghost, x, y, z);
    Bullet* f = place(friendly, x, y, z);
    bullets().hitPlayer(*p1);
    EXPECT_EQ(life(p1), start - 65);
    EXPECT_EQ(g->eventFlags, 0);
    EXPECT_EQ(f->eventFlags, 0);
    Bullet* far = place(typed, x + 1.0f, y, z);
    const int32_t radius = p1->damageSpheres.radius;
    p1->damageSpheres.radius = 0;
    Bullet* near = place(typed, x, y, z);
    bullets().hitPlayer(*p1);
    p1->damageSpheres.radius = radius;
    EXPECT_EQ(near->eventFlags, 0);
    near->active = false;
    bullets().hitPlayer(*p1);
    EXPECT_EQ(far->eventFlags, 0);
    EXPECT_EQ(life(p1), start - 65);
    // Player 0 is not in reach of any of them.
    const int32_t other = life(p0);
    bullets().hitPlayer(*p0);
    EXPECT_EQ(life(p0), other);
}

TEST_F(BulletMatch, ErosionByLevelWithBudgets) {
    BulletMotion* eroder = motion(type(0, {0, 0, 2, 10}));
    BulletMotion* endless = motion(type(0, {0, 0, 1, tz::kUnlimitedErosion}));
    BulletMotion* level0 = motion(type(1, {0, 4, 0, 0}));
    BulletMotion* level1 = motion(type(1, {1, 4, 0, 0}));
    BulletMotion* level2 = motion(type(1, {2, 4, 0, 0}));
    BulletMotion* ownSide = motion(type(0, {0, 4, 0, 0}));
    BulletMotion* ghost = motion(type(1, {0, 4, 0, 0}), tz::kMotionNoCollision);

    Bullet* e = place(eroder, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(e->erosionBudget, 10);
    // Victims in the order of their groups: level 0 (two), then level 1 (two); level 2 and
    // the eroder's own side are out of its reach.
    Bullet* v0a = place(level0, 0.1f, 1.0f, 0.0f);
    Bullet* v1a = place(level1, 0.0f, 1.1f, 0.0f);
    Bullet* v0b = place(level0, -0.1f, 1.0f, 0.0f);
    Bullet* v1b = place(level1, 0.0f, 0.9f, 0.0f);
    Bullet* v2 = place(level2, 0.0f, 1.0f, 0.1f);
    Bullet* mate = place(ownSide, 0.0f, 1.0f, -0.1f);
    Bullet* g = place(ghost, 0.0f, 1.0f, 0.0f);
    Bullet* away = place(level0, 3.0f, 1.0f, 0.0f);
    bullets().erode();
    for (Bullet* v : {v0a, v0b, v1a, v1b}) EXPECT_EQ(v->eventFlags, tz::kBulletEroded);
    for (Bullet* v : {v2, mate, g, away}) EXPECT_EQ(v->eventFlags, 0);
    // 10 - 4 - 4 leaves 2; the third victim exhausts it, and it ends too; the fourth is
    // still eroded.
    EXPECT_EQ(e->erosionBudget, 0);
    EXPECT_EQ(e->eventFlags, tz::kBulletEroded);
    EXPECT_FALSE(g->inGroups) << "a motion that collides with nothing is in no group";

    // An unlimited budget never runs out; an inactive victim is passed over.
    for (Bullet* b : {e, v0a, v0b, v1a, v1b}) b->eventFlags = 0;
    e->active = false;
    v0b->active = false;
    Bullet* u = place(endless, 0.0f, 1.0f, 0.0f);
    bullets().erode();
    EXPECT_EQ(u->erosionBudget, tz::kUnlimitedErosion);
    EXPECT_EQ(u->eventFlags, 0);
    EXPECT_EQ(v0a->eventFlags, tz::kBulletEroded);
    EXPECT_EQ(v0b->eventFlags, 0);
    EXPECT_EQ(v1a->eventFlags, 0) << "victim level 1 is not below eroder level 1";
}

TEST_F(BulletMatch, ANegativeVictimCostRaisesTheBudgetThroughTheWrap) {
    Bullet* e = place(motion(type(0, {0, 0, 1, 2147483646})), 0.0f, 1.0f, 0.0f);
    Bullet* v = place(motion(type(1, {0, -5, 0, 0})), 0.0f, 1.0f, 0.0f);
    bullets().erode();
    EXPECT_EQ(v->eventFlags, tz::kBulletEroded);
    EXPECT_EQ(e->erosionBudget, INT32_MIN + 3) << "2147483646 + 5, as 32 bits";
    EXPECT_EQ(e->eventFlags, 0);
}

TEST_F(BulletMatch, TheReportHoldsTheFourNearestInOrderOncePerFrame) {
    BulletMotion* shot = motion(type(0));
    BulletMotion* ghost = motion(type(0), tz::kMotionNoCollision);
    const float x = aimOf(p1, 0), y = aimOf(p1, 1), z = aimOf(p1, 2);
    // In list order at 5, 1, 4, 2 (twice, either side) and 3 units; a ghost nearer still.
    std::vector<Bullet*> placed;
    for (float d : {5.0f, 1.0f, 4.0f, 2.0f}) placed.push_back(place(shot, x, y, z + d));
    Bullet* twin = place(shot, x, y, z - 2.0f);
    place(shot, x, y, z + 3.0f);
    place(ghost, x, y, z + 0.5f);
    bullets().update();  // a new frame: the report is taken afresh (nothing moves)
    ASSERT_EQ(bullets().report(1), 4);
    const tz::BulletReport* r = bullets().reports(1);
    const float expected[4] = {1, 2, 2, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(r[k].distance, expected[k], 1e-3f) << k;
        EXPECT_FLOAT_EQ(r[k].distanceSquared, r[k].distance * r[k].distance);
    }
    // The equal distances keep their list order: +2 before -2.
    EXPECT_FLOAT_EQ(r[1].position[2], placed[3]->position[2] / 1024.0f);
    EXPECT_FLOAT_EQ(r[2].position[2], twin->position[2] / 1024.0f);
    EXPECT_EQ(r[0].speed, 0.0f);
    EXPECT_EQ(r[0].forward[2], 1.0f);
    EXPECT_EQ(bullets().report(0), 0) << "player 0 has no enemy bullets";
    EXPECT_EQ(bullets().report(2), 0);

    // Once a frame: a bullet moved since is not seen again until the next frame.
    placed[1]->position[2] = tz::toFixed(z + 9.0f);
    EXPECT_EQ(bullets().report(1), 4);
    EXPECT_NEAR(bullets().reports(1)[0].distance, 1.0f, 1e-3f);
    bullets().update();
    ASSERT_EQ(bullets().report(1), 4);
    EXPECT_NEAR(bullets().reports(1)[0].distance, 2.0f, 1e-3f);
    EXPECT_NEAR(bullets().reports(1)[3].distance, 4.0f, 1e-3f);
}

TEST_F(BulletMatch, EndAnimationsOfTheDemoShot) {
    BulletType* shot = type(0);
    BulletMotion* timed = motion(shot, 0, 60);
    Bullet* b = place(timed, 0.0f, 1.0f, 0.0f);
    ASSERT_NE(b->animations[tz::kBulletFadeOut], nullptr);
    ASSERT_EQ(tz::Object::animationLastFrame(b->animations[tz::kBulletFadeOut]), 20);
    // Frames 0 to 59 fly; at 60 the fade-out starts; 21 frames later the bullet ends.
    for (int frame = 1; frame < 60; ++frame) bullets().update();
    EXPECT_EQ(b->endState, tz::kBulletFlying);
    EXPECT_TRUE(b->inGroups);
    bullets().update();
    EXPECT_EQ(b->endState, tz::kBulletFadeOut);
    EXPECT_FALSE(b->active);
    EXPECT_FALSE(b->inGroups);
    EXPECT_EQ(b->currentAnimation, b->animations[tz::kBulletFadeOut]);
    for (int frame = 0; frame < 20; ++frame) bullets().update();
    EXPECT_EQ(bullets().active(0).count, 1u);
    bullets().update();
    EXPECT_EQ(bullets().active(0).count, 0u);
    EXPECT_FALSE(b->flags & tz::Object::kRegistered);

    // The events of a frame: a hit shows before a fade-out, a fade-out before an erasure.
    struct Row {
        int32_t flags, state, length;
    } rows[] = {{7, tz::kBulletHit, 12}, {6, tz::kBulletFadeOut, 20}, {4, tz::kBulletErase, 8}};
    for (const Row& r : rows) {
        Bullet* e = place(motion(shot), 0.0f, 1.0f, 0.0f);
        e->eventFlags = r.flags;
        bullets().update();
        EXPECT_EQ(e->endState, r.state) << r.flags;
        EXPECT_EQ(e->eventFlags, 0);
        EXPECT_EQ(tz::Object::animationLastFrame(e->animations[r.state]), r.length);
        for (int frame = 0; frame < r.length; ++frame) bullets().update();
        EXPECT_TRUE(e->flags & tz::Object::kRegistered) << r.flags;
        bullets().update();
        EXPECT_FALSE(e->flags & tz::Object::kRegistered) << r.flags;
    }
}

TEST_F(BulletMatch, APlayersResetEndsEveryBulletAndDropsItsSide) {
    BulletType* own = type(0);
    BulletType* theirs = type(1);
    BulletMotion* m0 = motion(own);
    BulletMotion* m1 = motion(theirs);
    place(m0, 0.0f, 1.0f, 0.0f);
    place(m1, 1.0f, 1.0f, 0.0f);
    const int32_t at[3] = {}, zero[3] = {};
    ASSERT_TRUE(bullets().requestSpawn(at, D3DXQUATERNION{0, 0, 0, 1}, *m0, false, nullptr, zero));
    const int32_t theirType = static_cast<int32_t>(theirs->token.value());
    const int32_t theirMotion = static_cast<int32_t>(m1->token.value());
    const size_t typesBefore = bullets().types().size();

    p1->init(match.get(), 0, 1, u"tz/player/miral", std::make_unique<tz::ControllerNone>(), match->stage().startPositions[1]);
    EXPECT_EQ(fatalCount(), 0);
    EXPECT_EQ(bullets().activeCount(), 0u) << "the other player's bullets too";
    EXPECT_EQ(bullets().pendingCount(), 0u);
    EXPECT_EQ(own->pendingCount, 0);
    EXPECT_EQ(own->idle.count, 8u);
    EXPECT_EQ(bullets().findType(theirType), nullptr);
    EXPECT_EQ(bullets().findMotion(theirMotion), nullptr);
    EXPECT_EQ(bullets().findMotion(static_cast<int32_t>(m0->token.value())), m0);
    // The player's script defined its own again (the shot and the guard pane).
    EXPECT_EQ(bullets().types().size(), typesBefore - 1 + 2);
}

TEST_F(MatchTest, DemoBrainFiresAndItsBulletsHit) {
    auto match = startMatch(12345);
    ASSERT_EQ(fatalCount(), 0);
    tz::BulletManager& bullets = match->bulletManager();
    uint32_t most[2] = {};
    int32_t lowest = INT32_MAX;
    int hitFrames = 0;
    RunOptions options;
    options.frames = 3000;
    options.after = [&](int, tz::Engine& m) {
        for (int side = 0; side < 2; ++side) most[side] = std::max(most[side], bullets.active(side).count);
        lowest = std::min(lowest, m.player(0)->parameter(0)->value);
        bool hit = false;
        tz::forEachBullet(bullets.active(1), [&](const Bullet& b) { hit = hit || (b.eventFlags & tz::kBulletHitPlayer); });
        hitFrames += hit;
    };
    run(*match, options);
    EXPECT_EQ(fatalCount(), 0);
    EXPECT_GT(most[1], 0u) << "the brain never fired";
    EXPECT_EQ(most[0], 0u) << "nobody pressed player 0's buttons";
    EXPECT_LT(lowest, 1000);
    EXPECT_GT(hitFrames, 0) << "no bullet of the brain hit";
}

// A motion of every step kind on the demo's shot type (a hundred bullets a side, erosion on):
// a random start direction and spin, then homing on the other player in the horizontal plane,
// random, patterned and alternating spawns of a short-lived shard, a contact spawn at the
// bullet box. The bullet box does not end it; its timeout and hits do.
tz::BulletMotion* swarmMotion(tz::BulletManager& bullets, int32_t side) {
    tz::BulletType* shot = nullptr;
    for (const auto& type : bullets.types())
        if (type->side == side && type->count == 100) shot = type.get();
    if (!shot) return nullptr;
    tz::MotionDefinition shard;
    shard.type = static_cast<int32_t>(shot->token.value());
    shard.timeout = 30;
    shard.events.emplace_back().move = u"0.12";
    tz::SpawnBind bind;
    bind.motion = static_cast<int32_t>(bullets.compileMotion(shard)->token.value());
    tz::SpawnBind turned = bind;
    const D3DXVECTOR3 up{0, 1, 0};
    D3DXQuaternionRotationAxis(&turned.rotation, &up, 1.5f);

    tz::MotionDefinition d;
    d.type = shard.type;
    d.timeout = 400;
    d.flags = tz::kMotionNoBox;
    auto event = [&](int32_t frame) -> tz::EventDefinition& {
        tz::EventDefinition& e = d.events.emplace_back();
        e.frame = frame;
        e.binds = {bind, turned};
        return e;
    };
    tz::EventDefinition& start = event(0);
    start.move = u"0.05 0.08 0.001";
    start.rotations = {u"0 1 0 0 0 1 0 360"};
    start.spins = {u"0 1 0 -3 0 1 0 6"};
    event(40).lockon = u"0.5 2 0.1 xz";
    event(60).genRand = u"20 3";
    event(130).genPat = u"30 2 r3";
    event(200).genSet = u"10 3";
    event(260).genColl = u"xz exit";
    return bullets.compileMotion(d);
}

// Where the bullets live in memory must not reach the hash: the second match starts after an
// allocation of another size. The test keeps both sides' hundred shots in flight, topping
// them up after each update.
TEST_F(MatchTest, TwoHundredBulletsGiveTheSameHashes) {
    struct Counts {
        uint32_t most = 0;
        uint64_t total = 0;
    };
    auto play = [&](uint32_t seed, Counts& counts) {
        auto match = startMatch(seed);
        tz::BulletMotion* swarm[2] = {swarmMotion(match->bulletManager(), 0), swarmMotion(match->bulletManager(), 1)};
        EXPECT_TRUE(swarm[0] && swarm[1]);
        RunOptions options;
        options.frames = swarm[0] && swarm[1] ? kLongRun : 0;
        options.keys = scriptedKeys;
        options.after = [&](int frame, tz::Engine& m) {
            tz::BulletManager& bullets = m.bulletManager();
            counts.most = std::max(counts.most, bullets.activeCount());
            counts.total += bullets.activeCount();
            for (int side = 0; side < 2; ++side) {
                const tz::Player* p = m.player(side);
                for (int k = 0; bullets.canSpawn(*swarm[side]); ++k) {
                    const int32_t at[3] = {p->position[0] + ((frame + k) % 9 - 4) * 300, 1100, p->position[2]};
                    const int32_t zero[3] = {};
                    bullets.requestSpawn(at, p->rotation, *swarm[side], false, m.player(1 - side), zero);
                }
            }
        };
        return run(*match, options);
    };
    Counts firstCounts, secondCounts;
    const std::vector<uint64_t> first = play(9001, firstCounts);
    std::vector<char> shift(100003, 'x');
    auto padding = std::make_unique<int[]>(7777);
    const std::vector<uint64_t> second = play(9001, secondCounts);
    EXPECT_EQ(fatalCount(), 0);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "frame " << i + 1;
    EXPECT_EQ(firstCounts.total, secondCounts.total);
    EXPECT_GE(firstCounts.most, 200u);
    EXPECT_GT(firstCounts.total, 190u * kLongRun) << "two hundred bullets in flight nearly all the time";
}

} // namespace
