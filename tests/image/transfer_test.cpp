// The copy operations: dispatch, trimming, the same-size and stretch paths.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <stdexcept>

#include "image/DImageTransfer.h"
#include "tests/image/image_helpers.h"

using namespace noxl;
using namespace imgtest;

namespace {

// Source whose pixel (x, y) is R = x, G = y, so every destination pixel tells
// which source pixel it came from.
void makeIndexImage(DImage& img, uint32_t w, uint32_t h) {
    // R and G are single bytes, so a pixel names its place without repeats only up to 256 x 256,
    // the largest size used here. A failed assertion leaves just this helper; the calling test
    // goes on.
    ASSERT_TRUE(img.Create(w, h, DIMG_RGBA8888));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) setBytes(img, x, y, {uint8_t(x), uint8_t(y), 0, 0});
}

// Counts the image operations a call makes; reports any kind it is told to.
class ProbeImage : public DImage {
public:
    // Reported only while overrideKind is set. The image itself keeps the kind it was created
    // with, so its storage stays valid when a test claims kind 8.
    uint32_t kindOverride = 0;
    bool overrideKind = false;
    mutable int locks = 0, unlocks = 0;
    uint32_t GetKind() const override { return overrideKind ? kindOverride : DImage::GetKind(); }
    uint8_t* Lock() override {
        ++locks;
        return DImage::Lock();
    }
    // Unlike Lock, this is not passed on to DImage; the count is its whole effect.
    void Unlock() override { ++unlocks; }
};

using Op = void (*)(DImage&, uint32_t, uint32_t, DImage&, uint32_t, uint32_t);
// The fill operation takes a seventh argument, the alpha. A lambda without captures fixes it at
// 255, so it still converts to the plain function pointer Op and can share the loops with the
// others.
const Op kOps[] = {
    &DImageCopyColor,
    &DImageCopyAlpha,
    [](DImage& d, uint32_t dw, uint32_t dh, DImage& s, uint32_t sw, uint32_t sh) {
        DImageCopyColorFillAlpha(d, dw, dh, s, sw, sh, 255);
    },
    &DImageConvertFiltered,
    &DImageReduceMip,
};

} // namespace

TEST(ImageTransfer, StretchSequences) {
    // Entry i of picks is the source index that destination index i must show. The rows all fit i
    // * from / to rounded to the nearest, a half going down, and held at the last source index. 8
    // -> 3 gives 0, 2.67, 5.33 and so 0, 3, 5; 3 -> 7 ends at 18 / 7 = 2.57, which would round to
    // 3 and is held at 2.
    struct {
        uint32_t from, to;
        std::vector<int> picks;
    } rows[] = {
        {2, 4, {0, 0, 1, 1}},          {3, 2, {0, 1}},
        {4, 2, {0, 2}},                {8, 3, {0, 3, 5}},
        {4, 6, {0, 1, 1, 2, 3, 3}},    {3, 7, {0, 0, 1, 1, 2, 2, 2}},
        {1, 4, {0, 0, 0, 0}},          {4, 10, {0, 0, 1, 1, 2, 2, 2, 3, 3, 3}},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to));
        // Rows and columns use the same choice: check both at once.
        DImage src, dst;
        makeIndexImage(src, r.from, r.from);
        ASSERT_TRUE(dst.Create(r.to, r.to, DIMG_RGBA8888));
        DImageCopyColor(dst, r.to, r.to, src, r.from, r.from);
        for (uint32_t y = 0; y < r.to; ++y)
            for (uint32_t x = 0; x < r.to; ++x) {
                EXPECT_EQ(dst.GetPixelPtr(x, y)[0], r.picks[x]);
                EXPECT_EQ(dst.GetPixelPtr(x, y)[1], r.picks[y]);
            }
    }
    // Equal heights and different widths: rows map one to one.
    DImage src, dst;
    makeIndexImage(src, 4, 3);
    ASSERT_TRUE(dst.Create(2, 3, DIMG_RGBA8888));
    DImageCopyColor(dst, 2, 3, src, 4, 3);
    for (uint32_t y = 0; y < 3; ++y) {
        // Width 4 -> 2 picks columns 0 and 2, so destination column 1 holds 2, while G must still
        // equal the row number.
        EXPECT_EQ(dst.GetPixelPtr(1, y)[0], 2);
        EXPECT_EQ(dst.GetPixelPtr(1, y)[1], y);
    }
}

