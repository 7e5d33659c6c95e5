/*
 * Serves fonts from tables the caller fills in, with no rasterising. Each font holds only a
 * reference to its back end and looks the unit up afresh on every call, falling back to the shared
 * missing glyph. The static helpers build consistent table entries, so box, widths and bitmap
 * agree.
 */
#include "os/font/scripted.h"

#include <cstring>

namespace os::font {

namespace {

class ScriptedFont : public Font {
public:
    explicit ScriptedFont(ScriptedFonts& owner) : owner_(owner) {}
    const Metrics& metrics() const override { return owner_.metrics; }
    int64_t glyphSize(char16_t unit) override {
        const ScriptedFonts::Glyph& g = find(unit);
        return g.fails ? -1 : static_cast<int64_t>(g.bitmap.size());
    }
    bool glyph(char16_t unit, uint8_t* buffer, size_t size, GlyphMetrics* out) override {
        const ScriptedFonts::Glyph& g = find(unit);
        // Same refusals as the FreeType font: a short buffer fails, and a null one passes only for
        // an empty bitmap.
        if (g.fails || size < g.bitmap.size() || (!buffer && !g.bitmap.empty())) return false;
        if (!g.bitmap.empty()) std::memcpy(buffer, g.bitmap.data(), g.bitmap.size());
        if (out) *out = g.metrics;
        return true;
    }
    bool abcWidths(char16_t unit, AbcWidths* out) override {
        const ScriptedFonts::Glyph& g = find(unit);
        if (g.fails) return false;
        if (out) *out = g.abc;
        return true;
    }

private:
    const ScriptedFonts::Glyph& find(char16_t unit) const {
        auto it = owner_.glyphs.find(unit);
        return it == owner_.glyphs.end() ? owner_.missing : it->second;
    }
    ScriptedFonts& owner_;
};

} // namespace

ScriptedFonts::Glyph ScriptedFonts::box(uint32_t w, uint32_t h, int32_t originX, int32_t originY, int32_t advance,
                                        uint8_t level) {
    Glyph g;
    g.metrics.blackBoxX = w;
    g.metrics.blackBoxY = h;
    g.metrics.originX = originX;
    g.metrics.originY = originY;
    g.metrics.cellIncX = advance;
    // C takes up the remainder: w 5, originX 1 and advance 8 give C = 2.
    g.abc = {originX, w, advance - originX - static_cast<int32_t>(w)};
    const uint32_t stride = (w + 3) & ~3u;
    g.bitmap.assign(static_cast<size_t>(stride) * h, 0);
    // Only w bytes a row are set, so the padding stays 0: w 5 has a stride of 8 and three zero
    // bytes.
    for (uint32_t r = 0; r < h; ++r) std::memset(g.bitmap.data() + static_cast<size_t>(r) * stride, level, w);
    return g;
}

ScriptedFonts::Glyph ScriptedFonts::blank(int32_t advance) {
    Glyph g;
    g.metrics.blackBoxX = g.metrics.blackBoxY = 1;
    g.metrics.cellIncX = advance;
    g.abc = {0, 1, advance - 1};
    return g;
}

std::unique_ptr<Font> ScriptedFonts::create(int32_t height) {
    // Recorded ahead of the checks, so refused requests show up as well.
    heights.push_back(height);
    if (failCreate || height == 0 || height > kMaxHeight || height < -kMaxHeight) return nullptr;
    return std::make_unique<ScriptedFont>(*this);
}

} // namespace os::font
