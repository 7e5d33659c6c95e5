// Under a display: the screenshot helper (scripts/screenshot.sh) photographs the game's
// window in mid-match and ends the game in order, for later tests and reports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>

#include "base/DData.h"
#include "image/DImage.h"
#include "image/DimgLoad.h"
#include "tests/support/temp_dir.h"

namespace {

// The colours of a picture, sampled every fourth texel of every fourth row.
std::set<uint32_t> coloursOf(noxl::DImage& picture) {
    std::set<uint32_t> colours;
    const uint32_t bytes = picture.GetBytesPerPixel();
    for (uint32_t y = 0; y < picture.GetHeight(); y += 4)
        for (uint32_t x = 0; x < picture.GetWidth(); x += 4) {
            const uint8_t* p = picture.GetPixelPtr(x, y);
            uint32_t c = 0;
            for (uint32_t b = 0; b < bytes && b < 4; ++b) c |= uint32_t(p[b]) << (8 * b);
            colours.insert(c);
        }
    return colours;
}

TEST(DemoScreenshot, TheHelperPhotographsTheWindowInMidMatch) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // FRAME counts match frames, however long the set-up after the window's mapping takes:
    // even the first frame's picture shows what the match drew.
    for (const int frame : {120, 1}) {
        SCOPED_TRACE(frame);
        testsupport::TempDir dir;
        const std::string shot = dir.file("shot.png");
        // The helper starts a display of its own.
        const std::string cmd = "GAME_RUN_FOLDER='" GAME_RUN_FOLDER "' bash '" SCREENSHOT_SCRIPT "' '" + shot + "' " +
                                std::to_string(frame);
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
        noxl::DData stream;
        ASSERT_TRUE(stream.Open(shot.c_str()));
        noxl::DImage picture;
        ASSERT_TRUE(noxl::DimgLoad(stream, picture));
        // The whole window (at least the smallest video mode), not the screen around it.
        EXPECT_GE(picture.GetWidth(), 640u);
        EXPECT_GE(picture.GetHeight(), 480u);
        EXPECT_LT(picture.GetWidth(), 2048u);
        // The window drew something: more than one colour.
        EXPECT_GE(coloursOf(picture).size(), 2u);
    }
}

} // namespace
