/*
 * Trims a source and a destination rectangle in place, through the caller's references, to the
 * part both images can hold. Near edges go first: a negative position is cut to 0 and the other
 * rectangle is moved and shrunk to match. The right and bottom sides are then cut to the image
 * bounds. Widths and heights are handled independently, and an empty overlap comes out as a zero
 * size, which the pixel loops test for.
 */
#include "image/DImageClip.h"

#include <cmath>
#include <cstdint>

namespace noxl {

namespace {

// Subtracts with a floor of 0, so trimming 5 from a size of 3 gives 0 instead of wrapping; n must
// not be negative.
void reduce(uint32_t& size, int64_t n) {
    size = static_cast<uint64_t>(size) < static_cast<uint64_t>(n) ? 0 : static_cast<uint32_t>(size - n);
}

int32_t clampPosition(int64_t v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// bound - origin, or 0 when the origin lies at or past the bound.
uint32_t remaining(uint32_t bound, int32_t origin) {
    int64_t r = static_cast<int64_t>(bound) - origin;
    return r < 0 ? 0 : static_cast<uint32_t>(r);
}

// The sum is taken in 64 bits, since position plus size can pass 32 bits and would wrap to a value
// that seems to fit.
bool exceeds(int32_t origin, uint32_t size, uint32_t bound) {
    return static_cast<int64_t>(origin) + size > static_cast<int64_t>(bound);
}

// R(v): v in single precision, rounded to the nearest integer, halves to even.
// A ratio of 0 (an empty destination) or a value past 32 bits saturates, so the
// result can never push a size above its bound.
int64_t roundSize(float v) {
    // The negated test also turns NaN into 0, which a plain v < 0 would let through to the cast.
    if (!(v >= 0.0f)) return 0;
    if (v >= 4294967296.0f) return INT64_C(4294967295);
    return static_cast<int64_t>(std::nearbyint(v));
}
int64_t times(uint64_t n, float ratio) { return roundSize(static_cast<float>(n) * ratio); }
int64_t over(uint64_t n, float ratio) {
    // Ratio 0 means the destination was empty on entry; saturating makes reduce empty the source
    // too, without dividing by zero.
    if (ratio == 0.0f) return n == 0 ? 0 : INT64_C(4294967295);
    return roundSize(static_cast<float>(n) / ratio);
}

} // namespace

void _DImageClip(int32_t& dx, int32_t& dy, uint32_t& w, uint32_t& h, uint32_t dstWidth, uint32_t dstHeight,
                 int32_t& sx, int32_t& sy, uint32_t srcWidth, uint32_t srcHeight) {
    if (dx < 0) {
        reduce(w, -static_cast<int64_t>(dx));
        sx = clampPosition(static_cast<int64_t>(sx) - dx);
        dx = 0;
    }
    // Must follow the dx step, which may leave sx negative: dx -3, sx -5, w 10 becomes sx -2, w 7,
    // then dx 2, sx 0, w 5.
    if (sx < 0) {
        reduce(w, -static_cast<int64_t>(sx));
        dx = clampPosition(static_cast<int64_t>(dx) - sx);
        sx = 0;
    }
    if (dy < 0) {
        reduce(h, -static_cast<int64_t>(dy));
        sy = clampPosition(static_cast<int64_t>(sy) - dy);
        dy = 0;
    }
    if (sy < 0) {
        reduce(h, -static_cast<int64_t>(sy));
        dy = clampPosition(static_cast<int64_t>(dy) - sy);
        sy = 0;
    }
    // Each cut only lowers the shared size, so a bound already met stays met.
    if (exceeds(dx, w, dstWidth)) w = remaining(dstWidth, dx);
    if (exceeds(dy, h, dstHeight)) h = remaining(dstHeight, dy);
    if (exceeds(sx, w, srcWidth)) w = remaining(srcWidth, sx);
    if (exceeds(sy, h, srcHeight)) h = remaining(srcHeight, sy);
}

void _DImageClipScaled(int32_t& dx, int32_t& dy, uint32_t& dw, uint32_t& dh, uint32_t dstWidth, uint32_t dstHeight,
                       int32_t& sx, int32_t& sy, uint32_t& sw, uint32_t& sh, uint32_t srcWidth, uint32_t srcHeight) {
    // Avoids dividing by zero below; all values, negative positions included, stay as they came.
    if (sw == 0 || sh == 0) return;
    const float rx = static_cast<float>(dw) / static_cast<float>(sw);
    const float ry = static_cast<float>(dh) / static_cast<float>(sh);

    if (dx < 0) {
        // Taken before dx is reset. With dw 8, sw 4 and dx -2, the ratio 2 gives t = 1, leaving dw
        // 6, sw 3 and sx one further right.
        int64_t t = over(static_cast<uint64_t>(-static_cast<int64_t>(dx)), rx);
        reduce(dw, -static_cast<int64_t>(dx));
        dx = 0;
        reduce(sw, t);
        sx = clampPosition(sx + t);
    }
    if (sx < 0) {
        int64_t t = times(static_cast<uint64_t>(-static_cast<int64_t>(sx)), rx);
        reduce(sw, -static_cast<int64_t>(sx));
        sx = 0;
        reduce(dw, t);
        dx = clampPosition(dx + t);
    }
    if (dy < 0) {
        int64_t t = over(static_cast<uint64_t>(-static_cast<int64_t>(dy)), ry);
        reduce(dh, -static_cast<int64_t>(dy));
        dy = 0;
        reduce(sh, t);
        sy = clampPosition(sy + t);
    }
    if (sy < 0) {
        int64_t t = times(static_cast<uint64_t>(-static_cast<int64_t>(sy)), ry);
        reduce(sh, -static_cast<int64_t>(sy));
        sy = 0;
        reduce(dh, t);
        dy = clampPosition(dy + t);
    }
    if (exceeds(dx, dw, dstWidth)) {
        dw = remaining(dstWidth, dx);
        int64_t t = over(dw, rx);
        // A source already shorter than t is not lengthened; the destination is recomputed from it
        // instead.
        if (sw >= t) sw = static_cast<uint32_t>(t);
        else dw = static_cast<uint32_t>(times(sw, rx));
    }
    // Runs after the destination cut and never raises dw. With sw 4, dw 8 and srcWidth 3, both
    // shrink, to 3 and 6.
    if (exceeds(sx, sw, srcWidth)) {
        sw = remaining(srcWidth, sx);
        int64_t t = times(sw, rx);
        if (dw >= t) dw = static_cast<uint32_t>(t);
        else sw = static_cast<uint32_t>(over(dw, rx));
    }
    if (exceeds(dy, dh, dstHeight)) {
        dh = remaining(dstHeight, dy);
        int64_t t = over(dh, ry);
        if (sh >= t) sh = static_cast<uint32_t>(t);
        else dh = static_cast<uint32_t>(times(sh, ry));
    }
    if (exceeds(sy, sh, srcHeight)) {
        sh = remaining(srcHeight, sy);
        int64_t t = times(sh, ry);
        if (dh >= t) dh = static_cast<uint32_t>(t);
        else sh = static_cast<uint32_t>(over(dh, ry));
    }
}

} // namespace noxl
