// The texture tool: the pictures it writes, read back as the engine pairs a picture with its
// alpha companion, and the descriptions it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/lfm.h"
#include "graphics3d/L3DTextureFile.h"
#include "image/DImage.h"
#include "tests/support/temp_dir.h"
#include "tools/texmake/TexturePicture.h"

namespace {

// Runs the tool through the shell and returns its exit status, or -1 if it did not exit normally.
// The arguments are pasted into the command line as they are, so callers quote their paths
// themselves and may add redirections. Error output is discarded.
int run(const std::string& args) {
    const int status = std::system((std::string("'" TEXMAKE_EXE "' ") + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TexmakeTest : public ::testing::Test {
protected:
    // The pack list and the application folder are global to the process, so they are cleared here
    // and again in TearDown. The folder is given with a trailing slash, and "data" then names the
    // directory of that name inside the temporary one.
    void SetUp() override {
        lfmClearPack();
        lfmSetApplicationFolder((dir.path() + "/").c_str());
        pack = static_cast<uint32_t>(lfmRegistPack("data"));
    }
    void TearDown() override {
        lfmClearPack();
        lfmSetApplicationFolder("");
    }
    testsupport::TempDir dir;
    uint32_t pack = 0;
};

TEST_F(TexmakeTest, ShapesAsTheEngineLoadsThePictureWithItsCompanion) {
    const std::string desc = dir.write("fx.tex",
                                       "picture 64 48   # cells of 16 x 16, and a 16 x 16 corner of none\n"
                                       "glow 0 0 16 16\n"
                                       "spark 16 0 16 16 4 FF8000\n"
                                       "ring 32 0 16 16 0.8 0.15\n"
                                       "ramp 0 16 32 16\n"
                                       "fill 32 16 16 16 102030\n"
                                       "fill 48 0 16 16\n"
                                       "glow 48 0 16 16   # drawn over the fill: a later shape replaces\n");
    // Registering the pack did not need the directory, but the tool's output is written into it,
    // so it has to exist before the run.
    std::filesystem::create_directories(dir.file("data"));
    ASSERT_EQ(run("'" + desc + "' '" + dir.file("data/fx.bmp") + "'"), 0);
    ASSERT_TRUE(std::filesystem::exists(dir.file("data/fx_a.bmp")));
    noxl::DImage image;
    bool alpha = false;
    // Asks for "fx" without extension or companion name; the loader has to find fx.bmp and merge
    // fx_a.bmp by itself.
    l3dLoadTextureImage(pack, image, &alpha, "fx");
    ASSERT_TRUE(alpha) << "the companion was found";
    ASSERT_EQ(image.GetWidth(), 64u);
    ASSERT_EQ(image.GetHeight(), 48u);
    auto a = [&](uint32_t x, uint32_t y) { return int(image.GetPixelPtr(x, y)[3]); };
    // Pixels are stored as B, G, R, A; this puts the colour in the order in which the description
    // writes it, RRGGBB.
    auto rgb = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = image.GetPixelPtr(x, y);
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    };
    // Glow: bright in the middle, nothing at the corners.
    EXPECT_GT(a(8, 8), 180);
    EXPECT_EQ(a(0, 0), 0);
    EXPECT_EQ(rgb(8, 8), 0xFFFFFFu) << "white unless a colour is given";
    // Spark: its core, and a ray along the axis brighter than the diagonal at the same distance.
    EXPECT_GT(a(24, 8), 160);
    // The centre is (24, 8). The axis pixel is 5 away, the diagonal one 3 each way or about 4.2,
    // so the ray must win although it lies farther out.
    EXPECT_GT(a(29, 8), a(27, 11) + 40);
    EXPECT_EQ(rgb(24, 8), 0xFF8000u);
    // Ring: empty in the middle, bright on the circle (0.8 of half the cell from the centre).
    EXPECT_LT(a(40, 8), 10);
    // Half the 16-pixel cell is 8, and 0.8 of that is 6.4; from the centre at x 40 the circle
    // crosses at 46.4, inside pixel 46.
    EXPECT_GT(a(46, 8), 200);
    // Ramp: rising from the left, soft at the top.
    EXPECT_LT(a(0, 24), 10);
    EXPECT_GT(a(31, 24), 230);
    EXPECT_GT(a(16, 24), a(4, 24) + 80);
    EXPECT_LT(a(31, 16), a(31, 24) / 4);
    // Fill, with its colour.
    EXPECT_EQ(a(40, 24), 255);
    EXPECT_EQ(rgb(40, 24), 0x102030u);
    // The later glow replaced the fill under it, colour and alpha.
    EXPECT_EQ(a(48, 0), 0);
    EXPECT_GT(a(56, 8), 180);
    // No cell: black and transparent.
    EXPECT_EQ(a(56, 40), 0);
    EXPECT_EQ(rgb(56, 40), 0u);
}

TEST_F(TexmakeTest, RefusesWhatItCannotDrawNamingTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "empty description"},
        {"# nothing\nglow 0 0 4 4\n", "line 2: a description starts with \"picture W H\""},
        {"picture 0 4\n", "line 1: width 0 is outside 1 to 1024"},
        {"picture 2048 4\n", "line 1: width 2048 is outside 1 to 1024"},
        {"picture 4.5 4\n", "line 1: width must be a whole number"},
        {"picture 4 4 4\n", "line 1: unexpected '4'"},
        {"picture 8 8\npicture 8 8\n", "line 2: a second \"picture\""},
        {"picture 8 8\nblob 0 0 4 4\n", "line 2: unknown shape 'blob'"},
        {"picture 8 8\n\nglow 4 0 5 4\n", "line 3: width 5 is outside 1 to 4"},
        {"picture 8 8\nglow 0 8 1 1\n", "line 2: y 8 is outside 0 to 7"},
        {"picture 8 8\nglow 0 0 4\n", "line 2: missing height"},
        {"picture 8 8\nspark 0 0 4 4 1\n", "line 2: ray count 1 is outside 2 to 16"},
        {"picture 8 8\nring 0 0 4 4 0.5 0\n", "line 2: width 0 is outside 0.01 to 1"},
        {"picture 8 8\nfill 0 0 4 4 12345\n", "line 2: colour '12345' is not RRGGBB"},
        {"picture 8 8\nfill 0 0 4 4 GGGGGG\n", "line 2: colour 'GGGGGG' is not RRGGBB"},
        {"picture 8 8\nfill 0 0 4 4 FFFFFF x\n", "line 2: unexpected 'x'"},
        {"picture 8 8\nglow 0 0 4 four\n", "line 2: height 'four' is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        texmake::Picture p;
        std::string error;
        EXPECT_FALSE(texmake::draw(c.text, p, error));
        // Searches for the text inside the message, so wording around it is allowed.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // The tool: status 1, and neither picture written.
    const std::string desc = dir.write("bad.tex", "picture 8 8\nglow 0 0 9 9\n");
    EXPECT_EQ(run("'" + desc + "' '" + dir.file("bad.bmp") + "'"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.bmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad_a.bmp")));
    // The redirection works because the command goes through the shell; it keeps the help text out
    // of the test log.
    EXPECT_EQ(run("--help >/dev/null"), 0);
    EXPECT_EQ(run("only-one-argument"), 1);
}

// The "_a" goes before the extension, or at the end when there is none. A dot in a folder name is
// not an extension: "a.b/name" becomes "a.b/name_a".
TEST(TexmakeCompanion, IsThePictureNameWithA) {
    const struct {
        const char* picture;
        const char* companion;
    } cases[] = {
        {"effdef0.bmp", "effdef0_a.bmp"},
        {"tz/sys/effect/effdef0.bmp", "tz/sys/effect/effdef0_a.bmp"},
        {"a.b/name", "a.b/name_a"},
        {"name", "name_a"},
    };
    for (const auto& c : cases) EXPECT_EQ(texmake::companionPath(c.picture), c.companion);
}

} // namespace
