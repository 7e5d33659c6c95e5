// DImageConvertFiltered: linear and area passes, decoding and encoding around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <stdexcept>

#include "image/DImageTransfer.h"
#include "tests/image/image_helpers.h"

using namespace noxl;
using namespace imgtest;

namespace {
std::vector<int> rowChannel(DImage& img, int channel) {
    std::vector<int> v;
    for (uint32_t x = 0; x < img.GetWidth(); ++x) v.push_back(img.GetPixelPtr(x, 0)[channel]);
    return v;
}
} // namespace

namespace {

// A slow reference written straight from the rules, one channel value at a time: positions
// accumulated in single precision, linear weights in 1/65536, area weights in 1/256.
using Samples = std::vector<int>;

Samples refLinear(const Samples& in, uint32_t outputs) {
    const uint32_t s = static_cast<uint32_t>(in.size());
    const float step = static_cast<float>(s) / static_cast<float>(outputs);
    Samples out;
    float p = 0.0f;
    for (uint32_t j = 0; j < outputs; ++j, p += step) {
        uint32_t i0 = std::min(static_cast<uint32_t>(p), s - 1);
        uint32_t i1 = i0 + 1 < s ? i0 + 1 : i0;
        int32_t w = static_cast<int32_t>((p - static_cast<float>(i0)) * 65536.0f);
        out.push_back(in[i0] + (((in[i1] - in[i0]) * w) >> 16));
    }
    return out;
}

Samples refArea(const Samples& in, uint32_t outputs) {
    const uint32_t s = static_cast<uint32_t>(in.size());
    const float r = static_cast<float>(s) / static_cast<float>(outputs);
    std::vector<uint32_t> index(outputs + 1), fraction(outputs + 1);
    float p = 0.0f;
    for (uint32_t j = 0; j < outputs; ++j, p += r) {
        index[j] = static_cast<uint32_t>(p);
        fraction[j] = static_cast<uint32_t>((p - static_cast<float>(index[j])) * 256.0f);
    }
    index[outputs] = s - 1;
    fraction[outputs] = 256;
    const uint32_t q = static_cast<uint32_t>(256.0f * r);
    Samples out;
    for (uint32_t j = 0; j < outputs; ++j) {
        uint32_t sum = static_cast<uint32_t>(in[index[j]]) * (256 - fraction[j]) / 256;
        for (uint32_t k = index[j] + 1; k < index[j + 1]; ++k) sum += static_cast<uint32_t>(in[k]);
        uint32_t last = static_cast<uint32_t>(in[index[j + 1]]) * fraction[j + 1] / 256;
        out.push_back(static_cast<int>(((sum * 256 + last * 256) / q) & 0xFF));
    }
    return out;
}

Samples refPass(const Samples& in, uint32_t outputs) {
    return outputs < in.size() ? refArea(in, outputs) : refLinear(in, outputs);
}

} // namespace

TEST(ImageResample, RandomSizesAgainstASlowReference) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<uint32_t> size(1, 48);
    for (int n = 0; n < 40; ++n) {
        // The last case is long, where accumulated positions drift furthest from j x step.
        const uint32_t sw = n == 39 ? 2000 : size(rng), sh = size(rng);
        const uint32_t dw = n == 39 ? 777 : size(rng), dh = size(rng);
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " -> " + std::to_string(dw) + "x" +
                     std::to_string(dh));
        DImage src, dst;
        makeRandom(src, sw, sh, DIMG_RGBA8888, rng);
        ASSERT_TRUE(dst.Create(dw, dh, DIMG_RGBA8888));
        DImageConvertFiltered(dst, dw, dh, src, sw, sh);
        for (int c = 0; c < 4; ++c) {
            std::vector<Samples> rows;  // horizontal pass: sh rows of dw
            for (uint32_t y = 0; y < sh; ++y) {
                Samples row;
                for (uint32_t x = 0; x < sw; ++x) row.push_back(src.GetPixelPtr(x, y)[c]);
                rows.push_back(refPass(row, dw));
            }
            for (uint32_t x = 0; x < dw; ++x) {
                Samples column;
                for (uint32_t y = 0; y < sh; ++y) column.push_back(rows[y][x]);
                const Samples expected = refPass(column, dh);
                for (uint32_t y = 0; y < dh; ++y)
                    ASSERT_EQ(dst.GetPixelPtr(x, y)[c], expected[y]) << "x " << x << " y " << y << " channel " << c;
            }
        }
    }
}

