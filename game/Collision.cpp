/*
 * Decides contacts between bodies, hit spheres and stage boxes, and applies what follows from
 * them. Positions and moves are fixed-point integers: sums are widened to 64 bits and saturated on
 * the way back, while distances are compared in single precision. The clamps and pushApart rewrite
 * only the moves they are given, never a position. The hit path runs from playerAttack through
 * HitSpheres::overlaps to applyHit, which changes the victim's parameters and damage heading.
 */
#include "game/Collision.h"

#include <cmath>
#include <cstdlib>

#include "game/Fixed.h"
#include "game/Match.h"
#include "game/Player.h"
#include "game/Stage.h"
#include "game/StateHash.h"
#include "os/d3dx/d3dx.h"
#include "os/fpmath/fpmath.h"

namespace tz {

namespace {

constexpr float kFixedToUnits = 0.0009765625f;  // 1/1024
constexpr int32_t kSeparation = 15;              // 0.015 units, rounded
constexpr float kSeparationUnits = 0.015f;       // 0.014999999664723873 in single precision
constexpr float kEarliestContact = -0.01f;       // a contact slightly behind the start counts
constexpr float kTwoPi = 6.2831855f;

// Scaling by a power of two loses nothing here; only the conversion to float rounds, once a value
// passes 2^24, which is 16384 units.
float units(int64_t fixed) { return static_cast<float>(fixed) * kFixedToUnits; }

// The squared distance of two centres, differences in fixed point scaled to units, summed z,
// y, x in single precision.
float distanceSquared(int32_t ax, int32_t ay, int32_t az, int32_t bx, int32_t by, int32_t bz) {
    const float dx = units(wideSub(ax, bx)), dy = units(wideSub(ay, by)), dz = units(wideSub(az, bz));
    return dz * dz + dy * dy + dx * dx;
}

} // namespace

// The first two tests can only reject; a hit needs one actual pair of spheres within reach. The
// bounding sphere must therefore enclose all the others, or real hits are lost. Touching counts:
// two spheres of radius 512 with centres 1024 apart compare 1.0 with 1.0 and overlap.
bool HitSpheres::overlaps(const HitSpheres& other) const {
    if (boundsApart(centre, radius, other.centre, other.radius)) return false;
    const float reach = units(wideAdd(radius, other.radius));
    if (reach * reach <
        distanceSquared(centre[0], centre[1], centre[2], other.centre[0], other.centre[1], other.centre[2]))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const HitSphere& a = spheres[i];
        for (uint32_t j = 0; j < other.count; ++j) {
            const HitSphere& b = other.spheres[j];
            const float r = units(wideAdd(a.r, b.r));
            if (r * r >= distanceSquared(a.x, a.y, a.z, b.x, b.y, b.z)) return true;
        }
    }
    return false;
}

void HitSpheres::hashState(StateHash& hash) const {
    // The count goes in and only that many spheres follow, so what lies in the unused entries does
    // not affect the hash.
    hash.addInt32s(centre, 3).addInt32(radius).addUint32(count);
    for (uint32_t i = 0; i < count; ++i)
        hash.addInt32(spheres[i].x).addInt32(spheres[i].y).addInt32(spheres[i].z).addInt32(spheres[i].r);
}

// Shortens a move so that the body stops at the box face. With maxX 10240, radius 512, x 9600 and
// a move of 400, the edge would reach 10512, so the move becomes 128. A body already beyond the
// face it moves toward gets a move back inside, but one with no move on that axis is left where it
// is.
void clampToPlayerBox(const BodyCylinder& body, int32_t move[3], const StageBox& box) {
    auto side = [&](int32_t& m, int32_t p, int32_t lo, int32_t hi) {
        if (m > 0 && wideAdd(p, body.radius) + m > hi)
            m = saturateToInt(int64_t{hi} - body.radius - p);
        else if (m < 0 && wideAdd(p, m) - body.radius < lo)
            m = saturateToInt(int64_t{lo} + body.radius - p);
    };
    side(move[0], body.x, box.minX, box.maxX);
    // Vertically the extent comes from the top and bottom offsets rather than the radius, so the
    // two limits are not symmetric about body.y.
    const int64_t top = wideAdd(body.y, body.top), bottom = wideAdd(body.y, body.bottom);
    if (move[1] > 0 && top + move[1] > box.maxY)
        move[1] = saturateToInt(box.maxY - top);
    else if (move[1] < 0 && bottom + move[1] < box.minY)
        move[1] = saturateToInt(box.minY - bottom);
    side(move[2], body.z, box.minZ, box.maxZ);
}

