// The float steps of bullet motions: the 2 pi loops replayed against the loops themselves,
// angles between vectors, the direction sets, the random turns of rot and drot, homing turns
// and the countdown of periodic spawns.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "game/BulletDirections.h"
#include "game/BulletMotion.h"
#include "game/Match.h"
#include "game/MotionMath.h"
#include "platform/brkRand.h"

namespace {

using tz::kPi;
using tz::kTwoPi;

// The loops as written, in single precision.
float loopTwoPi(float a) {
    while (a > kTwoPi) a -= kTwoPi;
    while (a < 0.0f) a += kTwoPi;
    return a;
}

void expectSameBits(float angle) {
    const float want = loopTwoPi(angle), got = tz::wrapTwoPi(angle);
    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want))
        << std::hexfloat << angle << " gives " << got << ", the loop " << want;
}

TEST(TwoPiLoops, EdgesOfEveryBinadeGiveTheLoopsBits) {
    for (float a : {0.0f, -0.0f, kTwoPi, -kTwoPi, 1e-30f, -1e-30f, 1e-45f, -1e-45f, kPi, -kPi, 6.2831850f, 6.2831860f,
                    12.566371f, -12.566371f, 4.0f, 8.0f, 16.0f, 1000.0f, -1000.0f})
        expectSameBits(a);
    // Each binade's edges, where the rounding of one subtraction changes: the first value of
    // the binade and its neighbours, up to 2^24 (the loop alone takes 2.7 million turns there).
    for (int k = 2; k <= 24; ++k) {
        const float edge = std::ldexp(1.0f, k);
        for (float a : {edge, std::nextafter(edge, 0.0f), std::nextafter(edge, 1e30f), edge + kTwoPi,
                        std::nextafter(edge + kTwoPi, 0.0f), edge * 1.75f}) {
            expectSameBits(a);
            expectSameBits(-a);
        }
    }
    // The largest binade the loop still leaves (a step of 8 units), and 2^27 whose first step
    // lands in it.
    expectSameBits(std::nextafter(std::ldexp(1.0f, 27), 0.0f));
    expectSameBits(std::ldexp(1.0f, 27));
    expectSameBits(-std::ldexp(1.0f, 26) * 1.5f);
}

TEST(TwoPiLoops, RandomAnglesGiveTheLoopsBits) {
    std::mt19937 gen(20261219);
    std::uniform_real_distribution<float> exponent(-8.0f, 20.0f);
    for (int i = 0; i < 4000; ++i) {
        float a = std::exp2(exponent(gen));
        if (i & 1) a = -a;
        expectSameBits(a);
    }
}

TEST(TwoPiLoops, EndlessAnglesReadZero) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Above 2^27, subtracting 2 pi rounds back to the same value: the loop would not end.
    const float stuck = std::nextafter(std::ldexp(1.0f, 27), 1e30f);
    for (float a : {kInf, -kInf, std::numeric_limits<float>::quiet_NaN(), stuck, -stuck,
                    1e30f, -3e38f, std::numeric_limits<float>::max()}) {
        const float got = tz::wrapTwoPi(a);
        EXPECT_EQ(std::bit_cast<uint32_t>(got), 0u) << a;
    }
    // Adding 2 pi to -2 pi gives +0, and -0 is left alone.
    EXPECT_EQ(std::bit_cast<uint32_t>(tz::wrapTwoPi(-kTwoPi)), 0u);
    EXPECT_EQ(std::bit_cast<uint32_t>(tz::wrapTwoPi(-0.0f)), 0x80000000u);
}

TEST(MotionMath, AngleBetweenVectors) {
    struct Row {
        D3DXVECTOR3 a, b;
        float want;
    } rows[] = {
        {{0, 0, 0}, {0, 0, 1}, 0.0f},
        {{1, 0, 0}, {0, 0, 0}, 0.0f},
        {{0, 0, 2}, {0, 0, 5}, 0.0f},
        {{0, 0, 1}, {0, 0, -3}, kPi},
        {{1, 0, 0}, {0, 4, 0}, kPi / 2},
        {{0x1.dcfbp-3f, 0x1.09f78p+1f, -0x1.f078p-2f}, {0x1.dcfbp-3f, 0x1.09f78p+1f, -0x1.f078p-2f}, 0.0f},
        {{-0.7f, 0.1f, -0.2f}, {0.7f, -0.1f, 0.2f}, kPi},
    };
    for (const Row& r : rows) EXPECT_NEAR(tz::angleBetween(r.a, r.b), r.want, 1e-6f) << r.a.x << "," << r.b.x;
    // Its cosine rounds above 1, which reads as no angle at all (not NaN).
    const D3DXVECTOR3 above{0x1.dcfbp-3f, 0x1.09f78p+1f, -0x1.f078p-2f};
    EXPECT_GT(D3DXVec3Dot(&above, &above) / (D3DXVec3Length(&above) * D3DXVec3Length(&above)), 1.0f);
    EXPECT_EQ(tz::angleBetween(above, above), 0.0f);
}

