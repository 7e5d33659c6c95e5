// Argument reduction of sin, cos and tan: x = (32m + n) pi/16 + r for a finite double x,
// with |r| <= pi/32 (a hair more below 2^17, where the quotient is rounded in double) and r
// accurate to far beyond double precision even where x lies close to a multiple of pi/16.
#pragma once

#include "os/fpmath/fpmath_dd.h"
#include "os/fpmath/fpmath_tables.h"

namespace os::fpmath::detail {

struct Reduced {
    double hi, lo;  // r = hi + lo
    int n;          // 0 to 31
};

// Payne and Hanek's reduction for |x| >= 2^17 (out of line: rare).
Reduced reduceLarge(double x);

[[gnu::always_inline]] inline Reduced reduce(double x) {
    constexpr double kRoundingShift = 0x1.8p52;  // v + shift - shift rounds v to an integer
    const double ax = x < 0 ? -x : x;
    if (ax <= 0x1.921fb54442d18p-4) return {x, 0.0, 0};  // pi/32
    if (!(ax < 0x1p17)) return reduceLarge(x);  // the quotient below stays under 2^20
    // Cody and Waite: the quotient rounded in double, then x minus it times pi/16 in parts.
    const double k = (x * kSixteenOverPi + kRoundingShift) - kRoundingShift;
    const double t = x - k * kPiOver16Part1;  // exact: both within a factor of two
    // k times the rest of pi/16, exact but for the last part's rounding (below 2^-120).
    const DD p = fastTwoSum(k * kPiOver16Part2, k * kPiOver16Part3);
    const double pLo = p.lo + k * kPiOver16Part4;
    const DD a = twoSum(t, -p.hi);
    // No double below 2^17 comes within 2^-64 of a multiple of pi/16 (5.6941366846315 comes
    // nearest, 2^-63.5 off), far above a.lo - pLo.
    const DD r = fastTwoSum(a.hi, a.lo - pLo);
    return {r.hi, r.lo, static_cast<int>(static_cast<int64_t>(k) & 31)};
}

} // namespace os::fpmath::detail