// Treats the mover as a bare point and clamps each axis on its own, so a shortened move can also
// change direction. Landing exactly on a face leaves the move as it is.
void clampToBulletBox(int32_t move[3], const StageBox& box, const int32_t point[3]) {
    const int32_t lo[3] = {box.minX, box.minY, box.minZ}, hi[3] = {box.maxX, box.maxY, box.maxZ};
    for (int axis = 0; axis < 3; ++axis) {
        int32_t& m = move[axis];
        if (m > 0 && wideAdd(point[axis], m) > hi[axis])
            m = saturateToInt(wideSub(hi[axis], point[axis]));
        else if (m < 0 && wideAdd(point[axis], m) < lo[axis])
            m = saturateToInt(wideSub(lo[axis], point[axis]));
    }
}

bool bodiesOverlapVertically(const int32_t position0[3], const int32_t move0[3], const BodyCylinder& body0,
                             const int32_t position1[3], const int32_t move1[3], const BodyCylinder& body1) {
    const int64_t y0 = wideAdd(position0[1], move0[1]), y1 = wideAdd(position1[1], move1[1]);
    // Strict on both sides: a body whose bottom ends exactly at the other's top does not overlap
    // it.
    return y0 + body0.top > y1 + body1.bottom && y1 + body1.top > y0 + body0.bottom;
}

bool contactTimeCounts(double t) {
    // The upper limit is tested after rounding to single precision, so 1.00000001 still counts as
    // 1; the lower one is tested in double.
    return !(t < static_cast<double>(kEarliestContact)) && !(static_cast<float>(t) > 1.0f);
}

// Returns false with both moves untouched when the circles do not meet during the step. On true it
// rewrites the x and z moves of both bodies. Heights play no part here and the y moves are left
// alone.
bool pushApart(const int32_t position0[3], int32_t move0[3], int32_t radius0, const int32_t position1[3],
               int32_t move1[3], int32_t radius1) {
    // Horizontal plane: index 0 is x, 1 is z.
    const int64_t s0[2] = {position0[0], position0[2]}, s1[2] = {position1[0], position1[2]};
    const int64_t e0[2] = {s0[0] + move0[0], s0[1] + move0[2]}, e1[2] = {s1[0] + move1[0], s1[1] + move1[2]};
    const float dx = units(s1[0]) - units(s0[0]), dz = units(s1[1]) - units(s0[1]);
    const float reach = units(wideAdd(radius0, radius1));
    const float distance2 = dx * dx + dz * dz;
    int64_t c0[2] = {s0[0], s0[1]}, c1[2] = {s1[0], s1[1]};
    // Circles that already touch at the start skip the search, and their starting points serve as
    // the contact points.
    if (!(reach * reach >= distance2)) {
        // Where the relative motion first brings the two circles to touch.
        const float mx = units(e1[0] - e0[0]) - dx, mz = units(e1[1] - e0[1]) - dz;
        const float u = mx * mx + mz * mz;
        // Without relative motion the gap cannot close, and u is the divisor below.
        if (u == 0.0f) return false;
        const float b = mz * dz + mx * dx;
        // Solves |d + m t| = reach with half the linear coefficient in b; the smaller root is the
        // first touch. For a gap of 3, reach 1 and relative motion -4 along x: u is 16, b is -12,
        // disc is 144 - 8 * 16 = 16, and t is (12 - 4) / 16 = 0.5.
        const float disc = b * b - (distance2 - reach * reach) * u;
        if (disc < 0.0f) return false;
        const double t = (-static_cast<double>(b) - std::sqrt(static_cast<double>(disc))) / static_cast<double>(u);
        if (!contactTimeCounts(t)) return false;
        const float tf = static_cast<float>(t);
        for (int a = 0; a < 2; ++a) {
            c0[a] = s0[a] + roundHalfAway(static_cast<float>(e0[a] - s0[a]) * tf);
            c1[a] = s1[a] + roundHalfAway(static_cast<float>(e1[a] - s1[a]) * tf);
        }
    }
    // Coinciding centres give no direction to separate along, so z is used: body 0 goes toward
    // minus z and body 1 toward plus z.
    if (c0[0] == c1[0] && c0[1] == c1[1]) {
        c0[1] -= kSeparation;
        c1[1] += kSeparation;
    } else {
        // The plane's z travels in the vector's y, which is why n.y feeds the z shift below.
        const D3DXVECTOR3 apart = {units(c1[0] - c0[0]), units(c1[1] - c0[1]), 0.0f};
        D3DXVECTOR3 n;
        D3DXVec3Normalize(&n, &apart);
        const int64_t sx = toFixed(n.x * kSeparationUnits), sz = toFixed(n.y * kSeparationUnits);
        c0[0] -= sx;
        c0[1] -= sz;
        c1[0] += sx;
        c1[1] += sz;
    }
    // Each keeps its contact point plus half of the other's motion beyond its own; the shift
    // rounds toward minus infinity.
    const int64_t end0[2] = {c0[0] + ((e1[0] - c1[0]) >> 1), c0[1] + ((e1[1] - c1[1]) >> 1)};
    // If body 0 had 400 left to travel past its contact point, body 1 is carried 200 along with
    // it, while body 1's own remaining motion is dropped.
    const int64_t end1[2] = {c1[0] + ((e0[0] - c0[0]) >> 1), c1[1] + ((e0[1] - c0[1]) >> 1)};
    // Measured from the starting points again, so adding the move to the old position lands on the
    // computed end.
    move0[0] = saturateToInt(end0[0] - s0[0]);
    move0[2] = saturateToInt(end0[1] - s0[1]);
    move1[0] = saturateToInt(end1[0] - s1[0]);
    move1[2] = saturateToInt(end1[1] - s1[1]);
    return true;
}

