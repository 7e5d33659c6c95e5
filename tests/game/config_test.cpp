/*
 * Follows the configuration from single native functions up to the whole start. The natives are
 * first called directly on a ConfigScriptData, then from scripts that configRunScript runs with
 * that record, and last through Config::init, which runs the script, shows the window and fills
 * the video and input settings. The record writes the game title into a buffer supplied by its
 * owner, so that buffer has to outlive it. A refused call throws LExceptGame and counts as a fatal
 * report. Window tests set up the devices and queue a dialog reaction before the start, because
 * the window opens inside it.
 */
#include <algorithm>
#include <iterator>
#include <string>

#include "base/LMessage.h"
#include "game/Config.h"
#include "os/ini/ini.h"
#include "platform/brkMsw.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"
#include "tests/game/game_env.h"

namespace {

using gametest::dialogs;
using gametest::GameTest;
using os::dialog::ScriptedDialog;

// Maps null to an empty string, since building a std::u16string from a null pointer is undefined;
// a check against u"" therefore accepts either.
std::u16string str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

class ConfigNatives : public GameTest {
protected:
    char16_t title[tz::kConfigTitleUnits] = {};
    // Declared after title because members are initialised in that order and the record is given
    // that buffer.
    tz::ConfigScriptData data{title};
};

// The count is the highest named index plus one, so the unnamed type between "a" and "c" is
// included and gives 3. An empty name does not count as a name.
TEST_F(ConfigNatives, TypeCountFollowsTheLastNamedType) {
    struct Row {
        const char16_t* names[4];
        uint32_t count;
    };
    const Row rows[] = {
        {{nullptr, nullptr, nullptr, nullptr}, 0},
        {{u"a", nullptr, nullptr, nullptr}, 1},
        {{u"a", nullptr, u"c", nullptr}, 3},
        {{nullptr, nullptr, nullptr, u"d"}, 4},
        {{u"a", u"", nullptr, nullptr}, 1},
    };
    for (const Row& r : rows) {
        char16_t t[16] = {};
        tz::ConfigScriptData d(t);
        for (int i = 0; i < 4; ++i)
            if (r.names[i]) tz::confSetInputType(d, i, r.names[i]);
        EXPECT_EQ(d.typeCount(), r.count);
    }
}

// Each buffer keeps one unit for the terminator: 15 units of the title and of a type name, 127 of
// the log header. The emoji takes two UTF-16 units, and after 14 digits there is room for one, so
// the title ends at 14.
TEST_F(ConfigNatives, NamesAreCutToTheirBuffers) {
    tz::confSetGameTitle(data, u"0123456789abcdefXYZ");
    EXPECT_EQ(str(title), u"0123456789abcde");
    // A pair that does not fit whole is dropped whole.
    tz::confSetGameTitle(data, u"01234567890123\U0001F600");
    EXPECT_EQ(str(title), u"01234567890123");
    tz::confSetLogHeader(data, std::u16string(200, u'h').c_str());
    EXPECT_EQ(str(data.logHeader), std::u16string(127, u'h'));
    tz::confSetInputType(data, 1, u"とても長いレイアウトの名前です。");
    EXPECT_EQ(str(data.typeNames[1]), u"とても長いレイアウトの名前です");
}

TEST_F(ConfigNatives, ButtonsFillTheirTypeInOrder) {
    tz::confAddInputButton(data, 2, u"上", 2, 0xC8);
    tz::confAddInputButton(data, 2, u"A", 1, 0x2C);
    const BRENK_INPUT_LAYOUT& l = data.inputTypes[2];
    EXPECT_EQ(str(l.name), u"");
    ASSERT_EQ(l.buttonCount, 2u);
    EXPECT_EQ(str(l.buttons[0].name), u"上");
    EXPECT_EQ(l.buttons[0].flags, 2u);
    EXPECT_EQ(l.buttons[0].defaultKey, 0xC8u);
    EXPECT_EQ(str(l.buttons[1].name), u"A");
    EXPECT_EQ(l.buttons[1].defaultKey, 0x2Cu);
    EXPECT_EQ(data.inputTypes[0].buttonCount, 0u);
    tz::confSetInputPadCount(data, 3);
    EXPECT_EQ(data.padCount, 3);
}

TEST_F(ConfigNatives, BadTypesAndAFullTypeAreRefused) {
    EXPECT_THROW(tz::confSetInputType(data, 4, u"x"), LExceptGame);
    EXPECT_THROW(tz::confSetInputType(data, -1, u"x"), LExceptGame);
    EXPECT_THROW(tz::confAddInputButton(data, 7, u"x", 0, 1), LExceptGame);
    for (int i = 0; i < 16; ++i) tz::confAddInputButton(data, 3, u"b", 0, 0x10 + i);
    EXPECT_THROW(tz::confAddInputButton(data, 3, u"17th", 0, 0x30), LExceptGame);
    // Three calls with a type outside 0 to 3, and the seventeenth button of a full type. The
    // refused button must leave the sixteen before it as they were.
    EXPECT_EQ(fatalCount(), 4);
    EXPECT_EQ(data.inputTypes[3].buttonCount, 16u);
    EXPECT_EQ(data.buttonRecords[3][15].defaultKey, 0x1Fu);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(data.inputTypes[t].buttonCount, 0u);
}

// A key that does not fit in a byte becomes 0 and is not masked: 0x1C8 would otherwise turn into
// 0xC8, and -1 into 255. The button itself is still added, so the records stay in step with the
// keys.
TEST_F(ConfigNatives, KeyCodesAboveAByteAreDropped) {
    const int32_t keys[] = {0, 1, 255, 256, 0x1C8, -1};
    const uint32_t kept[] = {0, 1, 255, 0, 0, 0};
    for (int i = 0; i < 6; ++i) tz::confAddInputButton(data, 0, u"k", 0, keys[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(data.buttonRecords[0][i].defaultKey, kept[i]) << keys[i];
}

class ConfigScript : public GameTest {
protected:
    char16_t title[tz::kConfigTitleUnits] = {};
    tz::ConfigScriptData data{title};
};

TEST_F(ConfigScript, FillsTheDataFromACompiledScript) {
    writeScript("sys/config", R"(
        confSetGameTitle("Test Title");
        confSetLogHeader("header");
        confSetInputType(0, "標準");
        confSetInputType(2, "three");
        for (local i = 0; i < 3; i += 1) confAddInputButton(0, "b" + i, i, 0x10 + i);
        confAddInputButton(2, "float key", 4.9, 30.7);
        confSetInputPadCount(2);
    )");
    tz::configRunScript(u"sys/config", data);
    EXPECT_EQ(str(title), u"Test Title");
    EXPECT_EQ(str(data.logHeader), u"header");
    // Type 1 has no name but is counted, because type 2 after it has one.
    EXPECT_EQ(data.typeCount(), 3u);
    EXPECT_EQ(str(data.typeNames[0]), u"標準");
    ASSERT_EQ(data.inputTypes[0].buttonCount, 3u);
    EXPECT_EQ(str(data.buttonRecords[0][2].name), u"b2");
    EXPECT_EQ(data.buttonRecords[0][2].flags, 2u);
    EXPECT_EQ(data.buttonRecords[0][2].defaultKey, 0x12u);
    // Floats are truncated toward zero, as every integer argument.
    EXPECT_EQ(data.buttonRecords[2][0].flags, 4u);
    EXPECT_EQ(data.buttonRecords[2][0].defaultKey, 30u);
    EXPECT_EQ(data.padCount, 2);
    EXPECT_EQ(fatalCount(), 0);
}

// A generator runs in the VM that called it, so the native finds the record of the run. A new
// thread has a VM of its own, where the same call has to be refused before it writes the title.
TEST_F(ConfigScript, GeneratorsReachTheDataAndThreadsAreRefused) {
    writeScript("sys/config", R"(
        function gen() { confSetInputType(1, "gen"); yield 1; }
        local g = gen();
        resume g;
    )");
    tz::configRunScript(u"sys/config", data);
    EXPECT_EQ(str(data.typeNames[1]), u"gen");
    // A thread is a VM without the script's data: a fatal report, never a crash.
    writeScript("sys/config", R"(
        local t = newthread(function() { confSetGameTitle("from a thread"); });
        t.call();
    )");
    EXPECT_THROW(tz::configRunScript(u"sys/config", data), LExceptGame);
    EXPECT_EQ(fatalCount(), 1);
    EXPECT_EQ(str(title), u"");
}

// Outside its own run's VM no owner A is taken for the script's data: not other memory, not a
// data record that no run is filling. Each call is a fatal report and writes nothing.
TEST_F(ConfigScript, OwnersOtherThanTheRunningDataAreRefused) {
    writeScript("sys/foreign", "confSetInputPadCount(3);");
    // Sized and aligned like a real record and filled with one byte value, so that a native which
    // wrongly took it for the script's data would leave a visible change.
    alignas(tz::ConfigScriptData) unsigned char notData[sizeof(tz::ConfigScriptData)];
    std::fill(std::begin(notData), std::end(notData), 0x5A);
    void* owners[] = {notData, &data, nullptr};
    ScriptHost host;
    for (void* owner : owners) {
        ScriptVM* vm = new ScriptVM(&host);
        {
            // The handle on the root table ends with this block, before the script runs and the VM
            // is destroyed.
            ScriptObject root = vm->getRootTable();
            tz::bindConfigNatives(root);
        }
        EXPECT_THROW(vm->runFile(u"sys/foreign", owner, nullptr, false), LExceptGame) << owner;
        vm->destroy();
    }
    EXPECT_EQ(fatalCount(), 3);
    for (unsigned char c : notData) ASSERT_EQ(c, 0x5A);
    // The script would have set this to 3.
    EXPECT_EQ(data.padCount, 0);
}

// A missing script is no failure: the run returns normally and the record keeps its initial
// values.
TEST_F(ConfigScript, MissingScriptRunsNothing) {
    tz::configRunScript(u"sys/config", data);
    EXPECT_EQ(str(title), u"");
    EXPECT_EQ(data.typeCount(), 0u);
    EXPECT_EQ(fatalCount(), 0);
}

TEST_F(ConfigScript, FailuresAreFatal) {
    struct Row {
        const char* name;
        std::string source;
    };
    const Row rows[] = {
        {"bad type", "confSetInputType(5, \"x\");"},
        {"string for an integer", "confSetInputType(\"0\", \"x\");"},
        {"missing argument", "confAddInputButton(0, \"x\", 1);"},
        {"integer for a string", "confSetGameTitle(12);"},
        {"script error", "throw \"boom\";"},
        {"seventeenth button", "for (local i = 0; i < 17; i += 1) confAddInputButton(1, \"b\", 0, 1);"},
    };
    for (const Row& r : rows) {
        writeScript("sys/config", r.source);
        // A new record for each row, because a failing script can leave one partly filled; the
        // last row adds sixteen buttons before it throws.
        char16_t t[16] = {};
        tz::ConfigScriptData d(t);
        EXPECT_THROW(tz::configRunScript(u"sys/config", d), LExceptGame) << r.name;
    }
    // A stream that is not a compiled script.
    dir.write("sys/config.cnut", std::string("not a closure"));
    EXPECT_THROW(tz::configRunScript(u"sys/config", data), LExceptGame);
}

class ConfigWindow : public GameTest {
protected:
    void SetUp() override {
        // This override replaces the base version, so the base has to be called for its own
        // preparation to happen.
        GameTest::SetUp();
        writeScript("sys/config", R"(
            confSetGameTitle("窓のテスト");
            confSetInputType(0, "標準");
            confAddInputButton(0, "上", 2, 0xC8);
            confAddInputButton(0, "A", 0, 0x2C);
            confSetInputPadCount(1);
        )");
    }
    // Called from the test body and not from SetUp, so that each test can first choose its devices
    // and queue its dialog reaction. Returns 0 when the game is to start and 1 on cancel.
    int run() {
        brkMswInit();
        return config.init();
    }
    tz::Config config;
};

TEST_F(ConfigWindow, CancelReturnsOneAndWritesNothing) {
    installDevices();
    dialogs().push([](ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"キャンセル")); });
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(dialogs().captions.size(), 1u);
    EXPECT_EQ(dialogs().captions[0], u"窓のテスト");
    EXPECT_EQ(readText(besideExe("ini")), "");
    EXPECT_TRUE(boxes->boxes().empty());
    EXPECT_EQ(fatalCount(), 0);
}

TEST_F(ConfigWindow, StartFillsTheSettings) {
    installDevices();
    dialogs().push([](ScriptedDialog& d) {
        // The script's layout reached the window: its report lists the layout and buttons.
        bool listed = false;
        // Searches the text of all the items, so the test does not depend on the identifier of the
        // report control.
        for (const auto& [id, item] : d.items())
            listed = listed || item.text.find(u"Type: 標準\r\n    上: ") != std::u16string::npos;
        EXPECT_TRUE(listed);
        EXPECT_TRUE(d.clickText(u"ゲーム開始"));
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(std::u16string(config.title), u"窓のテスト");
    EXPECT_TRUE(config.video.flags & BRENK_VIDEO_VALID);
    // The defaults from the script, in the order its buttons were added.
    EXPECT_EQ(config.input.key[0], 0xC8u);
    EXPECT_EQ(config.input.key[1], 0x2Cu);
    EXPECT_EQ(readText(besideExe("ini")).rfind("[Config]\r\n", 0), 0u);
    EXPECT_EQ(fatalCount(), 0);
}

TEST_F(ConfigWindow, RequestAsksFor1024TexturesAndOffersTheModesInOrder) {
    // An adapter with smaller textures is passed over; the first mode of the list the other
    // adapter can show is 32-bit full screen 1024 x 768 (it has no 1280-wide modes).
    os::d3d9::FakeDirect3D9::Adapter small = os::d3d9::FakeDirect3D9::capable("small", 1, {{1024, 768}});
    // This adapter offers 1024 x 768 as well, so what rules it out is its texture limit of 512
    // against the 1024 asked for.
    small.caps.maxTextureWidth = small.caps.maxTextureHeight = 512;
    d3d.adapters.push_back(small);
    installDevices();
    dialogs().push([](ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"ゲーム開始")); });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(config.video.adapter, 1u);
    EXPECT_EQ(config.video.colorKind, 0);
    EXPECT_EQ(config.video.extra, 0u);
    EXPECT_EQ(config.video.width, 1024u);
    EXPECT_EQ(config.video.height, 768u);
}

// With neither input nor graphics available the window still opens, and the failure follows once
// it has closed. Two interfaces are missing, but the first exception ends the start, so one report
// is counted.
TEST_F(ConfigWindow, MissingInterfacesAreFatalAfterTheWindow) {
    os::input::installUnavailable();
    os::d3d9::installUnavailable();
    dialogs().push([](ScriptedDialog& d) { d.clickText(u"ゲーム開始"); });
    EXPECT_THROW(run(), LExceptGame);
    EXPECT_EQ(fatalCount(), 1);
}

} // namespace
