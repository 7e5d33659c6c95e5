// The demo match drawn through OpenGL in this process (seed 12345, frame 600) and read back:
// the stage's floor fills the picture and each player stands where its camera projects it,
// in its colour. Leaves the picture as game_match_players.png. Needs a display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "game/Answers.h"
#include "game/AppMain.h"
#include "game/Camera.h"
#include "game/Guide.h"
#include "game/Match.h"
#include "game/Player.h"
#include "game/System.h"
#include "os/d3d9/d3d9_enum.h"
#include "os/d3d9/gl_device.h"
#include "os/input/test_input.h"
#include "os/text/cp932.h"
#include "platform/brkFile.h"
#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tools/modelshot/ModelShot.h"

namespace {

namespace fs = std::filesystem;

struct Colour {
    int r, g, b;
};
Colour at(const modelshot::Shot& s, int x, int y) {
    const uint32_t p = s.pixels[static_cast<size_t>(y) * s.width + static_cast<size_t>(x)];
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

// Pixels of a square around (x, y) that pass the test.
template <class Test>
int around(const modelshot::Shot& s, int x, int y, int half, Test&& test) {
    int n = 0;
    for (int j = y - half; j <= y + half; ++j)
        for (int i = x - half; i <= x + half; ++i)
            if (i >= 0 && j >= 0 && i < static_cast<int>(s.width) && j < static_cast<int>(s.height)) n += test(at(s, i, j));
    return n;
}

TEST(MatchPicture, StageAndBothPlayersInMidMatch) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
#ifdef ENGINE_SANITIZED
    // This executable unwinds in full at every allocation (the desktop libraries' leak
    // suppressions need it), which deadlocks inside Mesa's shader compiler; the game binary's
    // own mid-match screenshot test covers the sanitizer build.
    GTEST_SKIP() << "Mesa under the full unwinder of this executable";
#endif
    testsupport::TempDir dir;
    for (const char* folder : {"sys", "tz"})
        fs::copy(fs::path(GAME_RUN_FOLDER) / folder, fs::path(dir.path()) / folder, fs::copy_options::recursive);
    dir.write("answers.txt", std::string(testsupport::kStartAnswers));
    std::string error;
    ASSERT_TRUE(tz::installAnswers(dir.file("answers.txt"), error)) << error;
    const std::u16string folder = os::utf8ToUtf16(dir.path() + "/");
    _brkFileSetModuleFolder(folder.c_str());
    os::input::TestInput input;
    os::input::installBackend(&input);
    std::unique_ptr<os::d3d9::Direct3D9> gl = os::d3d9::createGlBackend();
    if (!gl) GTEST_SKIP() << "no OpenGL 3.3 context";
    os::d3d9::installBackend(gl.get());

    modelshot::Shot picture;
    D3DXVECTOR3 torso[2] = {};  // the players' torsos on the screen, -1 to 1
    ASSERT_TRUE(tz::appInit());
    {
        tz::g_system->rendererSetup();
        tz::EngineSettings settings;
        tz::appFillSettings(settings, *tz::g_system);
        ::Engine::setSeed(12345);
        tz::Engine match;
        match.setup(tz::g_system, settings);
        tz::System& sys = *tz::g_system;
        for (int frame = 0; frame < 600; ++frame) {
            sys.frameUpdate();
            match.update();
            sys.advanceEffects();
            // Drawn once a second and at the end: the simulation does not depend on it, and
            // drawing through Mesa is most of a frame's time.
            if (frame % 60 != 59) continue;
            sys.beginDraw();
            match.draw();
            if (frame == 599) {
                ASSERT_TRUE(os::d3d9::readBackBuffer(sys.device.device, &picture.pixels, &picture.width, &picture.height));
                const tz::Camera* camera = match.camera(0);
                for (int p = 0; p < 2; ++p) {
                    const int32_t* at = match.player(p)->position;
                    torso[p] = tz::screenPosition(camera->view, camera->projection,
                                                  {at[0] / 1024.0f, at[1] / 1024.0f + 1.0f, at[2] / 1024.0f});
                }
            }
            sys.present();
        }
        ::Engine::setSeed(0);
    }
    tz::appTerm();
    os::input::installBackend(nullptr);
    os::d3d9::installBackend(nullptr);
    _brkFileSetModuleFolder(nullptr);

    const std::string shot = std::string(SCREENSHOT_DIR) + "/game_match_players.png";
    ASSERT_TRUE(modelshot::writePng(shot, picture));
    std::printf("mid-match picture (%ux%u): %s\n", picture.width, picture.height, shot.c_str());
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    auto floor = [](Colour c) { return c.r > 100 && c.g > 90 && c.b > 60 && c.r > c.b + 20 && c.g > c.b + 10; };
    EXPECT_GT(around(picture, w / 2, h * 3 / 4, 50, floor), 101 * 101 / 2) << "the dial's floor";
    auto red = [](Colour c) { return c.r > 60 && c.r > c.g + 40 && c.r > c.b + 40; };
    auto blue = [](Colour c) { return c.b > 60 && c.b > c.r + 40 && c.b > c.g + 20; };
    const int half = w / 200;  // a square of some 1 % of the width
    const int area = (2 * half + 1) * (2 * half + 1);
    for (int p = 0; p < 2; ++p) {
        const int x = static_cast<int>((torso[p].x + 1.0f) * 0.5f * w), y = static_cast<int>((1.0f - torso[p].y) * 0.5f * h);
        ASSERT_TRUE(x > 0 && x < w && y > 0 && y < h) << "player " << p << " is in the view";
        EXPECT_GT(around(picture, x, y, half, p == 0 ? red : blue), area / 2)
            << "player " << p << "'s torso at " << x << "," << y;
    }
}

} // namespace
