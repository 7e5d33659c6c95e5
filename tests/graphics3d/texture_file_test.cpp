/*
 * Tests how textures are loaded from a pack: from .dgt containers, which can hold a spec, a
 * compressed DXT chain and a raw picture, and from plain pictures with an optional "_a" companion
 * for the alpha. Tests write their files into a temporary pack folder, load them through the
 * device, and compare the recorded creation calls, the stored texels or the text of the fatal
 * error. Whether a container's chain or its raw picture is used depends on the device's
 * compression capability, so a test first picks one of the two device helpers.
 */
#include <cstring>

#include "base/lfm.h"
#include "graphics3d/L3DTexture.h"
#include "graphics3d/L3DTextureFile.h"
#include "tests/graphics3d/g3d_env.h"
#include "tests/support/image_writers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/texture_writers.h"

using namespace os::d3d9;
using Adapter = FakeDirect3D9::Adapter;
using noxl::rcptr;
using testsupport::DgtSpec;
using testsupport::dgtSpecEntry;
using testsupport::dxtChain;
using testsupport::kDgtTagDxt1;
using testsupport::kDgtTagDxt3;

namespace g3dtest {
namespace {

// A picture of w x h pixels, every one the RGB colour.
std::vector<uint8_t> png(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    testsupport::PngSpec s;
    s.width = w;
    s.height = h;
    // Three samples a pixel, so the picture carries no alpha of its own.
    for (uint32_t i = 0; i < w * h; ++i) s.samples.insert(s.samples.end(), {r, g, b});
    return testsupport::writePng(s);
}

class TextureFileTest : public G3dTest {
protected:
    // Points the process-wide pack list at this test's folder; TearDown clears it again after the
    // base class has finished, so later tests do not see it.
    void SetUp() override {
        G3dTest::SetUp();
        lfmClearPack();
        lfmSetApplicationFolder((dir.path() + "/").c_str());
        pack = static_cast<uint32_t>(lfmRegistPack("data"));
    }
    void TearDown() override {
        G3dTest::TearDown();
        lfmClearPack();
        lfmSetApplicationFolder("");
    }
    // A device with compression and mip maps (optionally also needing powers of two).
    void compressingDevice(bool pow2 = false) {
        // The callback adjusts the adapter's capabilities before the device is created, which is
        // when they are read. The power-of-two bit is added only on request.
        createDevice([&](Adapter& a) { a.caps.textureCaps |= pow2 ? PTEXTURECAPS_POW2 : 0; }, 0, 0, 0,
                     kL3DWantWindow | kL3DWantCompress | kL3DWantMipmap);
        // A failing ASSERT here leaves just this helper; the calling test carries on, with the
        // failure recorded.
        ASSERT_TRUE(device.capabilities & kL3DCapCompress);
    }
    void plainDevice() {
        createDevice();
        ASSERT_FALSE(device.capabilities & kL3DCapCompress);
    }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) { dir.write("data/" + name, bytes); }
    std::string path(const std::string& name) const { return dir.path() + "/data/" + name; }
    // The bytes of a texture level as stored.
    static std::vector<uint8_t> level(Texture* t, uint32_t i) {
        SurfaceDesc d;
        t->getLevelDesc(i, &d);
        uint32_t pitch = 0, bytes = 0;
        // The byte count comes from the format's layout, so block-compressed levels are measured
        // in whole blocks.
        levelLayout(d.format, d.width, d.height, &pitch, &bytes);
        LockedRect r;
        EXPECT_TRUE(succeeded(t->lockRect(i, &r, nullptr, LOCK_READONLY)));
        // Copies the level as one run, which relies on the locked rows lying one after another
        // without padding.
        std::vector<uint8_t> out(static_cast<uint8_t*>(r.bits), static_cast<uint8_t*>(r.bits) + bytes);
        t->unlockRect(i);
        return out;
    }
    // The texture is always named "key". As a live name is refused, the result of an earlier load
    // has to be released before the next one.
    rcptr<L3DTexture> load(const char* file, bool mip = true) {
        rcptr<L3DTexture> t;
        device.CreateTexturePack(t, "key", pack, file, mip);
        return t;
    }

