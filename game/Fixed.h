// The match's fixed point (positions in 1/1024 of a world unit, angles in 1/1024 radian) and
// the integer rules of the simulation path.
//
// Float to int, everywhere on the simulation path: truncate toward zero; values at or beyond
// the int32 limits saturate to INT32_MIN / INT32_MAX; NaN gives 0. (The x86 conversion would
// give 0x80000000 and C++ leaves it undefined; both peers must agree whatever a script sends.)
// Squirrel's own float-to-integer conversion stays the language's (scriptTruncate).
//
// int32 arithmetic on values from scripts or models never overflows in C++ terms: it goes
// through the helpers below, which wrap as two's complement (what the 32-bit registers of the
// original arithmetic give), or widens to 64 bits where a result must not wrap (ranges such
// as max - min, sums that are clamped afterwards).
#pragma once
#include <cstdint>

namespace tz {

// ---- float to int ----

// The rule above, for single and double precision.
inline int32_t truncToInt(float v) {
    if (v != v) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}
inline int32_t truncToInt(double v) {
    if (v != v) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Half away from zero, then the rule above: v + 0.5 when v >= 0, else v - 0.5, in single
// precision, truncated. For values already in fixed units (a rotated velocity, a contact
// point).
int32_t roundHalfAway(float v);
// World units to fixed point: t = units x 1024 in single precision, then roundHalfAway(t).
int32_t toFixed(float units);
void toFixed(float x, float y, float z, int32_t out[3]);
// Script degrees to a game angle: degrees x 0.017453292 x 1024, then roundHalfAway.
int32_t angleFromDegrees(float degrees);

// ---- wrapping int32 arithmetic (two's complement, never undefined) ----

constexpr int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// -INT32_MIN is INT32_MIN.
constexpr int32_t wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
constexpr int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Arithmetic shift right by one: rounds toward minus infinity (-3 gives -2), never overflows.
constexpr int32_t halve(int32_t a) { return a >> 1; }

// ---- widened int32 arithmetic ----

// a + b and a - b exactly (max - min of any two int32 fits).
constexpr int64_t wideAdd(int32_t a, int32_t b) { return static_cast<int64_t>(a) + b; }
constexpr int64_t wideSub(int32_t a, int32_t b) { return static_cast<int64_t>(a) - b; }
// a x b exactly (a radius squared, a dot product term).
constexpr int64_t wideMul(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }
// A 64-bit value back in int32, saturated at the limits.
constexpr int32_t saturateToInt(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
// The low 32 bits of a 64-bit value, as two's complement.
constexpr int32_t wrapToInt(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

} // namespace tz
