// The readers: BMP, PNG and DGI, JPEG and the DimgLoad front end, with fixtures
// written by the tests, and truncated and corrupted copies of each.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include <zlib.h>

#include "image/DimgLoad.h"
#include "tests/image/image_helpers.h"
#include "tests/image/jpeg_writer.h"
#include "tests/image/load_support.h"
#include "tests/support/image_writers.h"
#include "tests/support/temp_dir.h"

using namespace noxl;
using namespace imgtest;
using testsupport::BmpSpec;
using testsupport::PngSpec;

namespace {

BmpSpec bmp24x3x2(int32_t height) {
    BmpSpec s;
    s.width = 3;
    s.height = height;
    s.bitCount = 24;
    // B, G, R per pixel; line 0 of the file is {1..9}, line 1 is {11..19}.
    s.lines = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}};
    return s;
}

PngSpec randomPng(uint32_t w, uint32_t h, uint8_t colourType, uint8_t depth, std::mt19937& rng) {
    PngSpec s;
    s.width = w;
    s.height = h;
    s.colourType = colourType;
    s.bitDepth = depth;
    const int ch = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    for (uint32_t i = 0; i < w * h * ch; ++i) s.samples.push_back(static_cast<uint16_t>(rng() % (1u << depth)));
    return s;
}

} // namespace

TEST(ImageLoadBmp, TwentyFourBitLinesAndOrientation) {
    for (int32_t height : {2, -2}) {
        DImage img;
        ASSERT_TRUE(loadWith(&_DimgLoadBmp, testsupport::writeBmp(bmp24x3x2(height)), img));
        EXPECT_EQ(img.GetKind(), uint32_t(DIMG_RGBA8888));
        EXPECT_EQ(img.GetWidth(), 3u);
        EXPECT_EQ(img.GetHeight(), 2u);
        EXPECT_EQ(img.GetPitch(), 12u);
        const uint32_t firstLine = height > 0 ? 1 : 0;
        EXPECT_EQ(getBytes(img, 0, firstLine), (std::vector<int>{3, 2, 1, 255}));
        EXPECT_EQ(getBytes(img, 2, firstLine), (std::vector<int>{9, 8, 7, 255}));
        EXPECT_EQ(getBytes(img, 1, 1 - firstLine), (std::vector<int>{16, 15, 14, 255}));
    }
}

TEST(ImageLoadBmp, PaletteSizes) {
    struct {
        uint32_t coloursUsed, entries;
    } rows[] = {{0, 256}, {300, 256}, {16, 16}, {256, 256}};
    for (auto& r : rows) {
        BmpSpec s;
        s.width = 2;
        s.height = 1;
        s.bitCount = 8;
        s.coloursUsed = r.coloursUsed;
        for (uint32_t i = 0; i < r.entries; ++i) s.palette.insert(s.palette.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), 0});
        s.lines = {{3, 15}};
        DImage img;
        ASSERT_TRUE(loadWith(&_DimgLoadBmp, testsupport::writeBmp(s), img)) << r.coloursUsed;
        EXPECT_EQ(getBytes(img, 0, 0), (std::vector<int>{5, 4, 3, 255}));
        EXPECT_EQ(getBytes(img, 1, 0), (std::vector<int>{17, 16, 15, 255}));
    }
}

TEST(ImageLoadBmp, ThirtyTwoBitAlphaWithAndWithoutMasks) {
    struct {
        uint32_t compression, headerSize;
        bool masks;
    } rows[] = {
        {3, 40, true},    // masks after a 40-byte header are skipped
        {0, 40, false},   // an ordinary 32-bit file: pixels right after the header
        {3, 108, false},  // masks inside a larger header: nothing extra to skip
    };
    for (auto& r : rows) {
        BmpSpec s;
        s.width = 2;
        s.height = -1;
        s.bitCount = 32;
        s.compression = r.compression;
        s.headerSize = r.headerSize;
        s.writeMasks = r.masks;
        s.lines = {{10, 20, 30, 40, 50, 60, 70, 80}};
        DImage img;
        ASSERT_TRUE(loadWith(&_DimgLoadBmp, testsupport::writeBmp(s), img)) << r.compression << "/" << r.headerSize;
        EXPECT_EQ(getBytes(img, 0, 0), (std::vector<int>{30, 20, 10, 40}));
        EXPECT_EQ(getBytes(img, 1, 0), (std::vector<int>{70, 60, 50, 80}));
    }
}

