// DImageReduceMip: the three averaging cases, their choice, and the resampler fallback.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <stdexcept>

#include "image/DImageTransfer.h"
#include "tests/image/image_helpers.h"

using namespace noxl;
using namespace imgtest;

TEST(ImageMip, AlphaWeightedAverages) {
    DImage src, dst;
    ASSERT_TRUE(src.Create(2, 2, DIMG_RGBA8888));
    ASSERT_TRUE(dst.Create(1, 1, DIMG_RGBA8888));
    setBytes(src, 0, 0, {255, 0, 0, 255});
    setBytes(src, 1, 0, {0, 255, 0, 0});
    setBytes(src, 0, 1, {0, 0, 255, 0});
    setBytes(src, 1, 1, {9, 9, 9, 0});
    DImageReduceMip(dst, 1, 1, src, 2, 2);
    EXPECT_EQ(getBytes(dst, 0, 0), (std::vector<int>{255, 0, 0, 63}));

    // All transparent: black, and in YCbCr the conversion of black.
    setBytes(src, 0, 0, {255, 0, 0, 0});
    DImageReduceMip(dst, 1, 1, src, 2, 2);
    EXPECT_EQ(getBytes(dst, 0, 0), (std::vector<int>{0, 0, 0, 0}));
    DImage ycc, rgb;
    ASSERT_TRUE(ycc.Create(1, 1, DIMG_YCBCR888));
    ASSERT_TRUE(rgb.Create(1, 1, DIMG_RGB888));
    DImageReduceMip(ycc, 1, 1, src, 2, 2);
    EXPECT_EQ(getBytes(ycc, 0, 0), (std::vector<int>{0, 128, 128}));
    DImageReduceMip(rgb, 1, 1, src, 2, 2);
    EXPECT_EQ(getBytes(rgb, 0, 0), (std::vector<int>{0, 0, 0}));
}

TEST(ImageMip, PlainMeansWithoutAlpha) {
    DImage src, dst, pair, onePx;
    ASSERT_TRUE(src.Create(2, 2, DIMG_RGB888));
    setBytes(src, 0, 0, {10, 10, 10});
    setBytes(src, 1, 0, {11, 11, 11});
    setBytes(src, 0, 1, {12, 12, 12});
    setBytes(src, 1, 1, {13, 13, 13});
    ASSERT_TRUE(dst.Create(1, 1, DIMG_RGBA8888));
    DImageReduceMip(dst, 1, 1, src, 2, 2);
    EXPECT_EQ(getBytes(dst, 0, 0), (std::vector<int>{11, 11, 11, 255}));
    ASSERT_TRUE(pair.Create(2, 1, DIMG_RGB888));
    setBytes(pair, 0, 0, {1, 1, 1});
    setBytes(pair, 1, 0, {2, 2, 2});
    ASSERT_TRUE(onePx.Create(1, 1, DIMG_RGB888));
    DImageReduceMip(onePx, 1, 1, pair, 2, 1);
    EXPECT_EQ(getBytes(onePx, 0, 0), (std::vector<int>{1, 1, 1}));
}

TEST(ImageMip, SixteenBitKinds) {
    auto reduce4 = [](uint32_t kind, std::array<uint16_t, 4> words) {
        DImage src, dst;
        EXPECT_TRUE(src.Create(2, 2, kind));
        EXPECT_TRUE(dst.Create(1, 1, kind));
        for (int i = 0; i < 4; ++i) setWord(src, i % 2, i / 2, words[i]);
        DImageReduceMip(dst, 1, 1, src, 2, 2);
        return getWord(dst, 0, 0);
    };
    // 565 green field 63 comes out 62 (bit 5 is not read, written 0).
    EXPECT_EQ(reduce4(DIMG_RGB565, {0x07E0, 0x07E0, 0x07E0, 0x07E0}), 0x07C0);
    // 1555: the bit needs three of four; the colour comes from the pixels with the bit.
    EXPECT_EQ(reduce4(DIMG_ARGB1555, {0x801F, 0x801F, 0x801F, 0x7C00}), 0x801F);
    EXPECT_EQ(reduce4(DIMG_ARGB1555, {0x801F, 0x801F, 0x7C00, 0x7C00}), 0x001F);
    EXPECT_EQ(reduce4(DIMG_ARGB1555, {0x7FFF, 0x1234, 0x7C00, 0x03E0}), 0x0000);
    // 4444: four equal pixels unchanged; nibbles 1, 1, 0, 0 give 0 with the colour of the first two.
    EXPECT_EQ(reduce4(DIMG_ARGB4444, {0xA5C3, 0xA5C3, 0xA5C3, 0xA5C3}), 0xA5C3);
    EXPECT_EQ(reduce4(DIMG_ARGB4444, {0x1F00, 0x1100, 0x0FFF, 0x0FFF}), 0x0800);

    // A 1 x 2 or 2 x 1 pair of 1555 needs both bits.
    DImage col, px;
    ASSERT_TRUE(col.Create(1, 2, DIMG_ARGB1555));
    ASSERT_TRUE(px.Create(1, 1, DIMG_ARGB1555));
    setWord(col, 0, 0, 0x801F);
    setWord(col, 0, 1, 0x001F);
    DImageReduceMip(px, 1, 1, col, 1, 2);
    EXPECT_EQ(getWord(px, 0, 0), 0x001F);
}

