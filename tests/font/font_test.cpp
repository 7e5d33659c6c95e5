// The font layer: the FreeType back end over the face fontconfig finds (its own metrics, never
// fixed numbers), the logical-height rule, missing glyphs, and the scripted back end.
#include <gtest/gtest.h>

#include <vector>

#include "os/font/font.h"
#include "os/font/scripted.h"

namespace {

using os::font::AbcWidths;
using os::font::Font;
using os::font::GlyphMetrics;

struct Rendered {
    int64_t size = -1;
    GlyphMetrics gm;
    AbcWidths abc;
    std::vector<uint8_t> bitmap;
};

Rendered render(Font& f, char16_t unit) {
    Rendered r;
    r.size = f.glyphSize(unit);
    if (r.size < 0) return r;
    r.bitmap.resize(static_cast<size_t>(r.size));
    EXPECT_TRUE(f.glyph(unit, r.bitmap.data(), r.bitmap.size(), &r.gm));
    EXPECT_TRUE(f.abcWidths(unit, &r.abc));
    return r;
}

TEST(FreeTypeFont, EmHeightMetricsAndGlyphs) {
    std::unique_ptr<Font> f = os::font::freeTypeBackend().create(-16);
    ASSERT_NE(f, nullptr) << "no face found (fonts-ipafont-gothic is in scripts/packages.txt)";
    const os::font::Metrics& m = f->metrics();
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_GE(m.height, 16);
    EXPECT_EQ(m.internalLeading, m.height - 16);
    EXPECT_GE(m.externalLeading, 0);
    EXPECT_GT(m.ascent, m.descent);

    for (char16_t unit : {u'A', u'g', u'漢', u'あ', u'ゴ'}) {
        Rendered r = render(*f, unit);
        ASSERT_GT(r.size, 0) << static_cast<int>(unit);
        EXPECT_EQ(r.size, os::font::grayBitmapSize(r.gm.blackBoxX, r.gm.blackBoxY));
        // Levels run from 0 to 16, and a solid stroke reaches the top level.
        uint8_t top = 0;
        for (uint8_t v : r.bitmap) top = v > top ? v : top;
        EXPECT_LE(top, os::font::kGrayLevels);
        EXPECT_EQ(top, os::font::kGrayLevels) << static_cast<int>(unit);
        EXPECT_EQ(r.abc.a + static_cast<int32_t>(r.abc.b) + r.abc.c, r.gm.cellIncX);
        EXPECT_EQ(r.abc.b, r.gm.blackBoxX);
        // The box lies within the cell: its top at most the ascent above the baseline.
        EXPECT_LE(r.gm.originY, m.ascent + 1);
        EXPECT_GE(static_cast<int64_t>(r.gm.originY) - r.gm.blackBoxY, -m.descent - 1);
    }
    // 'g' descends below the baseline; 'A' does not.
    EXPECT_LT(static_cast<int64_t>(render(*f, u'g').gm.originY) - render(*f, u'g').gm.blackBoxY, 0);
    // A fixed-pitch Japanese face: a kana is twice as wide as a Latin letter.
    EXPECT_EQ(render(*f, u'あ').gm.cellIncX, 2 * render(*f, u'A').gm.cellIncX);

    Rendered space = render(*f, u' ');
    EXPECT_EQ(space.size, 0);
    EXPECT_EQ(space.gm.blackBoxX, 1u);
    EXPECT_EQ(space.gm.blackBoxY, 1u);
    EXPECT_GT(space.gm.cellIncX, 0);

    // A unit the face lacks (private use, a lone surrogate half) draws the face's
    // missing-glyph shape: the same for every such unit.
    Rendered a = render(*f, u'\uE000'), b = render(*f, u'\xD800');
    ASSERT_GE(a.size, 0);
    EXPECT_EQ(a.bitmap, b.bitmap);
    EXPECT_EQ(a.gm.cellIncX, b.gm.cellIncX);
    EXPECT_NE(a.bitmap, render(*f, u'あ').bitmap);

    // A buffer too small is refused, not overrun.
    Rendered k = render(*f, u'漢');
    std::vector<uint8_t> small(static_cast<size_t>(k.size - 1));
    EXPECT_FALSE(f->glyph(u'漢', small.data(), small.size(), nullptr));
}

TEST(FreeTypeFont, HeightRule) {
    os::font::Backend& ft = os::font::freeTypeBackend();
    std::unique_ptr<Font> cell = ft.create(20);
    ASSERT_NE(cell, nullptr);
    // A positive height is the cell: ascent + descent, within the rounding of both.
    EXPECT_NEAR(cell->metrics().height, 20, 1);
    // A negative height is the em: the cell is that plus the internal leading, also large.
    for (int32_t em : {-20, -200}) {
        std::unique_ptr<Font> f = ft.create(em);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->metrics().height - f->metrics().internalLeading, -em);
        EXPECT_GE(f->metrics().height, -em);
    }
    for (int32_t refused : {0, os::font::kMaxHeight + 1, -os::font::kMaxHeight - 1, INT32_MIN})
        EXPECT_EQ(ft.create(refused), nullptr) << refused;
}

TEST(FontLine, CoverageOfOneLine) {
    std::unique_ptr<Font> f = os::font::freeTypeBackend().create(-12);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> pixels(40 * 16, 0);
    os::font::Coverage c{40, 16, pixels.data()};
    const int32_t advance = os::font::drawLine(*f, u"試合 A", c);
    EXPECT_GT(advance, 0);
    int lit = 0, full = 0;
    for (uint8_t v : pixels) {
        lit += v > 0;
        full += v == 255;
    }
    EXPECT_GT(lit, 20);
    EXPECT_GT(full, 0);
    // Text wider than the line is cut at the edge, never written past it.
    std::vector<uint8_t> narrow(5 * 16 + 8, 0xEE);
    os::font::Coverage n{5, 16, narrow.data()};
    std::fill(narrow.begin(), narrow.begin() + 80, 0);
    os::font::drawLine(*f, u"漢字漢字", n);
    for (size_t i = 80; i < narrow.size(); ++i) EXPECT_EQ(narrow[i], 0xEE);
}

TEST(ScriptedFont, TablesAndFailures) {
    os::font::ScriptedFonts fonts;
    fonts.metrics.ascent = 10;
    fonts.metrics.descent = 3;
    fonts.metrics.height = 13;
    fonts.glyphs[u'X'] = os::font::ScriptedFonts::box(3, 5, -1, 12, 6, 16);
    fonts.glyphs[u'!'].fails = true;
    os::font::installBackend(&fonts);
    std::unique_ptr<Font> f = os::font::create(-8);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fonts.heights, std::vector<int32_t>{-8});
    Rendered x = render(*f, u'X');
    EXPECT_EQ(x.size, 4 * 5);
    EXPECT_EQ(x.gm.originX, -1);
    EXPECT_EQ(x.abc.a + static_cast<int32_t>(x.abc.b) + x.abc.c, 6);
    EXPECT_EQ(f->glyphSize(u'!'), -1);
    EXPECT_FALSE(f->abcWidths(u'!', nullptr));
    EXPECT_EQ(render(*f, u'q').size, 0);  // the missing glyph: blank
    fonts.failCreate = true;
    EXPECT_EQ(os::font::create(-8), nullptr);
    os::font::installBackend(nullptr);
}

} // namespace
