/*
 * A small PNG is made in memory, stored in the temp folder and read back through the two loaders
 * the image module hands out. The info loader gives size, cells, flags and blend, partly from an
 * .ait text beside the picture, and that info is then passed to the pixel loader, which converts
 * into the caller's buffer. The tests check exact pixel values per layout, the warnings for odd
 * side-car text and the refusal of damaged pictures. A last short test takes the worker module
 * through a stop and restart with no workers.
 */
#include <png.h>

#include <string>
#include <vector>

#include "platform/brkImage.h"
#include "platform/brkWorker.h"
#include "tests/platform/file_fixture.h"
#include "tests/platform/platform_env.h"

namespace {

// A 4 x 2 RGBA picture: pixel i has R = 16 i, G = 100, B = 255 - 16 i, A = 30 i.
std::vector<uint8_t> samplePng() {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 8; ++i) {
        rgba.push_back(static_cast<uint8_t>(16 * i));
        rgba.push_back(100);
        rgba.push_back(static_cast<uint8_t>(255 - 16 * i));
        rgba.push_back(static_cast<uint8_t>(30 * i));
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed. The second call writes the picture
    // and updates the size, to which the vector is then trimmed.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

} // namespace

class PlatformImageTest : public PlatformFileTest {
protected:
    // Opens and closes the file around one loader call. The loader also gets the name, since the
    // side-car text has to be found from it and not from the open handle.
    BRENK_RESULT loadInfo(const char16_t* name, BRENK_IMAGE_INFO* info) {
        BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, name, 0);
        if (!f) return BRENK_E_OPEN;
        BRENK_RESULT r = brkImageInfoLoader()(0, f, name, info);
        brkFileClose(f);
        return r;
    }
    // Opens the picture afresh, so the pixel loader starts at the beginning of the file whatever
    // the info loader has read. Pitch and rows describe the destination and let the loader refuse
    // one that is too small.
    BRENK_RESULT loadPixels(const char16_t* name, const BRENK_IMAGE_INFO& info, uint32_t layout, void* dest,
                            uint32_t pitch, uint32_t rows) {
        BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, name, 0);
        if (!f) return BRENK_E_OPEN;
        BRENK_RESULT r = brkImagePixelLoader()(&info, f, layout, dest, pitch, rows);
        brkFileClose(f);
        return r;
    }
};

TEST_F(PlatformImageTest, InfoWithSideCarAndPixelLayouts) {
    ASSERT_EQ(brkImageInit(), 0);
    dir.write("img/pic.png", samplePng());
    // The comment and the blank line are skipped. The cell count accepts decimal and hexadecimal,
    // so 2 and 0x2 split the 4 x 2 picture into cells of 2 x 1.
    dir.write("img/pic.ait", std::string("; comment\n\n@prop noalpha cellCount=\"2 0x2\" blend=add\n"));
    BRENK_IMAGE_INFO info = {};
    ASSERT_EQ(loadInfo(u"img/pic.png", &info), BRENK_OK);
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.cellsAcross, 2u);
    EXPECT_EQ(info.cellsDown, 2u);
    EXPECT_EQ(info.cellWidth, 2u);
    EXPECT_EQ(info.cellHeight, 1u);
    // A cell height of 1 counts as a power of two. The alpha flag is absent because of noalpha,
    // even though the PNG has an alpha channel.
    EXPECT_EQ(info.flags, BRENK_IMAGE_CELL_WIDTH_POW2 | BRENK_IMAGE_CELL_HEIGHT_POW2);
    EXPECT_EQ(info.blend, BRENK_BLEND_ADD);

    uint8_t bgra[2][16];
    ASSERT_EQ(loadPixels(u"img/pic.png", info, 0, bgra, 16, 2), BRENK_OK);
    // Row 1, column 1 is pixel 5, stored as B 175, G 100, R 80. Its alpha is 150 in the file but
    // must arrive as 0.
    EXPECT_EQ(bgra[1][4 * 1 + 0], 255 - 16 * 5);
    EXPECT_EQ(bgra[1][4 * 1 + 1], 100);
    EXPECT_EQ(bgra[1][4 * 1 + 2], 16 * 5);
    EXPECT_EQ(bgra[1][4 * 1 + 3], 0) << "alpha cleared: the picture has alpha, the properties say noalpha";

    // Setting the flag by hand makes the later layouts keep the picture's alpha, so pixel 5 now
    // contributes its 150.
    info.flags |= BRENK_IMAGE_ALPHA;
    uint16_t words[2][4];
    ASSERT_EQ(loadPixels(u"img/pic.png", info, 1, words, 8, 2), BRENK_OK);
    // Pixel 5: A 150, R 80, G 100, B 175 -> top four bits of each.
    EXPECT_EQ(words[1][1], (150 >> 4) << 12 | (80 >> 4) << 8 | (100 >> 4) << 4 | (175 >> 4));
    ASSERT_EQ(loadPixels(u"img/pic.png", info, 6, words, 8, 2), BRENK_OK);
    // Five, six and five bits without alpha: 10, 25 and 21 make 0x5335.
    EXPECT_EQ(words[1][1], (80 >> 3) << 11 | (100 >> 2) << 5 | (175 >> 3));
    ASSERT_EQ(loadPixels(u"img/pic.png", info, 5, words, 8, 2), BRENK_OK);
    // One bit of alpha and five bits per colour: 1, 10, 12 and 21 make 0xA995.
    EXPECT_EQ(words[1][1], (150 >> 7) << 15 | (80 >> 3) << 10 | (100 >> 3) << 5 | (175 >> 3));

    EXPECT_EQ(loadPixels(u"img/pic.png", info, 2, words, 8, 2), BRENK_E_OPEN) << "no such layout";
    EXPECT_EQ(loadPixels(u"img/pic.png", info, 0, bgra, 15, 2), BRENK_E_CREATE) << "pitch too small";
    EXPECT_EQ(loadPixels(u"img/pic.png", info, 0, bgra, 16, 1), BRENK_E_CREATE) << "too few rows";
}

