/*
 * Turns floats into the simulation's integers, with roundHalfAway as the last step of each
 * conversion: -2.5 becomes -3, NaN becomes 0.
 */
#include "game/Fixed.h"

namespace tz {

int32_t roundHalfAway(float v) { return truncToInt(v >= 0.0f ? v + 0.5f : v - 0.5f); }

int32_t toFixed(float units) { return roundHalfAway(units * 1024.0f); }

void toFixed(float x, float y, float z, int32_t out[3]) {
    out[0] = toFixed(x);
    out[1] = toFixed(y);
    out[2] = toFixed(z);
}

int32_t angleFromDegrees(float degrees) { return roundHalfAway(degrees * 0.017453292f * 1024.0f); }

} // namespace tz