TEST(ImageMip, CaseChoice) {
    // Source pixel (x, y) holds R = 10 x, G = 10 y with alpha 255, so a result tells which
    // pixels were averaged; a resampler result shows its own values.
    auto run = [](uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
        DImage src, dst;
        EXPECT_TRUE(src.Create(sw, sh, DIMG_RGBA8888));
        for (uint32_t y = 0; y < sh; ++y)
            for (uint32_t x = 0; x < sw; ++x) setBytes(src, x, y, {uint8_t(10 * x), uint8_t(10 * y), 0, 255});
        EXPECT_TRUE(dst.Create(dw, dh, DIMG_RGBA8888));
        DImageReduceMip(dst, dw, dh, src, sw, sh);
        std::vector<std::vector<int>> out;
        for (uint32_t y = 0; y < dh; ++y)
            for (uint32_t x = 0; x < dw; ++x) out.push_back(getBytes(dst, x, y));
        return out;
    };
    using P = std::vector<std::vector<int>>;
    // 5 x 3 into 2 x 1: the 2 x 2 case, last column and row ignored.
    EXPECT_EQ(run(5, 3, 2, 1), (P{{5, 5, 0, 255}, {25, 5, 0, 255}}));
    // 1 x 5 into 1 x 2: the 1 x 2 case over rows 0-3.
    EXPECT_EQ(run(1, 5, 1, 2), (P{{0, 5, 0, 255}, {0, 25, 0, 255}}));
    // 3 x 1 into 1 x 1: the 2 x 1 case over pixels 0 and 1.
    EXPECT_EQ(run(3, 1, 1, 1), (P{{5, 0, 0, 255}}));
    EXPECT_EQ(run(2, 1, 1, 1), (P{{5, 0, 0, 255}}));
    EXPECT_EQ(run(1, 2, 1, 1), (P{{0, 5, 0, 255}}));
    EXPECT_EQ(run(2, 2, 1, 1), (P{{5, 5, 0, 255}}));
    // 4 x 1 into 1 x 1 goes to the resampler: the area mean of 0, 10, 20, 30.
    EXPECT_EQ(run(4, 1, 1, 1), (P{{15, 0, 0, 255}}));
    EXPECT_EQ(run(1, 4, 1, 1), (P{{0, 15, 0, 255}}));
    // 1 x 1 into 2 x 2: the resampler enlarges.
    EXPECT_EQ(run(1, 1, 2, 2), (P{{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}));
    // 2 x 2 into 2 x 2: the same-size conversion, nothing averaged.
    EXPECT_EQ(run(2, 2, 2, 2), (P{{0, 0, 0, 255}, {10, 0, 0, 255}, {0, 10, 0, 255}, {10, 10, 0, 255}}));
}

TEST(ImageMip, ChainOfLevelsOverHolders) {
    // The 3D engine's use: every level from the one above, each a holder with a wide pitch.
    std::mt19937 rng(3);
    DImage top;
    makeRandom(top, 8, 4, DIMG_BGRA8888, rng);
    std::vector<std::vector<char>> memory;
    std::vector<DImageHolder> levels(4);
    uint32_t w = 8, h = 4;
    for (int i = 0; i < 4; ++i) {
        memory.emplace_back(static_cast<size_t>(h) * (w * 4 + 12), char(0x77));
        ASSERT_TRUE(levels[i].Attach(DImagePixelHandle::View(memory.back().data()), w, h, w * 4 + 12, DIMG_BGRA8888));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    DImageConvertFiltered(levels[0], 8, 4, top, 8, 4);
    for (int i = 1; i < 4; ++i)
        DImageReduceMip(levels[i], levels[i].GetWidth(), levels[i].GetHeight(), levels[i - 1],
                        levels[i - 1].GetWidth(), levels[i - 1].GetHeight());
    // Level 3 (1 x 1) from level 2 (2 x 1), padding untouched everywhere.
    const uint8_t* a = levels[2].GetPixelPtr(0, 0);
    const uint8_t* b = levels[2].GetPixelPtr(1, 0);
    const uint32_t s = a[3] + b[3];
    ASSERT_NE(s, 0u);
    EXPECT_EQ(levels[3].GetPixelPtr(0, 0)[0], (a[0] * a[3] + b[0] * b[3]) / s);
    EXPECT_EQ(levels[3].GetPixelPtr(0, 0)[3], s / 2);
    for (int i = 0; i < 4; ++i)
        for (uint32_t y = 0; y < levels[i].GetHeight(); ++y)
            for (uint32_t k = levels[i].GetWidth() * 4; k < levels[i].GetPitch(); ++k)
                ASSERT_EQ(memory[i][y * levels[i].GetPitch() + k], char(0x77));
}
