// The match objects' rules as tables of cases: angle normalisation, the move result, the
// velocity model and its bias, the requested move, the stage box, the push-apart, sphere
// overlaps, the heading of a hit, parameters after a hit and attacks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "game/Collision.h"
#include "game/Fixed.h"
#include "game/Match.h"
#include "game/Object.h"
#include "game/Player.h"
#include "game/Stage.h"

namespace {

// The loop of the rule, for comparison (it takes some 333,000 turns for INT32_MIN).
int32_t normaliseByLoop(int32_t a) {
    int64_t v = a;
    while (v > 6434) v -= 6434;
    while (v < 0) v += 6434;
    return static_cast<int32_t>(v);
}

// The rows fix how whole turns come out: 12868 comes down to 6434 and stays there, as 6434 is not
// above the limit, while -12868 goes up to 0. The result thus lies in 0 to 6434 with both ends
// possible, and a plain remainder would fail on 12868.
TEST(MatchObjects, AnglesNormaliseAsTheLoopDoes) {
    struct Row {
        int32_t in, out;
    } rows[] = {{-1, 6433}, {6434, 6434}, {6435, 1}, {0, 0}, {6433, 6433}, {12868, 6434}, {12869, 1},
                {-6434, 0}, {-6435, 6433}, {3217, 3217}, {-12868, 0}};
    for (const Row& r : rows) EXPECT_EQ(tz::normaliseAngle(r.in), r.out) << r.in;
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 1000000007, -999999937};
    for (int32_t a : extremes) EXPECT_EQ(tz::normaliseAngle(a), normaliseByLoop(a)) << a;
    // 6434 is 7 x 919 + 1, so the step of 7 lands on other angles in each of the six or so turns
    // it crosses.
    for (int32_t a = -20000; a <= 20000; a += 7) ASSERT_EQ(tz::normaliseAngle(a), normaliseByLoop(a)) << a;
}

// Each axis yields three bits: 1 when the actual move differs from the requested one, 2 when it
// falls short of half of it, 4 when a requested move came to nothing. So 100 cut to 40 gives 1 + 2
// = 3, cut to 0 gives 7, and 5 where 0 was requested gives just 1.
TEST(MatchObjects, MoveResultBits) {
    struct Row {
        int32_t requested, actual, bits;
    } rows[] = {
        {100, 40, 3}, {100, 60, 1}, {100, 0, 7}, {0, 5, 1}, {100, 100, 0}, {100, 50, 1},  // 50 is exactly half
        {-100, -40, 3}, {-100, -60, 1}, {-100, 0, 7}, {-101, -51, 1}, {-101, -50, 3},  // -101 >> 1 is -51
        {7, 3, 1}, {7, 2, 3}, {INT32_MIN, 0, 7}, {INT32_MAX, INT32_MIN, 3},
    };
    for (const Row& r : rows) {
        for (int axis = 0; axis < 3; ++axis) {
            int32_t req[3] = {0, 0, 0}, act[3] = {0, 0, 0};
            req[axis] = r.requested;
            act[axis] = r.actual;
            // The axes left at 0 must add no bits. A result of 3 on z is 3 << 6 = 192.
            EXPECT_EQ(tz::moveResultOf(req, act), r.bits << (3 * axis)) << r.requested << " " << r.actual;
        }
    }
}

// One step moves the velocity by the acceleration, cut where it would pass the target, and then
// draws the target toward the new velocity. A bias of 1024 leaves the target alone; 512 halves the
// gap, so target 0 with velocity 100 becomes 50, 75, then 87 with the fraction dropped. The order
// matters in the sixth row: velocity 50 pulls the target from 100 to 75, and the next step is cut
// at 75.
TEST(MatchObjects, VelocityFollowsItsTargetAndTheTargetItsBias) {
    struct Row {
        const char* name;
        int32_t velocity, target, acceleration, bias;
        std::vector<int32_t> velocities, targets;  // after each frame
    } rows[] = {
        {"accelerates and is cut to the target", 0, 100, 30, 1024, {30, 60, 90, 100, 100}, {100, 100, 100, 100, 100}},
        {"no acceleration keeps the velocity", 40, 100, 0, 1024, {40, 40}, {100, 100}},
        {"negative acceleration falls to the target", 100, -50, -70, 1024, {30, -40, -50}, {-50, -50, -50}},
        {"acceleration of the wrong sign does nothing", 0, 100, -30, 1024, {0, 0}, {100, 100}},
        {"bias pulls the target", 100, 0, 0, 512, {100, 100, 100}, {50, 75, 87}},
        {"bias after the velocity step", 0, 100, 50, 512, {50, 75}, {75, 75}},
        {"no overflow at the limits", INT32_MAX - 5, INT32_MAX, 100, 1024, {INT32_MAX}, {INT32_MAX}},
        {"no overflow below", INT32_MIN + 5, INT32_MIN, -100, 1024, {INT32_MIN}, {INT32_MIN}},
    };
    for (const Row& r : rows) {
        int32_t v = r.velocity, t = r.target;
        // Both lists need the same length, since the size of the velocities also bounds the index
        // into the targets.
        for (size_t f = 0; f < r.velocities.size(); ++f) {
            tz::followTarget(v, t, r.acceleration, r.bias);
            EXPECT_EQ(v, r.velocities[f]) << r.name << " frame " << f;
            EXPECT_EQ(t, r.targets[f]) << r.name << " frame " << f;
        }
    }
}

