#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/DImage.h"
#include "tests/image/image_helpers.h"

using namespace noxl;

TEST(ImageClass, CreateGivesDefaultPitchAndAlignedPixels) {
    DImage img;
    ASSERT_TRUE(img.Create(3, 2, 0, DIMG_RGB888));
    EXPECT_EQ(img.GetPitch(), 12u);
    EXPECT_EQ(img.GetBitsPerPixel(), 24u);
    EXPECT_EQ(img.GetBytesPerPixel(), 3u);
    EXPECT_EQ(img.GetKind(), uint32_t(DIMG_RGB888));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(img.Lock()) % 16, 0u);
    EXPECT_EQ(img.GetPixelPtr(2, 1), img.Lock() + 12 + 6);
    EXPECT_EQ(img.GetLinePtr(img.Lock(), 1), img.Lock() + 12);
    EXPECT_EQ(img.NextLine(img.Lock()), img.Lock() + 12);
}

TEST(ImageClass, CreateRefusals) {
    struct {
        uint32_t w, h, pitch, kind;
    } rows[] = {
        {0, 4, 0, DIMG_RGBA8888},          // zero width
        {4, 0, 0, DIMG_RGBA8888},          // zero height
        {4, 4, 0, 8},                      // kind above 7
        {4, 4, 12, DIMG_RGBA8888},         // pitch below the row
        {0x40000000u, 1, 0, DIMG_RGBA8888},  // row does not fit 32 bits
        {65536, 65536, 0, DIMG_RGBA8888},  // block too large to address
    };
    for (auto& r : rows) {
        DImage img;
        EXPECT_FALSE(img.Create(r.w, r.h, r.pitch, r.kind)) << r.w << "x" << r.h;
        EXPECT_EQ(img.Lock(), nullptr);
        EXPECT_EQ(img.GetWidth(), 0u);
        EXPECT_EQ(img.GetPitch(), 0u);
    }
}

TEST(ImageClass, SameHeightAndPitchReuseTheBlock) {
    DImage img;
    ASSERT_TRUE(img.Create(8, 8, DIMG_RGBA8888));
    ASSERT_EQ(img.GetPitch(), 32u);
    uint8_t* p = img.Lock();
    for (int i = 0; i < 8 * 32; ++i) p[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(img.Create(16, 8, 32, DIMG_ARGB1555));
    EXPECT_EQ(img.Lock(), p);
    EXPECT_EQ(img.GetWidth(), 16u);
    EXPECT_EQ(img.GetKind(), uint32_t(DIMG_ARGB1555));
    EXPECT_EQ(p[77], 77);
    EXPECT_FALSE(img.Create(8, 9, DIMG_RGBA8888));
    EXPECT_EQ(img.GetHeight(), 8u);
    EXPECT_TRUE(img.Release());
    EXPECT_TRUE(img.Create(8, 9, DIMG_RGBA8888));
}

TEST(ImageClass, ReleaseKeepsTheKind) {
    DImage img;
    EXPECT_FALSE(img.Release());
    ASSERT_TRUE(img.Create(2, 2, DIMG_RGB565));
    EXPECT_TRUE(img.Release());
    EXPECT_EQ(img.GetKind(), uint32_t(DIMG_RGB565));
    EXPECT_EQ(img.GetWidth(), 0u);
    EXPECT_EQ(img.GetHeight(), 0u);
    EXPECT_EQ(img.Lock(), nullptr);
}

TEST(ImageClass, HolderDescribesForeignMemoryWithItsOwnPitch) {
    std::vector<char> memory(64);
    DImageHolder h;
    EXPECT_FALSE(h.Attach(DImagePixelHandle::View(memory.data()), 0, 2, 0, DIMG_RGB565));
    EXPECT_FALSE(h.Attach(DImagePixelHandle::View(memory.data()), 5, 2, 0, 9));
    ASSERT_TRUE(h.Attach(DImagePixelHandle::View(memory.data()), 5, 2, 0, DIMG_RGB565));
    EXPECT_EQ(h.GetPitch(), 12u);
    // A pitch below the row is accepted: the owner knows its memory.
    ASSERT_TRUE(h.Attach(DImagePixelHandle::View(memory.data()), 5, 2, 4, DIMG_RGB565));
    ASSERT_TRUE(h.Attach(DImagePixelHandle::View(memory.data()), 5, 2, 20, DIMG_RGB565));
    uint8_t* base = h.Lock();
    EXPECT_EQ(base, reinterpret_cast<uint8_t*>(memory.data()));
    EXPECT_EQ(h.GetLinePtr(base, 1), base + 20);
    EXPECT_EQ(h.NextLine(base), base + 20);
    EXPECT_EQ(h.GetPixelPtr(3, 1), base + 26);
}

TEST(ImageClass, PixelsOutliveTheImageThroughSharedHandles) {
    // An image that hands out a counted copy of its own pixel handle.
    struct Peek : DImage {
        DImagePixelHandle handle() const { return pixels_; }
    };
    DImagePixelHandle kept;
    {
        Peek img;
        ASSERT_TRUE(img.Create(4, 4, DIMG_RGBA8888));
        img.Lock()[0] = 42;
        kept = img.handle();
    }
    ASSERT_NE(kept.get(), nullptr);
    EXPECT_EQ(static_cast<uint8_t>(kept.get()[0]), 42);
    EXPECT_EQ(kept.UseCount(), 1);
}
