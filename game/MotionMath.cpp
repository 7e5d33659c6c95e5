/*
 * Computes the angles, rotations, places and round timing used for steering and spawning. The
 * functions keep no state of their own: the random generator and the spawn counters come from the
 * caller and are advanced in place. Rotations are taken relative to +Z as forward, and positions
 * are integers in 1/1024 units that become floats only for the vector work. Rounding and the
 * number of random draws both shape the results, so a change to either alters the simulation.
 */
#include "game/MotionMath.h"

#include <cmath>

#include "game/BulletMotion.h"
#include "game/Fixed.h"
#include "game/Match.h"
#include "os/fpmath/fpmath.h"
#include "platform/brkRand.h"

namespace tz {

namespace {

// 2 pi in units of its own last bit (2^-21): every float from which the loop can still
// subtract it (below 2^27) is a whole number of these units.
constexpr double kUnit = 0x1p-21;
const int64_t kTwoPiUnits = static_cast<int64_t>(static_cast<double>(kTwoPi) / kUnit);

// while (b > floor) b = b - 2 pi, in single precision. Inside one binade every step whose
// exact result stays in the binade removes the same rounded amount (ties to even can only
// occur below 16, where the loop runs plainly), so those steps are taken at once. False when
// a step would leave b unchanged.
bool subtractTwoPiWhileAbove(float& b, float floor) {
    // From 100 with floor 2 pi: one plain step gives 93.72, four at once 68.58, then one plain
    // step 62.30, four at once 37.17, and so on down to 5.75, the same 15 subtractions as the
    // plain loop.
    while (b > floor) {
        const float next = b - kTwoPi;
        // At 2^28 the neighbouring floats are at least 16 apart, so the difference rounds back to
        // b and the loop would never end.
        if (next == b) return false;
        b = next;
        if (b < 16.0f) continue;
        const float low = std::ldexp(1.0f, std::ilogb(b));
        const int64_t units = static_cast<int64_t>(static_cast<double>(b) / kUnit);
        const int64_t lowUnits = static_cast<int64_t>(static_cast<double>(low) / kUnit);
        // Steps from x land in this binade, rounded to its spacing, while x >= low + 2 pi.
        const int64_t span = units - lowUnits - kTwoPiUnits;
        if (span < 0) continue;
        const int64_t step = units - static_cast<int64_t>(static_cast<double>(b - kTwoPi) / kUnit);
        const int64_t steps = span / step + 1;
        // The last of these steps still lands at or above low, which is at least 16, so no step
        // here can pass the floor.
        b = static_cast<float>(static_cast<double>(units - steps * step) * kUnit);
    }
    return true;
}

D3DXMATRIX rotationMatrix(const D3DXQUATERNION& rotation) {
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &rotation);
    return m;
}

// base + range x r x 2^-32, in double precision, rounded to single.
float randomized(float base, float range, uint32_t r) {
    // A draw of 2^31 adds half the range. The factor stays below 1, but rounding to single can
    // still give base + range itself.
    return static_cast<float>(static_cast<double>(range) * static_cast<double>(r) * 0x1p-32 +
                              static_cast<double>(base));
}

} // namespace

// Brings an angle into 0 to 2 pi, both ends possible: exactly 2 pi is returned as it is. NaN,
// infinities and angles too large for the subtraction to change give 0. For example -1 becomes b =
// 1, then -5.283, and returns 5.283.
float wrapTwoPi(float angle) {
    if (std::isnan(angle) || std::isinf(angle)) return 0.0f;
    if (angle > kTwoPi) return subtractTwoPiWhileAbove(angle, kTwoPi) ? angle : 0.0f;
    if (angle < 0.0f) {
        // Adding 2 pi to a negative a rounds as subtracting it from -a does, mirrored.
        float b = -angle;
        if (!subtractTwoPiWhileAbove(b, 0.0f)) return 0.0f;
        // Keeps a negative zero from being returned.
        return b == 0.0f ? 0.0f : -b;
    }
    return angle;
}

// The unsigned angle, 0 to pi; a zero vector gives 0 instead of a division by zero.
float angleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float la = D3DXVec3Length(&a);
    const float lb = D3DXVec3Length(&b);
    if (la == 0.0f || lb == 0.0f) return 0.0f;
    const float cosine = D3DXVec3Dot(&a, &b) / (la * lb);
    // Rounding can push the quotient just past -1 or 1, where acos has no value.
    if (cosine < -1.0f) return kPi;
    if (cosine > 1.0f) return 0.0f;
    return os::fpmath::acosf(cosine);
}

// The rotation that turns +Z onto the direction of v. Along the Z axis the cross product vanishes
// and gives no axis, so those two cases are answered first: identity ahead, a half turn about Y
// behind.
D3DXQUATERNION arcRotation(const D3DXVECTOR3& v) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    D3DXQUATERNION q{0.0f, 0.0f, 0.0f, 1.0f};
    if (n.x == 0.0f && n.y == 0.0f && n.z >= 0.999f) return q;
    if (n.x == 0.0f && n.y == 0.0f && n.z <= -0.999f) {
        const D3DXVECTOR3 up{0.0f, 1.0f, 0.0f};
        return *D3DXQuaternionRotationAxis(&q, &up, kPi);
    }
    const D3DXVECTOR3 forward{0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &forward, &n);
    D3DXVec3Normalize(&axis, &axis);
    return *D3DXQuaternionRotationAxis(&q, &axis, angleBetween(n, forward));
}

D3DXVECTOR3 forwardOf(const D3DXQUATERNION& rotation) {
    const D3DXMATRIX m = rotationMatrix(rotation);
    const D3DXVECTOR3 forward{0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &forward, &m);
    return out;
}