TEST(ImageResample, LinearAndAreaRows) {
    struct {
        std::vector<uint8_t> in;
        uint32_t out;
        std::vector<int> expected;
    } rows[] = {
        {{10, 20}, 4, {10, 15, 20, 20}},  // a, a + floor((b - a) / 2), b, b
        {{10, 9}, 4, {10, 9, 9, 9}},      // half weight rounds towards minus infinity
        {{10, 21, 200, 3}, 2, {15, 101}}, // floor((a + b) / 2), floor((c + d) / 2)
        {{7}, 5, {7, 7, 7, 7, 7}},
        {{1, 2, 3, 4, 5, 6}, 4, {1, 2, 4, 5}},
    };
    for (auto& r : rows) {
        DImage src, dst;
        ASSERT_TRUE(src.Create(static_cast<uint32_t>(r.in.size()), 1, DIMG_RGBA8888));
        for (uint32_t x = 0; x < r.in.size(); ++x) setBytes(src, x, 0, {r.in[x], r.in[x], r.in[x], r.in[x]});
        ASSERT_TRUE(dst.Create(r.out, 1, DIMG_RGBA8888));
        DImageConvertFiltered(dst, r.out, 1, src, src.GetWidth(), 1);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(rowChannel(dst, c), r.expected) << "channel " << c;
    }
}

TEST(ImageResample, VerticalPassMatchesTheHorizontalOne) {
    // The same samples down a column give the same values as along a row.
    std::mt19937 rng(5);
    for (auto [from, to] : {std::pair<uint32_t, uint32_t>{3, 8}, {9, 4}, {5, 2}, {2, 7}}) {
        DImage row, col, rowOut, colOut;
        ASSERT_TRUE(row.Create(from, 1, DIMG_RGBA8888));
        ASSERT_TRUE(col.Create(1, from, DIMG_RGBA8888));
        for (uint32_t i = 0; i < from; ++i) {
            uint8_t px[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            std::memcpy(row.GetPixelPtr(i, 0), px, 4);
            std::memcpy(col.GetPixelPtr(0, i), px, 4);
        }
        ASSERT_TRUE(rowOut.Create(to, 1, DIMG_RGBA8888));
        ASSERT_TRUE(colOut.Create(1, to, DIMG_RGBA8888));
        DImageConvertFiltered(rowOut, to, 1, row, from, 1);
        DImageConvertFiltered(colOut, 1, to, col, 1, from);
        for (uint32_t i = 0; i < to; ++i) EXPECT_EQ(getBytes(rowOut, i, 0), getBytes(colOut, 0, i)) << from << "->" << to;
    }
}

TEST(ImageResample, AlphaAndFieldsThroughEightBits) {
    // An opaque row of 3 shrunk to 2: the area pass weighs the constant 255 and truncates.
    DImage rgb, out;
    ASSERT_TRUE(rgb.Create(3, 2, DIMG_RGB888));
    std::memset(rgb.Lock(), 100, rgb.GetPitch() * 2);
    ASSERT_TRUE(out.Create(2, 2, DIMG_RGBA8888));
    DImageConvertFiltered(out, 2, 2, rgb, 3, 2);
    EXPECT_EQ(out.GetPixelPtr(0, 0)[3], 254);
    EXPECT_EQ(out.GetPixelPtr(0, 1)[3], 254);

    // ARGB4444 alpha 15 widens to 240.
    DImage a4, big;
    ASSERT_TRUE(a4.Create(1, 1, DIMG_ARGB4444));
    setWord(a4, 0, 0, 0xF123);
    ASSERT_TRUE(big.Create(3, 2, DIMG_RGBA8888));
    DImageConvertFiltered(big, 3, 2, a4, 1, 1);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(getBytes(big, x, y), (std::vector<int>{16, 32, 48, 240}));

    // A 1555 destination gets its bit exactly for alpha 128 and above.
    DImage two, d1555;
    ASSERT_TRUE(two.Create(2, 1, DIMG_RGBA8888));
    setBytes(two, 0, 0, {0, 0, 0, 127});
    setBytes(two, 1, 0, {0, 0, 0, 128});
    ASSERT_TRUE(d1555.Create(4, 1, DIMG_ARGB1555));
    DImageConvertFiltered(d1555, 4, 1, two, 2, 1);
    EXPECT_EQ(getWord(d1555, 0, 0) >> 15, 0);
    EXPECT_EQ(getWord(d1555, 2, 0) >> 15, 1);

    // 565 to 565: equal sizes copy the word (bit 5 survives); resampling writes it 0.
    DImage s565, same, scaled;
    ASSERT_TRUE(s565.Create(2, 2, DIMG_RGB565));
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) setWord(s565, x, y, 0xFFFF);
    ASSERT_TRUE(same.Create(2, 2, DIMG_RGB565));
    ASSERT_TRUE(scaled.Create(4, 4, DIMG_RGB565));
    DImageConvertFiltered(same, 2, 2, s565, 2, 2);
    DImageConvertFiltered(scaled, 4, 4, s565, 2, 2);
    EXPECT_EQ(getWord(same, 1, 1), 0xFFFF);
    EXPECT_EQ(getWord(scaled, 3, 3), 0xFFDF);

    // 1555 to 4444 by resampling: a set alpha bit becomes the nibble 15, not 8.
    DImage s1555, d4444;
    ASSERT_TRUE(s1555.Create(1, 1, DIMG_ARGB1555));
    setWord(s1555, 0, 0, 0x8000);
    ASSERT_TRUE(d4444.Create(2, 1, DIMG_ARGB4444));
    DImageConvertFiltered(d4444, 2, 1, s1555, 1, 1);
    EXPECT_EQ(getWord(d4444, 1, 0), 0xF000);
}

