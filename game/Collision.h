// The match's collision: a handful of fixed-point and single-precision tests in a fixed order
// (the stage box, the push-apart of the two bodies, attack spheres against damage spheres).
// Both peers of a network match must compute them bit for bit alike, so the precisions, the
// order of the sums and the roundings below are part of the rules. Sums and differences of
// int32 values are formed in 64 bits and saturated back, so nothing overflows.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/Fixed.h"
#include "game/ParameterPair.h"

namespace tz {

class Player;
class StateHash;
struct StageBox;

struct HitSphere {
    int32_t x, y, z, r;  // fixed point
};

// One object's enabled spheres of one group kind (3 damage, 4 attack) this frame, with their
// bounding sphere; radius 0 means the record holds no sphere.
struct HitSpheres {
    int32_t centre[3] = {};
    int32_t radius = 0;
    uint32_t count = 0;
    std::vector<HitSphere> spheres;  // the first count are this frame's; storage is kept

    // True when a sphere of this record touches (or overlaps) one of the other's.
    bool overlaps(const HitSpheres& other) const;
    // Bounding centres twice the reach apart on one axis: no float test of overlaps can pass,
    // whatever its rounding. Most pairs (a swarm of bullets against the other side's) end here.
    static bool boundsApart(const int32_t a[3], int32_t radiusA, const int32_t b[3], int32_t radiusB) {
        const int64_t slack = 2 * std::llabs(wideAdd(radiusA, radiusB)) + 2;
        for (int axis = 0; axis < 3; ++axis)
            if (std::llabs(wideSub(a[axis], b[axis])) > slack) return true;
        return false;
    }
    void clear() {
        radius = 0;
        count = 0;
    }
    void hashState(StateHash& hash) const;
};

// The vertical cylinder of a player: the position saved before this frame's move, and the
// radius, top and bottom (heights relative to the player's y), all fixed point.
struct BodyCylinder {
    int32_t x = 0, y = 0, z = 0;
    int32_t radius = 0;
    int32_t radiusSquared = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

// The move cut at the walls of the box for a cylinder standing at the body's saved position.
// A move of 0 is never changed; a body already outside is pulled back to the wall.
void clampToPlayerBox(const BodyCylinder& body, int32_t move[3], const StageBox& box);
// The same for a point.
void clampToBulletBox(int32_t move[3], const StageBox& box, const int32_t point[3]);

// Each body spans from its new height plus bottom to its new height plus top; they overlap
// when each top is strictly above the other's bottom.
bool bodiesOverlapVertically(const int32_t position0[3], const int32_t move0[3], const BodyCylinder& body0,
                             const int32_t position1[3], const int32_t move1[3], const BodyCylinder& body1);
// Whether a contact time of the push-apart (a fraction of this frame's move) is a contact: one
// slightly behind the start (down to -0.01) still counts, one beyond the move does not.
bool contactTimeCounts(double t);
// On the horizontal plane: when the two bodies (start at position, end at position + move)
// meet, both are placed at their contact points, 0.015 units apart, and each takes half of
// the other's motion beyond its contact point; their moves' x and z are replaced (y stays).
// Returns whether they met.
bool pushApart(const int32_t position0[3], int32_t move0[3], int32_t radius0, const int32_t position1[3],
               int32_t move1[3], int32_t radius1);

// A hit on the victim: each pair adds its delta to that parameter (indices outside the
// victim's table are ignored); the damage rotation becomes the heading the hit came from
// (direction: victim minus attacker, fixed point), or the victim's own facing when the
// direction has no horizontal part.
void applyHit(Player& victim, const std::vector<ParameterPair>& pairs, const int32_t direction[3]);
// The heading (game angle) that points back along the direction vector.
int32_t damageRotationOf(const int32_t direction[3], int32_t facing);
// The attacker's current attack against the victim's damage spheres; a hit clears the
// attacker's current attack, so one attack hits at most once until the script sets it again.
// True when it hit.
bool playerAttack(Player& victim, Player& attacker);

} // namespace tz