// By default the velocity is in the object's own axes and is turned by its rotation: a quarter
// turn about y takes +z to +x. With kMoveWorldAxes the rotation is ignored.
TEST(MatchObjects, RequestedMoveTurnsWithTheRotation) {
    struct Row {
        float degrees;
        int32_t moveFlags;
        int32_t velocity[3];
        int32_t expected[3];
    } rows[] = {
        {90, 0, {0, 0, 1024}, {1024, 0, 0}},
        {90, tz::Object::kMoveWorldAxes, {0, 0, 1024}, {0, 0, 1024}},
        {180, 0, {0, 0, 1024}, {0, 0, -1024}},
        {0, 0, {5, -7, 9}, {5, -7, 9}},
        {-90, 0, {1024, 0, 0}, {0, 0, 1024}},
    };
    for (const Row& r : rows) {
        tz::Object o;
        const D3DXVECTOR3 up = {0, 1, 0};
        D3DXQuaternionRotationAxis(&o.rotation, &up, r.degrees * 0.017453292f);
        std::copy(r.velocity, r.velocity + 3, o.velocity);
        o.moveFlags = r.moveFlags;
        o.computeMove();
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(o.requestedMove[a], r.expected[a]) << r.degrees << " axis " << a;
            EXPECT_EQ(o.move[a], r.expected[a]);
        }
    }
}

// The limit for the centre is the wall less the body's extent: 5120 - 512 = 4608 in x. From 4508 a
// move of 300 is cut to 100; from 4658 a move of 10 becomes -50, back to the limit. A move is
// tested against the wall it heads for, so one leading back from outside is kept. On y the limits
// are 0 + 1024 and 10240 - 2048.
TEST(Collision, PlayerBoxCutsMovesAtTheWalls) {
    const tz::StageBox box{-5120, 0, -5120, 5120, 10240, 5120};
    struct Row {
        const char* name;
        int32_t position[3];
        int32_t move[3];
        int32_t expected[3];
    } rows[] = {
        {"edge 100 from max x", {5120 - 512 - 100, 0, 0}, {300, 0, 0}, {100, 0, 0}},
        {"already 50 beyond max x", {5120 - 512 + 50, 0, 0}, {10, 0, 0}, {-50, 0, 0}},
        {"toward min z", {0, 0, -5120 + 512 + 20}, {0, 0, -100}, {0, 0, -20}},
        {"inside stays", {0, 0, 0}, {300, 0, -300}, {300, 0, -300}},
        {"a move of 0 is never changed", {5120, 0, 5120}, {0, 0, 0}, {0, 0, 0}},
        {"moving away from the wall outside", {6000, 0, 0}, {-10, 0, 0}, {-10, 0, 0}},
        {"top against max y", {0, 10240 - 2048 - 10, 0}, {0, 100, 0}, {0, 10, 0}},
        {"bottom against min y", {0, 1024 + 30, 0}, {0, -100, 0}, {0, -30, 0}},
        {"no overflow", {INT32_MAX - 10, 0, INT32_MIN + 10}, {INT32_MAX, 0, INT32_MIN}, {5120 - 512 - (INT32_MAX - 10), 0, -5120 + 512 - (INT32_MIN + 10)}},
    };
    for (const Row& r : rows) {
        tz::BodyCylinder body;
        body.x = r.position[0];
        body.y = r.position[1];
        body.z = r.position[2];
        body.radius = 512;
        body.top = 2048;
        // Rows with y 0 put the bottom of this body at -1024, below the box; their y move of 0 is
        // what keeps y unchanged.
        body.bottom = -1024;
        int32_t move[3] = {r.move[0], r.move[1], r.move[2]};
        tz::clampToPlayerBox(body, move, box);
        for (int a = 0; a < 3; ++a) EXPECT_EQ(move[a], r.expected[a]) << r.name << " axis " << a;
    }
    // A point for the bullets: the same walls without a radius.
    int32_t move[3] = {300, -300, 0};
    const int32_t point[3] = {5000, 100, 0};
    tz::clampToBulletBox(move, box, point);
    EXPECT_EQ(move[0], 120);
    EXPECT_EQ(move[1], -100);
}