TEST(ImageResample, EnlargedSinglePixelAndEveryPairAgainstASingleDecode) {
    // A 1 x 1 source enlarged into every kind equals the same-size conversion of it.
    std::mt19937 rng(11);
    for (uint32_t d = 0; d < 8; ++d)
        for (uint32_t s = 0; s < 8; ++s) {
            DImage src, one, many;
            makeRandom(src, 1, 1, s, rng);
            ASSERT_TRUE(one.Create(1, 1, d));
            ASSERT_TRUE(many.Create(5, 3, d));
            DImageConvertFiltered(one, 1, 1, src, 1, 1);
            DImageConvertFiltered(many, 5, 3, src, 1, 1);
            // Same-size exceptions (16-bit word copies, 1555 -> 4444) do not apply when resampling.
            if (d == s && d >= DIMG_ARGB1555 && d <= DIMG_RGB565) continue;
            if (d == DIMG_ARGB4444 && s == DIMG_ARGB1555) continue;
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 5; ++x)
                    ASSERT_EQ(getBytes(many, x, y), getBytes(one, 0, 0)) << kindName(d) << " <- " << kindName(s);
        }
}

TEST(ImageResample, TemporaryImageTooLargeLeavesTheDestinationUntouched) {
    // A temporary of dstWidth x srcHeight that cannot be addressed: nothing is written.
    std::vector<char> memory(64, 0x5A);
    DImageHolder dst, src;
    ASSERT_TRUE(dst.Attach(DImagePixelHandle::View(memory.data()), 0x10000000u, 1, 4, DIMG_RGBA8888));
    std::vector<char> srcMemory(64, 1);
    ASSERT_TRUE(src.Attach(DImagePixelHandle::View(srcMemory.data()), 1, 0x10000000u, 4, DIMG_RGBA8888));
    DImageConvertFiltered(dst, 0x10000000u, 1, src, 1, 0x10000000u);
    for (char c : memory) ASSERT_EQ(c, 0x5A);
}

// Accumulated single-precision positions of a long enlargement pass the last sample
// (2 samples to 20000 reach 2.0); reads stay on the last row and column of the source.
TEST(ImageResample, LongEnlargementsReadNoFurtherThanTheLastSample) {
    const std::array<uint8_t, 8> pixels = {10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<uint8_t> memory(pixels.begin(), pixels.end());  // exactly two pixels
    const uint32_t n = 20000;
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        DImageHolder src;
        ASSERT_TRUE(src.Attach(DImagePixelHandle::View(reinterpret_cast<char*>(memory.data())), vertical ? 1 : 2,
                               vertical ? 2 : 1, vertical ? 4 : 8, DIMG_RGBA8888));
        DImage dst;
        ASSERT_TRUE(dst.Create(vertical ? 1 : n, vertical ? n : 1, DIMG_RGBA8888));
        DImageConvertFiltered(dst, dst.GetWidth(), dst.GetHeight(), src, src.GetWidth(), src.GetHeight());
        const uint8_t* last = vertical ? dst.GetPixelPtr(0, n - 1) : dst.GetPixelPtr(n - 1, 0);
        EXPECT_EQ(std::vector<uint8_t>(last, last + 4), std::vector<uint8_t>(pixels.begin() + 4, pixels.end()));
    }
}
