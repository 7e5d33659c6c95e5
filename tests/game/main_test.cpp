/*
 * Runs the game's whole main function inside the test process, with queued handlers answering its
 * configuration window, and judges it by exit code, window captions, message boxes and the
 * settings and log files. The fixture first fills a run folder and writes a configuration script;
 * a test then changes files, queues a handler and starts the game. The handler must be queued
 * before the start, because the window opens and closes within that call. The frame limit is
 * static and outlasts a run, so tests that set it put it back to 0. The last test skips the game
 * and feeds exceptions straight to the reporter.
 */
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/DExcept.h"
#include "game/AppMain.h"
#include "game/Match.h"
#include "platform/brkLog.h"
#include "platform/brkPackWriter.h"
#include "tests/game/game_env.h"
#include "tests/game/run_content.h"

namespace {

using gametest::dialogs;
using gametest::GameTest;
using os::dialog::ScriptedDialog;

class Main : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        installDevices();
        gametest::writeRunContent(dir);
        // The title set here comes back as the window's caption, which shows that this script was
        // the one read.
        writeScript("sys/config", R"(
            confSetGameTitle("Main Test");
            confSetInputType(0, "標準");
            confAddInputButton(0, "上", 2, 0xC8);
            confSetInputPadCount(2);
        )");
    }
    int runMain() {
        // argv needs writable characters and a closing null, as a real main receives them.
        char name[] = "game";
        char* argv[] = {name, nullptr};
        return tz::gameMain(1, argv);
    }
    // Read from disk again at each call, so it shows the latest run.
    std::string log() { return readText(besideExe("log")); }
};

TEST_F(Main, CancelledConfigurationEndsWithOne) {
    dialogs().push([](ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"キャンセル")); });
    EXPECT_EQ(runMain(), 1);
    // Comparing the whole list also proves that the window opened just once.
    EXPECT_EQ(dialogs().captions, std::vector<std::u16string>{u"Main Test"});
    EXPECT_TRUE(boxes->boxes().empty());
    EXPECT_EQ(readText(besideExe("ini")), "");
    // The log file was made, and holds no error.
    EXPECT_TRUE(std::filesystem::exists(besideExe("log")));
    EXPECT_EQ(log().find("[Err]"), std::string::npos) << log();
}

TEST_F(Main, ClosedConfigurationEndsWithOne) {
    dialogs().push([](ScriptedDialog& d) { d.close(); });
    EXPECT_EQ(runMain(), 1);
}

TEST_F(Main, StartedGameRunsItsFramesAndEndsWithZero) {
    dialogs().push([](ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"ゲーム開始")); });
    // Ends the match after three frames, since no player is there to leave it.
    tz::Engine::setFrameLimit(3);
    EXPECT_EQ(runMain(), 0);
    tz::Engine::setFrameLimit(0);
    // rfind from position 0 matches at the very start or not at all, so this asks whether the file
    // begins with the section header.
    EXPECT_EQ(readText(besideExe("ini")).rfind("[Config]\r\n", 0), 0u);
    EXPECT_EQ(log().find("[Err]"), std::string::npos) << log();
}

TEST_F(Main, MissingAndBrokenScriptsOfTheMatchAreNamedInTheLog) {
    const std::string missing[] = {
        "[Mes] [system] Script \"tz/sys/main.cnut\" does not exist; the match runs without it.\r\n",
        "[Mes] [stage] Script \"tz/stage/clock/main.cnut\" does not exist; the match runs without it.\r\n",
        "[Mes] [guide] Script \"tz/sys/guide.cnut\" does not exist; the match runs without it.\r\n",
    };
    // None of the three: the match still runs, and says so.
    dialogs().push([](ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"ゲーム開始")); });
    // This limit serves all three runs below and is put back after the last.
    tz::Engine::setFrameLimit(3);
    EXPECT_EQ(runMain(), 0);
    for (const std::string& line : missing) EXPECT_NE(log().find(line), std::string::npos) << line << log();

    // All three there: no such line.
    writeScript("tz/sys/main", "");
    writeScript("tz/stage/clock/main", "");
    writeScript("tz/sys/guide", "");
    // Each run opens the window again and so needs its own handler.
    dialogs().push([](ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"ゲーム開始")); });
    EXPECT_EQ(runMain(), 0);
    // The first run logged three such lines, so this also relies on a run starting its log anew.
    EXPECT_EQ(log().find("does not exist"), std::string::npos) << log();

    // A guide that cannot be read is fatal; the line before the report names its file.
    dir.write("tz/sys/guide.cnut", std::string("not a compiled script"));
    dialogs().push([](ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"ゲーム開始")); });
    EXPECT_EQ(runMain(), 1);
    tz::Engine::setFrameLimit(0);
    const size_t named = log().find("[Mes] [] Script Error: can't load \"tz/sys/guide.cnut\"\r\n");
    EXPECT_NE(named, std::string::npos) << log();
    // A smaller offset means earlier in the file.
    EXPECT_LT(named, log().find("[Err]")) << log();
}

