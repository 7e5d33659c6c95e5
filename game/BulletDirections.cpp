/*
 * Turns a fixed table of vectors into rotations once, then hands out slices of the result by set
 * number. The sets lie end to end in one array, so a set is found by adding up the sizes before
 * it. build has to run first: until then count gives 0, and directions, which relies on count,
 * gives null.
 */
#include "game/BulletDirections.h"

#include "game/MotionMath.h"

namespace tz {

// The order here must match the order of the rows below, and the sum must equal kDirectionCount: 4
// + 6 + 8 + 20 + 12 = 50.
const uint32_t kDirectionSetSizes[kDirectionSetCount] = {4, 6, 8, 20, 12};

const D3DXVECTOR3 kDirectionVectors[kDirectionCount] = {
    // r1 (its fourth vector is not of unit length; all are normalised)
    {0.816497f, -0.471405f, -0.333333f},
    {-0.816497f, -0.471405f, -0.333333f},
    {0.0f, 0.0f, 1.0f},
    {0.0f, 0.609476f, 0.0f},
    // r2: the six axis directions
    {0.0f, -1.0f, 0.0f},
    {-1.0f, 0.0f, 0.0f},
    {0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, -1.0f},
    {0.0f, 0.0f, 1.0f},
    // r3
    {-0.816497f, -0.472938f, 0.331154f},
    {-0.816497f, 0.472938f, -0.331155f},
    {0.0f, 0.941261f, 0.33768f},
    {0.0f, 0.0f, 1.0f},
    {0.0f, -0.941261f, -0.33768f},
    {0.0f, 0.0f, -1.0f},
    {0.816497f, 0.472938f, -0.331154f},
    {0.816497f, -0.472938f, 0.331155f},
    // r4
    {-0.356822f, -0.872678f, 0.333333f},
    {0.356822f, -0.872678f, 0.333333f},
    {0.57735f, -0.745356f, -0.333333f},
    {0.0f, -0.666667f, -0.745356f},
    {-0.57735f, -0.745356f, -0.333333f},
    {-0.57735f, -0.333333f, 0.745356f},
    {0.57735f, -0.333333f, 0.745356f},
    {0.934172f, -0.127322f, -0.333333f},
    {0.0f, 0.0f, -1.0f},
    {-0.934172f, -0.127322f, -0.333333f},
    {-0.934172f, 0.127322f, 0.333333f},
    {0.0f, 0.0f, 1.0f},
    {0.934172f, 0.127322f, 0.333333f},
    {0.57735f, 0.333333f, -0.745356f},
    {-0.57735f, 0.333333f, -0.745356f},
    {-0.57735f, 0.745356f, 0.333333f},
    {0.0f, 0.666667f, 0.745356f},
    {0.57735f, 0.745356f, 0.333333f},
    {0.356822f, 0.872678f, -0.333333f},
    {-0.356822f, 0.872678f, -0.333333f},
    // r5
    {-0.525731f, -0.723607f, 0.447214f},
    {-0.850651f, 0.276393f, 0.447214f},
    {0.0f, 0.894427f, 0.447214f},
    {0.850651f, 0.276393f, 0.447214f},
    {0.525731f, -0.723607f, 0.447214f},
    {0.0f, -0.894427f, -0.447214f},
    {-0.850651f, -0.276393f, -0.447214f},
    {-0.525731f, 0.723607f, -0.447214f},
    {0.525731f, 0.723607f, -0.447214f},
    {0.850651f, -0.276393f, -0.447214f},
    {0.0f, 0.0f, 1.0f},
    {0.0f, 0.0f, -1.0f},
};

namespace {
// Set 3 starts at 4 + 6 + 8 = 18 and, with 20 directions, ends at index 37. There is no range
// check here: the caller must pass 0 to 4.
uint32_t firstOf(int32_t set) {
    uint32_t first = 0;
    for (int32_t i = 0; i < set; ++i) first += kDirectionSetSizes[i];
    return first;
}
} // namespace

void DirectionSets::build() {
    for (uint32_t i = 0; i < kDirectionCount; ++i) rotations_[i] = arcRotation(kDirectionVectors[i]);
    built_ = true;
}

// The set number may come straight from a spawn step's pattern, so it is range-checked before it
// indexes the sizes.
uint32_t DirectionSets::count(int32_t set) const {
    return built_ && set >= 0 && set < kDirectionSetCount ? kDirectionSetSizes[set] : 0;
}

const D3DXQUATERNION* DirectionSets::directions(int32_t set) const {
    return count(set) ? rotations_ + firstOf(set) : nullptr;
}

} // namespace tz