    testsupport::TempDir dir;
    uint32_t pack = 0;
};

TEST_F(TextureFileTest, ContainerGivesTheStoredDxtChain) {
    compressingDevice();
    // At half a byte a pixel, 256 x 256 takes 32768 bytes, and each further level a quarter of
    // that. The seventh is 4 x 4 with 8 bytes, a single block, where the chain ends.
    const std::vector<uint8_t> chain = dxtChain(256, 7, true);
    ASSERT_EQ(chain.size(), 32768u + 8192 + 2048 + 512 + 128 + 32 + 8);
    std::vector<uint8_t> stored = chain;
    stored.resize(stored.size() + 100, 0xEE); // more than the texture takes
    // The container also holds a 4 x 4 raw picture. The width of 256 checked below shows that a
    // compressing device takes the chain instead.
    put("tex/stage.dgt", testsupport::writeDgt({dgtSpecEntry(kDgtTagDxt1, 256), stored, png(4, 4, 1, 2, 3)}));
    rcptr<L3DTexture> t = load("tex/stage");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->type, kL3DTextureCompressed);
    EXPECT_EQ(t->kind, 1u);
    EXPECT_FALSE(t->alpha);
    EXPECT_EQ(t->levelCount, 7u);
    EXPECT_EQ(t->width, 256u);
    EXPECT_EQ(recording()->count("createTexture 256x256 levels=7 usage=0x0 fmt=827611204 pool=1"), 1u);
    // Offset of the current level in the chain; levels are stored back to back, largest first.
    size_t at = 0;
    for (uint32_t i = 0; i < 7; ++i) {
        const std::vector<uint8_t> got = level(t->texture, i);
        ASSERT_EQ(got, std::vector<uint8_t>(chain.begin() + at, chain.begin() + at + got.size())) << "level " << i;
        at += got.size();
    }
    // Created as "key" and found as "KEY": names are compared without regard to case.
    EXPECT_EQ(device.FindTexture("KEY").get(), t.get());
}

TEST_F(TextureFileTest, DxtCountsFollowTheStoredSize) {
    compressingDevice();
    // Levels halve while the next one is still at least 4 wide: 8 gives 8 and 4, while 12 gives 12
    // and 6 and stops before 3. Without mip maps there is one level. DXT3 takes a byte a pixel,
    // DXT1 half a byte.
    struct Case {
        uint32_t tag, size;
        bool mip;
        uint32_t levels;
        size_t bytes;
    } cases[] = {
        {kDgtTagDxt3, 8, true, 2, 64 + 16},
        {kDgtTagDxt3, 4, true, 1, 16},
        {kDgtTagDxt1, 256, false, 1, 32768},
        // Not a power of two: the 6 x 6 level is stored as 18 bytes, the layout holds 32.
        {kDgtTagDxt1, 12, true, 2, 72 + 18},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const bool dxt1 = c.tag == kDgtTagDxt1;
        const std::string name = "t" + std::to_string(n++);
        std::vector<uint8_t> chain = dxtChain(c.size, c.levels, dxt1);
        ASSERT_EQ(chain.size(), c.bytes);
        put(name + ".dgt", testsupport::writeDgt({dgtSpecEntry(c.tag, c.size), chain, std::nullopt}));
        rcptr<L3DTexture> t;
        device.CreateTexturePack(t, name.c_str(), pack, name.c_str(), c.mip);
        EXPECT_EQ(t->levelCount, c.levels);
        EXPECT_EQ(t->alpha, !dxt1);
        EXPECT_EQ(t->kind, dxt1 ? 1u : 0u);
        const std::vector<uint8_t> last = level(t->texture, c.levels - 1);
        // Size of the last level as the file stores it, by pixels and not by blocks: for 12 with
        // two levels, 6 x 6 / 2 = 18. Only these bytes are compared, since the texture's level is
        // larger.
        const size_t lastStored = dxt1 ? size_t(c.size >> (c.levels - 1)) * (c.size >> (c.levels - 1)) / 2
                                       : size_t(c.size >> (c.levels - 1)) * (c.size >> (c.levels - 1));
        EXPECT_TRUE(std::equal(chain.end() - lastStored, chain.end(), last.begin()));
        // One byte short of the chain cannot be read.
        chain.pop_back();
        // Saved under a new name, because t still holds the texture with the old one and a live
        // name would be refused before the file is read.
        put(name + "s.dgt", testsupport::writeDgt({dgtSpecEntry(c.tag, c.size), chain, std::nullopt}));
        EXPECT_EQ(fatal([&] { device.CreateTexturePack(t, (name + "s").c_str(), pack, (name + "s").c_str(), c.mip); }),
                  "ファイル \"" + path(name + "s.dgt") + " | compress\" を読み込めませんでした。");
    }
}