TEST(DirectionSets, EveryRotationTurnsForwardOntoItsVector) {
    tz::DirectionSets sets;
    EXPECT_EQ(sets.count(0), 0u);  // not built yet
    sets.build();
    const uint32_t sizes[] = {4, 6, 8, 20, 12};
    const D3DXVECTOR3* vector = tz::kDirectionVectors;
    for (int32_t set = 0; set < 5; ++set) {
        ASSERT_EQ(sets.count(set), sizes[set]);
        for (uint32_t i = 0; i < sizes[set]; ++i, ++vector) {
            D3DXVECTOR3 want;
            D3DXVec3Normalize(&want, vector);
            const D3DXVECTOR3 got = tz::forwardOf(sets.directions(set)[i]);
            EXPECT_NEAR(got.x, want.x, 2e-6f) << "r" << set + 1 << " #" << i;
            EXPECT_NEAR(got.y, want.y, 2e-6f) << "r" << set + 1 << " #" << i;
            EXPECT_NEAR(got.z, want.z, 2e-6f) << "r" << set + 1 << " #" << i;
            const D3DXQUATERNION& q = sets.directions(set)[i];
            EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
        }
    }
    EXPECT_EQ(vector, tz::kDirectionVectors + tz::kDirectionCount);
    // Forward itself is the identity; backward the half turn about y.
    const D3DXQUATERNION& forward = sets.directions(1)[5];
    EXPECT_EQ(forward.x, 0.0f);
    EXPECT_EQ(forward.y, 0.0f);
    EXPECT_EQ(forward.z, 0.0f);
    EXPECT_EQ(forward.w, 1.0f);
    const D3DXQUATERNION& back = sets.directions(1)[4];
    EXPECT_EQ(back.x, 0.0f);
    EXPECT_NEAR(back.y, 1.0f, 1e-7f);
    EXPECT_EQ(back.z, 0.0f);
    EXPECT_NEAR(back.w, 0.0f, 1e-7f);
    for (int32_t bad : {-1, 5, 100}) {
        EXPECT_EQ(sets.count(bad), 0u);
        EXPECT_EQ(sets.directions(bad), nullptr);
    }
}

// The angle of a unit quaternion, 0 to 2 pi.
float angleOf(const D3DXQUATERNION& q) { return 2.0f * std::acos(std::fmin(1.0f, std::fmax(-1.0f, q.w))); }

TEST(RandomTurns, FourDrawsInRange) {
    // The rot text "0 1 0 30 0 1 0 60": about y, between 30 and 90 degrees.
    tz::RotationOperands op;
    op.axisBase[1] = 1.0f;
    op.angleBase = 30.0f * 0.017453292f;
    op.angleRange = 60.0f * 0.017453292f;
    BRENK_RAND* random = brkRandCreate(12345);
    BRENK_RAND* twin = brkRandCreate(12345);
    float lowest = 10.0f, highest = -1.0f;
    for (int i = 0; i < 2000; ++i) {
        const D3DXQUATERNION q = tz::randomRotation(op, random);
        for (int d = 0; d < 4; ++d) brkRandNext(twin);
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_EQ(q.z, 0.0f);
        EXPECT_GT(q.y, 0.0f);
        const float a = angleOf(q);
        lowest = std::fmin(lowest, a);
        highest = std::fmax(highest, a);
    }
    EXPECT_EQ(brkRandNext(random), brkRandNext(twin));  // exactly four draws each
    EXPECT_GE(lowest, 30.0f * 0.017453292f - 1e-5f);
    EXPECT_LT(lowest, 31.0f * 0.017453292f);
    EXPECT_LE(highest, 90.0f * 0.017453292f + 1e-5f);
    EXPECT_GT(highest, 89.0f * 0.017453292f);

    // The axis spans from its base to base + range: from x toward y, never beyond.
    tz::RotationOperands spread;
    spread.axisBase[0] = 1.0f;
    spread.axisRange[0] = -1.0f;
    spread.axisRange[1] = 1.0f;
    spread.angleBase = kPi;  // a half turn: the quaternion's vector is the axis
    for (int i = 0; i < 500; ++i) {
        const D3DXQUATERNION q = tz::randomRotation(spread, random);
        EXPECT_GE(q.x, 0.0f);
        EXPECT_GE(q.y, 0.0f);
        EXPECT_EQ(q.z, 0.0f);
        EXPECT_NEAR(q.x * q.x + q.y * q.y, 1.0f, 1e-5f);
    }
    // Angles beyond a turn are brought back like the loops do: 400 degrees is 40.
    tz::RotationOperands wide;
    wide.axisBase[2] = 1.0f;
    wide.angleBase = 400.0f * 0.017453292f;
    const D3DXQUATERNION q = tz::randomRotation(wide, random);
    EXPECT_NEAR(angleOf(q), loopTwoPi(400.0f * 0.017453292f), 1e-5f);
    std::free(random);
    std::free(twin);
}

