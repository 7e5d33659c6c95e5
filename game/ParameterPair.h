// What a hit does to the player it lands on: a list of (parameter index, delta) pairs, ended
// by the first pair whose index is kPairsEnd. Attacks, bullet types and bullet motions carry
// such lists.
#pragma once
#include <cstdint>

namespace tz {

struct ParameterPair {
    int32_t index, delta;
};
inline constexpr int32_t kPairsEnd = -1;

} // namespace tz