TEST_F(PlatformImageTest, SideCarWarningsAndDamagedPictures) {
    brkImageInit();
    auto png = samplePng();
    dir.write("a.png", png);
    // An unknown option or command ends the reading, so blend=mul in the first row is never
    // applied and blend stays 2, as in the second row, which sets none. An unknown blend value
    // only warns, and the next line still sets 6. Line numbers start at 1 and count blank lines.
    struct Row {
        const char* sideCar;
        const char16_t* warning;
        uint32_t blend;
    } rows[] = {
        {"@prop bogus\n@prop blend=mul\n", u"Warning: [_brkImageLoadCommonInfo] [line:1] 認識できないオプション(bogus)", 2},
        {"\n@what\n", u"Warning: [_brkImageLoadCommonInfo] [line:2] 認識できないコマンド(@what)", 2},
        {"@prop blend=foo\n@prop blend=rmul\n", u"Warning: [_brkImageLoadCommonInfo] blendに指定された\"foo\"は認識できない", 6},
    };
    for (auto& r : rows) {
        dir.write("a.ait", std::string(r.sideCar));
        // A fresh capture for each row keeps the count of one warning from including those of
        // earlier rows.
        platformtest::LogCapture capture;
        BRENK_IMAGE_INFO info = {};
        ASSERT_EQ(loadInfo(u"a.png", &info), BRENK_OK);
        ASSERT_EQ(capture.lines().size(), 1u) << r.sideCar;
        EXPECT_EQ(capture.lines()[0].level, BRENK_LOG_WARN);
        EXPECT_EQ(capture.lines()[0].text, r.warning);
        EXPECT_EQ(info.blend, r.blend) << "reading stops after an unknown option or command";
    }
    // Truncated and corrupted pictures are refused without a crash.
    for (size_t cut : {size_t(4), size_t(20), size_t(40), png.size() / 2}) {
        dir.write("cut.png", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(cut)));
        // Filled in by hand so that the pixel loader is still tried when the info loader refuses
        // the file. The header of a PNG ends at byte 33, so a cut at 40 may leave the info
        // readable and only the pixels missing.
        BRENK_IMAGE_INFO info = {4, 2, 7, 4, 2, 1, 1, 2};
        uint8_t pixels[2][16];
        BRENK_RESULT a = loadInfo(u"cut.png", &info);
        BRENK_RESULT b = loadPixels(u"cut.png", info, 0, pixels, 16, 2);
        EXPECT_TRUE(a < 0 || b < 0) << "cut at " << cut;
    }
    auto bad = png;
    // The damage starts after the 33 bytes of signature and header and spares the 12-byte end
    // chunk, so the file still looks like a 4 x 2 PNG and the fault lies in between.
    for (size_t i = 40; i < bad.size() - 12; i += 3) bad[i] ^= 0x5A;
    dir.write("bad.png", bad);
    BRENK_IMAGE_INFO info = {4, 2, 7, 4, 2, 1, 1, 2};
    uint8_t pixels[2][16];
    EXPECT_LT(loadPixels(u"bad.png", info, 0, pixels, 16, 2), 0);
}

TEST(PlatformWorker, StartsAndStopsEmpty) {
    EXPECT_EQ(_brkWorkerCount(), 0u);
    EXPECT_EQ(_brkWorkerPendingJobs(), 0u);
    // Stopping with no workers must return at once, and a new start after the exit must not create
    // workers by itself.
    _brkWorkerStopAll();
    brkWorkerExit();
    brkWorkerInit();
    EXPECT_EQ(_brkWorkerCount(), 0u);
}