void rotateToFixed(const float local[3], const D3DXQUATERNION& rotation, int32_t out[3]) {
    const D3DXMATRIX m = rotationMatrix(rotation);
    const D3DXVECTOR3 v{local[0], local[1], local[2]};
    D3DXVECTOR3 w;
    D3DXVec3TransformNormal(&w, &v, &m);
    toFixed(w.x, w.y, w.z, out);
}

// Takes exactly four draws, even when the ranges are 0, so the generator advances equally for all
// operands.
D3DXQUATERNION randomRotation(const RotationOperands& operands, BRENK_RAND* random) {
    // One draw per statement: the order of the draws is part of the simulation.
    const uint32_t r1 = brkRandNext(random);
    const uint32_t r2 = brkRandNext(random);
    const uint32_t r3 = brkRandNext(random);
    const uint32_t r4 = brkRandNext(random);
    D3DXVECTOR3 axis{randomized(operands.axisBase[0], operands.axisRange[0], r1),
                     randomized(operands.axisBase[1], operands.axisRange[1], r2),
                     randomized(operands.axisBase[2], operands.axisRange[2], r3)};
    D3DXVec3Normalize(&axis, &axis);
    const float angle = wrapTwoPi(randomized(operands.angleBase, operands.angleRange, r4));
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, angle);
    return q;
}

// Only a positive step treats end as an upper bound; a zero or negative step treats it as a lower
// one. So 0.4 with step 0.2 and end 0.5 gives 0.5, and 0.1 with step 0 and end 0.5 also gives 0.5.
float nextTurnLimit(float limit, float step, float end) {
    limit += step;
    if (step > 0.0f) return limit > end ? end : limit;
    return limit < end ? end : limit;
}

Steering steerToward(const int32_t position[3], const D3DXQUATERNION& rotation, const int32_t targetPoint[3],
                     const float targetOffset[3], bool horizontal, float turnLimit) {
    int32_t offset[3];
    // The offset is turned by the mover's own rotation, not by the target's.
    rotateToFixed(targetOffset, rotation, offset);
    constexpr float kToUnits = 1.0f / 1024.0f;
    D3DXVECTOR3 way;
    float* w = &way.x;
    for (int i = 0; i < 3; ++i) w[i] = static_cast<float>(wrapSub(wrapAdd(targetPoint[i], offset[i]), position[i])) * kToUnits;
    Steering s;
    D3DXVec3Normalize(&s.direction, &way);
    const D3DXVECTOR3 forward = forwardOf(rotation);
    D3DXVECTOR3 toward = s.direction;
    // Only the turn is flattened; s.direction keeps its vertical part.
    if (horizontal) {
        toward.y = 0.0f;
        D3DXVec3Normalize(&toward, &toward);
    }
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &forward, &toward);
    D3DXVec3Normalize(&axis, &axis);
    float angle = angleBetween(toward, forward);
    // With the target 1.57 radians off and a limit of 0.1, the turn is 0.1 about the same axis.
    if (angle > turnLimit)
        angle = turnLimit;
    else if (angle < -turnLimit)
        angle = -turnLimit;
    D3DXQuaternionRotationAxis(&s.turn, &axis, angle);
    return s;
}

SpawnPlace placeBind(const int32_t position[3], const D3DXQUATERNION& rotation, const float targetOffset[3],
                     const SpawnBind& bind, const D3DXQUATERNION* direction) {
    constexpr float kToUnits = 1.0f / 1024.0f;
    SpawnPlace p;
    const float offset[3] = {static_cast<float>(bind.offset[0]) * kToUnits, static_cast<float>(bind.offset[1]) * kToUnits,
                             static_cast<float>(bind.offset[2]) * kToUnits};
    int32_t turned[3];
    rotateToFixed(offset, rotation, turned);
    int32_t spawnerOffset[3];
    toFixed(targetOffset[0], targetOffset[1], targetOffset[2], spawnerOffset);
    // The spawn offset follows the spawner's rotation, while the two target offsets are summed
    // unrotated.
    for (int i = 0; i < 3; ++i) {
        p.position[i] = wrapAdd(position[i], turned[i]);
        p.targetOffset[i] = wrapAdd(bind.targetOffset[i], spawnerOffset[i]);
    }
    // The product applies its left operand first: the bind's rotation, then the optional
    // direction, then the spawner's rotation.
    D3DXQUATERNION first = bind.rotation;
    if (direction) D3DXQuaternionMultiply(&first, &bind.rotation, direction);
    D3DXQuaternionMultiply(&p.rotation, &first, &rotation);
    return p;
}

// Needs at least one bind, as the range ends at bindCount - 1. A single bind still costs a draw.
uint32_t randomBind(uint32_t bindCount, BRENK_RAND* random) {
    const int32_t last = static_cast<int32_t>(bindCount) - 1;
    return static_cast<uint32_t>(randomRange(0, last, brkRandNext(random)));
}

// True when a round is due on this call. With repeat 2, countdown 0 and interval 3, calls 1 and 5
// return true, since three calls in between run the countdown down. A negative repeat moves away
// from 0 and so goes on practically without end.
bool takeSpawnRound(int32_t& repeat, int32_t& countdown, int32_t interval) {
    if (repeat == 0) return false;
    if (countdown != 0) {
        // Stopping at the minimum avoids signed overflow; a negative countdown never gets back to
        // 0.
        if (countdown != INT32_MIN) countdown = countdown - 1;
        return false;
    }
    repeat = wrapSub(repeat, 1);
    countdown = interval;
    return true;
}

// Endless rounds without an interval would make takeSpawnRound return true call after call, so
// that pair starts with no rounds.
int32_t startingRepeat(int32_t repeat, int32_t interval) { return interval == 0 && repeat < 0 ? 0 : repeat; }

} // namespace tz
