// The real configuration window under a real (virtual) display: it opens with a small layout
// like the game's, is photographed, and its start button is pressed; the settings must be saved.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "os/d3d9/d3d9_enum.h"
#include "os/d3d9/fake_direct3d9.h"
#include "os/dialog/gtk_dialog.h"
#include "os/ini/ini.h"
#include "os/text/cp932.h"
#include "platform/brkConfig.h"
#include "platform/brkCore.h"
#include "platform/brkFile.h"
#include "platform/brkMsw.h"
#include "tests/platform_desktop/destroy_window.h"
#include "tests/platform_desktop/test_modes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

const BRENK_INPUT_LAYOUT_BUTTON kButtons[] = {
    {u"上", BRENK_LAYOUT_DIRECTION, 0xC8}, {u"下", BRENK_LAYOUT_DIRECTION, 0xD0},
    {u"左", BRENK_LAYOUT_DIRECTION, 0xCB}, {u"右", BRENK_LAYOUT_DIRECTION, 0xCD},
    {u"ショット", 0, 0x2C},              {u"ボム", 0, 0x2D},
    {u"ダッシュ", BRENK_LAYOUT_OPTIONAL | BRENK_LAYOUT_ANALOG, 0x2A}, {u"ポーズ", BRENK_LAYOUT_OPTIONAL, 0x01},
};
const BRENK_INPUT_LAYOUT kLayouts[] = {{u"標準", kButtons, 8}};

// The platform started over a temporary executable folder with the real dialog back end.
class ConfigGui : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        brkCoreInit();
        std::u16string folder = os::utf8ToUtf16(dir.path() + "/");
        _brkFileSetModuleFolder(folder.c_str());
        fake.adapters.push_back(os::d3d9::FakeDirect3D9::capable("Test adapter", 3, {{1024, 768}, {800, 600}}));
    }
    void start(os::d3d9::Direct3D9* d3d) {
        os::d3d9::installBackend(d3d);
        brkMswInit();
        ASSERT_NE(os::dialog::gtkBackend(), nullptr);
    }
    void TearDown() override {
        os::dialog::gtkSetShownHook(nullptr);
        brkMswExit();
        os::d3d9::installBackend(nullptr);
        _brkFileSetModuleFolder(nullptr);
    }

    testsupport::TempDir dir;
    os::d3d9::FakeDirect3D9 fake;
};

TEST_F(ConfigGui, RealWindowStartsAndSaves) {
    // The machine's own OpenGL adapter when it has one, else a described one.
    std::unique_ptr<os::d3d9::Direct3D9> gl = os::d3d9::createGlBackend();
    start(gl ? gl.get() : &fake);

    const std::string shot = std::string(SCREENSHOT_DIR) + "/config_window.png";
    std::remove(shot.c_str());
    bool pressed = false, saved = false;
    os::dialog::gtkSetShownHook([&](os::dialog::Dialog& d) {
        // Give the window time to draw all of itself before the picture.
        g_timeout_add(
            500,
            [](gpointer p) -> gboolean {
                auto* ctx = static_cast<std::tuple<os::dialog::Dialog*, const std::string*, bool*, bool*>*>(p);
                *std::get<3>(*ctx) = os::dialog::gtkSaveScreenshot(*std::get<0>(*ctx), *std::get<1>(*ctx));
                *std::get<2>(*ctx) = os::dialog::gtkClickButton(*std::get<0>(*ctx), u"ゲーム開始");
                delete ctx;
                return G_SOURCE_REMOVE;
            },
            new std::tuple<os::dialog::Dialog*, const std::string*, bool*, bool*>(&d, &shot, &pressed, &saved));
    });

    BRENK_VIDEO_SETTING video{};
    BRENK_INPUT_SETTING input{};
    BRENK_CONFIG_INFO info{};
    info.title = u"コンフィグ";
    info.video = &video;
    info.modes = desktoptest::kTestModes;
    info.modeCount = std::size(desktoptest::kTestModes);
    info.minTextureSize = 1024;
    info.input = &input;
    info.layouts = kLayouts;
    info.layoutCount = 1;
    info.padCount = 2;
    EXPECT_EQ(brkMswConfigRun(&info), BRENK_OK);
    os::dialog::gtkSetShownHook(nullptr);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(saved);
    std::printf("configuration window screenshot: %s\n", shot.c_str());

    std::string ini = _brkMswIniPathNative();
    EXPECT_EQ(os::ini::getInt(ini, u"Config", u"default", 0), 1);
    EXPECT_EQ(os::ini::getInt(ini, u"Config", u"inputKey4", 0), 0x2C);
    EXPECT_EQ(os::ini::getString(ini, u"config", u"videoGuid").empty(), !(video.flags & BRENK_VIDEO_VALID));
    std::ifstream in(ini, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("[Config]\r\ndefault=1\r\n", 0), 0u);
}

// Another program (or the X server going away from under the window) destroys the window:
// the run ends as a close does, instead of waiting on a window that is gone.
TEST_F(ConfigGui, WindowDestroyedFromOutsideEndsLikeAClose) {
    start(&fake);
    bool destroyed = false;
    os::dialog::gtkSetShownHook([&](os::dialog::Dialog& d) {
        static bool* flag;
        flag = &destroyed;
        g_timeout_add(
            200,
            [](gpointer p) -> gboolean {
                *flag = desktoptest::destroyFromOutside(static_cast<os::dialog::Dialog*>(p)->nativeHandle());
                return G_SOURCE_REMOVE;
            },
            &d);
    });
    BRENK_VIDEO_SETTING video{};
    BRENK_CONFIG_INFO info{};
    info.title = u"コンフィグ";
    info.video = &video;
    info.modes = desktoptest::kTestModes;
    info.modeCount = std::size(desktoptest::kTestModes);
    const std::string before = "[mine]\nkeep=1\n";
    std::ofstream(_brkMswIniPathNative(), std::ios::binary) << before;
    EXPECT_EQ(brkMswConfigRun(&info), BRENK_E_IO);
    os::dialog::gtkSetShownHook(nullptr);
    EXPECT_TRUE(destroyed);
    std::ifstream in(_brkMswIniPathNative(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), before);
}

} // namespace