TEST(ImageLoadBmp, Refusals) {
    auto base = [] { return bmp24x3x2(2); };
    std::vector<std::pair<const char*, std::vector<uint8_t>>> files;
    auto add = [&](const char* what, BmpSpec s) { files.emplace_back(what, testsupport::writeBmp(s)); };
    { BmpSpec s = base(); s.width = 0; add("width 0", s); }
    { BmpSpec s = base(); s.width = -3; add("negative width", s); }
    { BmpSpec s = base(); s.height = 0; add("height 0", s); }
    { BmpSpec s = base(); s.height = INT_MIN; add("smallest height", s); }
    { BmpSpec s = base(); s.headerSize = 12; add("header below 40", s); }
    { BmpSpec s = base(); s.headerSize = 0xFFFFFFF0u; add("header offset overflows", s); }
    { BmpSpec s = base(); s.bitCount = 16; add("16 bits", s); }
    { BmpSpec s = base(); s.compression = 1; add("run-length", s); }
    { BmpSpec s = base(); s.width = 30000; s.height = 30000; add("claims far more than the file holds", s); }
    { BmpSpec s = base(); s.bitCount = 32; s.compression = 3; s.writeMasks = false; s.lines = {{1, 2, 3, 4}}; s.width = 1; s.height = 1;
      add("masks promised but missing", s); }
    std::vector<uint8_t> notBm = testsupport::writeBmp(base());
    notBm[1] = 'A';
    files.emplace_back("type BA", notBm);
    files.emplace_back("10 bytes", std::vector<uint8_t>(notBm.begin(), notBm.begin() + 10));
    std::vector<uint8_t> shortLine = testsupport::writeBmp(base());
    shortLine.pop_back();
    files.emplace_back("short last line", shortLine);
    for (auto& [what, bytes] : files) {
        DImage img;
        EXPECT_FALSE(loadWith(&_DimgLoadBmp, bytes, img)) << what;
        EXPECT_EQ(img.Lock(), nullptr) << what;
    }
}

