// The five direction sets of genPat spawns (r1 to r5: 4, 6, 8, 20 and 12 directions), each
// direction a rotation that turns the forward axis (0, 0, 1) onto one of the table's vectors.
#pragma once
#include <cstdint>

#include "os/d3dx/d3dx.h"

namespace tz {

inline constexpr int32_t kDirectionSetCount = 5;
inline constexpr uint32_t kDirectionCount = 50;
// The sizes of r1 to r5, and their vectors one set after another (normalised before use).
extern const uint32_t kDirectionSetSizes[kDirectionSetCount];
extern const D3DXVECTOR3 kDirectionVectors[kDirectionCount];

class DirectionSets {
public:
    // Turns the fifty vectors into rotations.
    void build();
    // Directions of set 0 to 4; 0 and null for any other set, or before build.
    uint32_t count(int32_t set) const;
    const D3DXQUATERNION* directions(int32_t set) const;

private:
    bool built_ = false;
    D3DXQUATERNION rotations_[kDirectionCount] = {};
};

} // namespace tz
