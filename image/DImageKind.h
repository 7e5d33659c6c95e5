// The eight pixel kinds. Their numbers are fixed: the 3D engine records the kind
// whose memory layout equals each texture format and switches on these values.
#pragma once
#include <cstdint>

namespace noxl {

enum DImageKind : uint32_t {
    DIMG_RGBA8888 = 0,  // bytes R, G, B, A
    DIMG_RGB888 = 1,    // bytes R, G, B
    DIMG_BGRA8888 = 2,  // bytes B, G, R, A
    DIMG_BGR888 = 3,    // bytes B, G, R
    DIMG_ARGB1555 = 4,  // little-endian word: A 15, R 10-14, G 5-9, B 0-4
    DIMG_ARGB4444 = 5,  // little-endian word: A 12-15, R 8-11, G 4-7, B 0-3
    DIMG_RGB565 = 6,    // little-endian word: R 11-15, G 5-10, B 0-4
    DIMG_YCBCR888 = 7,  // bytes Y, Cr, Cb (full range)
};

inline constexpr uint32_t DIMG_KIND_COUNT = 8;

constexpr uint32_t DImageKindBits(uint32_t kind) {
    switch (kind) {
    case DIMG_RGBA8888: case DIMG_BGRA8888: return 32;
    case DIMG_RGB888: case DIMG_BGR888: case DIMG_YCBCR888: return 24;
    case DIMG_ARGB1555: case DIMG_ARGB4444: case DIMG_RGB565: return 16;
    default: return 0;
    }
}

constexpr uint32_t DImageKindBytes(uint32_t kind) { return (DImageKindBits(kind) + 7) / 8; }

constexpr bool DImageKindHasAlpha(uint32_t kind) {
    return kind == DIMG_RGBA8888 || kind == DIMG_BGRA8888 || kind == DIMG_ARGB1555 || kind == DIMG_ARGB4444;
}

} // namespace noxl