TEST_F(TextureFileTest, WithoutCompressionTheRawPictureIsUsed) {
    plainDevice();
    // Both containers hold the same picture without alpha and differ in the tag alone, so the
    // different formats below come from the tag. One is then asked for without its extension, the
    // other with it.
    put("a.dgt", testsupport::writeDgt({dgtSpecEntry(kDgtTagDxt3, 8), std::nullopt, png(8, 4, 10, 20, 30)}));
    put("b.dgt", testsupport::writeDgt({dgtSpecEntry(kDgtTagDxt1, 8), std::nullopt, png(8, 4, 10, 20, 30)}));
    rcptr<L3DTexture> a, b;
    device.CreateTexturePack(a, "a", pack, "a", false);
    device.CreateTexturePack(b, "b", pack, "b.dgt", false);
    EXPECT_EQ(a->type, kL3DTexturePlain);
    EXPECT_TRUE(a->alpha); // the tag decides
    EXPECT_FALSE(b->alpha);
    EXPECT_EQ(a->width, 8u);
    EXPECT_EQ(a->height, 4u);
    EXPECT_EQ(recording()->count("createTexture 8x4 levels=1 usage=0x0 fmt=21 pool=1"), 1u);
    EXPECT_EQ(recording()->count("createTexture 8x4 levels=1 usage=0x0 fmt=22 pool=1"), 1u);
    const std::vector<uint8_t> texel = level(b->texture, 0);
    EXPECT_EQ(texel[0], 30); // B G R X
    EXPECT_EQ(texel[2], 10);
}

