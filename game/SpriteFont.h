// Sprite fonts: text is rendered once into a dynamic sprite image. Glyph coverage goes into
// the texels' alpha while their colour stays white, so a rect's vertex colour tints the text.
#pragma once
#include <cstdint>
#include <memory>

#include "os/font/font.h"

namespace tz {

struct FontRecord {
    std::unique_ptr<os::font::Font> font;
    os::font::Metrics metrics;
    bool eightBit = true;       // 8-bit alpha in 32-bit texels, else 4-bit alpha in 16-bit ones
    float levelScale = 0.0f;    // gray level 0..16 to an alpha level
    uint8_t* glyphBuffer = nullptr;
    uint32_t glyphBufferSize = 0;  // only grows
    // The last rendered glyph.
    uint32_t glyphWidth = 0, glyphStride = 0, glyphHeight = 0;
    int32_t glyphX = 0, glyphY = 0;  // the black box from the line's top-left at the pen
    uint32_t glyphBytes = 0;         // bytes of its bitmap: 0 draws nothing
    int32_t advance = 0;             // A + B + C
    int32_t lineHeight = 0;          // height + external leading
};

// The locked texture a glyph goes into: its whole extent bounds every write.
struct FontTarget {
    uint8_t* bits = nullptr;
    uint32_t width = 0, height = 0;  // texels
    uint32_t pitch = 0;              // bytes per row
};

// A font of size pixels by the logical-font height rule (a negative size is a cell height);
// null after the fatal report when none can be made.
FontRecord* fontCreate(int32_t size, bool eightBit);
void fontDestroy(FontRecord* record);
// One glyph with its line's top-left at texel (penX, penY) of the target, width x height
// texels being the space left right of and below the pen: the advance, or 0 when the black
// box does not fit that space. Texels outside the target are never written.
uint32_t fontRender(char16_t unit, const FontTarget& target, uint32_t penX, uint32_t penY, uint32_t width,
                    uint32_t height, FontRecord& font);

} // namespace tz