TEST(ImageLoadPng, ColourTypesAndDepths) {
    std::mt19937 rng(21);
    // RGB 8-bit: exact samples, no alpha.
    PngSpec rgb = randomPng(3, 2, 2, 8, rng);
    DImage img;
    ASSERT_TRUE(loadWith(&_DimgLoadPng, testsupport::writePng(rgb), img));
    EXPECT_EQ(img.GetKind(), uint32_t(DIMG_RGB888));
    EXPECT_EQ(img.GetPitch(), 12u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(getBytes(img, i % 3, i / 3), (std::vector<int>{rgb.samples[3 * i], rgb.samples[3 * i + 1], rgb.samples[3 * i + 2]}));

    // 16-bit RGB keeps the high byte of each sample.
    PngSpec deep = randomPng(2, 2, 2, 16, rng);
    DImage d16;
    ASSERT_TRUE(loadWith(&_DimgLoadPng, testsupport::writePng(deep), d16));
    EXPECT_EQ(d16.GetKind(), uint32_t(DIMG_RGB888));
    EXPECT_EQ(d16.GetPixelPtr(1, 1)[2], deep.samples[11] >> 8);

    // 1-bit grey: 0 and 255 per channel, pixels in file order.
    PngSpec grey;
    grey.width = 10;
    grey.height = 1;
    grey.colourType = 0;
    grey.bitDepth = 1;
    grey.samples = {1, 0, 0, 1, 1, 0, 1, 0, 0, 1};
    DImage g;
    ASSERT_TRUE(loadWith(&_DimgLoadPng, testsupport::writePng(grey), g));
    EXPECT_EQ(g.GetKind(), uint32_t(DIMG_RGB888));
    for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(getBytes(g, x, 0), std::vector<int>(3, grey.samples[x] ? 255 : 0)) << x;

    // Grey with alpha: grey spread to R, G, B; alpha inverted.
    PngSpec ga;
    ga.width = 2;
    ga.colourType = 4;
    ga.samples = {10, 0, 200, 255};
    DImage gai;
    ASSERT_TRUE(loadWith(&_DimgLoadPng, testsupport::writePng(ga), gai));
    EXPECT_EQ(gai.GetKind(), uint32_t(DIMG_RGBA8888));
    EXPECT_EQ(getBytes(gai, 0, 0), (std::vector<int>{10, 10, 10, 255}));
    EXPECT_EQ(getBytes(gai, 1, 0), (std::vector<int>{200, 200, 200, 0}));
}

TEST(ImageLoadPng, PaletteWithTransparencyGivesInvertedAlpha) {
    PngSpec s;
    s.width = 3;
    s.colourType = 3;
    s.bitDepth = 4;
    s.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    s.trns = {0, 255, 100};  // entry 0 fully transparent, 1 opaque
    s.samples = {0, 1, 2};
    DImage img;
    ASSERT_TRUE(loadWith(&_DimgLoadPng, testsupport::writePng(s), img));
    EXPECT_EQ(img.GetKind(), uint32_t(DIMG_RGBA8888));
    EXPECT_EQ(getBytes(img, 0, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(getBytes(img, 1, 0), (std::vector<int>{0, 255, 0, 0}));
    EXPECT_EQ(getBytes(img, 2, 0), (std::vector<int>{0, 0, 255, 155}));
}

TEST(ImageLoadPng, TransparentColourOfGreyAndRgbPicturesGivesInvertedAlpha) {
    // The tRNS chunk names one sample value (grey) or one R, G, B triple, 16 bits each; the
    // match is made on the file's samples, before 16-bit samples lose their low byte.
    const struct {
        const char* what;
        uint8_t colourType, bitDepth;
        std::vector<uint16_t> samples;
        std::vector<uint8_t> trns;
        std::vector<int> keyed, other;
    } cases[] = {
        {"grey 8", 0, 8, {10, 200}, {0, 10}, {10, 10, 10, 255}, {200, 200, 200, 0}},
        {"grey 4", 0, 4, {3, 15}, {0, 3}, {51, 51, 51, 255}, {255, 255, 255, 0}},
        {"rgb 8", 2, 8, {1, 2, 3, 1, 2, 4}, {0, 1, 0, 2, 0, 3}, {1, 2, 3, 255}, {1, 2, 4, 0}},
        {"rgb 16", 2, 16, {0x0102, 0x0304, 0x0506, 0x0102, 0x0304, 0x0507}, {1, 2, 3, 4, 5, 6}, {1, 3, 5, 255},
         {1, 3, 5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PngSpec s;
        s.width = 2;
        s.colourType = c.colourType;
        s.bitDepth = c.bitDepth;
        s.samples = c.samples;
        s.trns = c.trns;
        DImage img;
        ASSERT_TRUE(loadWith(&_DimgLoadPng, testsupport::writePng(s), img));
        EXPECT_EQ(img.GetKind(), uint32_t(DIMG_RGBA8888));
        EXPECT_EQ(getBytes(img, 0, 0), c.keyed);
        EXPECT_EQ(getBytes(img, 1, 0), c.other);
    }
}

TEST(ImageLoadPng, InterlacedEqualsItsNonInterlacedTwin) {
    std::mt19937 rng(8);
    for (auto [type, depth] : {std::pair<uint8_t, uint8_t>{6, 8}, {2, 16}, {0, 2}}) {
        PngSpec s = randomPng(13, 11, type, depth, rng);
        DImage plain, laced;
        ASSERT_TRUE(loadWith(&_DimgLoadPng, testsupport::writePng(s), plain));
        s.interlaced = true;
        ASSERT_TRUE(loadWith(&_DimgLoadPng, testsupport::writePng(s), laced));
        EXPECT_EQ(pixelBytes(plain), pixelBytes(laced)) << int(type);
    }
}

TEST(ImageLoadPng, BothDgiFormsReadLikeThePng) {
    std::mt19937 rng(4);
    // Wide enough that the stream passes offset 256, where the scrambling key wraps to 0.
    PngSpec s = randomPng(40, 5, 6, 8, rng);
    const std::vector<uint8_t> png = testsupport::writePng(s);
    DImage ref;
    ASSERT_TRUE(loadWith(&_DimgLoadPng, png, ref));
    for (bool scrambled : {false, true}) {
        const std::vector<uint8_t> dgi = testsupport::pngToDgi(png, scrambled);
        ASSERT_GT(dgi.size(), 300u);
        if (scrambled) {
            EXPECT_EQ(dgi[8], png[8] ^ 8);
            EXPECT_EQ(dgi[256], png[256]);
        }
        DImage img;
        ASSERT_TRUE(loadWith(&_DimgLoadPng, dgi, img)) << scrambled;
        EXPECT_EQ(pixelBytes(img), pixelBytes(ref));
        // A header whose second word belongs to the other form is refused.
        std::vector<uint8_t> mixed = dgi;
        mixed[3] = scrambled ? 0x88 : 0xCC;
        DImage none;
        EXPECT_FALSE(loadWith(&_DimgLoadPng, mixed, none));
        EXPECT_EQ(none.Lock(), nullptr);
    }
}

TEST(ImageLoadPng, StreamsWhoseZlibHeaderUnderstatesTheWindowStillLoad) {
    // Encoders of old wrote a small window size in the zlib header while referring further
    // back; 1.2 read such files, so they must keep loading.
    PngSpec s;
    s.width = 400;
    s.height = 8;
    s.colourType = 2;
    for (uint32_t i = 0; i < s.width * s.height * 3; ++i) s.samples.push_back(static_cast<uint16_t>((i * 7) % 251));
    s.compress = [](const std::vector<uint8_t>& raw) {
        std::vector<uint8_t> z(compressBound(raw.size()));
        uLongf n = z.size();
        EXPECT_EQ(compress2(z.data(), &n, raw.data(), raw.size(), 9), Z_OK);
        z.resize(n);
        z[0] = 0x08;  // CINFO 0: a 256-byte window
        z[1] = static_cast<uint8_t>((z[1] & 0xE0) + (31 - ((z[0] * 256 + (z[1] & 0xE0)) % 31)) % 31);
        return z;
    };
    DImage img;
    ASSERT_TRUE(loadWith(&_DimgLoadPng, testsupport::writePng(s), img));
    EXPECT_EQ(getBytes(img, 399, 7), (std::vector<int>{s.samples[9597], s.samples[9598], s.samples[9599]}));
}

TEST(ImageLoadPng, ErrorsAreLoggedAndFail) {
    std::mt19937 rng(5);
    const std::vector<uint8_t> png = testsupport::writePng(randomPng(16, 16, 2, 8, rng));
    {
        LogCapture log;
        std::vector<uint8_t> badSig = png;
        badSig[5] = 0;
        DImage img;
        EXPECT_FALSE(loadWith(&_DimgLoadPng, badSig, img));
        EXPECT_EQ(log.text().rfind("[Error] ", 0), 0u) << log.text();
    }
    {
        LogCapture log;
        std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() / 2));
        DImage img;
        EXPECT_FALSE(loadWith(&_DimgLoadPng, cut, img));
        EXPECT_NE(log.text().find("can't read data"), std::string::npos) << log.text();
        EXPECT_EQ(img.GetWidth(), 16u);  // created before the data ran out
    }
    {
        std::vector<uint8_t> badCrc = png;
        badCrc[29] ^= 1;  // inside the IHDR body
        DImage img;
        EXPECT_FALSE(loadWith(&_DimgLoadPng, badCrc, img));
    }
}

TEST(ImageLoadJpeg, DecodesAndCompletesCutStreams) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 3 * 2; ++i) rgb.insert(rgb.end(), {200, 40, 90});
    DImage small;
    ASSERT_TRUE(loadWith(&_DimgLoadJpeg, writeJpeg(3, 2, rgb, 95), small));
    EXPECT_EQ(small.GetKind(), uint32_t(DIMG_RGB888));
    EXPECT_EQ(small.GetWidth(), 3u);
    EXPECT_EQ(small.GetPitch(), 12u);
    EXPECT_NEAR(small.GetPixelPtr(2, 1)[0], 200, 6);
    EXPECT_NEAR(small.GetPixelPtr(2, 1)[1], 40, 6);

    // Grey and progressive files come out as R, G, B.
    std::vector<uint8_t> grey(16 * 16, 128);
    DImage g;
    ASSERT_TRUE(loadWith(&_DimgLoadJpeg, writeJpeg(16, 16, grey, 90, true, true), g));
    EXPECT_EQ(getBytes(g, 7, 7), (std::vector<int>{128, 128, 128}));

    // Cut after its first scan lines: the picture has full size.
    std::vector<uint8_t> big(64 * 64 * 3);
    std::mt19937 rng(2);
    for (auto& b : big) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> jpeg = writeJpeg(64, 64, big, 80);
    jpeg.resize(jpeg.size() / 3);
    DImage cut;
    EXPECT_TRUE(loadWith(&_DimgLoadJpeg, jpeg, cut));
    EXPECT_EQ(cut.GetWidth(), 64u);
    EXPECT_EQ(cut.GetHeight(), 64u);
}

TEST(ImageLoadJpeg, WholePictureEqualsTheReferenceDecode) {
    // Odd sizes, so partial blocks and chroma subsampling at the edges are in the picture.
    const uint32_t w = 37, h = 29;
    std::vector<uint8_t> rgb(w * h * 3);
    std::mt19937 rng(9);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(y * w + x) * 3];
            p[0] = static_cast<uint8_t>(x * 7);
            p[1] = static_cast<uint8_t>(y * 9);
            p[2] = static_cast<uint8_t>(rng());
        }
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::vector<uint8_t> jpeg = writeJpeg(w, h, rgb, 85, false, progressive);
        uint32_t rw = 0, rh = 0;
        const std::vector<uint8_t> expected = decodeJpegReference(jpeg, &rw, &rh);
        DImage img;
        ASSERT_TRUE(loadWith(&_DimgLoadJpeg, jpeg, img));
        ASSERT_EQ(img.GetWidth(), rw);
        ASSERT_EQ(img.GetHeight(), rh);
        std::vector<uint8_t> got;
        for (uint32_t y = 0; y < h; ++y) got.insert(got.end(), img.GetPixelPtr(0, y), img.GetPixelPtr(0, y) + w * 3);
        EXPECT_EQ(got, expected);
    }
}

