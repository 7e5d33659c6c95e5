#include "os/fpmath/fpmath_reduce.h"

#include <bit>

namespace os::fpmath::detail {
namespace {

using u128 = unsigned __int128;

// Word k of the bits of 2/pi with one zero word in front.
uint64_t paddedWord(int k) {
    return k == 0 ? 0 : kTwoOverPiBits[k - 1];
}

// Only a window of 2/pi's bits near ax's exponent matters, and the product with it is
// taken exactly in integers.
Reduced reduceLargeMagnitude(double ax) {
    const uint64_t bits = std::bit_cast<uint64_t>(ax);
    const int e = static_cast<int>(bits >> 52) - 1075;  // ax = m 2^e
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    // Fraction bits of 2/pi before bit e - 1 add multiples of 32 to ax 16/pi; fraction bit i
    // is bit i + 63 of the padded table. The window is 192 bits long.
    const int start = e + 62;
    const int word = start >> 6, shift = start & 63;
    uint64_t window[3];
    for (int i = 0; i < 3; ++i) {
        window[i] = paddedWord(word + i) << shift;
        if (shift != 0) window[i] |= paddedWord(word + i + 1) >> (64 - shift);
    }
    // m times the window modulo 2^192: ax 16/pi modulo 32, with 5 integer and 187 fraction bits.
    const u128 p0 = u128{m} * window[2];
    const u128 p1 = u128{m} * window[1];
    const u128 middle = (p0 >> 64) + static_cast<uint64_t>(p1);
    uint64_t lo = static_cast<uint64_t>(p0);
    uint64_t mid = static_cast<uint64_t>(middle);
    const uint64_t top = static_cast<uint64_t>(p1 >> 64) + m * window[0] + static_cast<uint64_t>(middle >> 64);
    const uint64_t k = (top + (uint64_t{1} << 58)) >> 59;  // the nearest integer, 0 to 32
    uint64_t hi = top - (k << 59);                         // the fraction minus k, signed

    const bool negative = static_cast<int64_t>(hi) < 0;
    if (negative) {
        lo = ~lo + 1;
        const bool carryMid = lo == 0;
        mid = ~mid + (carryMid ? 1 : 0);
        hi = ~hi + ((carryMid && mid == 0) ? 1 : 0);
    }
    // Normalise: the leading one to bit 191. The nearest doubles to a multiple of pi/16 leave
    // a fraction near 2^-62; the upper two words hold any down to 2^-123.
    int lead = 0;
    if (hi == 0) {
        hi = mid;
        mid = lo;
        lo = 0;
        lead = 64;
    }
    if (hi == 0) return {0.0, 0.0, static_cast<int>(k & 31)};
    const int c = __builtin_clzll(hi);
    if (c != 0) {
        hi = (hi << c) | (mid >> (64 - c));
        mid = (mid << c) | (lo >> (64 - c));
    }
    lead += c;
    // The fraction is (hi 2^128 + mid 2^64 + ...) 2^(-lead - 187); 106 of its bits as fh + fl.
    const double fh = static_cast<double>(hi >> 11) * powerOfTwo(-48 - lead);
    const double fl = static_cast<double>(((hi & 0x7FF) << 42) | (mid >> 22)) * powerOfTwo(-101 - lead);
    const DD p = twoProduct(fh, kPiOver16Hi);
    DD r = fastTwoSum(p.hi, p.lo + (fh * kPiOver16Lo + fl * kPiOver16Hi));
    if (negative) r = {-r.hi, -r.lo};
    return {r.hi, r.lo, static_cast<int>(k & 31)};
}

} // namespace

Reduced reduceLarge(double x) {
    const Reduced r = reduceLargeMagnitude(x < 0 ? -x : x);
    if (x > 0) return r;
    return {-r.hi, -r.lo, (32 - r.n) & 31};
}

} // namespace os::fpmath::detail
