// The plug-in reader with the tests' own plug-ins: version checks, the order and the
// 128-byte prefix, the bitmaps they return, and the checks of those bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "image/DimgLoad.h"
#include "os/plugin/plugin.h"
#include "tests/image/image_helpers.h"
#include "tests/image/load_support.h"
#include "tests/support/temp_dir.h"

using namespace noxl;
using namespace imgtest;

namespace {

void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A bitmap information block: header, then palette or masks.
std::vector<uint8_t> dibInfo(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0,
                             const std::vector<uint8_t>& after = {}, uint32_t clrUsed = 0, uint32_t size = 40) {
    std::vector<uint8_t> v;
    put32(v, size);
    put32(v, static_cast<uint32_t>(w));
    put32(v, static_cast<uint32_t>(h));
    v.push_back(1), v.push_back(0);
    v.push_back(static_cast<uint8_t>(bits)), v.push_back(0);
    put32(v, compression);
    for (int i = 0; i < 3; ++i) put32(v, 0);
    put32(v, clrUsed);
    put32(v, 0);
    v.insert(v.end(), after.begin(), after.end());
    return v;
}

// The test plug-ins' picture: magic, total length, info size, info, bits.
std::vector<uint8_t> picture(const char* magic, const std::vector<uint8_t>& info, const std::vector<uint8_t>& bits) {
    std::vector<uint8_t> v(magic, magic + 4);
    put32(v, static_cast<uint32_t>(12 + info.size() + bits.size()));
    put32(v, static_cast<uint32_t>(info.size()));
    v.insert(v.end(), info.begin(), info.end());
    v.insert(v.end(), bits.begin(), bits.end());
    return v;
}

// A folder holding copies of the named test plug-ins, loaded for one test.
class PluginFolder {
public:
    explicit PluginFolder(std::initializer_list<const char*> names, const char* extension = ".spi") {
        for (const char* n : names)
            std::filesystem::copy_file(std::string(IMAGE_TEST_PLUGIN_DIR) + "/" + n + ".spi",
                                       dir_.file(std::string(n) + extension));
    }
    ~PluginFolder() { _DSusieTerm(); }
    const testsupport::TempDir& dir() const { return dir_; }
    std::string load() {
        LogCapture log;
        _DSusieInitFolder(dir_.path().c_str());
        return log.text();
    }

private:
    testsupport::TempDir dir_;
};

const std::vector<uint8_t> kOnePixel = dibInfo(1, 1, 24);

} // namespace

TEST(ImagePlugins, VersionAndEntryPointChecks) {
    PluginFolder f({"spi_lower", "spi_badver", "spi_longver", "spi_zero", "spi_nofuncs", "spi_noinfo"});
    f.dir().write("spi_text.spi", std::string("not a shared object"));
    const std::string log = f.load();
    const std::string d = f.dir().path();
    EXPECT_NE(log.find("[_DSusieInit] \"" + d + "/spi_lower.spi\": loaded.\n"), std::string::npos) << log;
    for (const char* bad : {"spi_badver", "spi_longver", "spi_zero"})
        EXPECT_NE(log.find("[_DSusieInit] \"" + d + "/" + bad + ".spi\": version error.\n"), std::string::npos) << bad;
    EXPECT_NE(log.find("[_DSusieInit] \"" + d + "/spi_nofuncs.spi\": can't find functions.\n"), std::string::npos);
    EXPECT_NE(log.find("[_DSusieInit] can't get \"GetPluginInfo\" in \"" + d + "/spi_noinfo.spi\"\n"),
              std::string::npos);
    EXPECT_EQ(log.find("spi_text"), std::string::npos);  // skipped silently

    // Only the lower-case "00in" plug-in is listed: it reads the picture (tag 0x55).
    DImage img;
    ASSERT_TRUE(loadWith(&_DimgLoadSusie, picture("TPIC", kOnePixel, {1, 2, 3, 0}), img));
    EXPECT_EQ(img.GetKind(), uint32_t(DIMG_BGR888));
    EXPECT_EQ(getBytes(img, 0, 0), (std::vector<int>{1 ^ 0x55, 2, 3}));
}