namespace {

// A progressive file with its last scan repeated `times` more times.
std::vector<uint8_t> repeatLastScan(const std::vector<uint8_t>& jpeg, int times) {
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
    const size_t eoi = jpeg.size() - 2;
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(eoi));
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), jpeg.begin() + static_cast<ptrdiff_t>(lastScan), jpeg.begin() + static_cast<ptrdiff_t>(eoi));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

} // namespace

// Every scan costs a pass over the whole picture, so thousands of them in a small file
// kept the reader busy for minutes.
TEST(ImageLoadJpeg, RefusesFilesWithAbsurdScanCounts) {
    std::vector<uint8_t> grey(8 * 8, 100);
    const std::vector<uint8_t> jpeg = writeJpeg(8, 8, grey, 75, true, true);
    struct {
        int repeats;
        bool loads;
    } rows[] = {{0, true}, {100, true}, {600, false}, {5000, false}};
    for (const auto& r : rows) {
        DImage img;
        EXPECT_EQ(loadWith(&_DimgLoadJpeg, repeatLastScan(jpeg, r.repeats), img), r.loads) << r.repeats;
        if (r.loads) {
            EXPECT_EQ(getBytes(img, 7, 7), (std::vector<int>{100, 100, 100})) << r.repeats;
        }
    }
}

