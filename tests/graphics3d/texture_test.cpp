/*
 * Exercises how the device sizes, creates, finds, locks and lets go of its textures, on a fake
 * adapter whose capabilities the tests set. Requests go through the device, and the results are
 * judged by the fields of the returned texture, the texels read back and the calls the fake
 * recorded. The device's texture list is the state these paths share: a successful creation adds
 * to it, a name search reads it, and the last handle to go removes the entry. Errors are planted
 * with failNext just before the call meant to meet them, and fatal hands back the message that
 * call stopped with.
 */
#include <cstring>

#include "graphics3d/L3DTexture.h"
#include "image/DImage.h"
#include "os/text/cp932.h"
#include "tests/graphics3d/g3d_env.h"

using namespace os::d3d9;
using Adapter = FakeDirect3D9::Adapter;
using noxl::rcptr;

namespace g3dtest {
namespace {

class TextureTest : public G3dTest {
protected:
    void createPow2Device() {
        // The bit is OR-ed in, so the adapter's other texture capabilities stay as they were.
        createDevice([](Adapter& a) { a.caps.textureCaps |= PTEXTURECAPS_POW2; });
    }
    // The first 32-bit word of a level (read through a read-only lock).
    static uint32_t firstTexel(Texture* t, uint32_t level) {
        LockedRect r;
        EXPECT_TRUE(succeeded(t->lockRect(level, &r, nullptr, LOCK_READONLY)));
        uint32_t v = 0;
        std::memcpy(&v, r.bits, 4);
        t->unlockRect(level);
        return v;
    }
    static void fillImage(noxl::DImage& image, uint32_t w, uint32_t h, uint32_t bgra) {
        // ASSERT_TRUE returns from this helper alone; after a failed Create the calling test is
        // marked failed but still runs on.
        ASSERT_TRUE(image.Create(w, h, noxl::DIMG_BGRA8888));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) std::memcpy(image.GetPixelPtr(x, y), &bgra, 4);
    }
};

TEST_F(TextureTest, SizeRules) {
    // The last case fixes the order of the rules: 4096x16 is first cut to 2048x16 and then squared
    // to 2048x2048. Squaring first would give 4096x4096 and then, cut per side, 2048x4096.
    struct Case {
        uint32_t textureCaps, maxW, maxH, w, h, wantW, wantH;
    } cases[] = {
        {0, 4096, 4096, 300, 200, 300, 200},
        {PTEXTURECAPS_POW2, 4096, 4096, 300, 200, 512, 256},
        {PTEXTURECAPS_POW2, 4096, 4096, 0, 1, 1, 1},
        {PTEXTURECAPS_POW2 | PTEXTURECAPS_SQUAREONLY, 4096, 4096, 512, 128, 512, 512},
        {0, 4096, 2048, 8192, 3000, 4096, 2048},
        {PTEXTURECAPS_SQUAREONLY, 2048, 4096, 4096, 16, 2048, 2048},
    };
    for (const Case& c : cases) {
        device.caps.textureCaps = c.textureCaps;
        device.caps.maxTextureWidth = c.maxW;
        device.caps.maxTextureHeight = c.maxH;
        // The adjustment rewrites both arguments in place, so it gets copies and the failure text
        // can still print the requested size.
        uint32_t w = c.w, h = c.h;
        device._AdjustTextureSize(w, h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
    }
}

TEST_F(TextureTest, ImageIsResampledToThePowerOfTwoSizeWithAFullChain) {
    createPow2Device();
    noxl::DImage image;
    fillImage(image, 300, 200, 0xFFFF0000u); // opaque red: bytes B G R A = 00 00 FF FF
    rcptr<L3DTexture> t;
    device.CreateTextureImage(t, "pic", image, false, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 512u);
    EXPECT_EQ(t->height, 256u);
    // A full chain runs from 512 = 2^9 down to 1, which makes levels 0 to 9.
    EXPECT_EQ(t->levelCount, 10u);
    EXPECT_EQ(t->kind, noxl::DIMG_BGRA8888);
    EXPECT_EQ(t->type, kL3DTexturePlain);
    // Zero levels asks Direct3D for the whole chain, so the count of 10 above cannot come from the
    // request itself.
    EXPECT_EQ(recording()->count("createTexture 512x256 levels=0 usage=0x0 fmt=22 pool=1"), 1u);
    // The top byte is masked off because this texture was requested without alpha; the one with
    // alpha below is compared in full.
    EXPECT_EQ(firstTexel(t->texture, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(firstTexel(t->texture, 9) & 0xFFFFFF, 0xFF0000u); // every level was built
    EXPECT_EQ(t->texture->getPriority(), 0u);
    // Without the device's mip maps the same request has one level.
    device.capabilities &= ~kL3DCapMipmap;
    rcptr<L3DTexture> one;
    device.CreateTextureImage(one, "pic2", image, true, true);
    EXPECT_EQ(one->levelCount, 1u);
    EXPECT_TRUE(one->alpha);
    EXPECT_EQ(firstTexel(one->texture, 0), 0xFFFF0000u);
}

TEST_F(TextureTest, NamesAreSharedWithoutCase) {
    createDevice();
    rcptr<L3DTexture> a;
    device.CreateTexture(a, "Tex/Stage.PNG", 64, 64, false, false);
    rcptr<L3DTexture> found = device.FindTexture("tex/stage.png");
    EXPECT_EQ(found.get(), a.get());
    // The two are a and found: the device's own list adds nothing to the count, or the last handle
    // could not free the texture.
    EXPECT_EQ(a.UseCount(), 2);
    rcptr<L3DTexture> b;
    EXPECT_EQ(fatal([&] { device.CreateTexture(b, "TEX/stage.png", 64, 64, false, false); }),
              "[L3DDevice::_CreateTexture] テクスチャ\"TEX/stage.png\"はすでに存在しています。");
    // Shift-JIS pairs must match exactly: a second byte that differs only like a letter's case.
    const std::string sjis = os::utf8ToCp932("テa");
    std::string other = sjis;
    // The first character is the bytes 83 65, and flipping 0x20 turns 65 into 45, as from e to E.
    // Folding case byte by byte would wrongly call the two names equal.
    other[1] = static_cast<char>(other[1] ^ 0x20);
    rcptr<L3DTexture> c;
    device.CreateTexture(c, sjis.c_str(), 8, 8, false, false);
    EXPECT_FALSE(device.FindTexture(other.c_str()));
    // Unnamed textures never match.
    rcptr<L3DTexture> u1 = device.CreateAlphaTexture(8, 8), u2 = device.CreateAlphaTexture(8, 8);
    EXPECT_FALSE(device.FindTexture(""));
    EXPECT_FALSE(device.FindTexture(nullptr));
    // These are a, c, u1 and u2; the refused duplicate added no entry.
    EXPECT_EQ(device.textures.GetCount(), 4);
    // The last handle takes the texture off the list; the name is free again.
    found = nullptr;
    a = nullptr;
    EXPECT_FALSE(device.FindTexture("tex/stage.png"));
    EXPECT_EQ(device.textures.GetCount(), 3);
    device.CreateTexture(b, "TEX/stage.png", 64, 64, false, false);
    EXPECT_TRUE(device.FindTexture("Tex/Stage.PNG"));
}

TEST_F(TextureTest, LockingAlphaTextures) {
    createDevice();
    rcptr<L3DTexture> t = device.CreateAlphaTexture(64, 32);
    EXPECT_EQ(t->levelCount, 1u);
    EXPECT_EQ(t->kind, noxl::DIMG_BGRA8888);
    uint32_t pitch = 0;
    auto* p = static_cast<uint8_t*>(t->Lock(64, 32, &pitch));
    ASSERT_NE(p, nullptr);
    // 64 texels of 4 bytes each.
    EXPECT_EQ(pitch, 256u);
    std::memset(p, 0xAB, 4);
    // Lock leaves the level locked, so it is released through the underlying texture before
    // firstTexel locks it again.
    t->texture->unlockRect(0);
    EXPECT_EQ(firstTexel(t->texture, 0), 0xABABABABu);
    // A rectangle past the level and a failed lock end the same way, with the lock's own text.
    EXPECT_EQ(fatal([&] { t->Lock(65, 32, &pitch); }), "[L3DTexture::Lock] テクスチャのロックに失敗しました");
    // The size is valid this time, so the failure can come only from the device's lock.
    recording()->failNext("lockRect", ERR_INVALIDCALL);
    EXPECT_EQ(fatal([&] { t->Lock(64, 32, &pitch); }), "[L3DTexture::Lock] テクスチャのロックに失敗しました");
    // Textures with mip levels, and compressed ones, cannot be locked this way.
    rcptr<L3DTexture> mipped;
    device.CreateTexture(mipped, "m", 64, 64, true, true);
    ASSERT_GT(mipped->levelCount, 1u);
    EXPECT_EQ(fatal([&] { mipped->Lock(64, 64, &pitch); }), "[L3DTexture::Lock] テクスチャをロックできません");
    // This texture locked well above; changing the type alone is what makes it refused.
    t->type = kL3DTextureCompressed;
    EXPECT_EQ(fatal([&] { t->Lock(64, 32, &pitch); }), "[L3DTexture::Lock] テクスチャをロックできません");
}

TEST_F(TextureTest, CreationFailuresLeaveNoTextureBehind) {
    createDevice();
    noxl::DImage image;
    fillImage(image, 16, 16, 0xFFFFFFFFu);
    rcptr<L3DTexture> t;
    recording()->failNext("createTexture", ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(fatal([&] { device.CreateTextureImage(t, "a", image, false, false); }),
              "[L3DDevice::CreateTexture] テクスチャが作成できません。");
    EXPECT_FALSE(t);
    // A level that cannot be locked while filling: the creation's message, nothing listed.
    recording()->failNext("lockRect", ERR_INVALIDCALL);
    EXPECT_EQ(fatal([&] { device.CreateTextureImage(t, "a", image, false, true); }),
              "[L3DDevice::CreateTexture] テクスチャが作成できません。");
    EXPECT_FALSE(t);
    EXPECT_FALSE(device.FindTexture("a"));
    EXPECT_EQ(device.textures.GetCount(), 0);
    // Reusing the name shows that neither failure left it taken, since a listed duplicate would
    // stop the run.
    device.CreateTextureImage(t, "a", image, false, true);
    EXPECT_TRUE(device.FindTexture("a"));
}

TEST_F(TextureTest, DestroyDetachesTexturesThatLiveOn) {
    createDevice();
    rcptr<L3DTexture> t;
    device.CreateTexture(t, "kept", 32, 32, false, false);
    // The handle t is still held here, so the device has to clear the texture's links to itself
    // rather than wait for its release.
    device.Destroy();
    EXPECT_EQ(device.device, nullptr);
    EXPECT_EQ(t->owner, nullptr);
    EXPECT_EQ(t->texture, nullptr);
    EXPECT_EQ(device.textures.GetCount(), 0);
    t = nullptr; // touches nothing of the device
    // A second Destroy has to cope with a device that is already gone.
    device.Destroy();
}

} // namespace
} // namespace g3dtest
