/*
 * Plays through the configuration window with scripted dialogs and compares what reaches the
 * caller's structs, the settings file, the message boxes and the log. A test prepares fake
 * adapters, input devices and perhaps a settings file, queues one script for each dialog in the
 * order they will open, and then calls run(), which starts the platform, shows the window and
 * shuts down again. The file stays in the temporary folder between runs, so a second run reads
 * what the first saved. The later fixtures add a game pad and settings files that cannot be read
 * or written.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "os/ini/ini.h"
#include "os/text/cp932.h"
#include "platform/brkConfig.h"
#include "platform/brkFile.h"
#include "platform/brkMsw.h"
#include "tests/platform_desktop/desktop_env.h"
#include "tests/platform_desktop/failing_file_calls.h"
#include "tests/platform_desktop/test_modes.h"

namespace {

using desktoptest::DesktopTest;
using desktoptest::dialogs;
using os::dialog::ScriptedDialog;

// Four required direction buttons, two required buttons, an optional analog one, an optional one.
const BRENK_INPUT_LAYOUT_BUTTON kButtons[] = {
    {u"上", BRENK_LAYOUT_DIRECTION, 0xC8}, {u"下", BRENK_LAYOUT_DIRECTION, 0xD0},
    {u"左", BRENK_LAYOUT_DIRECTION, 0xCB}, {u"右", BRENK_LAYOUT_DIRECTION, 0xCD},
    {u"A", 0, 0x2C},  {u"B", 0, 0x2D},
    {u"C", BRENK_LAYOUT_OPTIONAL | BRENK_LAYOUT_ANALOG, 0x2E}, {u"D", BRENK_LAYOUT_OPTIONAL, 0x2F},
};
// Shorter than the first layout and without direction or optional buttons, to give the window a
// second choice.
const BRENK_INPUT_LAYOUT_BUTTON kSmall[] = {{u"X", 0, 0x10}, {u"Y", 0, 0x11}};
const BRENK_INPUT_LAYOUT kLayouts[] = {{u"標準", kButtons, 8}, {u"簡易", kSmall, 2}};

// Control ids inside the dialogs. Some are the first of a run: kRow + i is the button of row i,
// kRowEdit + i the text beside it, and kPadSet + p opens the settings of controller p.
constexpr int kTab = 100, kAdapter = 201, kKeyboardSet = 301, kPadSet = 330, kDevPadSet = 404, kRow = 500,
              kRowEdit = 520, kCapEdit = 602;

// Fixture whose info points at its own video and input_ members, so a test reads the outcome there
// after run(). Tests may change info, the devices or the file until then.
class ConfigWindow : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        info.iconId = 0;
        info.title = u"テスト";
        info.video = &video;
        info.modes = desktoptest::kTestModes;
        info.modeCount = std::size(desktoptest::kTestModes);
        info.minTextureSize = 1024;
        info.input = &input_;
        info.layouts = kLayouts;
        info.layoutCount = 2;
        info.padCount = 2;
    }
    // Each call is a complete session from start to exit, so nothing but the file, the fixture's
    // structs and the fake devices carries over to the next. The scripts must be queued before it,
    // since the dialogs open and close inside.
    BRENK_RESULT run() {
        start();
        BRENK_RESULT r = brkMswConfigRun(&info);
        brkMswExit();
        return r;
    }
    // Asking for "config" also finds the [Config] heading a new file gets, because section names
    // are matched without regard to case.
    std::string ini(const char16_t* key) { return asUtf8(os::ini::getString(iniPath(), u"config", key)); }
    // Narrows unit by unit, so just ASCII comes through unchanged; the values read with it are
    // numbers and ids joined by underscores.
    static std::string asUtf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }
    // Searches the boxes of all runs since the last clear(), so a test that expects the same
    // message twice must clear them in between.
    bool boxShown(const std::string& part) {
        for (auto& b : boxes->boxes())
            if (b.text.find(part) != std::string::npos) return true;
        return false;
    }

    BRENK_CONFIG_INFO info{};
    BRENK_VIDEO_SETTING video{};
    // Named apart from the base fixture's input, which holds the fake keyboard and pads; this one
    // receives the chosen settings.
    BRENK_INPUT_SETTING input_{};
};

TEST_F(ConfigWindow, StartWritesConfigSectionAndDefaults) {
    d3d.adapters.push_back(os::d3d9::FakeDirect3D9::Adapter(
        os::d3d9::FakeDirect3D9::capable("GPU", 7, {{640, 480}, {800, 600}, {1024, 768}})));
    dialogs().push([](ScriptedDialog& d) {
        EXPECT_EQ(d.comboTexts(kAdapter), std::vector<std::u16string>{u"GPU"});
        EXPECT_TRUE(d.clickText(u"ゲーム開始"));
    });
    EXPECT_EQ(run(), BRENK_OK);
    ASSERT_EQ(dialogs().captions, std::vector<std::u16string>{u"テスト"});
    std::string text = readText(iniPath());
    // A file made from nothing gets the [Config] heading and CRLF line ends; an existing one keeps
    // its own style, as a later test shows.
    EXPECT_EQ(text.rfind("[Config]\r\ndefault=1\r\nvideoGuid=7_abcd0007_12345678_9abcdef0\r\nvideoNo=0\r\n", 0), 0u) << text;
    // The first usable mode: full-screen 32-bit sizes the adapter lists, in the table's order.
    EXPECT_EQ(video.flags, BRENK_VIDEO_VALID);
    // 1024 wins although the adapter lists 640 and 800 first, since the order of info.modes
    // decides.
    EXPECT_EQ(video.width, 1024u);
    EXPECT_EQ(ini(u"videoColor"), "0");
    EXPECT_EQ(ini(u"videoHeight"), "768");
    EXPECT_EQ(ini(u"inputKeyType"), "0");
    // Codes are saved in decimal, so button 4's default 0x2C reads 44. Slots beyond the layout's
    // eight buttons are written as well, with 0.
    EXPECT_EQ(ini(u"inputKey4"), "44");
    EXPECT_EQ(ini(u"inputKey15"), "0");
    EXPECT_EQ(ini(u"inputPad1Instance"), "");
    // The report goes to the log at the information level, below the default threshold.
    EXPECT_EQ(readText(logPath()).find("Configuration Lists."), std::string::npos);
}

TEST_F(ConfigWindow, CancelAndCloseLeaveTheFileAsItWas) {
    d3d.adapters.push_back(os::d3d9::FakeDirect3D9::capable("GPU", 1, {{1024, 768}}));
    // The lower-case heading, the comment and the foreign section would all show a rewrite, as the
    // final comparison is of the whole text.
    const std::string before = "; mine\n[config]\ndefault=0\n[debug]\nfile=0\n";
    writeIni(before);
    dialogs().push([](ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"キャンセル")); });
    // Cancelling and closing the window give the same result code, so a caller cannot tell them
    // apart.
    EXPECT_EQ(run(), BRENK_E_IO);
    dialogs().push([](ScriptedDialog& d) { d.close(); });
    EXPECT_EQ(run(), BRENK_E_IO);
    EXPECT_EQ(readText(iniPath()), before);
}

TEST_F(ConfigWindow, SavedAdapterThatIsGoneFallsBackWithAWarning) {
    d3d.adapters.push_back(os::d3d9::FakeDirect3D9::capable("Small", 1, {{1024, 768}}));
    d3d.adapters.back().caps.maxTextureWidth = 512;  // below the minimum texture size
    d3d.adapters.push_back(os::d3d9::FakeDirect3D9::capable("Big", 2, {{800, 600}}));
    // The saved id belongs to neither adapter, so the window has to choose for itself and say so.
    writeIni("[config]\ndefault=1\nvideoGuid=99_abcd0099_12345678_9abcdef0\nvideoColor=0\nvideoWidth=800\nvideoHeight=600\n");
    dialogs().push([](ScriptedDialog& d) {
        EXPECT_EQ(d.comboTexts(kAdapter), std::vector<std::u16string>{u"Big"});
        d.clickText(u"ゲーム開始");
    });
    EXPECT_EQ(run(), BRENK_OK);
    EXPECT_TRUE(boxShown("有効なビデオの設定が見つかりません。"));
    // The index counts all adapters of the machine, not the entries of the list: "Big" is the sole
    // entry shown but is adapter 1, because the unusable "Small" still holds 0.
    EXPECT_EQ(video.adapter, 1u);
    EXPECT_EQ(video.width, 800u);

    // A saved mode the adapter no longer lists falls back the same way.
    boxes->clear();
    // This time the id does match "Big", but that adapter offers just 800x600, so the saved
    // 1600x1200 is what fails.
    writeIni("[config]\ndefault=1\nvideoGuid=2_abcd0002_12345678_9abcdef0\nvideoColor=0\nvideoWidth=1600\nvideoHeight=1200\n");
    dialogs().push([](ScriptedDialog& d) { d.clickText(u"ゲーム開始"); });
    EXPECT_EQ(run(), BRENK_OK);
    EXPECT_TRUE(boxShown("有効なビデオの設定が見つかりません。"));
    EXPECT_EQ(video.width, 800u);
}

TEST_F(ConfigWindow, SecondOfTwoIdenticalAdaptersIsSavedAndFoundAgain) {
    d3d.adapters.push_back(os::d3d9::FakeDirect3D9::capable("Twin", 5, {{1024, 768}}));
    d3d.adapters.push_back(os::d3d9::FakeDirect3D9::capable("Twin", 5, {{800, 600}}));
    dialogs().push([](ScriptedDialog& d) {
        // ASSERT inside a script leaves just the script, not the test.
        ASSERT_TRUE(d.selectTab(kTab, 1));
        ASSERT_TRUE(d.select(kAdapter, 1));
        d.clickText(u"ゲーム開始");
    });
    EXPECT_EQ(run(), BRENK_OK);
    // Both adapters have the same id, so videoNo is what tells the second from the first.
    EXPECT_EQ(ini(u"videoNo"), "1");
    EXPECT_EQ(ini(u"videoWidth"), "800");
    // Cleared so that the adapter index checked below can come only from the saved file.
    video = {};
    dialogs().push([](ScriptedDialog& d) { d.clickText(u"ゲーム開始"); });
    EXPECT_EQ(run(), BRENK_OK);
    // The boxes were not cleared, so this covers both runs.
    EXPECT_FALSE(boxShown("有効なビデオの設定"));
    EXPECT_EQ(video.adapter, 1u);
}

TEST_F(ConfigWindow, NoAdapterLeavesTheSettingInvalid) {
    withD3d = false;
    writeIni("[config]\ndefault=1\n");
    dialogs().push([](ScriptedDialog& d) { d.clickText(u"ゲーム開始"); });
    EXPECT_EQ(run(), BRENK_OK);
    EXPECT_TRUE(boxShown("使用可能なDirect3D9が見つかりません。"));
    // The run still succeeds without an adapter, so a caller must look at BRENK_VIDEO_VALID before
    // using the mode.
    EXPECT_EQ(video.flags & BRENK_VIDEO_VALID, 0u);
    EXPECT_EQ(ini(u"videoGuid"), "");
}

TEST_F(ConfigWindow, KeyCaptureSwapsWithTheButtonThatHadTheKey) {
    // Scripts run nested: the click on kKeyboardSet opens the next dialog and returns when that
    // one has closed. The queue order is therefore main window, keyboard dialog, capture dialog,
    // and each script can check the effect right after its click.
    dialogs().push([&](ScriptedDialog& main) {
        ASSERT_TRUE(main.selectTab(kTab, 2));
        ASSERT_TRUE(main.click(kKeyboardSet));
        main.clickText(u"ゲーム開始");
    });
    dialogs().push([&](ScriptedDialog& dev) {
        EXPECT_EQ(dev.caption(), u"キーボードの設定");
        // The star marks a button that must have a key; the optional C in row 6 has none. Rows
        // past the layout's eight are hidden.
        EXPECT_EQ(dev.text(kRow + 2), u"左*");
        EXPECT_EQ(dev.text(kRow + 6), u"C");
        EXPECT_FALSE(dev.visible(kRow + 8));
        ASSERT_TRUE(dev.click(kRow + 2));
        EXPECT_EQ(dev.text(kRowEdit + 2), u"X");  // key 0x2D went to button 2
        EXPECT_EQ(dev.text(kRowEdit + 5), u"Left");
        dev.clickText(u"OK");
    });
    dialogs().push([&](ScriptedDialog& cap) {
        // Button 2 starts with 0xCB and button 5 with 0x2D. Giving 0x2D to button 2 hands 0xCB to
        // button 5, so no key serves two buttons and none is lost.
        input.keys[0x2D] = 0x80;  // B's key
        // The dialog reads the devices as its time moves on, so a key set here is noticed only
        // after an advance.
        cap.advance(100);
        EXPECT_EQ(cap.text(kCapEdit), u"X");
        cap.clickText(u"OK");
    });
    withD3d = false;
    EXPECT_EQ(run(), BRENK_OK);
    EXPECT_EQ(input_.key[2], 0x2Du);
    EXPECT_EQ(input_.key[5], 0xCBu);
    EXPECT_EQ(ini(u"inputKey2"), "45");
    EXPECT_EQ(ini(u"inputKey5"), "203");
}

TEST_F(ConfigWindow, SavedKeysOutOfRangeAndMissingPadsReadAsDefaults) {
    withD3d = false;
    // Each value is judged by itself: key 0 falls back from 300 to its default 0xC8 while the
    // valid 17 beside it is kept. The pad id matches no device, so that controller is switched off
    // with a warning.
    writeIni("[config]\ndefault=1\ninputKeyType=0\ninputKey0=300\ninputKey1=17\n"
             "inputPad0Instance=1_2_3_4\ninputPad0Type=0\n");
    dialogs().push([](ScriptedDialog& d) { d.clickText(u"ゲーム開始"); });
    EXPECT_EQ(run(), BRENK_OK);
    EXPECT_EQ(input_.key[0], 0xC8u);
    EXPECT_EQ(input_.key[1], 17u);
    EXPECT_EQ(input_.padFlags[0], 0u);
    EXPECT_TRUE(boxShown("前回使用したコントローラが見つかりませんでした。"));
}

// Adds one attached pad to the window fixture. In the saved codes 1 to 4 are the pad's directions,
// and its buttons count up from 29.
class ConfigPads : public ConfigWindow {
protected:
    void SetUp() override {
        ConfigWindow::SetUp();
        withD3d = false;
        pad = &input.addPad(u"Stick", 6, 1, 10);
    }
    // Device mode for pad entry p: the pad shows activity, then OK.
    void choosePad(int p) {
        // Queues two scripts, the device dialog and the capture it opens, so it must be called
        // after the main window's script is queued and before run().
        dialogs().push([p](ScriptedDialog& dev) {
            EXPECT_EQ(dev.caption(), p == 0 ? u"コントローラ1の設定" : u"コントローラ2の設定");
            ASSERT_TRUE(dev.click(kDevPadSet));
            dev.clickText(u"OK");
        });
        dialogs().push([this](ScriptedDialog& cap) {
            EXPECT_EQ(cap.caption(), u"コントローラの設定");
            // The pad is recognised by being used. The same device answers whatever p is, which is
            // how both controllers can end up on one pad.
            input.pads[0].state.rgbButtons[0] = 0x80;
            cap.advance(100);
            // Released again so that a later capture does not find the button already held.
            input.pads[0].state.rgbButtons[0] = 0;
            EXPECT_EQ(cap.text(kCapEdit), u"Stick");
            cap.clickText(u"OK");
        });
    }
    os::input::TestInput::Pad* pad;
};

TEST_F(ConfigPads, ChoosingAPadAssignsItsObjectsAutomatically) {
    dialogs().push([](ScriptedDialog& main) {
        ASSERT_TRUE(main.selectTab(kTab, 2));
        ASSERT_TRUE(main.click(kPadSet + 0));
        main.clickText(u"ゲーム開始");
    });
    choosePad(0);
    EXPECT_EQ(run(), BRENK_OK);
    EXPECT_EQ(input_.padFlags[0], 1u);
    EXPECT_EQ(input_.padInstance[0], pad->info.instance);
    // The four directions get 1 to 4 and the other four buttons 29 to 32, which are the pad's
    // first buttons. The slots left out of the list are zero and must be so in the result.
    const uint32_t want[16] = {1, 2, 3, 4, 29, 30, 31, 32};
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(input_.padButton[0][i], want[i]) << i;
    EXPECT_EQ(ini(u"inputPad0Instance"), "1001_2000_3000_4001");
    EXPECT_EQ(ini(u"inputPad0Button4"), "29");
}

TEST_F(ConfigPads, SameDeviceForControllerTwoInvalidatesControllerOne) {
    dialogs().push([](ScriptedDialog& main) {
        ASSERT_TRUE(main.selectTab(kTab, 2));
        ASSERT_TRUE(main.click(kPadSet + 0));
        ASSERT_TRUE(main.click(kPadSet + 1));
        // Read after both choices: giving the pad to the second controller takes it from the
        // first, whose text turns to "none".
        EXPECT_EQ(main.text(320), u"なし");
        EXPECT_EQ(main.text(321), u"Stick");
        main.clickText(u"ゲーム開始");
    });
    // The order matters, as these scripts are used up in turn by the two clicks of the main
    // window.
    choosePad(0);
    choosePad(1);
    EXPECT_EQ(run(), BRENK_OK);
    EXPECT_EQ(input_.padFlags[0], 0u);
    EXPECT_EQ(input_.padFlags[1], 1u);
    EXPECT_EQ(ini(u"inputPad0Instance"), "");
}

TEST_F(ConfigPads, HeldButtonIsNotCapturedUntilPressedAgain) {
    // Starts from a saved assignment in which button 4 has code 29, shown as the pad's button 1,
    // so that a wrong capture would change a known value.
    writeIni("[config]\ndefault=1\ninputPad0Instance=1001_2000_3000_4001\ninputPad0Type=0\n"
             "inputPad0Button0=1\ninputPad0Button1=2\ninputPad0Button2=3\ninputPad0Button3=4\n"
             "inputPad0Button4=29\ninputPad0Button5=30\n");
    dialogs().push([](ScriptedDialog& main) {
        ASSERT_TRUE(main.selectTab(kTab, 2));
        ASSERT_TRUE(main.click(kPadSet + 0));
        main.clickText(u"ゲーム開始");
    });
    dialogs().push([this](ScriptedDialog& dev) {
        EXPECT_EQ(dev.text(kRowEdit + 4), u"ボタン1");
        pad->state.rgbButtons[5] = 0x80;  // held before the capture opens
        ASSERT_TRUE(dev.click(kRow + 4));
        EXPECT_EQ(dev.text(kRowEdit + 4), u"ボタン6");
        dev.clickText(u"OK");
    });
    dialogs().push([this](ScriptedDialog& cap) {
        // Three hundred milliseconds with the button down must change nothing. It counts once it
        // has been seen released and then pressed again.
        cap.advance(300);
        EXPECT_EQ(cap.text(kCapEdit), u"ボタン1");  // still the old choice
        pad->state.rgbButtons[5] = 0;
        cap.advance(100);
        pad->state.rgbButtons[5] = 0x80;
        cap.advance(100);
        EXPECT_EQ(cap.text(kCapEdit), u"ボタン6");
        cap.clickText(u"OK");
    });
    EXPECT_EQ(run(), BRENK_OK);
    // rgbButtons[5] is the sixth button, and 29 + 5 = 34.
    EXPECT_EQ(input_.padButton[0][4], 34u);
    EXPECT_EQ(ini(u"inputPad0Button4"), "34");
}

TEST_F(ConfigPads, AxisForAnAnalogButtonAsksAndSetsTheFlag) {
    writeIni("[config]\ndefault=1\ninputPad0Instance=1001_2000_3000_4001\ninputPad0Type=0\n"
             "inputPad0Button0=1\ninputPad0Button1=2\ninputPad0Button2=3\ninputPad0Button3=4\n"
             "inputPad0Button4=29\ninputPad0Button5=30\n");
    // Row 6 is the layout's analog button, so an axis chosen for it brings up a question; this
    // answers yes, and the yes is what sets the flag checked at the end.
    boxes->setAnswer(os::kIdYes);
    dialogs().push([](ScriptedDialog& main) {
        main.selectTab(kTab, 2);
        main.click(kPadSet + 0);
        main.clickText(u"ゲーム開始");
    });
    dialogs().push([](ScriptedDialog& dev) {
        ASSERT_TRUE(dev.click(kRow + 6));
        EXPECT_EQ(dev.text(kRowEdit + 6), u"方向12(アナログ)");
        dev.clickText(u"OK");
    });
    dialogs().push([this](ScriptedDialog& cap) {
        pad->state.lRz = 65535;  // Rz positive half
        cap.advance(100);
        cap.clickText(u"OK");
    });
    EXPECT_EQ(run(), BRENK_OK);
    EXPECT_TRUE(boxShown("選んだボタンはアナログ対応ですか？"));
    EXPECT_EQ(input_.padButton[0][6], 12u);
    EXPECT_EQ(input_.padButtonFlag[0][6], 1u);
}

TEST(ConfigRules, FillRequiredMovesTheLastOptionalCode) {
    BRENK_INPUT_SETTING s{};
    // Button 4 is required but empty. It takes 32 from button 7, the last optional one with a
    // code, and button 7 is left at 0; the optional button 6 keeps its 31.
    const uint32_t codes[8] = {1, 2, 3, 4, 0, 29, 31, 32};
    for (int i = 0; i < 8; ++i) s.padButton[0][i] = codes[i];
    _brkConfigFillRequired(kLayouts[0], &s, 0, 16);
    EXPECT_EQ(s.padButton[0][4], 32u);
    EXPECT_EQ(s.padButton[0][7], 0u);
    EXPECT_EQ(s.padButton[0][6], 31u);
}

} // namespace

namespace {

// The report is cut to 4096 units, never between the two halves of a surrogate pair.
TEST(ConfigRules, ReportCutKeepsSurrogatePairsWhole) {
    BRENK_INPUT_SETTING s{};
    BRENK_CONFIG_INFO info{};
    info.input = &s;
    info.layouts = kLayouts;
    info.layoutCount = 2;
    info.padCount = 1;
    BRENK_CONFIG_CONTEXT ctx;
    ctx.info = &info;
    ctx.pads.emplace_back();
    BRENK_CONFIG_PAD& pad = ctx.pads.back();
    pad.instance.instance = {{1, 2, 3, 4}};
    s.padFlags[0] = 1;
    s.padInstance[0] = pad.instance.instance;
    pad.instance.productName = u"x";
    // A first report with a one-letter name measures where the name begins, so that the filler can
    // be sized to put the pair exactly on the limit.
    const std::u16string shortReport = _brkConfigInputReport(&ctx);
    const size_t nameAt = shortReport.find(u"    Device: ") + 12;
    // Keeps the two subtractions below from wrapping around to huge lengths.
    ASSERT_LT(nameAt, 4095u);
    // U+1F600 in UTF-16 occupies units 4095 and 4096.
    pad.instance.productName = std::u16string(4095 - nameAt, u'a') + u"\U0001F600" + std::u16string(100, u'b');
    const std::u16string report = _brkConfigInputReport(&ctx);
    // A plain cut at 4096 would keep index 4095, the first half of the pair, so the report ends
    // one unit earlier.
    ASSERT_EQ(report.size(), 4095u);
    EXPECT_EQ(report.back(), u'a');
    // A pair that ends inside the limit stays.
    pad.instance.productName = std::u16string(4094 - nameAt, u'a') + u"\U0001F600" + std::u16string(100, u'b');
    const std::u16string kept = _brkConfigInputReport(&ctx);
    // Here the pair sits at 4094 and 4095, the last two places, and the full length is used.
    ASSERT_EQ(kept.size(), 4096u);
    EXPECT_EQ(kept.substr(4094), u"\U0001F600");
}

// The settings file under hostile folders and files: what was there stays whole, a save that
// fails says so, and a start writes the file once.
class SettingsFile : public ConfigWindow {
protected:
    void SetUp() override {
        ConfigWindow::SetUp();
        withD3d = false;
    }
    BRENK_RESULT startGame() {
        dialogs().push([](ScriptedDialog& d) { d.clickText(u"ゲーム開始"); });
        return run();
    }
    std::string iniName() const { return iniPath().substr(dir.path().size() + 1); }
    // Counts how often the text occurs in the log, for the checks that a message is given once and
    // not repeated.
    size_t logCount(const std::string& part) const {
        std::string log = readText(logPath());
        size_t n = 0;
        for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
        return n;
    }
    // Looks through the whole temporary folder for .tmp files, which a failed save must not leave
    // behind.
    bool leftovers() const {
        for (auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.path().extension() == ".tmp") return true;
        return false;
    }
    // "The settings file cannot be read"; the next one says "the settings could not be saved".
    static constexpr const char* kUnreadable = "設定ファイルを読み込めません。";
    static constexpr const char* kNotSaved = "設定を保存できませんでした。";
    // Differs from a new file wherever a rewrite could do damage: LF line ends, a lower-case
    // heading, a key other than the default and a section the program does not know.
    const std::string mine = "[config]\ndefault=1\ninputKeyType=0\ninputKey0=17\n[mine]\nkeep=1\n";
};

TEST_F(SettingsFile, UnreadableFilesAreKeptUntouchedAndSaidOnce) {
    const std::string ini = iniPath();
    // make puts the obstacle in place and unchanged tells afterwards whether it is still there as
    // it was.
    const struct {
        const char* name;
        std::function<void(desktoptest::FailingFileCalls&)> make;
        std::function<bool()> unchanged;
    } cases[] = {
        {"folder", [&](auto&) { ASSERT_EQ(::mkdir(ini.c_str(), 0755), 0); },
         [&] { return std::filesystem::is_directory(ini); }},
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"fifo", [&](auto&) { ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0); },
         [&] { return std::filesystem::is_fifo(ini); }},
        {"no permission",
         [&](auto& calls) {
             // Written first, since the denial set on the next line is meant for the program's own
             // reading.
             writeIni(mine);
             calls.denyRead = EACCES;
         },
         [&] { return readText(ini) == mine; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes->clear();
        {
            // Lives just for this block, so the denied calls are over before the checks below read
            // the files themselves.
            desktoptest::FailingFileCalls calls;
            c.make(calls);
            EXPECT_EQ(startGame(), BRENK_OK);
            // No rename means the unreadable entry was never replaced, although the game started
            // with the defaults.
            EXPECT_EQ(calls.renames, 0);
        }
        // The count is 1 in each pass of the loop, so the log has to hold the last run alone.
        EXPECT_EQ(logCount(kUnreadable), 1u);
        EXPECT_EQ(logCount(kNotSaved), 1u);
        EXPECT_TRUE(boxShown(kNotSaved));
        EXPECT_EQ(input_.key[0], 0xC8u);  // the defaults, not the unreadable file's keys
        EXPECT_TRUE(c.unchanged());
        EXPECT_FALSE(leftovers());
        // Removes a folder, a FIFO or a plain file alike, so that the next case can make its own.
        std::filesystem::remove_all(ini);
    }
}

TEST_F(SettingsFile, FailedSavesLeaveTheOldFileWhole) {
    const struct {
        const char* name;
        int denyCreate;
        // Room for the write: 100 lets it begin and stop partway, 0 stops it at the first byte,
        // and -1 sets no limit for the case where creating the file fails.
        long writeRoom;
    } cases[] = {{"read-only folder", EACCES, -1}, {"full disk", 0, 100}, {"disk full at once", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes->clear();
        writeIni(mine);
        {
            desktoptest::FailingFileCalls calls;
            calls.denyCreate = c.denyCreate;
            calls.writeRoom = c.writeRoom;
            EXPECT_EQ(startGame(), BRENK_OK);  // the game starts with what was chosen
        }
        EXPECT_EQ(readText(iniPath()), mine);
        EXPECT_TRUE(boxShown(kNotSaved));
        EXPECT_EQ(logCount(kNotSaved), 1u);
        // The old file was read without trouble, so a failed save must not be reported as a failed
        // read.
        EXPECT_EQ(logCount(kUnreadable), 0u);
        EXPECT_FALSE(leftovers());
    }
}

TEST_F(SettingsFile, AStartWritesTheWholeFileOnce) {
    writeIni(mine);
    desktoptest::FailingFileCalls calls;
    EXPECT_EQ(startGame(), BRENK_OK);
    // One file created and one rename for all the settings together: the new text is completed
    // under another name and then takes the old file's place, so no half-written file is ever seen
    // under the real name.
    EXPECT_EQ(calls.creates, 1);
    EXPECT_EQ(calls.renames, 1);
    std::string text = readText(iniPath());
    // The existing heading, its LF line ends and the chosen key 17 survive.
    EXPECT_EQ(text.rfind("[config]\ndefault=1\ninputKeyType=0\ninputKey0=17\n", 0), 0u) << text;
    EXPECT_NE(text.find("[mine]\nkeep=1\n"), std::string::npos);
    // The last slot of the second pad, which shows that the keys missing from the old file were
    // all added up to the end.
    EXPECT_NE(text.find("inputPad1Button15Flag=0\n"), std::string::npos);
    EXPECT_FALSE(boxShown(kNotSaved));
}

TEST_F(SettingsFile, ASymlinkIsWrittenThroughToItsTarget) {
    dir.write("real/settings.ini", mine);
    // The link is relative to its own folder. A rename onto the link itself would replace it with
    // a plain file and leave the target stale, so the save has to follow it first.
    ASSERT_EQ(::symlink("real/settings.ini", iniPath().c_str()), 0);
    EXPECT_EQ(startGame(), BRENK_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(iniPath()));
    std::string text = readText(dir.file("real/settings.ini"));
    EXPECT_NE(text.find("[mine]\nkeep=1\n"), std::string::npos);
    EXPECT_NE(text.find("inputKey15=0\n"), std::string::npos);
}

TEST_F(SettingsFile, ALongFolderIsNeverCut) {
    // Over 421 characters: the settings and the log once shared a name cut at 259 units.
    const std::string folder = dir.path() + "/" + std::string(200, 'a') + "/" + std::string(230, 'b');
    std::filesystem::create_directories(folder);
    const std::string ini = folder + "/" + iniName(), log = ini.substr(0, ini.size() - 3) + "log";
    const std::string cut = ini.substr(0, 259);
    // Puts a file exactly where a path cut at 259 characters would end up. dir.write takes a name
    // inside the temporary folder, so that prefix comes off.
    dir.write(cut.substr(dir.path().size() + 1), "unrelated");
    std::u16string module = os::nativePathToUtf16(folder + "/");
    _brkFileSetModuleFolder(module.c_str());
    EXPECT_EQ(_brkMswIniPathNative(), ini);
    EXPECT_EQ(startGame(), BRENK_OK);
    EXPECT_EQ(readText(cut), "unrelated");
    EXPECT_EQ(readText(ini).rfind("[Config]\r\ndefault=1\r\n", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(log));
}

TEST_F(SettingsFile, AFolderNameThatIsNotUtf8KeepsItsBytes) {
    // These bytes are not valid UTF-8, so the path must survive the way to UTF-16 and back without
    // any of them being replaced.
    const std::string folder = dir.path() + "/\xFF\xFE\x82";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string ini = folder + "/" + iniName();
    std::ofstream(ini, std::ios::binary) << mine;
    std::u16string module = os::nativePathToUtf16(folder + "/");
    _brkFileSetModuleFolder(module.c_str());
    EXPECT_EQ(startGame(), BRENK_OK);
    EXPECT_EQ(input_.key[0], 17u);  // read from the file in that folder
    EXPECT_NE(readText(ini).find("inputKey15=0\n"), std::string::npos);
    size_t entries = 0;
    // Counts the entries other than the folder itself; a changed byte on the way back would have
    // put the files somewhere else.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().string() == folder ? 0 : 1;
    EXPECT_EQ(entries, 0u) << "a second folder was made under another name";
}

} // namespace
