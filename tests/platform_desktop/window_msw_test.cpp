/*
 * Checks that SDL events and process signals end up as the window's closeRequested flag, and that
 * log lines reach the file and the message boxes as the ini file and threshold allow. Window tests
 * call start, create a window, cause an event or signal, and look at the flag after
 * brkMswWindowUpdate. Log tests write the ini before start, because the settings are taken from it
 * there. They mostly call brkMswExit before reading the log file; the flush test reads it while
 * the program still runs.
 */
#include <SDL.h>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "os/ini/ini.h"
#include "os/window/window.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "platform/brkMswWindow.h"
#include "tests/platform_desktop/desktop_env.h"

namespace {

using desktoptest::DesktopTest;

class MainWindow : public DesktopTest {};

// SDL's dummy driver (the test environment's) has windows and events but no display.
TEST_F(MainWindow, CloseRequestBecomesTheFlag) {
    start();
    BRENK_INPUT_SETTING input{};
    input.key[0] = 30;
    BRENK_WINDOW_INFO info{BRENK_WINDOW_NO_VIDEO, 0, u"テスト", nullptr, &input};
    BRENK_WINDOW* w = brkMswWindowCreate(&info);
    ASSERT_NE(w, nullptr) << SDL_GetError();
    int width = 0, height = 0;
    os::window::clientSize(w->handle, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_TRUE(w->windowed);
    // Input was not switched off and a setting was passed, so a keyboard exists; with
    // BRENK_WINDOW_NO_INPUT it is null, as the size test below shows.
    EXPECT_NE(w->keyboard, nullptr);
    EXPECT_EQ(w->pads[0], nullptr);

    brkMswWindowUpdate(w);
    EXPECT_FALSE(w->closeRequested);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = os::window::windowId(w->handle);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    brkMswWindowUpdate(w);
    EXPECT_TRUE(w->closeRequested);
    w->closeRequested = 0;  // the game clears it; the window stays
    brkMswWindowUpdate(w);
    // The close event was used up by the earlier update and must not raise the flag a second time.
    EXPECT_FALSE(w->closeRequested);
    // Emptied first, so that nothing of the window event is left in the union. SDL_QUIT names no
    // window and still has to raise the flag.
    e = SDL_Event{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    brkMswWindowUpdate(w);
    EXPECT_TRUE(w->closeRequested);
    brkMswWindowDestroy(w);
}

TEST_F(MainWindow, SignalsBecomeACloseRequestOnlyWhileAsked) {
    // The threadsafe style runs this test again in a new process up to EXPECT_EXIT, instead of
    // carrying on in a bare fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start();
    BRENK_WINDOW_INFO info{BRENK_WINDOW_NO_VIDEO | BRENK_WINDOW_NO_INPUT, 0, u"t", nullptr, nullptr};
    BRENK_WINDOW* w = brkMswWindowCreate(&info);
    ASSERT_NE(w, nullptr);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        struct sigaction before = {}, after = {};
        // A null new action only reads the current one, kept to compare with at the end of the
        // turn.
        sigaction(signal, nullptr, &before);
        brkMswWindowCloseOnSignals(true);
        // raise returns after the handler has run, so the very next update can see the signal.
        std::raise(signal);
        brkMswWindowUpdate(w);
        EXPECT_TRUE(w->closeRequested);
        w->closeRequested = 0;
        brkMswWindowUpdate(w);
        EXPECT_FALSE(w->closeRequested) << "one request a signal";
        // Another signal while the first is being answered: the default action.
        const int other = signal == SIGTERM ? SIGINT : SIGTERM;
        // Runs in the child process, which the signal must kill; the parent and its window carry
        // on.
        EXPECT_EXIT(std::raise(other), ::testing::KilledBySignal(other), "");
        brkMswWindowCloseOnSignals(false);
        sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << "what was there before is back";
    }
    brkMswWindowDestroy(w);
}

// The process's signal goes to whichever thread the kernel picks (the game has audio and
// worker threads): the main thread's next update still sees it. Nothing else orders the two
// threads here, so a flag that is not atomic is a data race (ThreadSanitizer reports it).
TEST_F(MainWindow, ASignalTakenByAnotherThreadIsACloseRequest) {
    start();
    BRENK_WINDOW_INFO info{BRENK_WINDOW_NO_VIDEO | BRENK_WINDOW_NO_INPUT, 0, u"t", nullptr, nullptr};
    BRENK_WINDOW* w = brkMswWindowCreate(&info);
    ASSERT_NE(w, nullptr);
    brkMswWindowCloseOnSignals(true);
    // pthread_kill aimed at the thread itself makes the handler run there and not on the main
    // thread.
    std::thread other([] { pthread_kill(pthread_self(), SIGTERM); });
    // At most 5000 turns of about 1 ms, so a lost signal fails the test after some seconds instead
    // of hanging it.
    for (int i = 0; i < 5000 && !w->closeRequested; ++i) {
        brkMswWindowUpdate(w);
        if (!w->closeRequested) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(w->closeRequested);
    // Joined only after the loop: an earlier join would order the two threads and hide the data
    // race this test is meant to expose.
    other.join();
    brkMswWindowCloseOnSignals(false);
    brkMswWindowDestroy(w);
}

TEST_F(MainWindow, SizeFromTheVideoSetting) {
    start();
    BRENK_VIDEO_SETTING video{BRENK_VIDEO_VALID, 0, 2, 640, 480, 1};
    // BRENK_WINDOW_NO_VIDEO does not stop the size from being read out of the video setting.
    BRENK_WINDOW_INFO info{BRENK_WINDOW_NO_VIDEO | BRENK_WINDOW_NO_INPUT, 0, u"t", &video, nullptr};
    BRENK_WINDOW* w = brkMswWindowCreate(&info);
    ASSERT_NE(w, nullptr);
    int width = 0, height = 0;
    os::window::clientSize(w->handle, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(w->keyboard, nullptr);
    brkMswWindowDestroy(w);
}

class PlatformLog : public DesktopTest {};

TEST_F(PlatformLog, LevelFilterTagsAndLineBreaks) {
    writeIni("[debug]\r\nlevel=Warning\r\n");
    start();
    EXPECT_EQ(brkMswLogGetThreshold(), BRENK_LOG_WARN);
    brkLog(BRENK_LOG_INFO, u"info line");
    brkLog(BRENK_LOG_WARN, u"Warning: [t] two\nlines");
    // Now messages pass and debug lines are still dropped. The info line above was dropped under
    // the Warning threshold and does not appear later.
    brkMswLogSetThreshold(BRENK_LOG_MES);
    brkLog(BRENK_LOG_MES, u"日本語");
    brkLog(BRENK_LOG_DEBUG, u"debug line");
    brkMswExit();
    std::string log = readText(logPath());
    // The byte order mark stands once at the start, and a bare \n inside a message becomes \r\n.
    // The box text below keeps its \n.
    EXPECT_EQ(log, "\xEF\xBB\xBF[Warn] Warning: [t] two\r\nlines\r\n[Mes] \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n");
    auto shown = boxes->boxes();
    ASSERT_EQ(shown.size(), 1u);  // warnings and errors only
    EXPECT_EQ(shown[0].caption, "[Warn] ");
    EXPECT_EQ(shown[0].text, "Warning: [t] two\nlines");
}

TEST_F(PlatformLog, LevelNamesIgnoreCaseAndUnknownKeepsThreshold) {
    const struct {
        const char* level;
        BRENK_LOG_LEVEL expected;
    } cases[] = {{"error", 0}, {"WARNING", 1}, {"Message", 2}, {"information", 3}, {"DeBuG", 4}, {"verbose", 2}, {"", 2}};
    for (const auto& c : cases) {
        writeIni(std::string("[debug]\nlevel=") + c.level + "\n");
        // Back to 2 before each start, or an unknown name would keep the level of the case before
        // it: "verbose" follows "DeBuG" and would show 4.
        brkMswLogSetThreshold(BRENK_LOG_MES);
        start();
        EXPECT_EQ(brkMswLogGetThreshold(), c.expected) << c.level;
        brkMswExit();
    }
}

TEST_F(PlatformLog, FileZeroWritesNoLog) {
    // The debug level lets the message through, so file=0 alone keeps it from being written.
    writeIni("[debug]\nfile=0\nlevel=debug\n");
    start();
    brkLog(BRENK_LOG_MES, u"nothing");
    brkMswExit();
    EXPECT_TRUE(readText(logPath()).empty());
    // Empty text would also fit an empty file; this shows that none was created.
    EXPECT_FALSE(std::ifstream(logPath()).good());
}

TEST_F(PlatformLog, FileFlushWritesEachLineAtOnce) {
    writeIni("[debug]\nfileFlush=1\n");
    start();
    brkLog(BRENK_LOG_MES, u"now");
    // Read without brkMswExit, so the line must already have left the program's buffers.
    EXPECT_EQ(readText(logPath()), "\xEF\xBB\xBF[Mes] now\r\n");
}

} // namespace
