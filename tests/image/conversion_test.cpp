// Every kind pair under every pixel rule against the reference model, plus the
// YCbCr, 16-bit field and rule examples.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "image/DImageTransfer.h"
#include "image/DImageYCbCr.h"
#include "tests/image/image_helpers.h"
#include "tests/image/reference_model.h"

using namespace noxl;
using namespace imgtest;

namespace {

// Pairs a transfer operation with the reference rule it has to follow. The common signature lets
// one loop run them all; only fillAlpha uses the alpha argument.
struct RuleCase {
    const char* name;
    RefRule rule;
    void (*run)(DImage& d, DImage& s, uint32_t w, uint32_t h, uint8_t alpha);
};

// Each entry passes the same size for source and destination, so nothing is resampled. That is why
// the filtered conversion and the mip reduction can both be held to the plain Full rule, pixel by
// pixel.
const RuleCase kRules[] = {
    {"copyColor", RefRule::Color, [](DImage& d, DImage& s, uint32_t w, uint32_t h, uint8_t) { DImageCopyColor(d, w, h, s, w, h); }},
    {"copyAlpha", RefRule::Alpha, [](DImage& d, DImage& s, uint32_t w, uint32_t h, uint8_t) { DImageCopyAlpha(d, w, h, s, w, h); }},
    {"fillAlpha", RefRule::FillAlpha,
     [](DImage& d, DImage& s, uint32_t w, uint32_t h, uint8_t a) { DImageCopyColorFillAlpha(d, w, h, s, w, h, a); }},
    {"convertFiltered", RefRule::Full,
     [](DImage& d, DImage& s, uint32_t w, uint32_t h, uint8_t) { DImageConvertFiltered(d, w, h, s, w, h); }},
    {"reduceMip", RefRule::Full, [](DImage& d, DImage& s, uint32_t w, uint32_t h, uint8_t) { DImageReduceMip(d, w, h, s, w, h); }},
};

} // namespace

// Runs 5 rules over 8 x 8 kind pairs, 320 combinations. The fixed seed makes a failure repeatable.
TEST(ImageConversion, EveryPairUnderEveryRuleMatchesTheReferenceModel) {
    std::mt19937 rng(1234);
    const uint32_t w = 9, h = 4;
    for (const RuleCase& rc : kRules) {
        for (uint32_t d = 0; d < 8; ++d) {
            for (uint32_t s = 0; s < 8; ++s) {
                SCOPED_TRACE(std::string(rc.name) + " " + kindName(d) + " <- " + kindName(s));
                DImage src, dst;
                makeRandom(src, w, h, s, rng, 3);
                makeRandom(dst, w, h, d, rng, 7);
                const uint8_t alpha = static_cast<uint8_t>(rng());
                // Starts from the destination's bytes before the operation, and refConvert then
                // changes only what the rule writes. Whatever a rule leaves alone, such as alpha
                // under the Color rule, is thus expected to survive.
                std::vector<uint8_t> expected = snapshot(dst);
                const std::vector<uint8_t> srcBytes = snapshot(src);
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        refConvert(rc.rule, d, s, expected.data() + y * dst.GetPitch() + x * bytesOf(d),
                                   pixelAt(srcBytes, src, x, y), alpha);
                rc.run(dst, src, w, h, alpha);
                // The whole block, padding included: nothing outside the pixels changes.
                ASSERT_EQ(snapshot(dst), expected);
                ASSERT_EQ(snapshot(src), srcBytes);
            }
        }
    }
}

TEST(ImageConversion, YCbCrExamples) {
    DImage rgb, ycc, back;
    ASSERT_TRUE(rgb.Create(2, 1, DIMG_RGB888));
    ASSERT_TRUE(ycc.Create(2, 1, DIMG_YCBCR888));
    ASSERT_TRUE(back.Create(2, 1, DIMG_RGB888));
    setBytes(rgb, 0, 0, {255, 0, 0});
    setBytes(rgb, 1, 0, {255, 255, 255});
    DImageConvertFiltered(ycc, 2, 1, rgb, 2, 1);
    // Red gives Y 76, then Cr at its maximum of 255, then Cb 84. White has neutral chroma, 128 in
    // both.
    EXPECT_EQ(getBytes(ycc, 0, 0), (std::vector<int>{76, 255, 84}));
    EXPECT_EQ(getBytes(ycc, 1, 0), (std::vector<int>{255, 128, 128}));
    DImageConvertFiltered(back, 2, 1, ycc, 2, 1);
    // Integer rounding costs one step on the way back, so red returns as 254.
    EXPECT_EQ(getBytes(back, 0, 0), (std::vector<int>{254, 0, 0}));
    EXPECT_EQ(getBytes(back, 1, 0), (std::vector<int>{255, 255, 255}));

    // YCbCr to YCbCr goes through R, G, B.
    struct {
        // The first row passes through 254, 0, 0 and loses a step in Y. The second lies outside
        // what R, G, B can hold, so it comes back as quite another colour. Only the grey returns
        // unchanged.
        std::vector<int> in, out;
    } rows[] = {{{76, 255, 84}, {75, 255, 85}}, {{0, 255, 255}, {78, 198, 210}}, {{50, 128, 128}, {50, 128, 128}}};
    for (auto& row : rows) {
        DImage a, b;
        ASSERT_TRUE(a.Create(1, 1, DIMG_YCBCR888));
        ASSERT_TRUE(b.Create(1, 1, DIMG_YCBCR888));
        setBytes(a, 0, 0, {uint8_t(row.in[0]), uint8_t(row.in[1]), uint8_t(row.in[2])});
        DImageCopyColor(b, 1, 1, a, 1, 1);
        EXPECT_EQ(getBytes(b, 0, 0), row.out);
    }
    // 38.272 is 128 x 0.299, so the entry carries seven fraction bits: 9759 / 128 is 76.2, the Y
    // of 76 seen for red above.
    EXPECT_EQ(g_DImageYCbCr.YR[255], 9759);  // 255 x 38.272 = 9759.36
    EXPECT_EQ(g_DImageYCbCr.CbR[255], -5508);
}