TEST_F(TextureFileTest, MalformedContainers) {
    // Needs powers of two, so that size 200, which is made of whole blocks, is refused as well.
    compressingDevice(true);
    const std::vector<uint8_t> chain = dxtChain(8, 2, true);
    const std::string broken = "[l3dGetTextureData] テクスチャファイル\"" + path("x.dgt") + "\"の形式が異常。";
    // Messages name the container, or the entry that was read ("<file> | <entry>").
    const std::string unread = "ファイル \"" + path("x.dgt") + "\" を読み込めませんでした。";
    const std::string unreadSpec = "ファイル \"" + path("x.dgt") + " | spec\" を読み込めませんでした。";
    const std::string unreadChain = "ファイル \"" + path("x.dgt") + " | compress\" を読み込めませんでした。";
    const std::string dxtUnread =
        "[L3DDevice::CreateTextureDXTn] テクスチャファイル\"" + path("x.dgt") + " | compress\"を読み込めませんでした。";
    // The message shows how far loading got: a wrong or missing entry is a malformed container, a
    // short entry names itself, and a size the device cannot take is reported by
    // CreateTextureDXTn. The chain is a good one for size 8 in the size cases, so the size is what
    // fails there.
    struct Case {
        const char* what;
        DgtSpec dgt;
        std::string message;
    } cases[] = {
        {"unknown tag", {dgtSpecEntry(0x58585858, 8), chain, std::nullopt}, broken},
        {"no spec", {std::nullopt, chain, std::nullopt}, broken},
        {"tag only", {std::vector<uint8_t>{'D', 'T', 'C', 'C'}, chain, std::nullopt}, unreadSpec},
        {"half a tag", {std::vector<uint8_t>{'D', 'T'}, chain, std::nullopt}, unread},
        {"no chain", {dgtSpecEntry(kDgtTagDxt1, 8), std::nullopt, png(8, 8, 0, 0, 0)}, broken},
        {"empty chain", {dgtSpecEntry(kDgtTagDxt1, 8), std::vector<uint8_t>{}, std::nullopt}, unreadChain},
        {"size 200 needs a power of two", {dgtSpecEntry(kDgtTagDxt1, 200), chain, std::nullopt}, dxtUnread},
        {"size 0", {dgtSpecEntry(kDgtTagDxt1, 0), chain, std::nullopt}, dxtUnread},
        {"size past the maximum", {dgtSpecEntry(kDgtTagDxt1, 8192), chain, std::nullopt}, dxtUnread},
        {"huge size", {dgtSpecEntry(kDgtTagDxt1, 0xFFFFFFFFu), chain, std::nullopt}, dxtUnread},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("x.dgt", testsupport::writeDgt(c.dgt));
        rcptr<L3DTexture> t;
        EXPECT_EQ(fatal([&] { device.CreateTexturePack(t, "x", pack, "x", true); }), c.message);
        // A failed load must leave the caller's pointer empty and the name free, otherwise the
        // next case, which reuses "x", would meet a live name.
        EXPECT_FALSE(t);
        EXPECT_FALSE(device.FindTexture("x"));
    }
    EXPECT_EQ(device.textures.GetCount(), 0);
}

// Every cut and every flipped byte of a container ends in a texture or a fatal error, never in
// a read outside the data (the sanitizer build watches).
TEST_F(TextureFileTest, CutAndCorruptedContainersEndCleanly) {
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed" : "raw");
        // The second round needs a device with other capabilities, so the first is taken down
        // completely, along with the adapter list. In the first round this runs before a device
        // exists.
        device.Destroy();
        l3dTerm();
        fake.adapters.clear();
        if (compress) compressingDevice();
        else plainDevice();
        // Holds both a chain and a raw picture, so the same bytes serve the compressing and the
        // plain device.
        const std::vector<uint8_t> whole =
            testsupport::writeDgt({dgtSpecEntry(kDgtTagDxt1, 8), dxtChain(8, 2, true), png(8, 8, 5, 6, 7)});
        int made = 0, refused = 0;
        // Loads one damaged container and counts the outcome. An exception of another type is not
        // caught and fails the test.
        auto attempt = [&](const std::vector<uint8_t>& bytes) {
            put("x.dgt", bytes);
            // Forgets earlier message boxes, so that exactly one can be demanded for each refusal.
            rec.clear();
            try {
                rcptr<L3DTexture> t = load("x");
                EXPECT_TRUE(t && t->texture);
                ++made;
            } catch (const LExceptGame&) {
                EXPECT_EQ(rec.boxes().size(), 1u);
                ++refused;
            }
            // The texture pointer lives inside the try block and is gone by now, so the count must
            // be back at zero whether the load worked or not.
            EXPECT_EQ(device.textures.GetCount(), 0);
        };
        // Tries each length from 0 up to one byte short of the whole.
        for (size_t n = 0; n < whole.size(); ++n) attempt(std::vector<uint8_t>(whole.begin(), whole.begin() + n));
        for (size_t i = 0; i < whole.size(); ++i) {
            std::vector<uint8_t> bytes = whole;
            // XOR with a value other than zero always changes the byte, so no attempt repeats the
            // undamaged container.
            bytes[i] ^= 0xA5;
            attempt(bytes);
        }
        // Both counts must be above zero; otherwise the loops could pass while everything was
        // refused or everything accepted.
        EXPECT_GT(refused, 0);
        EXPECT_GT(made, 0); // flipped pixel data still makes a texture
    }
}

