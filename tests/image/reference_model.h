// A slow, independent model of one pixel's conversion between kinds, written
// straight from the kind layouts: decode to 8-bit channels, encode again.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/DImageKind.h"

namespace imgtest {

// Full writes colour and alpha, Color keeps the destination's alpha, Alpha writes only alpha,
// taken from the source's green, and FillAlpha writes colour with a constant alpha.
enum class RefRule { Full, Color, Alpha, FillAlpha };

struct Px {
    int r, g, b, a;
};

inline int bytesOf(uint32_t k) { return static_cast<int>(noxl::DImageKindBytes(k)); }
inline bool alphaOf(uint32_t k) { return noxl::DImageKindHasAlpha(k); }

// Rounds one product to an integer by itself. The colour formulas add terms that are already
// rounded, so rounding only the final sum could give other values.
inline int roundF(int i, float c) { return static_cast<int>(std::nearbyint(static_cast<float>(i) * c)); }
inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Rounds towards minus infinity, where integer division would round towards zero: -1 gives -1, not
// 0.
inline int floorDiv128(int v) { return static_cast<int>(std::floor(v / 128.0)); }

// Takes Cr before Cb, matching the byte order in the pixel. The green factors are scaled by 128,
// so their sum is divided once, after both terms are rounded.
inline Px yccToRgb(int y, int cr, int cb) {
    int r = y + roundF(cr - 128, 1.402f);
    int g = y + floorDiv128(roundF(cr - 128, -91.40992f) + roundF(cb - 128, -44.04992f));
    int b = y + roundF(cb - 128, 1.772f);
    return {clamp255(r), clamp255(g), clamp255(b), 255};
}
inline void rgbToYcc(int r, int g, int b, uint8_t* out) {
    // The three weights add up to 128, so white stays white: 9759 + 19160 + 3721 = 32640, and
    // 32640 / 128 = 255.
    out[0] = static_cast<uint8_t>(clamp255(floorDiv128(roundF(r, 38.272f) + roundF(g, 75.136f) + roundF(b, 14.592f))));
    out[1] = static_cast<uint8_t>(
        clamp255(floorDiv128(roundF(r, 64.0f) + roundF(g, -53.59232f) + roundF(b, -10.40768f)) + 128));
    out[2] = static_cast<uint8_t>(
        clamp255(floorDiv128(roundF(r, -21.59872f) + roundF(g, -42.40128f) + roundF(b, 64.0f)) + 128));
}

// Low byte first, whatever the byte order of the host.
inline unsigned word(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline void putWord(uint8_t* p, unsigned w) {
    p[0] = static_cast<uint8_t>(w & 0xFF);
    p[1] = static_cast<uint8_t>(w >> 8);
}

// Fields widen by a plain shift with zero low bits, so a full 5-bit field gives 248 and a full
// 4-bit one 240, not 255. Kinds without alpha decode as opaque.
inline Px refDecode(uint32_t k, const uint8_t* p) {
    unsigned w = word(p);
    switch (k) {
    case noxl::DIMG_RGBA8888: return {p[0], p[1], p[2], p[3]};
    case noxl::DIMG_RGB888: return {p[0], p[1], p[2], 255};
    case noxl::DIMG_BGRA8888: return {p[2], p[1], p[0], p[3]};
    case noxl::DIMG_BGR888: return {p[2], p[1], p[0], 255};
    case noxl::DIMG_ARGB1555:
        return {int((w >> 10) & 31) * 8, int((w >> 5) & 31) * 8, int(w & 31) * 8, (w & 0x8000) ? 255 : 0};
    case noxl::DIMG_ARGB4444:
        return {int((w >> 8) & 15) * 16, int((w >> 4) & 15) * 16, int(w & 15) * 16, int(w >> 12) * 16};
    // Green uses only the upper five of its six bits; bit 5 is not read.
    case noxl::DIMG_RGB565: return {int(w >> 11) * 8, int((w >> 6) & 31) * 8, int(w & 31) * 8, 255};
    default: return yccToRgb(p[0], p[1], p[2]);
    }
}

// Writes the colour and/or the alpha of c into p; the parts not written stay.
inline void refEncode(uint32_t k, uint8_t* p, Px c, bool color, bool alpha) {
    // Starts from the word already in place, so that a colour-only or alpha-only write keeps the
    // other bits.
    unsigned w = word(p);
    switch (k) {
    case noxl::DIMG_RGBA8888:
    case noxl::DIMG_BGRA8888: {
        bool bgr = k == noxl::DIMG_BGRA8888;
        if (color) {
            p[bgr ? 2 : 0] = uint8_t(c.r);
            p[1] = uint8_t(c.g);
            p[bgr ? 0 : 2] = uint8_t(c.b);
        }
        if (alpha) p[3] = uint8_t(c.a);
        return;
    }
    case noxl::DIMG_RGB888:
    case noxl::DIMG_BGR888: {
        bool bgr = k == noxl::DIMG_BGR888;
        if (color) {
            p[bgr ? 2 : 0] = uint8_t(c.r);
            p[1] = uint8_t(c.g);
            p[bgr ? 0 : 2] = uint8_t(c.b);
        }
        return;
    }
    case noxl::DIMG_ARGB1555:
        if (color) w = (w & 0x8000) | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
        // The bit is set from alpha 128 upwards: 127 >> 7 is 0, 128 >> 7 is 1.
        if (alpha) w = (w & 0x7FFF) | ((c.a >> 7) << 15);
        putWord(p, w);
        return;
    case noxl::DIMG_ARGB4444:
        if (color) w = (w & 0xF000) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4);
        if (alpha) w = (w & 0x0FFF) | ((c.a >> 4) << 12);
        putWord(p, w);
        return;
    case noxl::DIMG_RGB565:
        // Green lands in bits 6 to 10 and bit 5 becomes 0, so 0xFFFF decoded and encoded again
        // gives 0xFFDF.
        if (color) putWord(p, ((c.r >> 3) << 11) | ((c.g >> 3) << 6) | (c.b >> 3));
        return;
    default:
        if (color) rgbToYcc(c.r, c.g, c.b, p);
        return;
    }
}

// A range test, which relies on the 16-bit kinds having consecutive values.
inline bool isWordKind(uint32_t k) { return k >= noxl::DIMG_ARGB1555 && k <= noxl::DIMG_RGB565; }

inline void refConvert(RefRule rule, uint32_t d, uint32_t s, uint8_t* dp, const uint8_t* sp, uint8_t fill) {
    const bool dAlpha = alphaOf(d);
    if (rule == RefRule::Alpha) {
        // The zero colours are placeholders that are never written. A destination without alpha
        // stays untouched.
        if (dAlpha) refEncode(d, dp, {0, 0, 0, refDecode(s, sp).g}, false, true);
        return;
    }
    if (!dAlpha) rule = RefRule::Full;  // the three rules agree without alpha
    // Equal 16-bit kinds copy the whole word, which keeps bit 5 of a 565 pixel; decoding and
    // encoding would clear it.
    if (rule == RefRule::Full && d == s && isWordKind(d)) {
        std::memcpy(dp, sp, 2);
        return;
    }
    if (rule != RefRule::Full && d == s && d == noxl::DIMG_RGB565) {
        std::memcpy(dp, sp, 2);
        return;
    }
    Px c = refDecode(s, sp);
    // A set 1555 bit decodes to 255, which would encode as nibble 15. Under Full it must become 8,
    // hence 128 here.
    if (rule == RefRule::Full && d == noxl::DIMG_ARGB4444 && s == noxl::DIMG_ARGB1555) c.a = c.a ? 128 : 0;
    if (rule == RefRule::FillAlpha) c.a = fill;
    refEncode(d, dp, c, true, rule != RefRule::Color);
}

} // namespace imgtest