TEST(ImagePlugins, NoPluginsAndFailures) {
    DImage img;
    EXPECT_FALSE(loadWith(&_DimgLoadSusie, picture("TPIC", kOnePixel, {1, 2, 3, 0}), img));
    PluginFolder f({"spi_fails", "spi_other"}, ".SPI");
    f.load();
    EXPECT_FALSE(loadWith(&_DimgLoadSusie, picture("TPIC", kOnePixel, {1, 2, 3, 0}), img));  // GetPicture fails
    EXPECT_FALSE(loadWith(&_DimgLoadSusie, picture("NONE", kOnePixel, {1, 2, 3, 0}), img));  // nobody accepts
    EXPECT_TRUE(loadWith(&_DimgLoadSusie, picture("TPIX", kOnePixel, {1, 2, 3, 0}), img));   // upper-case extension
    EXPECT_EQ(img.GetPixelPtr(0, 0)[0], 1 ^ 0x0F);
}

TEST(ImagePlugins, OrderAndPrefix) {
    // Loaded by name: spi_good (tag 0) before spi_lower (tag 0x55).
    PluginFolder f({"spi_lower", "spi_good"});
    f.load();
    DImage img;
    ASSERT_TRUE(loadWith(&_DimgLoadSusie, picture("TPIC", kOnePixel, {9, 9, 9, 0}), img));
    EXPECT_EQ(img.GetPixelPtr(0, 0)[0], 9);

    // A picture behind a 128-byte prefix reaches GetPicture without it (the plug-in
    // checks the length it is given). The head is zero-padded for short files.
    std::vector<uint8_t> prefixed(128, 0xAB);
    const std::vector<uint8_t> pic = picture("TPIC", kOnePixel, {5, 6, 7, 0});
    prefixed.insert(prefixed.end(), pic.begin(), pic.end());
    ASSERT_TRUE(loadWith(&_DimgLoadSusie, prefixed, img));
    EXPECT_EQ(getBytes(img, 0, 0), (std::vector<int>{5, 6, 7}));

    // A file of 5000 bytes is its own head.
    std::vector<uint8_t> bits(4996 - 12 - kOnePixel.size() + 4, 0);
    bits[0] = 42;
    std::vector<uint8_t> large = picture("TPIC", kOnePixel, bits);
    ASSERT_GE(large.size(), 4096u);
    ASSERT_TRUE(loadWith(&_DimgLoadSusie, large, img));
    EXPECT_EQ(img.GetPixelPtr(0, 0)[0], 42);
}