int32_t damageRotationOf(const int32_t direction[3], int32_t facing) {
    // A purely vertical or zero direction has no heading, so the present one is kept.
    if (direction[0] == 0 && direction[2] == 0) return facing;
    // The integer negation first, as the heading's formula takes it (no -0.0 from it).
    const double y = static_cast<double>(-int64_t{direction[0]}) / 1024.0;
    const double x = static_cast<double>(-int64_t{direction[2]}) / 1024.0;
    // Direction (1024, 0, 0) gives atan2(-1, 0), about -1.571; the loops below raise it by a full
    // turn to 4.712, about 4825 in fixed point.
    float angle = static_cast<float>(os::fpmath::atan2(y, x));
    while (angle > kTwoPi) angle -= kTwoPi;
    while (angle < 0.0f) angle += kTwoPi;
    return toFixed(angle);
}

void applyHit(Player& victim, const std::vector<ParameterPair>& pairs, const int32_t direction[3]) {
    for (const ParameterPair& pair : pairs) {
        if (pair.index == kPairsEnd) break;
        // An index the victim has no parameter for is passed over, and the pairs after it still
        // apply.
        if (PlayerParameter* p = victim.parameter(pair.index))
            p->value = addToParameter(p->value, pair.delta, p->min, p->max, p->range);
    }
    victim.damageRotation = damageRotationOf(direction, victim.rotationAngle);
}

// A hit uses up the attack: currentAttack is cleared, so it cannot land again on the next call,
// while a miss leaves it set. It must be cleared after applyHit, which reads its pairs. A damage
// radius of 0 means the victim cannot be hit.
bool playerAttack(Player& victim, Player& attacker) {
    if (!attacker.currentAttack || victim.damageSpheres.radius == 0) return false;
    if (!victim.damageSpheres.overlaps(attacker.attackSpheres)) return false;
    const int32_t direction[3] = {saturateToInt(wideSub(victim.position[0], attacker.position[0])),
                                  saturateToInt(wideSub(victim.position[1], attacker.position[1])),
                                  saturateToInt(wideSub(victim.position[2], attacker.position[2]))};
    applyHit(victim, attacker.currentAttack->pairs, direction);
    attacker.currentAttack = nullptr;
    return true;
}

} // namespace tz