struct PushCase {
    const char* name;
    int32_t p0[3], m0[3], r0;
    int32_t p1[3], m1[3], r1;
    bool met;
    int32_t e0[3], e1[3];  // moves after
};

// The meeting on the way can be worked by hand: at t = 0.75 each player has 512 of its move left.
// Half of the other's share takes player 0 from 1536 back to 1280, and the expected 1257 is 23
// below that, the same 23 as on the same spot. Two rows have no relative motion and so no closing
// speed to divide by; there the current distance decides, 0 or 3000 against radii adding up to
// 1024.
TEST(Collision, PushApartTable) {
    const PushCase rows[] = {
        // 1.0 apart, radius 0.5 each, each moving 0.5 toward the other: they touch at the start;
        // separated 1024 + 2 x 15 apart, each ends half the other's remaining motion further.
        {"touching at the start", {0, 0, 0}, {0, 0, 512}, 512, {0, 0, 1024}, {0, 0, -512}, 512, true,
         {0, 0, -279}, {0, 0, 278}},
        // On the same spot: player 0 ends 15 lower on z, player 1 15 higher.
        {"same spot", {100, 0, 100}, {0, 0, 0}, 512, {100, 0, 100}, {0, 0, 0}, 512, true, {0, 0, -23}, {0, 0, 22}},
        {"far apart", {0, 0, 0}, {0, 0, 100}, 512, {0, 0, 5000}, {0, 0, -100}, 512, false, {0, 0, 100}, {0, 0, -100}},
        {"no relative motion", {0, 0, 0}, {30, 0, 30}, 512, {0, 0, 3000}, {30, 0, 30}, 512, false, {30, 0, 30},
         {30, 0, 30}},
        {"passing side by side", {0, 0, 0}, {0, 0, 2000}, 256, {2000, 0, 2000}, {0, 0, -2000}, 256, false,
         {0, 0, 2000}, {0, 0, -2000}},
        // 4 apart closing by 4: they touch (1 apart) at t = 0.75, at z 1536 and 2560; y stays.
        {"meeting on the way", {0, 0, 0}, {0, 77, 2048}, 512, {0, 0, 4096}, {0, -5, -2048}, 512, true,
         {0, 77, 1257}, {0, -5, -1258}},
    };
    for (const PushCase& r : rows) {
        int32_t m0[3] = {r.m0[0], r.m0[1], r.m0[2]}, m1[3] = {r.m1[0], r.m1[1], r.m1[2]};
        EXPECT_EQ(tz::pushApart(r.p0, m0, r.r0, r.p1, m1, r.r1), r.met) << r.name;
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(m0[a], r.e0[a]) << r.name << " player 0 axis " << a;
            EXPECT_EQ(m1[a], r.e1[a]) << r.name << " player 1 axis " << a;
        }
    }
}

// The time is a fraction of the frame's move, 0 at its start and 1 at its end. Slightly negative
// times count too: -0.01f is still accepted, while -0.0100001 is already past the limit.
TEST(Collision, ContactTimesThatCount) {
    struct Row {
        double t;
        bool counts;
    } rows[] = {{-0.005, true}, {-0.02, false}, {static_cast<double>(-0.01f), true}, {-0.0100001, false}, {0.0, true},
                {0.5, true}, {1.0, true}, {1.00000001, true},  // rounds to 1.0 in single precision
                {1.001, false}, {50.0, false}};
    for (const Row& r : rows) EXPECT_EQ(tz::contactTimeCounts(r.t), r.counts) << r.t;
}