TEST_F(Main, AFatalErrorInTheRunEndsWithOne) {
    // A system script that fails in the match: the quit exception without a close request.
    dialogs().push([](ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"ゲーム開始")); });
    writeScript("tz/sys/main", "throw \"broken rules\";");
    tz::Engine::setFrameLimit(3);
    EXPECT_EQ(runMain(), 1);
    tz::Engine::setFrameLimit(0);
    EXPECT_NE(log().find("[Err]"), std::string::npos) << log();
}

TEST_F(Main, TerminationSignalEndsTheProgramWhileTheConfigurationWindowWaits) {
    // The real input back end starts the media library, which must not keep the signal to
    // itself: nothing reads its quit event while the modal window runs.
    os::input::installBackend(nullptr);
    // In this style the child process runs the test again from its beginning, fixture included,
    // instead of continuing from a bare fork, so threads of the parent cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dialogs().push([](ScriptedDialog& d) {
                // The signal should end the process here. If it is swallowed, the click below
                // closes the window so that the child ends instead of waiting for ever.
                std::raise(SIGTERM);
                d.clickText(u"キャンセル");
            });
            std::exit(runMain() + 10);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(Main, StartUpFailuresEndWithOneAndAreLogged) {
    struct Row {
        const char* name;
        const char* resDat;  // null: no pack
        const char* script;
        const char* logged;
    };
    const Row rows[] = {
        {"damaged pack", "RQZV but not a pack", "confSetGameTitle(\"x\");",
         "[Err] Error: [appInit] リソースファイルを開けませんでした。"},
        {"bad layout number", nullptr, "confSetInputType(9, \"x\");",
         "[Err] [] Script Error: confSetInputType: input type 9 is out of range (0-3)"},
        {"script error", nullptr, "throw \"boom\";", "[Err] [] Script Error: can't run script"},
    };
    for (const Row& r : rows) {
        // The pack written for the first row would also break the later ones, so rows without a
        // pack remove it.
        if (r.resDat) dir.write("res.dat", std::string(r.resDat));
        else std::remove(dir.file("res.dat").c_str());
        writeScript("sys/config", r.script);
        EXPECT_EQ(runMain(), 1) << r.name;
        EXPECT_NE(log().find(r.logged), std::string::npos) << r.name << "\n" << log();
        // No handler is queued: each failure must come before the configuration window opens.
        EXPECT_EQ(dialogs().captions.size(), 0u) << r.name;
        boxes->clear();
    }
}

TEST_F(Main, StartsFromThePackWithoutLooseFiles) {
    // With the loose script gone, the caption "Packed" can only come from the pack.
    std::remove(dir.file("sys/config.cnut").c_str());
    dir.write("res.dat", brkpack::build({{u"sys/config.cnut", gametest::compileScript("confSetGameTitle(\"Packed\");")}}));
    dialogs().push([](ScriptedDialog& d) { d.close(); });
    EXPECT_EQ(runMain(), 1);
    EXPECT_EQ(dialogs().captions, std::vector<std::u16string>{u"Packed"});
}

// The warning each kind of exception leaves in the log.
std::vector<std::u16string> gLines;
// The sink is a plain function with no context argument, so the lines go to a global. The level is
// dropped because the text already begins with it.
void captureSink(BRENK_LOG_LEVEL, const char16_t* text) { gLines.push_back(text); }

TEST_F(Main, ExceptionsAreReportedWithTheirKind) {
    struct Row {
        std::exception_ptr e;
        std::u16string text;
    };
    // make_exception_ptr wraps any value without a throw here, even the int 42, which has no type
    // the reporter can name.
    const Row rows[] = {
        {std::make_exception_ptr(std::bad_alloc()), u"Warning: [AppMain] メモリが不足しています。"},
        {std::make_exception_ptr(noxl::DExceptFile()), u"Warning: [AppMain] 例外が発生しました。(DExceptFile)"},
        {std::make_exception_ptr(std::runtime_error("disk on fire")),
         u"Warning: [AppMain] 例外が発生しました。(std::runtime_error: disk on fire)"},
        {std::make_exception_ptr(42), u"Warning: [AppMain] 例外が発生しました。(unknown exception)"},
    };
    brkLogSetSink(captureSink);
    for (const Row& r : rows) {
        gLines.clear();
        tz::appReportException(r.e);
        // Stops the test here, as gLines[0] would be out of range on an empty list.
        ASSERT_EQ(gLines.size(), 1u);
        EXPECT_EQ(gLines[0], r.text);
    }
    brkLogSetSink(nullptr);
}

} // namespace
