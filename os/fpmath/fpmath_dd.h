// Double-double arithmetic from plain double operations (no fused multiply-add): the exact
// sum and product of two doubles as an unevaluated pair hi + lo, and the bit-level helpers
// of the module. Everything here is exact or rounds once per IEEE operation, so it gives
// the same bits on every SSE2 machine at every optimisation level.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>

// Wider evaluation (x87) would round twice and change the bits.
#if !defined(__SSE2__) || !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "the math module needs strict double evaluation (SSE2, not x87)"
#endif
// Fast-math reassociates the double-double sums away, and contraction into FMA changes the
// last bits: both would make two builds disagree.
#if defined(__FAST_MATH__)
#error "the math module must not be built with -ffast-math"
#endif

#include <emmintrin.h>

namespace os::fpmath::detail {

struct DD {
    double hi, lo;
};

// x with the lowest `bits` bits of its significand cleared: fewer significant bits, so a
// product with a short factor is exact. A mask in the vector unit, which spares the trip
// through an integer register.
inline double clearLowBits(double x, int bits) {
    const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(~((uint64_t{1} << bits) - 1))));
    return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(x), mask));
}

// 2^e for a normal result (-1022 <= e <= 1023).
inline double powerOfTwo(int e) {
    return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

// a + b = s + e exactly.
inline DD twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

// As twoSum, for |a| >= |b| (or a == 0).
inline DD fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp's split: a = hi + lo with both halves of at most 26 significant bits.
inline DD split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// a * b = p + e exactly (Dekker), for |a|, |b| well inside the exponent range.
inline DD twoProduct(double a, double b) {
    const double p = a * b;
    const DD sa = split(a), sb = split(b);
    const double e = ((sa.hi * sb.hi - p) + sa.hi * sb.lo + sa.lo * sb.hi) + sa.lo * sb.lo;
    return {p, e};
}

} // namespace os::fpmath::detail