TEST(ImageTransfer, TrimmingChoosesTheSameSizeOrTheStretchPath) {
    DImage src, dst;
    makeIndexImage(src, 256, 256);
    ASSERT_TRUE(dst.Create(128, 128, DIMG_RGBA8888));
    // All four sizes 256 into a 128 x 128 image: trimmed to the top-left quarter, unscaled.
    DImageCopyColor(dst, 256, 256, src, 256, 256);
    EXPECT_EQ(dst.GetPixelPtr(100, 90)[0], 100);
    EXPECT_EQ(dst.GetPixelPtr(100, 90)[1], 90);
    // Destination 128 from source 256: the stretch halves the source.
    DImageCopyColor(dst, 128, 128, src, 256, 256);
    // One destination pixel spans 256 / 128 = 2 source pixels here, so (100, 90) comes from (200,
    // 180). The unscaled call above gave (100, 90) at the same place, which tells the two paths
    // apart.
    EXPECT_EQ(dst.GetPixelPtr(100, 90)[0], 200);
    EXPECT_EQ(dst.GetPixelPtr(100, 90)[1], 180);

    // 64 -> 128: every destination pixel is written.
    DImage small, big;
    makeIndexImage(small, 64, 64);
    ASSERT_TRUE(big.Create(128, 128, DIMG_RGBA8888));
    // Makes a skipped pixel visible: its alpha would still read 0xEE and not the 7 that is filled
    // in.
    std::memset(big.Lock(), 0xEE, big.GetPitch() * 128);
    DImageCopyColorFillAlpha(big, 128, 128, small, 64, 64, 7);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x) ASSERT_EQ(big.GetPixelPtr(x, y)[3], 7);
}

TEST(ImageTransfer, StretchUnderEachRuleKeepsWhatTheRuleKeeps) {
    std::mt19937 rng(99);
    DImage src, dst;
    // 3 x 5 into 7 x 2 enlarges across and shrinks down in the same call.
    makeRandom(src, 3, 5, DIMG_RGB888, rng);
    makeRandom(dst, 7, 2, DIMG_ARGB4444, rng);
    const std::vector<uint8_t> before = snapshot(dst);
    DImageCopyColor(dst, 7, 2, src, 3, 5);
    // Alpha is the top four bits of the 16-bit word, the upper half of the pixel's second byte. A
    // second byte of 0xA7 gives 0xA700 & 0xF000 = 0xA000, which the colour copy must leave alone.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 7; ++x)
            EXPECT_EQ(getWord(dst, x, y) & 0xF000, (pixelAt(before, dst, x, y)[1] << 8) & 0xF000);
    // Taken between the two calls, so the alpha copy is compared with what the colour copy left
    // and not with the random start.
    const std::vector<uint8_t> afterColor = snapshot(dst);
    DImageCopyAlpha(dst, 7, 2, src, 3, 5);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 7; ++x) {
            const uint16_t old = static_cast<uint16_t>(pixelAt(afterColor, dst, x, y)[0] | (pixelAt(afterColor, dst, x, y)[1] << 8));
            EXPECT_EQ(getWord(dst, x, y) & 0x0FFF, old & 0x0FFF);
        }
    // Alpha into a kind without alpha, stretched or not: nothing changes.
    for (uint32_t k : {DIMG_RGB888, DIMG_BGR888, DIMG_RGB565, DIMG_YCBCR888}) {
        DImage d;
        makeRandom(d, 4, 4, k, rng);
        const std::vector<uint8_t> b = snapshot(d);
        DImageCopyAlpha(d, 4, 4, src, 3, 5);
        DImageCopyAlpha(d, 3, 4, src, 3, 4);
        EXPECT_EQ(snapshot(d), b) << kindName(k);
    }
    // Fill-alpha into a kind without alpha equals the colour copy.
    DImage a, b;
    makeRandom(a, 5, 5, DIMG_RGB565, rng);
    makeRandom(b, 5, 5, DIMG_RGB565, rng);
    // Makes both destinations equal byte for byte, padding included, because the snapshots cover
    // whole rows. After that the fill value 200 is the only difference between the two calls.
    std::memcpy(b.Lock(), a.Lock(), a.GetPitch() * 5);
    DImageCopyColor(a, 5, 5, src, 3, 5);
    DImageCopyColorFillAlpha(b, 5, 5, src, 3, 5, 200);
    EXPECT_EQ(snapshot(a), snapshot(b));
}

