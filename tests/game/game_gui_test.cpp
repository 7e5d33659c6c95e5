// The program's start under a real (virtual) display: the demo configuration script opens the
// real configuration window, which is photographed and started, and is gone from the screen
// once the main window shows; the settings must be saved.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <tuple>

#include "game/AppMain.h"
#include "game/Match.h"
#include "os/d3d9/d3d9_enum.h"
#include "os/d3d9/fake_direct3d9.h"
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
#include "tests/game/x_watch.h"
#include "tests/support/temp_dir.h"

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo configuration script as the build compiles it into the data folder, the content
// of a match and the devices, in a folder of the test's own.
class GameGui : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        sq::CompileConstants constants;
        sq::CompileResult r = sq::compile(sq::fromUtf8(readText(DATA_DIR "/sys/config.nut")), u"config.nut",
                                          sq::CompileOptions{}, constants);
        ASSERT_TRUE(r.main);
        dir.write("sys/config.cnut", sq::writeClosureStream(*r.main));
        gametest::writeRunContent(dir);
        const std::u16string folder = os::utf8ToUtf16(dir.path() + "/");
        _brkFileSetModuleFolder(folder.c_str());
        os::input::installBackend(&input);
        fake.adapters.push_back(os::d3d9::FakeDirect3D9::capable("Test adapter", 3, {{1024, 768}, {800, 600}}));
        ASSERT_NE(os::dialog::gtkBackend(), nullptr);
    }
    void TearDown() override {
        os::dialog::gtkSetShownHook(nullptr);
        tz::Engine::setFrameLimit(0);
        os::input::installBackend(nullptr);
        os::d3d9::installBackend(nullptr);
        _brkFileSetModuleFolder(nullptr);
    }
    // The program's start with the given frames of the match after the window.
    int runGame(uint64_t frames) {
        char name[] = "game";
        char* argv[] = {name, nullptr};
        tz::Engine::setFrameLimit(frames);
        return tz::gameMain(1, argv);
    }

    testsupport::TempDir dir;
    os::input::TestInput input;
    os::d3d9::FakeDirect3D9 fake;
};

TEST_F(GameGui, DemoConfigurationOpensTheRealWindowAndStarts) {
#ifdef ENGINE_SANITIZED
    // The match after the window draws the players and the stage, whose vertex shaders Mesa
    // compiles; with this executable's full unwind at every allocation that deadlocks inside
    // Mesa's compiler. The window is what this test is about: the fake device serves the match.
    std::unique_ptr<os::d3d9::Direct3D9> gl;
#else
    std::unique_ptr<os::d3d9::Direct3D9> gl = os::d3d9::createGlBackend();
#endif
    os::d3d9::installBackend(gl ? gl.get() : &fake);

    const std::string shot = std::string(SCREENSHOT_DIR) + "/game_config_window.png";
    std::remove(shot.c_str());
    bool pressed = false, saved = false, local = false;
    using Context = std::tuple<os::dialog::Dialog*, const std::string*, bool*, bool*, bool*>;
    os::dialog::gtkSetShownHook([&](os::dialog::Dialog& d) {
        // Give the window time to draw all of itself before the picture. The mode dialog that
        // follows gets its OK: local play.
        g_timeout_add(
            500,
            [](gpointer p) -> gboolean {
                std::unique_ptr<Context> ctx(static_cast<Context*>(p));
                os::dialog::Dialog& dialog = *std::get<0>(*ctx);
                if (*std::get<2>(*ctx)) {
                    *std::get<4>(*ctx) = os::dialog::gtkClickButton(dialog, u"OK");
                    return G_SOURCE_REMOVE;
                }
                *std::get<3>(*ctx) = os::dialog::gtkSaveScreenshot(dialog, *std::get<1>(*ctx));
                *std::get<2>(*ctx) = os::dialog::gtkClickButton(dialog, u"ゲーム開始");
                return G_SOURCE_REMOVE;
            },
            new Context(&d, &shot, &pressed, &saved, &local));
    });

    // After the window the match runs a few frames and ends in order.
    EXPECT_EQ(runGame(30), 0);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(local) << "the mode dialog's OK";
    EXPECT_TRUE(saved);
    std::printf("configuration window screenshot: %s\n", shot.c_str());

    // The demo layout's default keys were saved: up, down, left, right, then the shot button.
    const std::string ini = _brkMswIniPathNative();
    EXPECT_EQ(readText(ini).rfind("[Config]\r\ndefault=1\r\n", 0), 0u) << readText(ini);
    EXPECT_EQ(os::ini::getInt(ini, u"config", u"inputKeyType", -1), 0);
    EXPECT_EQ(os::ini::getInt(ini, u"config", u"inputKey0", 0), 0xC8);
    EXPECT_EQ(os::ini::getInt(ini, u"config", u"inputKey3", 0), 0xCD);
    EXPECT_EQ(os::ini::getInt(ini, u"config", u"inputKey4", 0), 0x2C);
}

TEST_F(GameGui, TheConfigurationWindowIsGoneOnceTheMainWindowShows) {
    // The main window on the X display too, where another program can see both.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const std::string savedDriver = driver ? driver : "";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    os::d3d9::installBackend(&fake);
    gametest::TopLevelWatch watch;
    bool watching = false;
    os::dialog::gtkSetShownHook([&](os::dialog::Dialog& d) {
        // The configuration window is watched; the mode dialog after it gets its OK.
        if (!watching) watch.watch(gametest::gtkWindowXid(d.nativeHandle()));
        watching = true;
        g_timeout_add(
            200,
            [](gpointer p) -> gboolean {
                auto& dialog = *static_cast<os::dialog::Dialog*>(p);
                if (!os::dialog::gtkClickButton(dialog, u"ゲーム開始")) os::dialog::gtkClickButton(dialog, u"OK");
                return G_SOURCE_REMOVE;
            },
            &d);
    });
    // A second of match frames: long enough for the watch to see the main window.
    EXPECT_EQ(runGame(60), 0);
    watch.stop();
    if (driver) setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(watch.connected());
    EXPECT_TRUE(watch.sawOther()) << "the main window never showed";
    EXPECT_FALSE(watch.watchedViewableWithOther()) << "the configuration window stayed on the screen during the match";
}

} // namespace