TEST(ImagePlugins, BitmapsAreConvertedToTopDownBgr) {
    PluginFolder f({"spi_good"});
    f.load();
    // 8 bits, bottom-up, width 5: pitch 16, top line first.
    std::vector<uint8_t> palette;
    for (int i = 0; i < 4; ++i) palette.insert(palette.end(), {uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2), 0});
    const std::vector<uint8_t> bits8 = {0, 1, 2, 3, 0, 0, 0, 0,   // bottom line
                                        3, 3, 2, 1, 0, 0, 0, 0};  // top line
    DImage img;
    ASSERT_TRUE(loadWith(&_DimgLoadSusie, picture("TPIC", dibInfo(5, 2, 8, 0, palette, 4), bits8), img));
    EXPECT_EQ(img.GetWidth(), 5u);
    EXPECT_EQ(img.GetPitch(), 16u);
    EXPECT_EQ(getBytes(img, 0, 0), (std::vector<int>{30, 31, 32}));
    EXPECT_EQ(getBytes(img, 3, 1), (std::vector<int>{30, 31, 32}));
    EXPECT_EQ(getBytes(img, 1, 1), (std::vector<int>{10, 11, 12}));

    // 32 bits with channel masks, top-down. (A fresh image each time: one that holds
    // pixels of another height cannot be re-created.)
    img.Release();
    std::vector<uint8_t> masks;
    put32(masks, 0x000000FF);  // red in the low byte
    put32(masks, 0x0000FF00);
    put32(masks, 0x00FF0000);
    ASSERT_TRUE(loadWith(&_DimgLoadSusie, picture("TPIC", dibInfo(1, -1, 32, 3, masks), {200, 100, 50, 0}), img));
    EXPECT_EQ(getBytes(img, 0, 0), (std::vector<int>{50, 100, 200}));

    // 16 bits plain (5-5-5) and 1 bit with a two-entry palette.
    img.Release();
    ASSERT_TRUE(loadWith(&_DimgLoadSusie, picture("TPIC", dibInfo(1, 1, 16), {0x1F, 0x7C, 0, 0}), img));
    EXPECT_EQ(getBytes(img, 0, 0), (std::vector<int>{255, 0, 255}));
    img.Release();
    ASSERT_TRUE(loadWith(&_DimgLoadSusie,
                         picture("TPIC", dibInfo(3, 1, 1, 0, {0, 0, 0, 0, 9, 8, 7, 0}), {0xA0, 0, 0, 0}), img));
    EXPECT_EQ(getBytes(img, 0, 0), (std::vector<int>{9, 8, 7}));
    EXPECT_EQ(getBytes(img, 1, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(getBytes(img, 2, 0), (std::vector<int>{9, 8, 7}));

    // Bits shorter than the picture: the rest is black.
    img.Release();
    ASSERT_TRUE(loadWith(&_DimgLoadSusie, picture("TPIC", dibInfo(2, -2, 24), {1, 2, 3}), img));
    EXPECT_EQ(getBytes(img, 0, 0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(getBytes(img, 1, 1), (std::vector<int>{0, 0, 0}));
}

TEST(ImagePlugins, ReturnedBitmapsAreCheckedBeforeUse) {
    PluginFolder f({"spi_good"});
    f.load();
    const std::vector<uint8_t> bits(64, 1);
    struct {
        const char* what;
        std::vector<uint8_t> info;
    } rows[] = {
        {"header block shorter than 40 bytes", std::vector<uint8_t>(20, 0)},
        {"header size beyond the block", dibInfo(1, 1, 24, 0, {}, 0, 400)},
        {"header size below 40", dibInfo(1, 1, 24, 0, {}, 0, 12)},
        {"width 0", dibInfo(0, 1, 24)},
        {"negative width", dibInfo(-4, 1, 24)},
        {"height 0", dibInfo(1, 0, 24)},
        {"smallest height", dibInfo(1, INT32_MIN, 24)},
        {"bit count 7", dibInfo(1, 1, 7)},
        {"run-length", dibInfo(1, 1, 8, 1, std::vector<uint8_t>(1024, 0))},
        {"palette missing", dibInfo(1, 1, 8, 0, {1, 2, 3, 0}, 16)},
        {"masks missing", dibInfo(1, 1, 32, 3, {1, 2, 3})},
        {"too large to address", dibInfo(0x7FFFFFFF, 0x7FFFFFFF, 24)},
    };
    for (auto& r : rows) {
        DImage img;
        EXPECT_FALSE(loadWith(&_DimgLoadSusie, picture("TPIC", r.info, bits), img)) << r.what;
        EXPECT_EQ(img.Lock(), nullptr) << r.what;
    }
}

TEST(ImagePlugins, StreamsOfUnknownSizeAreRefused) {
    PluginFolder f({"spi_good"});
    f.load();
    // A back end that cannot tell its size (GetSize -1) but would serve a readable picture.
    struct Unsized : DDataOverride {
        std::vector<uint8_t> bytes;
        int64_t pos = 0;
        int64_t Write(const void*, int64_t) override { return -1; }
        int64_t Read(void* b, int64_t n) override {
            n = std::min<int64_t>(n, static_cast<int64_t>(bytes.size()) - pos);
            std::memcpy(b, bytes.data() + pos, static_cast<size_t>(n));
            pos += n;
            return n;
        }
        bool Seek(int64_t p, int) override {
            pos = p;
            return true;
        }
        int64_t Tell() override { return pos; }
        int64_t GetSize() override { return -1; }
        bool Truncate() override { return false; }
        bool Flush() override { return true; }
    };
    rcptr<Unsized> backend = rcptr<Unsized>::Make();
    backend->bytes = picture("TPIC", kOnePixel, {1, 2, 3, 0});
    DData stream;
    ASSERT_TRUE(stream.OpenOverride("unsized", rcptr<DDataOverride>(backend)));
    ASSERT_LT(stream.GetSize(), 0);
    DImage img;
    EXPECT_FALSE(_DimgLoadSusie(img, stream));
    EXPECT_EQ(img.Lock(), nullptr);
}

TEST(ImagePlugins, LocalMemoryStandIns) {
    SpiHandle h = spiLocalAlloc(10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(os::localSize(h), 10u);
    void* p = os::localLock(h);
    EXPECT_EQ(p, spiLocalData(h));
    EXPECT_FALSE(os::localUnlock(h));  // lock count back to 0
    EXPECT_EQ(os::localFree(h), nullptr);
    EXPECT_EQ(os::localLock(nullptr), nullptr);
    EXPECT_EQ(os::localSize(nullptr), 0u);
    EXPECT_EQ(os::localFree(nullptr), nullptr);
}