// Player 1's bottom at 2048 is exactly player 0's top, and that is no overlap. Moving player 0 up
// by 1 puts its top at 2049 and they overlap, so the moves are added before the comparison.
TEST(Collision, BodiesThatOnlyTouchVerticallyAreNotPushed) {
    tz::BodyCylinder b0, b1;
    b0.top = 2048;
    b0.bottom = 0;
    b1.top = 2048;
    b1.bottom = 0;
    const int32_t p0[3] = {0, 0, 0}, p1[3] = {0, 2048, 0}, still[3] = {0, 0, 0};
    EXPECT_FALSE(tz::bodiesOverlapVertically(p0, still, b0, p1, still, b1)) << "top equal to bottom";
    const int32_t up[3] = {0, 1, 0};
    EXPECT_TRUE(tz::bodiesOverlapVertically(p0, up, b0, p1, still, b1));
    const int32_t p2[3] = {0, -2047, 0};
    EXPECT_TRUE(tz::bodiesOverlapVertically(p0, still, b0, p2, still, b1));
}

// Takes the centre and radius as given and does not compute them from the spheres, so a row can
// hold a bound that fails to enclose them.
tz::HitSpheres record(std::vector<tz::HitSphere> spheres, int32_t cx, int32_t cy, int32_t cz, int32_t radius) {
    tz::HitSpheres r;
    r.spheres = std::move(spheres);
    r.count = static_cast<uint32_t>(r.spheres.size());
    r.centre[0] = cx;
    r.centre[1] = cy;
    r.centre[2] = cz;
    r.radius = radius;
    return r;
}

// The bounding spheres must meet and so must one pair of spheres; a distance equal to the sum of
// the radii counts. In the third row the bounds meet, but the spheres are some 949 apart against
// radii of 200. Bounds of radius 1 at 600 apart give no overlap, although the spheres themselves
// would touch. In the last row a 32-bit difference would wrap to 1 or -1 and look like contact.
TEST(Collision, HitSpheresOverlap) {
    struct Row {
        const char* name;
        tz::HitSpheres a, b;
        bool overlaps;
    } rows[] = {
        {"exactly touching", record({{0, 0, 0, 512}}, 0, 0, 0, 512), record({{1024, 0, 0, 512}}, 1024, 0, 0, 512), true},
        {"a unit apart more", record({{0, 0, 0, 512}}, 0, 0, 0, 512), record({{1025, 0, 0, 512}}, 1025, 0, 0, 512), false},
        {"bounds meet, spheres do not", record({{-900, 0, 0, 100}, {900, 0, 0, 100}}, 0, 0, 0, 1000),
         record({{0, 0, 300, 100}}, 0, 0, 300, 100), false},
        {"second pair", record({{0, 0, 0, 10}, {0, 3000, 0, 200}}, 0, 1500, 0, 1700),
         record({{0, 3300, 0, 200}}, 0, 3300, 0, 200), true},
        {"bounding spheres apart", record({{0, 0, 0, 512}}, 0, 0, 0, 1), record({{600, 0, 0, 512}}, 600, 0, 0, 1), false},
        {"no spheres", record({}, 0, 0, 0, 512), record({{0, 0, 0, 512}}, 0, 0, 0, 512), false},
        {"far beyond int32 differences", record({{INT32_MAX, 0, 0, 512}}, INT32_MAX, 0, 0, 512),
         record({{INT32_MIN, 0, 0, 512}}, INT32_MIN, 0, 0, 512), false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.a.overlaps(r.b), r.overlaps) << r.name;
        EXPECT_EQ(r.b.overlaps(r.a), r.overlaps) << r.name << " (swapped)";
    }
}

// Angles have 1024 steps to the radian, so pi is 3217 after rounding. The heading points from the
// victim back to the attacker, so x and z are negated: (1024, 0, 1024) gives atan2(-1024, -1024),
// brought up by a turn to 5 pi / 4 = 4021. Without an x or z part there is no heading, and the
// facing is returned.
TEST(Collision, HeadingOfAHit) {
    struct Row {
        int32_t direction[3];
        int32_t facing, rotation;
    } rows[] = {
        {{0, 0, 1024}, 77, 3217},     // the victim in front of the attacker along +z: pi
        {{1024, 0, 0}, 77, 4825},     // the attacker lies toward -x: 3 pi / 2
        {{-1024, 0, 0}, 77, 1608},    // pi / 2
        {{0, 0, -1024}, 77, 0},       // the attacker lies toward +z
        {{0, 500, 0}, 77, 77},        // straight above: the victim's own facing
        {{0, 0, 0}, 4000, 4000},
        {{1024, 0, 1024}, 0, 4021},   // 5 pi / 4
        {{INT32_MIN, 0, INT32_MIN}, 0, 804},  // pi / 4, no overflow in the negation
    };
    for (const Row& r : rows)
        EXPECT_EQ(tz::damageRotationOf(r.direction, r.facing), r.rotation)
            << r.direction[0] << " " << r.direction[2];
}

