// The program under a real (virtual) display: the demo configuration script opens the real
// configuration window, which is photographed and started (the settings must be saved); and
// the demo match in mid-match, drawn through OpenGL and photographed.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <tuple>

#include "game/Answers.h"
#include "game/AppMain.h"
#include "game/Match.h"
#include "game/Player.h"
#include "game/System.h"
#include "os/d3d9/d3d9_enum.h"
#include "os/d3d9/gl_device.h"
#include "os/dialog/gtk_dialog.h"
#include "os/input/test_input.h"
#include "os/ini/ini.h"
#include "os/text/cp932.h"
#include "platform/brkFile.h"
#include "platform/brkMsw.h"
#include "squirrel/sqcompiler.h"
#include "squirrel/sqproto.h"
#include "squirrel/sqvm.h"
#include "tests/game/run_content.h"
#include "tests/support/temp_dir.h"
#include "tools/modelshot/ModelShot.h"

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GameGui, DemoConfigurationOpensTheRealWindowAndStarts) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::TempDir dir;
    // The demo script as the build compiles it into the data folder.
    sq::CompileConstants constants;
    sq::CompileResult r = sq::compile(sq::fromUtf8(readText(DATA_DIR "/sys/config.nut")), u"config.nut",
                                      sq::CompileOptions{}, constants);
    ASSERT_TRUE(r.main);
    dir.write("sys/config.cnut", sq::writeClosureStream(*r.main));
    gametest::writeRunContent(dir);
    const std::u16string folder = os::utf8ToUtf16(dir.path() + "/");
    _brkFileSetModuleFolder(folder.c_str());

    os::input::TestInput input;
    os::input::installBackend(&input);
    os::d3d9::FakeDirect3D9 fake;
    fake.adapters.push_back(os::d3d9::FakeDirect3D9::capable("Test adapter", 3, {{1024, 768}, {800, 600}}));
    std::unique_ptr<os::d3d9::Direct3D9> gl = os::d3d9::createGlBackend();
    os::d3d9::installBackend(gl ? gl.get() : &fake);
    ASSERT_NE(os::dialog::gtkBackend(), nullptr);

    const std::string shot = std::string(SCREENSHOT_DIR) + "/game_config_window.png";
    std::remove(shot.c_str());
    bool pressed = false, saved = false;
    using Context = std::tuple<os::dialog::Dialog*, const std::string*, bool*, bool*>;
    os::dialog::gtkSetShownHook([&](os::dialog::Dialog& d) {
        // Give the window time to draw all of itself before the picture.
        g_timeout_add(
            500,
            [](gpointer p) -> gboolean {
                std::unique_ptr<Context> ctx(static_cast<Context*>(p));
                *std::get<3>(*ctx) = os::dialog::gtkSaveScreenshot(*std::get<0>(*ctx), *std::get<1>(*ctx));
                *std::get<2>(*ctx) = os::dialog::gtkClickButton(*std::get<0>(*ctx), u"ゲーム開始");
                return G_SOURCE_REMOVE;
            },
            new Context(&d, &shot, &pressed, &saved));
    });

    char name[] = "game";
    char* argv[] = {name, nullptr};
    // After the window the match runs a few frames and ends in order.
    tz::Engine::setFrameLimit(30);
    EXPECT_EQ(tz::gameMain(1, argv), 0);
    tz::Engine::setFrameLimit(0);
    os::dialog::gtkSetShownHook(nullptr);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(saved);
    std::printf("configuration window screenshot: %s\n", shot.c_str());

    // The demo layout's default keys were saved: up, down, left, right, then the shot button.
    const std::string ini = _brkMswIniPathNative();
    EXPECT_EQ(readText(ini).rfind("[Config]\r\ndefault=1\r\n", 0), 0u) << readText(ini);
    EXPECT_EQ(os::ini::getInt(ini, u"config", u"inputKeyType", -1), 0);
    EXPECT_EQ(os::ini::getInt(ini, u"config", u"inputKey0", 0), 0xC8);
    EXPECT_EQ(os::ini::getInt(ini, u"config", u"inputKey3", 0), 0xCD);
    EXPECT_EQ(os::ini::getInt(ini, u"config", u"inputKey4", 0), 0x2C);

    os::input::installBackend(nullptr);
    os::d3d9::installBackend(nullptr);
    _brkFileSetModuleFolder(nullptr);
}

// The demo match after ten seconds, seed 12345: the stage and both players in the picture.
TEST(GameGui, DemoMatchInMidMatch) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::TempDir dir;
    for (const char* folder : {"sys", "tz"})
        std::filesystem::copy(std::filesystem::path(GAME_RUN_FOLDER) / folder, std::filesystem::path(dir.path()) / folder,
                              std::filesystem::copy_options::recursive);
    dir.write("answers.txt", std::string("dialog config\nclick ゲーム開始\n"));
    std::string error;
    ASSERT_TRUE(tz::installAnswers(dir.file("answers.txt"), error)) << error;
    const std::u16string folder = os::utf8ToUtf16(dir.path() + "/");
    _brkFileSetModuleFolder(folder.c_str());
    os::input::TestInput input;
    os::input::installBackend(&input);
    std::unique_ptr<os::d3d9::Direct3D9> gl = os::d3d9::createGlBackend();
    if (!gl) GTEST_SKIP() << "no OpenGL 3.3 context";
    os::d3d9::installBackend(gl.get());

    const std::string shot = std::string(SCREENSHOT_DIR) + "/game_mid_match.png";
    std::remove(shot.c_str());
    modelshot::Shot picture;
    int red = 0, blue = 0, floor = 0;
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
            sys.beginDraw();
            match.draw();
            if (frame == 599) {
                ASSERT_TRUE(os::d3d9::readBackBuffer(sys.device.device, &picture.pixels, &picture.width, &picture.height));
            }
            sys.present();
        }
        for (uint32_t p : picture.pixels) {
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            red += r > 80 && r > g + 50 && r > b + 50;
            blue += b > 80 && b > r + 50 && b > g + 30;
            floor += r > 100 && g > 90 && b > 60 && r > b + 20 && g > b + 10;  // the warm dial
        }
        ::Engine::setSeed(0);
    }
    tz::appTerm();
    ASSERT_TRUE(modelshot::writePng(shot, picture));
    std::printf("mid-match screenshot (%ux%u): %s\n", picture.width, picture.height, shot.c_str());
    const int pixels = static_cast<int>(picture.pixels.size());
    EXPECT_GT(floor, pixels / 20) << "the stage's floor";
    EXPECT_GT(red, 200) << "player 0 in red";
    EXPECT_GT(blue, 200) << "player 1 in blue";
    os::input::installBackend(nullptr);
    os::d3d9::installBackend(nullptr);
    _brkFileSetModuleFolder(nullptr);
}

} // namespace