TEST(ImageConversion, SixteenBitFieldExamples) {
    DImage w16, rgba;
    ASSERT_TRUE(rgba.Create(1, 1, DIMG_RGBA8888));
    struct {
        uint32_t kind;
        uint16_t word;
        // Colour fields are shifted up without repeating their high bits, so a full 5-bit field
        // gives 248 and a full 4-bit field 240. Green in 565 counts by its upper five bits only:
        // 0x07E0 gives 248, not 252, and 0x0020 gives 0. One-bit or absent alpha becomes 0 or 255.
        std::vector<int> rgbaOut;
    } decodes[] = {
        {DIMG_ARGB1555, 0xFFFF, {248, 248, 248, 255}},
        {DIMG_ARGB4444, 0xFFFF, {240, 240, 240, 240}},
        {DIMG_RGB565, 0x07E0, {0, 248, 0, 255}},
        {DIMG_RGB565, 0x0020, {0, 0, 0, 255}},
    };
    for (auto& c : decodes) {
        SCOPED_TRACE(kindName(c.kind));
        DImage src;
        ASSERT_TRUE(src.Create(1, 1, c.kind));
        setWord(src, 0, 0, c.word);
        DImageConvertFiltered(rgba, 1, 1, src, 1, 1);
        EXPECT_EQ(getBytes(rgba, 0, 0), c.rgbaOut);
    }

    setBytes(rgba, 0, 0, {200, 100, 50, 77});
    DImage a1555, a565;
    ASSERT_TRUE(a1555.Create(1, 1, DIMG_ARGB1555));
    ASSERT_TRUE(a565.Create(1, 1, DIMG_RGB565));
    DImageConvertFiltered(a1555, 1, 1, rgba, 1, 1);
    DImageConvertFiltered(a565, 1, 1, rgba, 1, 1);
    // 200, 100 and 50 shifted right by 3 are 25, 12 and 6; alpha 77 is below 128, so its bit is 0.
    // In 565 the green 12 sits one bit higher, leaving the field's lowest bit clear.
    EXPECT_EQ(getWord(a1555, 0, 0), (0 << 15) | (25 << 10) | (12 << 5) | 6);
    EXPECT_EQ(getWord(a565, 0, 0), (25 << 11) | (12 << 6) | 6);
}

TEST(ImageConversion, AlphaRuleExamples) {
    DImage rgb, dst;
    ASSERT_TRUE(rgb.Create(1, 1, DIMG_RGB888));
    setBytes(rgb, 0, 0, {10, 200, 30});

    ASSERT_TRUE(dst.Create(1, 1, DIMG_RGBA8888));
    setBytes(dst, 0, 0, {1, 2, 3, 4});
    DImageCopyAlpha(dst, 1, 1, rgb, 1, 1);
    EXPECT_EQ(getBytes(dst, 0, 0), (std::vector<int>{1, 2, 3, 200}));

    DImage d4444;
    ASSERT_TRUE(d4444.Create(1, 1, DIMG_ARGB4444));
    setWord(d4444, 0, 0, 0x0ABC);
    DImageCopyAlpha(d4444, 1, 1, rgb, 1, 1);
    // Alpha 200 narrows to 200 >> 4 = 12, the C in the top four bits; the colour bits 0xABC stay.
    EXPECT_EQ(getWord(d4444, 0, 0), 0xCABC);

    // Full rule: no source alpha gives 15; a set 1555 alpha bit gives 8.
    DImageConvertFiltered(d4444, 1, 1, rgb, 1, 1);
    EXPECT_EQ(getWord(d4444, 0, 0) >> 12, 15);
    DImage s1555;
    ASSERT_TRUE(s1555.Create(1, 1, DIMG_ARGB1555));
    setWord(s1555, 0, 0, 0x8000);
    DImageConvertFiltered(d4444, 1, 1, s1555, 1, 1);
    // The single alpha bit lands at the top of the four-bit field and is not spread over it, so
    // the result is 8 and not 15, although the same bit decodes to 255 in RGBA8888.
    EXPECT_EQ(getWord(d4444, 0, 0), 0x8000);

    // Fill-alpha narrows the byte to the destination's alpha bits.
    struct {
        uint32_t kind;
        uint8_t alpha;
        // One bit keeps the top bit of the byte, so 127 gives 0 and 128 gives 1. Four bits keep
        // the top half: 0x9C gives 9.
        int field;
    } fills[] = {{DIMG_ARGB1555, 0x9C, 1}, {DIMG_ARGB1555, 0x21, 0}, {DIMG_ARGB1555, 127, 0},
                 {DIMG_ARGB1555, 128, 1},  {DIMG_ARGB4444, 0x9C, 9}, {DIMG_ARGB4444, 255, 15}};
    for (auto& f : fills) {
        DImage d;
        ASSERT_TRUE(d.Create(1, 1, f.kind));
        setWord(d, 0, 0, 0);
        DImageCopyColorFillAlpha(d, 1, 1, rgb, 1, 1, f.alpha);
        // The shift leaves only the alpha field, and the cast prints alpha as a number instead of
        // a character.
        EXPECT_EQ(getWord(d, 0, 0) >> (f.kind == DIMG_ARGB1555 ? 15 : 12), f.field) << int(f.alpha);
    }
}
