// sin, cos and tan. After the reduction x = n pi/16 + r (|r| <= pi/32),
//   sin x = sin(n pi/16) cos r + cos(n pi/16) sin r,   cos x = cos(n pi/16) cos r - sin(n pi/16) sin r,
// with the table values in double-double and the product of the sine term with r exact, so
// the only sizeable error is the last rounding (under 0.55 ulp); tan divides the two
// double-double results.
#include "os/fpmath/fpmath.h"

#include <cmath>

#include "os/fpmath/fpmath_reduce.h"

namespace os::fpmath {
namespace {

using detail::DD;
using detail::SinEntry;
using detail::kSinTable;

// cos r - 1 and sin r - r for z = r^2, |r| <= pi/32: Taylor series, the first term left out
// below 2^-69. Past the leading term by Estrin's scheme (a shorter chain than Horner's; the
// terms it joins are too small for its extra roundings to show).
double cosMinusOne(double z) {
    const double z2 = z * z;
    return z * (-0.5 + z * ((1.0 / 24 + z * (-1.0 / 720)) + z2 * (1.0 / 40320 + z * (-1.0 / 3628800))));
}

double sinMinusR(double r, double z) {
    const double z2 = z * z;
    return r * z * (-1.0 / 6 + z * ((1.0 / 120 + z * (-1.0 / 5040)) + z2 * (1.0 / 362880 + z * (-1.0 / 39916800))));
}

struct Kernel {
    double hi, lo;  // r
    double cosMinusOne, sinMinusR;
};

[[gnu::always_inline]] inline Kernel kernel(const detail::Reduced& r) {
    const double z = r.hi * r.hi;
    return {r.hi, r.lo, cosMinusOne(z), sinMinusR(r.hi, z)};
}

// a cos r + sign b sin r as an unevaluated hi + lo, a and b entries of the table.
[[gnu::always_inline]] inline DD combine(const SinEntry& a, const SinEntry& b, double sign, const Kernel& k) {
    const double head = sign * b.head;
    const double r1 = detail::clearLowBits(k.hi, 21);  // 32 bits: head * r1 is exact
    const double r2 = k.hi - r1;
    const DD h = detail::twoSum(a.hi, head * r1);
    // The small terms in pairs, so that they are ready when h is.
    const double small = ((a.lo + head * r2) + (sign * b.headRest * k.hi + head * k.lo)) +
                         (a.hi * (k.cosMinusOne - k.hi * k.lo) + sign * b.hi * k.sinMinusR);
    return {h.hi, h.lo + small};
}

[[gnu::always_inline]] inline DD sinOf(const detail::Reduced& r, const Kernel& k) {
    return combine(kSinTable[r.n], kSinTable[(r.n + 8) & 31], 1.0, k);
}

[[gnu::always_inline]] inline DD cosOf(const detail::Reduced& r, const Kernel& k) {
    return combine(kSinTable[(r.n + 8) & 31], kSinTable[r.n], -1.0, k);
}

// The float forms: x = q pi/2 + r for |x| < 2^20, in plain double, and sin r and cos r by
// Taylor series to r^11 and r^12, the first terms left out below 2^-36 of the result: the
// double result lies far within a float's half ulp of the exact value, so the rounded float
// is within 1 ulp of it.
struct FloatReduced {
    double r, z;  // z = r^2
    int quadrant;
};

FloatReduced reduceForFloat(double x) {
    constexpr double kRoundingShift = 0x1.8p52;
    const double k = (x * detail::kTwoOverPi + kRoundingShift) - kRoundingShift;
    const double r = (x - k * detail::kPiOver2Head) - k * detail::kPiOver2Rest;  // the first step exact
    return {r, r * r, static_cast<int>(static_cast<int64_t>(k) & 3)};
}

// Estrin's scheme past the leading terms: a shorter chain than Horner's.
double sinForFloat(double r, double z) {
    const double z2 = z * z;
    return r + r * z * ((-1.0 / 6 + z * (1.0 / 120)) + z2 * ((-1.0 / 5040 + z * (1.0 / 362880)) + z2 * (-1.0 / 39916800)));
}

double cosForFloat(double z) {
    const double z2 = z * z, z4 = z2 * z2;
    return 1.0 + z * ((-0.5 + z * (1.0 / 24)) + z2 * (-1.0 / 720 + z * (1.0 / 40320)) +
                      z4 * (-1.0 / 3628800 + z * (1.0 / 479001600)));
}

// sin(q pi/2 + r).
double quadrantValue(const FloatReduced& t, int quadrant) {
    const double v = (quadrant & 1) ? cosForFloat(t.z) : sinForFloat(t.r, t.z);
    return (quadrant & 2) ? -v : v;
}

bool isFinite(double x) {
    return std::fabs(x) <= 0x1.fffffffffffffp1023;
}

} // namespace

double sin(double x) {
    if (!isFinite(x)) return x - x;  // NaN stays itself; an infinity gives the default NaN
    if (std::fabs(x) < 0x1p-26) return x;
    const detail::Reduced r = detail::reduce(x);
    const DD s = sinOf(r, kernel(r));
    return s.hi + s.lo;
}

double cos(double x) {
    if (!isFinite(x)) return x - x;
    const detail::Reduced r = detail::reduce(x);
    const DD c = cosOf(r, kernel(r));
    return c.hi + c.lo;
}

double tan(double x) {
    if (!isFinite(x)) return x - x;
    if (std::fabs(x) < 0x1p-27) return x;
    const detail::Reduced r = detail::reduce(x);
    const Kernel k = kernel(r);
    const DD s0 = sinOf(r, k), c0 = cosOf(r, k);
    const DD s = detail::fastTwoSum(s0.hi, s0.lo), c = detail::fastTwoSum(c0.hi, c0.lo);
    // The quotient's head from the reciprocal, cut to 26 bits so that its product with the
    // 26-bit head of c is exact; the remainder, 2^-26 of s, corrects it.
    const double inverse = 1.0 / c.hi;
    const double q = detail::clearLowBits(s.hi * inverse, 27);
    const double cHead = detail::clearLowBits(c.hi, 27);
    const double cRest = (c.hi - cHead) + c.lo;
    return q + (((s.hi - q * cHead) - q * cRest) + s.lo) * inverse;
}

float sinf(float xf) {
    const double x = xf;
    if (!(std::fabs(x) < 0x1p20)) return static_cast<float>(sin(x));  // and NaN, infinities
    if (std::fabs(x) < 0x1p-12) return xf;
    const FloatReduced t = reduceForFloat(x);
    return static_cast<float>(quadrantValue(t, t.quadrant));
}

float cosf(float xf) {
    const double x = xf;
    if (!(std::fabs(x) < 0x1p20)) return static_cast<float>(cos(x));
    const FloatReduced t = reduceForFloat(x);
    return static_cast<float>(quadrantValue(t, t.quadrant + 1));  // cos x = sin(x + pi/2)
}

float tanf(float xf) {
    const double x = xf;
    if (!(std::fabs(x) < 0x1p20)) return static_cast<float>(tan(x));
    if (std::fabs(x) < 0x1p-12) return xf;
    const FloatReduced t = reduceForFloat(x);
    const double s = sinForFloat(t.r, t.z), c = cosForFloat(t.z);
    return static_cast<float>((t.quadrant & 1) ? -c / s : s / c);
}

} // namespace os::fpmath