TEST_F(TextureFileTest, DxtSizesMustBeWholeBlocks) {
    compressingDevice(); // sizes need not be powers of two here
    // Size 6 is not a multiple of the 4-pixel block. The 64 bytes are more than a 6 x 6 level
    // takes, so the refusal is about the size and not about missing data.
    put("x.dgt", testsupport::writeDgt({dgtSpecEntry(kDgtTagDxt1, 6), std::vector<uint8_t>(64, 1), std::nullopt}));
    EXPECT_EQ(fatal([&] { load("x"); }),
              "[L3DDevice::CreateTextureDXTn] テクスチャファイル\"" + path("x.dgt") + " | compress\"を読み込めませんでした。");
    // A level that cannot be locked ends with the same message and leaves nothing.
    put("y.dgt", testsupport::writeDgt({dgtSpecEntry(kDgtTagDxt1, 8), dxtChain(8, 2, true), std::nullopt}));
    // Size and data are good here; the failure comes after the texture was created, so the
    // half-made texture has to be let go again.
    recording()->failNext("lockRect", ERR_INVALIDCALL);
    EXPECT_EQ(fatal([&] { load("y"); }),
              "[L3DDevice::CreateTextureDXTn] テクスチャファイル\"" + path("y.dgt") + " | compress\"を読み込めませんでした。");
    EXPECT_EQ(device.textures.GetCount(), 0);
    noxl::DData none;
    // Removes the capability from the live device. The data passed is empty, yet the message is
    // about missing support, so that is tested before the data.
    device.capabilities &= ~kL3DCapCompress;
    rcptr<L3DTexture> t;
    EXPECT_EQ(fatal([&] { device.CreateTextureDXTn(t, "z", none, 8, false, false); }),
              "[L3DDevice::CreateTextureDXTn] このパソコンは圧縮テクスチャに対応していません。");
}

TEST_F(TextureFileTest, RawThatIsNoPictureIsFatal) {
    plainDevice();
    // The entry exists but its 40 bytes are no picture, so CreateTexturePack reports it. In the
    // second container the raw entry is missing altogether, and l3dGetTextureData reports it
    // earlier.
    put("x.dgt", testsupport::writeDgt({dgtSpecEntry(kDgtTagDxt1, 8), std::nullopt, std::vector<uint8_t>(40, 7)}));
    EXPECT_EQ(fatal([&] { load("x"); }),
              "[L3DDevice::CreateTexturePack] テクスチャファイル\"" + path("x.dgt") + "\"の形式が異常。");
    put("y.dgt", testsupport::writeDgt({dgtSpecEntry(kDgtTagDxt1, 8), dxtChain(8, 2, true), std::nullopt}));
    EXPECT_EQ(fatal([&] { load("y"); }),
              "[l3dGetTextureData] テクスチャファイル\"" + path("y.dgt") + "\"の形式が異常。");
}

