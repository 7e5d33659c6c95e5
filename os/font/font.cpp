/*
 * Picks which back end makes fonts and paints a line of text into an 8-bit coverage image. Font
 * creation goes through one process-wide pointer, falling back to FreeType while it is null. Line
 * drawing asks the font for a unit's size, then its bitmap, then its widths, and moves a pen along
 * by each advance.
 */
#include "os/font/font.h"

#include <vector>

namespace os::font {

namespace {
Backend* g_installed = nullptr;
} // namespace

int64_t grayBitmapSize(uint32_t width, uint32_t height) {
    const uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
    const uint64_t bytes = stride * height;
    return bytes > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(bytes);
}

Backend& backend() { return g_installed ? *g_installed : freeTypeBackend(); }
// Only the pointer is kept, so the caller owns the back end and must keep it alive while
// installed.
void installBackend(Backend* b) { g_installed = b; }
std::unique_ptr<Font> create(int32_t height) { return backend().create(height); }

int32_t drawLine(Font& font, const char16_t* text, Coverage& out) {
    if (!text || !out.data) return 0;
    const int64_t ascent = font.metrics().ascent;
    int64_t pen = 0;
    std::vector<uint8_t> buffer;
    for (const char16_t* p = text; *p && pen < out.width; ++p) {
        const int64_t size = font.glyphSize(*p);
        if (size < 0) continue;
        buffer.resize(static_cast<size_t>(size));
        GlyphMetrics gm;
        if (!font.glyph(*p, buffer.data(), buffer.size(), &gm)) continue;
        AbcWidths abc;
        const int64_t advance = font.abcWidths(*p, &abc) ? int64_t{abc.a} + abc.b + abc.c : gm.cellIncX;
        const int64_t stride = (static_cast<int64_t>(gm.blackBoxX) + 3) & ~int64_t{3};
        // A blank glyph reports a 1 x 1 box with size 0, so the box alone cannot be trusted to
        // index the buffer.
        if (size > 0 && stride * gm.blackBoxY <= size) {
            for (int64_t r = 0; r < gm.blackBoxY; ++r) {
                const int64_t y = ascent - gm.originY + r;
                if (y < 0 || y >= out.height) continue;
                for (int64_t c = 0; c < gm.blackBoxX; ++c) {
                    const int64_t x = pen + gm.originX + c;
                    if (x < 0 || x >= out.width) continue;
                    uint32_t level = buffer[static_cast<size_t>(r * stride + c)];
                    if (level > kGrayLevels) level = kGrayLevels;
                    uint8_t& cell = out.data[static_cast<size_t>(y * out.width + x)];
                    // Rounds to nearest: level 8 gives (2040 + 8) / 16 = 128. Overlapping glyphs
                    // keep the larger coverage.
                    const uint8_t v = static_cast<uint8_t>((level * 255 + kGrayLevels / 2) / kGrayLevels);
                    if (v > cell) cell = v;
                }
            }
        }
        pen += advance;
    }
    return static_cast<int32_t>(pen < INT32_MAX ? pen : INT32_MAX);
}

} // namespace os::font