TEST(ImageTransfer, KindAboveSevenDoesNothing) {
    for (Op op : kOps) {
        // Side 0 gives the bad kind to the destination, side 1 to the source; either one alone
        // must stop the operation.
        for (int side = 0; side < 2; ++side) {
            ProbeImage d, s;
            ASSERT_TRUE(d.Create(4, 4, DIMG_RGBA8888));
            ASSERT_TRUE(s.Create(4, 4, DIMG_RGBA8888));
            // The qualified call goes straight to DImage, so preparing the pixels does not raise
            // the counters. 64 is 4 x 4 pixels of 4 bytes.
            std::memset(d.DImage::Lock(), 1, 64);
            std::memset(s.DImage::Lock(), 2, 64);
            (side ? s : d).overrideKind = true;
            (side ? s : d).kindOverride = 8;
            op(d, 4, 4, s, 4, 4);
            EXPECT_EQ(d.locks + s.locks + d.unlocks + s.unlocks, 0);
            // Offset 17 is a colour byte, as pixels take 4 bytes; a colour copy from the source
            // would have left 2 there.
            EXPECT_EQ(d.DImage::Lock()[17], 1);
        }
        // A valid call locks both and unlocks both.
        ProbeImage d, s;
        ASSERT_TRUE(d.Create(4, 4, DIMG_RGBA8888));
        ASSERT_TRUE(s.Create(4, 4, DIMG_RGBA8888));
        op(d, 4, 4, s, 4, 4);
        EXPECT_EQ(d.locks, 1);
        EXPECT_EQ(s.locks, 1);
        EXPECT_EQ(d.unlocks, 1);
        EXPECT_EQ(s.unlocks, 1);
    }
}

TEST(ImageTransfer, ZeroSizesWriteNothingAndPaddingStaysUntouched) {
    std::mt19937 rng(7);
    for (Op op : kOps) {
        DImage d, s;
        makeRandom(d, 6, 5, DIMG_BGRA8888, rng, 9);
        makeRandom(s, 6, 5, DIMG_RGB565, rng, 3);
        const std::vector<uint8_t> before = snapshot(d);
        // Zero source width, zero source height and a zero destination are tried in turn against
        // one snapshot, which is compared after all three.
        op(d, 6, 5, s, 0, 5);
        op(d, 6, 5, s, 6, 0);
        op(d, 0, 0, s, 6, 5);
        EXPECT_EQ(snapshot(d), before);
        // Scaled paths of every operation touch no padding byte.
        for (auto [dw, dh, sw, sh] : {std::array<uint32_t, 4>{6, 5, 3, 2}, {3, 2, 6, 5}, {6, 2, 6, 5}}) {
            DImage dd;
            makeRandom(dd, dw, dh, DIMG_BGRA8888, rng, 9);
            const std::vector<uint8_t> b = snapshot(dd);
            op(dd, dw, dh, s, sw, sh);
            const std::vector<uint8_t> a = snapshot(dd);
            // Padding runs from dw * 4 up to the pitch, so from byte 12 of each row when the width
            // is 3.
            for (uint32_t y = 0; y < dh; ++y)
                for (uint32_t i = dw * 4; i < dd.GetPitch(); ++i)
                    ASSERT_EQ(a[y * dd.GetPitch() + i], b[y * dd.GetPitch() + i]);
        }
    }
}