TEST_F(TextureFileTest, PicturesAndTheirAlphaCompanions) {
    plainDevice();
    put("plain.png", png(4, 2, 200, 100, 50));
    noxl::DImage image;
    // Starts as true so that the false expected below has to be written by the loader.
    bool alpha = true;
    l3dLoadTextureImage(pack, image, &alpha, "plain");
    EXPECT_FALSE(alpha);
    ASSERT_EQ(image.GetKind(), noxl::DIMG_BGRA8888);
    const uint8_t* p = image.GetPixelPtr(3, 1);
    // Stored as B, G, R, A, and fully opaque when there is no companion.
    EXPECT_EQ((std::vector<uint8_t>(p, p + 4)), (std::vector<uint8_t>{50, 100, 200, 255}));

    put("masked.png", png(4, 2, 200, 100, 50));
    // Red and blue are 9 and green is 77, so an alpha of 77 cannot have come from another channel.
    put("masked_a.png", png(4, 2, 9, 77, 9)); // green gives the alpha
    l3dLoadTextureImage(pack, image, &alpha, "masked");
    EXPECT_TRUE(alpha);
    p = image.GetPixelPtr(0, 0);
    EXPECT_EQ((std::vector<uint8_t>(p, p + 4)), (std::vector<uint8_t>{50, 100, 200, 77}));
    rcptr<L3DTexture> t = load("masked", false);
    EXPECT_TRUE(t->alpha);
    EXPECT_EQ(recording()->count("createTexture 4x2 levels=1 usage=0x0 fmt=21 pool=1"), 1u);
    // Frees the name "key" for the loads below; while it is held they would fail on the live name
    // and not on the pictures.
    t = nullptr;

    // A picture found only with an extension appended; without a companion: the colour format.
    testsupport::BmpSpec bmp;
    bmp.width = 2;
    bmp.height = 1;
    bmp.lines = {{1, 2, 3, 4, 5, 6}};
    put("found.bmp", testsupport::writeBmp(bmp));
    rcptr<L3DTexture> f;
    device.CreateTexturePack(f, "found", pack, "found", false);
    EXPECT_FALSE(f->alpha);
    EXPECT_EQ(f->width, 2u);

    // Buffer for lfmGetPackFileName, which spells the path as the messages show it. The result is
    // copied into the expected string within the same statement, so the buffer can be reused.
    char spelled[264];
    put("odd.png", png(4, 2, 1, 1, 1));
    // A companion of 2 x 2 beside a colour picture of 4 x 2; the sizes must match, as alpha is
    // taken pixel by pixel.
    put("odd_a.png", png(2, 2, 1, 1, 1));
    EXPECT_EQ(fatal([&] { load("odd"); }), std::string("[l3dLoadTextureImage] カラー画像とアルファ画像のサイズが違う(") +
                                                  lfmGetPackFileName(static_cast<int>(pack), spelled, "odd") + ")");
    put("bad.png", std::vector<uint8_t>(30, 3));
    EXPECT_EQ(fatal([&] { load("bad"); }), std::string("[l3dLoadTextureImage] カラー画像(") +
                                                  lfmGetPackFileName(static_cast<int>(pack), spelled, "bad") +
                                                  ")を読み込めません");
    // The colour picture is fine this time, so the message has to name the companion, "bad2_a".
    put("bad2.png", png(2, 2, 1, 1, 1));
    put("bad2_a.png", std::vector<uint8_t>(30, 3));
    EXPECT_EQ(fatal([&] { load("bad2"); }), std::string("[l3dLoadTextureImage] アルファ画像(") +
                                                   lfmGetPackFileName(static_cast<int>(pack), spelled, "bad2_a") +
                                                   ")を読み込めません");
}

TEST_F(TextureFileTest, ALiveNameIsFatalBeforeAnyFileIsOpened) {
    plainDevice();
    rcptr<L3DTexture> held = device.CreateAlphaTexture(4, 4);
    rcptr<L3DTexture> named;
    // Holds the name while no file "missing" exists. The request below differs in case and still
    // gets the message about the name, so the name is checked before the file is opened.
    device.CreateTexture(named, "0/missing", 4, 4, false, false);
    rcptr<L3DTexture> t;
    EXPECT_EQ(fatal([&] { device.CreateTexturePack(t, "0/MISSING", pack, "missing", false); }),
              "[L3DDevice::CreateTexturePack] テクスチャ\"0/MISSING\"はすでに存在しています。");
    // With the free name "key" the load gets as far as the file, and the message gives the name as
    // asked for, with no extension added.
    EXPECT_EQ(fatal([&] { load("missing"); }), "ファイル \"" + path("missing") + "\" を開けませんでした。");
}

} // namespace
} // namespace g3dtest
