// The test back end: fonts whose metrics and glyphs the test chooses (negative origins, boxes
// larger than an image, empty bitmaps, failing glyphs). Fonts read the back end's tables when
// asked, so a test may change them while a font lives; the back end must outlive its fonts.
#pragma once
#include <map>
#include <vector>

#include "os/font/font.h"

namespace os::font {

class ScriptedFonts : public Backend {
public:
    struct Glyph {
        GlyphMetrics metrics;
        AbcWidths abc;
        std::vector<uint8_t> bitmap;  // gray levels, rows padded to 4 bytes; empty draws nothing
        bool fails = false;           // every call for this unit fails
    };
    // A glyph of w x h texels all at level, its box at (originX, originY) from the pen; the
    // advance is A + B + C with A = originX and B = w.
    static Glyph box(uint32_t w, uint32_t h, int32_t originX, int32_t originY, int32_t advance, uint8_t level);
    // A glyph that draws nothing: a 1 x 1 box and no bitmap, as a space.
    static Glyph blank(int32_t advance);

    std::unique_ptr<Font> create(int32_t height) override;

    Metrics metrics;                    // of every font
    std::map<char16_t, Glyph> glyphs;
    Glyph missing = blank(0);           // units without an entry
    bool failCreate = false;
    std::vector<int32_t> heights;       // every height asked for, refused ones included
};

} // namespace os::font
