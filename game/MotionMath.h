// The float steps of bullet motions, shared by the motion compiler and the bullets' per-frame
// interpreter. Both peers of a network match run them on the same values, so each step keeps
// the precision and order written here, and every transcendental goes through os/fpmath.
#pragma once
#include <cstdint>

#include "os/d3dx/d3dx.h"

struct BRENK_RAND;

namespace tz {

struct RotationOperands;
struct SpawnBind;

inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;

// The angle brought into 0 to 2 pi as the loops "subtract 2 pi while above it, add 2 pi while
// below 0" leave it in single precision, bit for bit, in a few steps per binade instead of one
// per turn. An infinite or NaN angle, or one so large that subtracting 2 pi no longer changes
// it (above 2^27: the loop would never end), gives 0.
float wrapTwoPi(float angle);

// The angle between two vectors from the cosine of their normalised dot product: 0 when
// either has length 0, pi when the cosine is below -1, 0 when it is above 1.
float angleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
// The rotation that turns the forward axis (0, 0, 1) onto v (normalised first).
D3DXQUATERNION arcRotation(const D3DXVECTOR3& v);
// The forward axis (0, 0, 1) turned by rotation.
D3DXVECTOR3 forwardOf(const D3DXQUATERNION& rotation);
// A vector in world units in the rotation's axes, turned into world axes and rounded to fixed
// point.
void rotateToFixed(const float local[3], const D3DXQUATERNION& rotation, int32_t out[3]);

// The turn of a rot or drot step: four draws from the generator (axis x, y, z, then the
// angle), each base + range x r x 2^-32 in double precision rounded to single; the axis
// normalised, the angle brought into 0 to 2 pi.
D3DXQUATERNION randomRotation(const RotationOperands& operands, BRENK_RAND* random);

// Homing: the turn limit after one frame's step toward its end value.
float nextTurnLimit(float limit, float step, float end);
struct Steering {
    D3DXVECTOR3 direction;  // normalised, from the bullet to the aim point
    D3DXQUATERNION turn;    // at most the turn limit toward it
};
// One homing correction of a bullet at position (fixed point) with rotation toward the target
// point (fixed point) plus the target offset (world units, in the bullet's axes). Horizontal:
// the turn ignores the height of the direction.
Steering steerToward(const int32_t position[3], const D3DXQUATERNION& rotation, const int32_t targetPoint[3],
                     const float targetOffset[3], bool horizontal, float turnLimit);

// Where a bind's bullet starts when a bullet at position (fixed point) with rotation and
// target offset (world units, its axes) spawns it: the bind's offset turned into world axes,
// the bind's rotation followed by the spawner's (by a genPat direction between the two), the
// bind's target offset plus the spawner's.
struct SpawnPlace {
    int32_t position[3];
    D3DXQUATERNION rotation;
    int32_t targetOffset[3];
};
SpawnPlace placeBind(const int32_t position[3], const D3DXQUATERNION& rotation, const float targetOffset[3],
                     const SpawnBind& bind, const D3DXQUATERNION* direction = nullptr);
// The bind a genRand round spawns, or each direction of a genPat round: one draw over 0 to
// bindCount - 1 by the match's random-range rule (bindCount at least 1).
uint32_t randomBind(uint32_t bindCount, BRENK_RAND* random);

// One turn of the periodic-spawn loop over a bullet's round counters: true when a round is
// due now (repeat counted down, the countdown restarted at interval); false once this
// frame's rounds are done (the countdown ticked, or no round is left). A negative repeat
// counts down through the wrap; a negative countdown stays at its lower limit instead of
// wrapping around to a round 2^32 frames later.
bool takeSpawnRound(int32_t& repeat, int32_t& countdown, int32_t interval);
// The rounds a spawn step starts with: none for a repeat of 0, and none for a negative repeat
// at interval 0 (it would ask for 2^32 rounds in one frame).
int32_t startingRepeat(int32_t repeat, int32_t interval);

} // namespace tz
