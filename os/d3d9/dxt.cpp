/*
 * Expands compressed 4x4 blocks on the CPU into bytes in the order B, G, R, A. decodeDxt walks the
 * level block by block; colourBlock fills sixteen pixels, alpha included, and for the 16-byte
 * formats an alpha routine then overwrites the fourth byte. The colour must therefore be decoded
 * before the alpha. Nothing is kept from one block to the next.
 */
#include "os/d3d9/dxt.h"

namespace os::d3d9 {
namespace {

// The top bits are repeated at the bottom so that the range keeps its ends: 31 becomes 248 | 7 =
// 255, and 0 stays 0.
void expand565(uint16_t c, uint32_t rgb[3]) {
    uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// The 16 colours of a colour block, as B, G, R, A.
void colourBlock(const uint8_t* p, bool fourColourOnly, uint8_t out[16][4]) {
    uint16_t c0 = uint16_t(p[0] | p[1] << 8), c1 = uint16_t(p[2] | p[3] << 8);
    uint32_t a[3], b[3];
    expand565(c0, a);
    expand565(c1, b);
    uint8_t pal[4][4];
    for (int k = 0; k < 3; ++k) {
        // The index 2 - k swaps R, G, B into B, G, R.
        pal[0][2 - k] = uint8_t(a[k]);
        pal[1][2 - k] = uint8_t(b[k]);
        // The raw 16-bit values choose the mode. Channels 255 and 0 blend to 170 and 85 in
        // four-colour mode, or to 127 in the other.
        if (c0 > c1 || fourColourOnly) {
            pal[2][2 - k] = uint8_t((2 * a[k] + b[k]) / 3);
            pal[3][2 - k] = uint8_t((a[k] + 2 * b[k]) / 3);
        } else {
            pal[2][2 - k] = uint8_t((a[k] + b[k]) / 2);
            pal[3][2 - k] = 0;
        }
    }
    pal[0][3] = pal[1][3] = pal[2][3] = 255;
    pal[3][3] = (c0 > c1 || fourColourOnly) ? 255 : 0;
    uint32_t bits = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* c = pal[(bits >> (2 * i)) & 3];
        for (int k = 0; k < 4; ++k) out[i][k] = c[k];
    }
}

void alphaExplicit(const uint8_t* p, uint8_t out[16][4]) {
    for (int i = 0; i < 16; ++i) {
        // The low nibble comes first, and 17 stretches 15 to 255.
        uint32_t v = (p[i / 2] >> (4 * (i & 1))) & 15;
        out[i][3] = uint8_t(v * 17);
    }
}

void alphaInterpolated(const uint8_t* p, uint8_t out[16][4]) {
    uint32_t a0 = p[0], a1 = p[1], pal[8] = {a0, a1};
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        // Only four blends fit here, because the last two entries are fixed at 0 and 255.
        for (uint32_t i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    uint64_t bits = 0;
    // The 48 index bits need one 64-bit word: pixel 10 uses bits 30 to 32.
    for (int i = 0; i < 6; ++i) bits |= uint64_t(p[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i][3] = uint8_t(pal[(bits >> (3 * i)) & 7]);
}

} // namespace

void decodeDxt(Format format, const uint8_t* blocks, uint32_t pitch, uint32_t width, uint32_t height, uint8_t* out) {
    uint32_t blockBytes = format == FMT_DXT1 ? 8 : 16;
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
            const uint8_t* p = blocks + size_t(by) * pitch + size_t(bx) * blockBytes;
            uint8_t px[16][4];
            if (format == FMT_DXT1) {
                colourBlock(p, false, px);
            } else {
                colourBlock(p + 8, true, px);
                if (format == FMT_DXT3) alphaExplicit(p, px);
                else alphaInterpolated(p, px);
            }
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Block counts round up, so a width of 5 decodes two blocks and drops columns 5 to
                // 7 here.
                if (x >= width || y >= height) continue;
                uint8_t* d = out + (size_t(y) * width + x) * 4;
                for (int k = 0; k < 4; ++k) d[k] = px[i][k];
            }
        }
    }
}

} // namespace os::d3d9