// The sum is clamped to min and max unless the range is 0, which means no limits: with 5 and 5 it
// wraps. A delta of 0 still clamps, taking 150 down to 100.
TEST(Parameters, AddedDeltasClampOrWrap) {
    struct Row {
        int32_t value, delta, min, max;
        int32_t expected;
    } rows[] = {
        {500, -100, 0, 1000, 400},
        {50, -100, 0, 1000, 0},
        {990, 100, 0, 1000, 1000},
        {INT32_MAX, 10, 0, INT32_MAX, INT32_MAX},       // the sum does not wrap below max
        {INT32_MIN, -10, INT32_MIN, 0, INT32_MIN},
        {INT32_MAX, 1, 5, 5, INT32_MIN},                // unbounded: two's complement
        {150, 0, 0, 100, 100},
    };
    for (const Row& r : rows)
        EXPECT_EQ(tz::addToParameter(r.value, r.delta, r.min, r.max, tz::parameterRange(r.min, r.max)), r.expected)
            << r.value << " + " << r.delta;
    // The exact difference, 4294967295, has no single-precision value and rounds up to 2^32.
    EXPECT_EQ(tz::parameterRange(INT32_MIN, INT32_MAX), 4294967296.0f) << "formed in 64 bits";
    EXPECT_EQ(tz::parameterRange(7, 7), 0.0f);
}

// Sets up an attack that hits: the attack sphere at z 500 and the damage sphere at z 1024 are 524
// apart, within 200 + 400. The second parameter has a range of 0 and so no limits.
class Attacks : public ::testing::Test {
protected:
    void SetUp() override {
        victim.parameters = {{1000, 0, 1000, 1000.0f, 0}, {0, 0, 0, 0.0f, 0}};
        victim.position[2] = 1024;
        // A facing that must not turn up as the damage rotation, because this hit has a horizontal
        // direction.
        victim.rotationAngle = 1234;
        victim.damageSpheres = record({{0, 1024, 1024, 400}}, 0, 1024, 1024, 400);
        attacker.attackSpheres = record({{0, 1024, 500, 200}}, 0, 1024, 500, 200);
        attack.pairs = {{0, -50}, {1, 7}, {9, -1000}, {-5, 3}, {tz::kPairsEnd, 0}, {0, -999}};
        attacker.currentAttack = &attack;
    }
    tz::Player victim, attacker;
    tz::AttackDefinition attack;
};

// A hit sets the attacker's currentAttack to null, which is what keeps it from applying twice.
// Setting the pointer again allows another hit, so the value goes from 1000 to 950 to 900.
TEST_F(Attacks, AHitAppliesThePairsOnceAndTurnsTheVictim) {
    EXPECT_TRUE(tz::playerAttack(victim, attacker));
    EXPECT_EQ(victim.parameters[0].value, 950);
    EXPECT_EQ(victim.parameters[1].value, 7) << "unbounded";
    // Indices outside the table (9, -5) are ignored; the pair after the end is never read.
    EXPECT_EQ(victim.damageRotation, 3217) << "hit from behind along +z";
    EXPECT_EQ(attacker.currentAttack, nullptr);
    EXPECT_FALSE(tz::playerAttack(victim, attacker)) << "the same attack does not hit again";
    EXPECT_EQ(victim.parameters[0].value, 950);
    attacker.currentAttack = &attack;
    EXPECT_TRUE(tz::playerAttack(victim, attacker)) << "until it is set again";
    EXPECT_EQ(victim.parameters[0].value, 900);
}

TEST_F(Attacks, MissesChangeNothing) {
    attacker.attackSpheres = record({{0, 1024, -500, 200}}, 0, 1024, -500, 200);
    EXPECT_FALSE(tz::playerAttack(victim, attacker));
    EXPECT_EQ(attacker.currentAttack, &attack);
    EXPECT_EQ(victim.parameters[0].value, 1000);
    EXPECT_EQ(victim.damageRotation, 0);

    // The records now share one centre, so a plain comparison of distance 0 with 0 + 200 would
    // find a hit; a radius of 0 has to rule it out by itself.
    victim.damageSpheres.radius = 0;  // no damage spheres this frame
    attacker.attackSpheres = record({{0, 1024, 1024, 200}}, 0, 1024, 1024, 200);
    EXPECT_FALSE(tz::playerAttack(victim, attacker));
    EXPECT_EQ(attacker.currentAttack, &attack);
}

} // namespace
