// The match's fixed point: positions in 1/1024 of a world unit, angles in 1/1024 radian.
#pragma once
#include <cstdint>

namespace tz {

// v = units x 1024 in single precision, then rounded half away from zero (the half step in
// single precision too). Values beyond the int32 range saturate.
int32_t toFixed(float units);
void toFixed(float x, float y, float z, int32_t out[3]);
// Script degrees to a game angle: degrees x 0.017453292 x 1024, rounded as above.
int32_t angleFromDegrees(float degrees);

} // namespace tz
