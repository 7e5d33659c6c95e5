// Gray-level glyphs of a system font, in the shape of the GDI glyph calls the game was made
// for: text metrics, a glyph's size query and its bitmap (coverage levels 0 to 16, one byte a
// texel, rows padded to 4 bytes), and its A, B and C widths. The real back end is FreeType over
// the Japanese gothic face fontconfig finds; tests install scripted glyphs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace os::font {

// What a text-metrics query reports, in pixels.
struct Metrics {
    int32_t ascent = 0;           // baseline to the top of the cell
    int32_t descent = 0;          // baseline to the bottom of the cell
    int32_t height = 0;           // ascent + descent
    int32_t internalLeading = 0;  // height - the character (em) height
    int32_t externalLeading = 0;  // extra space the face asks for between lines
    int32_t averageWidth = 0;
    int32_t maxWidth = 0;
};

// The black box of a glyph and where it lies: the origin is the box's top-left corner relative
// to the pen on the baseline, x to the right and y up.
struct GlyphMetrics {
    uint32_t blackBoxX = 0, blackBoxY = 0;
    int32_t originX = 0, originY = 0;
    int32_t cellIncX = 0, cellIncY = 0;
};

// A: space before the black box, B: its width, C: space after it; A + B + C is the advance.
struct AbcWidths {
    int32_t a = 0;
    uint32_t b = 0;
    int32_t c = 0;
};

// Coverage levels of a gray bitmap run from 0 to this.
inline constexpr uint8_t kGrayLevels = 16;
// Heights beyond this are refused by every back end.
inline constexpr int32_t kMaxHeight = 8192;

// Bytes of a gray bitmap of w x h texels (rows padded to 4 bytes); -1 past what a size holds.
int64_t grayBitmapSize(uint32_t width, uint32_t height);

class Font {
public:
    virtual ~Font() = default;
    virtual const Metrics& metrics() const = 0;
    // Bytes the unit's gray bitmap needs; 0 for a glyph that draws nothing (a space), -1 when
    // the glyph cannot be made. A unit the face lacks is its missing-glyph shape.
    virtual int64_t glyphSize(char16_t unit) = 0;
    // The unit's gray bitmap into buffer (at least glyphSize bytes; none for an empty glyph)
    // and its metrics; false when the glyph cannot be made or the buffer is too small.
    virtual bool glyph(char16_t unit, uint8_t* buffer, size_t size, GlyphMetrics* out) = 0;
    virtual bool abcWidths(char16_t unit, AbcWidths* out) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // A font by the logical-font height rule: a negative height is the character (em) height,
    // a positive one the cell height (ascent + descent); 0 and heights beyond kMaxHeight are
    // refused. Null when no font can be made.
    virtual std::unique_ptr<Font> create(int32_t height) = 0;
};

// The installed back end, or the FreeType one.
Backend& backend();
// Tests install theirs; null restores the FreeType back end.
void installBackend(Backend* backend);
std::unique_ptr<Font> create(int32_t height);

// The FreeType back end over the face fontconfig picks for Japanese monospaced text (a
// Japanese gothic); fonts it cannot find or open are null.
Backend& freeTypeBackend();

// One line of text as 8-bit coverage (0 to 255), for painting a caption: the pen starts at
// the left edge on the line's baseline (ascent rows below the top), units past the right edge
// are dropped. Returns the advance of the units drawn.
struct Coverage {
    uint32_t width = 0, height = 0;
    uint8_t* data = nullptr;  // width x height bytes, rows packed
};
int32_t drawLine(Font& font, const char16_t* text, Coverage& out);

} // namespace os::font
