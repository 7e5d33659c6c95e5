// What happens to one pixel between two kinds: kind descriptors that decode a pixel
// into 8-bit R, G, B, A and encode it again, and the four pixel rules over them.
// Widening is a plain shift (a 5-bit 31 reads 248) and narrowing drops low bits.
#pragma once
#include <cstdint>
#include <cstring>

#include "image/DImageKind.h"
#include "image/DImageYCbCr.h"

namespace noxl::detail {

struct Rgba {
    uint32_t r, g, b, a;
};

inline uint32_t loadWord(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
inline void storeWord(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
}

// 8-bit channels at fixed byte offsets; A < 0: the kind has no alpha.
template <uint32_t Bytes, int R, int G, int B, int A>
struct ByteKind {
    static constexpr uint32_t bytes = Bytes;
    static constexpr bool hasAlpha = A >= 0;
    static Rgba decode(const uint8_t* p) {
        if constexpr (hasAlpha) return {p[R], p[G], p[B], p[A]};
        else return {p[R], p[G], p[B], 255};
    }
    static uint32_t green(const uint8_t* p) { return p[G]; }
    static void encodeColor(uint8_t* p, const Rgba& c) {
        p[R] = static_cast<uint8_t>(c.r);
        p[G] = static_cast<uint8_t>(c.g);
        p[B] = static_cast<uint8_t>(c.b);
    }
    static void encodeAlpha(uint8_t* p, uint32_t a) {
        if constexpr (hasAlpha) p[A] = static_cast<uint8_t>(a);
    }
    static void encode(uint8_t* p, const Rgba& c) {
        encodeColor(p, c);
        encodeAlpha(p, c.a);
    }
};

// Fields of a little-endian 16-bit word. Colour fields share one width; ABits 0: no alpha.
// A 1-bit alpha reads as 0 or 255, wider fields widen by a shift like the colour.
template <int RShift, int GShift, int BShift, int CBits, int AShift, int ABits>
struct WordKind {
    static constexpr uint32_t bytes = 2;
    static constexpr bool hasAlpha = ABits > 0;
    static constexpr uint32_t cMask = (1u << CBits) - 1;
    static constexpr uint32_t aMask = hasAlpha ? ((1u << ABits) - 1) << AShift : 0;

    static uint32_t field(uint32_t w, int shift) { return ((w >> shift) & cMask) << (8 - CBits); }
    static Rgba decode(const uint8_t* p) {
        uint32_t w = loadWord(p);
        uint32_t a = 255;
        if constexpr (ABits == 1) a = (w >> AShift) & 1 ? 255 : 0;
        else if constexpr (hasAlpha) a = ((w >> AShift) & ((1u << ABits) - 1)) << (8 - ABits);
        return {field(w, RShift), field(w, GShift), field(w, BShift), a};
    }
    static uint32_t green(const uint8_t* p) { return field(loadWord(p), GShift); }
    static uint32_t colorBits(const Rgba& c) {
        return ((c.r >> (8 - CBits)) << RShift) | ((c.g >> (8 - CBits)) << GShift) | ((c.b >> (8 - CBits)) << BShift);
    }
    static uint32_t alphaBits(uint32_t a) {
        if constexpr (hasAlpha) return (a >> (8 - ABits)) << AShift;
        else return 0;
    }
    static void encode(uint8_t* p, const Rgba& c) { storeWord(p, colorBits(c) | alphaBits(c.a)); }
    static void encodeColor(uint8_t* p, const Rgba& c) { storeWord(p, (loadWord(p) & aMask) | colorBits(c)); }
    static void encodeAlpha(uint8_t* p, uint32_t a) {
        if constexpr (hasAlpha) storeWord(p, (loadWord(p) & ~aMask & 0xFFFFu) | alphaBits(a));
    }
};

// Bytes Y, Cr, Cb; every decode and encode goes through the integer tables.
struct YccKind {
    static constexpr uint32_t bytes = 3;
    static constexpr bool hasAlpha = false;
    static Rgba decode(const uint8_t* p) {
        return {_DImageYccToR(p), _DImageYccToG(p[1], p[2], p[0]), _DImageYccToB(p), 255};
    }
    static uint32_t green(const uint8_t* p) { return _DImageYccToG(p[1], p[2], p[0]); }
    static void encode(uint8_t* p, const Rgba& c) {
        p[0] = _DImageRgbToY(c.r, c.g, c.b);
        p[1] = _DImageRgbToCr(c.r, c.g, c.b);
        p[2] = _DImageRgbToCb(c.r, c.g, c.b);
    }
    static void encodeColor(uint8_t* p, const Rgba& c) { encode(p, c); }
    static void encodeAlpha(uint8_t*, uint32_t) {}
};

template <uint32_t K> struct KindOf;
template <> struct KindOf<DIMG_RGBA8888> { using type = ByteKind<4, 0, 1, 2, 3>; };
template <> struct KindOf<DIMG_RGB888> { using type = ByteKind<3, 0, 1, 2, -1>; };
template <> struct KindOf<DIMG_BGRA8888> { using type = ByteKind<4, 2, 1, 0, 3>; };
template <> struct KindOf<DIMG_BGR888> { using type = ByteKind<3, 2, 1, 0, -1>; };
template <> struct KindOf<DIMG_ARGB1555> { using type = WordKind<10, 5, 0, 5, 15, 1>; };
template <> struct KindOf<DIMG_ARGB4444> { using type = WordKind<8, 4, 0, 4, 12, 4>; };
// Green is read from and written to bits 6-10 only; bit 5 is written 0.
template <> struct KindOf<DIMG_RGB565> { using type = WordKind<11, 6, 0, 5, 0, 0>; };
template <> struct KindOf<DIMG_YCBCR888> { using type = YccKind; };

template <uint32_t K> using Kind = typename KindOf<K>::type;

// full: colour and alpha (a source without alpha gives 255);
// colour: the destination keeps its alpha;
// alpha: only the destination's alpha changes, taken from the source's green;
// fill-alpha: colour as the colour rule, alpha from the caller's byte.
enum class Rule { Full, Color, Alpha, FillAlpha };

template <Rule R, uint32_t D, uint32_t S>
struct PixelRule {
    using DK = Kind<D>;
    using SK = Kind<S>;
    // A destination without alpha has nothing for the alpha rule to write.
    static constexpr bool writes = R != Rule::Alpha || DK::hasAlpha;
    // The stored bits pass unchanged where the rule keeps the whole pixel. YCbCr is
    // never copied (it goes through R, G, B), and 565 keeps its green bit 5 this way.
    static constexpr bool copies = D == S && D != DIMG_YCBCR888 && (R == Rule::Full || !DK::hasAlpha);

    static void apply(uint8_t* d, const uint8_t* s, uint8_t alpha) {
        if constexpr (copies) {
            std::memcpy(d, s, DK::bytes);
        } else if constexpr (R == Rule::Alpha) {
            DK::encodeAlpha(d, SK::green(s));
        } else if constexpr (R == Rule::Full && D == DIMG_ARGB4444 && S == DIMG_ARGB1555) {
            // Converted field to field: a set alpha bit becomes the nibble 8, not 15.
            Rgba c = SK::decode(s);
            c.a = c.a ? 128 : 0;
            DK::encode(d, c);
        } else if constexpr (R == Rule::Full || !DK::hasAlpha) {
            DK::encode(d, SK::decode(s));
        } else if constexpr (R == Rule::FillAlpha) {
            Rgba c = SK::decode(s);
            c.a = alpha;
            DK::encode(d, c);
        } else {
            DK::encodeColor(d, SK::decode(s));
        }
    }
};

} // namespace noxl::detail