TEST(Homing, TurnLimitSteps) {
    struct Row {
        float limit, step, end, want;
    } rows[] = {
        {1.0f, 0.5f, 2.0f, 1.5f}, {1.8f, 0.5f, 2.0f, 2.0f},   // growing, stopped at the end
        {2.0f, -0.5f, 1.0f, 1.5f}, {1.2f, -0.5f, 1.0f, 1.0f}, // shrinking, held at the end
        {0.0f, 0.0f, 5.0f, 5.0f}, {5.0f, 0.0f, 0.0f, 5.0f},   // no step: raised to the end, never lowered
    };
    for (const Row& r : rows) EXPECT_EQ(tz::nextTurnLimit(r.limit, r.step, r.end), r.want) << r.limit << " " << r.step;
}

D3DXQUATERNION about(const D3DXVECTOR3& axis, float degrees) {
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, degrees * 0.017453292f);
    return q;
}

TEST(Homing, SteeringTurnsTowardTheAimPointWithinTheLimit) {
    const int32_t origin[3] = {0, 0, 0};
    const float noOffset[3] = {0, 0, 0};
    const D3DXQUATERNION facingZ{0, 0, 0, 1};
    struct Row {
        const char* what;
        D3DXQUATERNION rotation;
        int32_t target[3];
        float offset[3];
        bool horizontal;
        float limitDegrees;
        D3DXVECTOR3 direction, forwardAfter;
    } rows[] = {
        {"limited", facingZ, {10240, 0, 0}, {0, 0, 0}, false, 10, {1, 0, 0}, {0.17364818f, 0, 0.98480775f}},
        {"reached", facingZ, {10240, 0, 0}, {0, 0, 0}, false, 120, {1, 0, 0}, {1, 0, 0}},
        {"up", facingZ, {0, 5120, 0}, {0, 0, 0}, false, 90, {0, 1, 0}, {0, 1, 0}},
        {"horizontal only", facingZ, {10240, 10240, 0}, {0, 0, 0}, true, 90, {0.70710678f, 0.70710678f, 0}, {1, 0, 0}},
        {"offset in the bullet's axes", facingZ, {0, 0, 0}, {5, 0, 0}, false, 180, {1, 0, 0}, {1, 0, 0}},
        {"offset turned with the bullet", about({0, 1, 0}, 90), {0, 0, 0}, {5, 0, 0}, false, 180, {0, 0, -1},
         {0, 0, -1}},
        {"already ahead", facingZ, {0, 0, 4096}, {0, 0, 0}, false, 30, {0, 0, 1}, {0, 0, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const tz::Steering s =
            tz::steerToward(origin, r.rotation, r.target, r.offset, r.horizontal, r.limitDegrees * 0.017453292f);
        EXPECT_NEAR(s.direction.x, r.direction.x, 1e-5f);
        EXPECT_NEAR(s.direction.y, r.direction.y, 1e-5f);
        EXPECT_NEAR(s.direction.z, r.direction.z, 1e-5f);
        D3DXQUATERNION after;
        D3DXQuaternionMultiply(&after, &r.rotation, &s.turn);
        const D3DXVECTOR3 f = tz::forwardOf(after);
        EXPECT_NEAR(f.x, r.forwardAfter.x, 1e-4f);
        EXPECT_NEAR(f.y, r.forwardAfter.y, 1e-4f);
        EXPECT_NEAR(f.z, r.forwardAfter.z, 1e-4f);
    }
    // At the aim point itself there is no direction and no turn.
    const int32_t here[3] = {0, 0, 0};
    const tz::Steering none = tz::steerToward(origin, facingZ, here, noOffset, false, 1.0f);
    EXPECT_EQ(none.direction.x, 0.0f);
    EXPECT_EQ(none.direction.z, 0.0f);
    EXPECT_EQ(none.turn.w, 1.0f);
}

TEST(SpawnPlacement, OffsetsTurnWithTheSpawner) {
    const int32_t position[3] = {1024, 0, -2048};
    const float targetOffset[3] = {0.5f, 0, 0};
    tz::SpawnBind bind;
    bind.offset[2] = 2048;  // two units ahead
    bind.targetOffset[1] = 100;
    bind.rotation = about({1, 0, 0}, 90);  // nose up... then the spawner's turn
    const D3DXQUATERNION facingX = about({0, 1, 0}, 90);
    const tz::SpawnPlace p = tz::placeBind(position, facingX, targetOffset, bind);
    EXPECT_EQ(p.position[0], 1024 + 2048);
    EXPECT_EQ(p.position[1], 0);
    EXPECT_EQ(p.position[2], -2048);
    EXPECT_EQ(p.targetOffset[0], 512);
    EXPECT_EQ(p.targetOffset[1], 100);
    EXPECT_EQ(p.targetOffset[2], 0);
    // The bind's turn first (forward tips to -y), then the spawner's (about y: -y stays).
    const D3DXVECTOR3 f = tz::forwardOf(p.rotation);
    EXPECT_NEAR(f.x, 0.0f, 1e-6f);
    EXPECT_NEAR(f.y, -1.0f, 1e-6f);
    EXPECT_NEAR(f.z, 0.0f, 1e-6f);
    // Positions wrap as the 32-bit sums do.
    const int32_t edge[3] = {std::numeric_limits<int32_t>::max(), 0, 0};
    tz::SpawnBind ahead;
    ahead.offset[0] = 1024;
    EXPECT_EQ(tz::placeBind(edge, D3DXQUATERNION{0, 0, 0, 1}, targetOffset, ahead).position[0],
              std::numeric_limits<int32_t>::min() + 1023);
}

TEST(SpawnPlacement, APatternRoundOfR2FacesTheSixAxes) {
    tz::DirectionSets sets;
    sets.build();
    const int32_t position[3] = {0, 0, 0};
    const float none[3] = {0, 0, 0};
    const D3DXQUATERNION identity{0, 0, 0, 1};
    tz::SpawnBind binds[3];
    BRENK_RAND* random = brkRandCreate(777);
    const D3DXVECTOR3 axes[6] = {{0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    std::vector<uint32_t> chosen;
    for (uint32_t i = 0; i < sets.count(1); ++i) {
        const uint32_t b = tz::randomBind(3, random);
        ASSERT_LT(b, 3u);
        chosen.push_back(b);
        const D3DXVECTOR3 f = tz::forwardOf(tz::placeBind(position, identity, none, binds[b], &sets.directions(1)[i]).rotation);
        EXPECT_NEAR(f.x, axes[i].x, 1e-6f) << i;
        EXPECT_NEAR(f.y, axes[i].y, 1e-6f) << i;
        EXPECT_NEAR(f.z, axes[i].z, 1e-6f) << i;
    }
    // One draw per direction, by the random-range rule.
    BRENK_RAND* twin = brkRandCreate(777);
    for (uint32_t b : chosen) EXPECT_EQ(b, static_cast<uint32_t>(tz::randomRange(0, 2, brkRandNext(twin))));
    EXPECT_EQ(brkRandNext(random), brkRandNext(twin));
    EXPECT_EQ(tz::randomBind(1, random), 0u);
    std::free(random);
    std::free(twin);
}

// The frames (of the first n) in which takeSpawnRound hands out a round, one entry per round.
std::vector<int> roundFrames(int32_t repeat, int32_t interval, int frames) {
    repeat = tz::startingRepeat(repeat, interval);
    int32_t countdown = 0;
    std::vector<int> out;
    for (int f = 0; f < frames; ++f)
        while (tz::takeSpawnRound(repeat, countdown, interval)) out.push_back(f);
    return out;
}

TEST(PeriodicSpawns, RoundsPerFrame) {
    struct Row {
        int32_t repeat, interval;
        std::vector<int> frames;
    } rows[] = {
        {2, 3, {0, 3}},                       // every interval frames
        {3, 1, {0, 1, 2}},
        {3, 0, {0, 0, 0}},                    // interval 0: every round at once
        {0, 2, {}},
        {5, -1, {0}},                         // a negative interval: one round, then none
        {-1, 0, {}},                          // no 2^32 rounds in one frame
        {-1, 4, {0, 4, 8, 12, 16}},           // a negative repeat goes on and on
    };
    for (const Row& r : rows) EXPECT_EQ(roundFrames(r.repeat, r.interval, 20), r.frames) << r.repeat << "/" << r.interval;

    // The counters at their limits wrap or hold without overflow.
    int32_t repeat = std::numeric_limits<int32_t>::min(), countdown = 0;
    EXPECT_TRUE(tz::takeSpawnRound(repeat, countdown, 7));
    EXPECT_EQ(repeat, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(countdown, 7);
    countdown = std::numeric_limits<int32_t>::min() + 1;
    EXPECT_FALSE(tz::takeSpawnRound(repeat, countdown, 7));
    EXPECT_FALSE(tz::takeSpawnRound(repeat, countdown, 7));
    EXPECT_EQ(countdown, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(tz::startingRepeat(-1, 2), -1);
    EXPECT_EQ(tz::startingRepeat(5, 0), 5);
}

} // namespace