// A progressive header claiming 60000 x 60000 made libjpeg set up gigabytes of buffers
// and read the whole file before the image refused the size: now the header alone
// (the first 4 KiB buffer) decides.
TEST(ImageLoadJpeg, SizesNoImageCanHoldAreRefusedFromTheHeader) {
    std::vector<uint8_t> grey(8 * 8, 100);
    std::vector<uint8_t> jpeg = writeJpeg(8, 8, grey, 75, true, true);
    // A comment of 12000 bytes before the end, so the scans reach past the first buffers.
    std::vector<uint8_t> comment = {0xFF, 0xFE, 12002 >> 8, 12002 & 0xFF};
    comment.resize(12004, ' ');
    jpeg.insert(jpeg.end() - 2, comment.begin(), comment.end());
    size_t sof = 0;
    while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC2)) ++sof;
    ASSERT_LT(sof + 9, jpeg.size());
    for (size_t at : {sof + 5, sof + 7}) jpeg[at] = 60000 >> 8, jpeg[at + 1] = 60000 & 0xFF;
    DData stream;
    ASSERT_TRUE(openBytes(stream, jpeg));
    DImage img;
    EXPECT_FALSE(_DimgLoadJpeg(img, stream));
    EXPECT_LE(stream.Tell(), 4096);
    EXPECT_EQ(img.Lock(), nullptr);
}

