#include "game/Fixed.h"

#include <cmath>

namespace tz {

namespace {

int32_t roundHalfAway(float v) {
    const float stepped = v >= 0.0f ? v + 0.5f : v - 0.5f;
    const float t = std::trunc(stepped);
    // A script may pass anything; a float outside int32 (or NaN) must not reach the cast.
    if (!(t > -2147483648.0f)) return t < 0.0f ? INT32_MIN : 0;
    if (t >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(t);
}

} // namespace

int32_t toFixed(float units) { return roundHalfAway(units * 1024.0f); }

void toFixed(float x, float y, float z, int32_t out[3]) {
    out[0] = toFixed(x);
    out[1] = toFixed(y);
    out[2] = toFixed(z);
}

int32_t angleFromDegrees(float degrees) { return roundHalfAway(degrees * 0.017453292f * 1024.0f); }

} // namespace tz