TEST(ImageLoadJpeg, RefusesWhatIsNotJpeg) {
    testsupport::TempDir dir;
    DData empty;
    ASSERT_TRUE(empty.Open(dir.write("empty.jpg", std::vector<uint8_t>{}).c_str()));
    DImage img;
    EXPECT_FALSE(_DimgLoadJpeg(img, empty));
    EXPECT_EQ(img.Lock(), nullptr);
    std::mt19937 rng(1);
    EXPECT_FALSE(loadWith(&_DimgLoadJpeg, testsupport::writePng(randomPng(4, 4, 2, 8, rng)), img));
    EXPECT_FALSE(loadWith(&_DimgLoadJpeg, testsupport::writeBmp(bmp24x3x2(2)), img));
    EXPECT_EQ(img.Lock(), nullptr);
}

TEST(ImageLoad, FrontEndTriesEveryReaderAndLogsWhenAllRefuse) {
    std::mt19937 rng(6);
    std::vector<uint8_t> rgb(8 * 8 * 3, 77);
    struct {
        std::vector<uint8_t> bytes;
        uint32_t kind;
    } rows[] = {
        {testsupport::writeBmp(bmp24x3x2(2)), DIMG_RGBA8888},
        {testsupport::writePng(randomPng(5, 5, 2, 8, rng)), DIMG_RGB888},
        {testsupport::pngToDgi(testsupport::writePng(randomPng(5, 5, 6, 8, rng)), true), DIMG_RGBA8888},
        {writeJpeg(8, 8, rgb, 90), DIMG_RGB888},
    };
    for (auto& r : rows) {
        DData stream;
        ASSERT_TRUE(openBytes(stream, r.bytes));
        DImage img;
        EXPECT_TRUE(DimgLoad(stream, img));
        EXPECT_EQ(img.GetKind(), r.kind);
    }
    LogCapture log;
    DData stream;
    ASSERT_TRUE(openBytes(stream, std::vector<uint8_t>(100, 'x'), "pack/stage.dgi"));
    DImage img;
    EXPECT_FALSE(DimgLoad(stream, img));
    EXPECT_EQ(log.text(), "[DimgLoad] \"pack/stage.dgi\": Load Error\n");
}

TEST(ImageLoad, TruncatedAndCorruptedFilesNeverCrash) {
    std::mt19937 rng(77);
    std::vector<uint8_t> rgb(16 * 8 * 3);
    for (auto& b : rgb) b = static_cast<uint8_t>(rng());
    BmpSpec pal;
    pal.width = 5;
    pal.height = 3;
    pal.bitCount = 8;
    pal.coloursUsed = 4;
    pal.palette.assign(16, 9);
    pal.lines.assign(3, {0, 1, 2, 3, 200});
    BmpSpec b32 = bmp24x3x2(-2);
    b32.bitCount = 32;
    b32.lines = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    PngSpec laced = randomPng(9, 7, 3, 8, rng);
    laced.palette.assign(256 * 3, 50);
    laced.trns = {1, 2, 3};
    laced.interlaced = true;
    const std::vector<std::vector<uint8_t>> fixtures = {
        testsupport::writeBmp(bmp24x3x2(2)),
        testsupport::writeBmp(pal),
        testsupport::writeBmp(b32),
        testsupport::writePng(randomPng(6, 4, 6, 16, rng)),
        testsupport::writePng(laced),
        testsupport::pngToDgi(testsupport::writePng(randomPng(6, 4, 4, 8, rng)), false),
        testsupport::pngToDgi(testsupport::writePng(randomPng(6, 4, 0, 4, rng)), true),
        writeJpeg(16, 8, rgb, 75),
        writeJpeg(16, 8, rgb, 75, false, true),
    };
    int loaded = 0;
    for (const auto& f : fixtures) {
        for (size_t n = 0; n < f.size(); n += 1 + f.size() / 97) {
            DData stream;
            ASSERT_TRUE(openBytes(stream, std::vector<uint8_t>(f.begin(), f.begin() + static_cast<ptrdiff_t>(n))));
            DImage img;
            loaded += DimgLoad(stream, img);
        }
        for (int k = 0; k < 60; ++k) {
            std::vector<uint8_t> bad = f;
            for (int flips = 0; flips < 3; ++flips) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
            DData stream;
            ASSERT_TRUE(openBytes(stream, bad));
            DImage img;
            loaded += DimgLoad(stream, img);
        }
    }
    // Cut JPEG streams decode as far as they go; everything else just must not crash.
    EXPECT_GT(loaded, 0);
}
