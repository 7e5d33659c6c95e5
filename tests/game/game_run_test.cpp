// The game binary from its own copy of the run folder, headless, through --answers and
// --frames: local play starts, runs its frames and ends in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The executable and the data it reads, without the build's own files.
void copyRunFolder(const fs::path& from, const fs::path& to) {
    fs::copy_file(from / "game", to / "game");
    for (const char* folder : {"sys", "tz"}) fs::copy(from / folder, to / folder, fs::copy_options::recursive);
}

struct GameResult {
    int status = -1;  // exit code, or -1 after a signal or the time limit
    std::string log;
};

std::string readLog(const fs::path& folder) {
    std::ifstream in(folder / "game.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts ./game in the folder, headless.
pid_t startGame(const fs::path& folder, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Under the sanitizers the game runs with its own built-in defaults.
        std::vector<char*> argv{const_cast<char*>("./game")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("./game", argv.data());
        _exit(127);
    }
    return pid;
}

// Polls until the condition holds or the seconds have passed; the game is not waited for.
bool within(int seconds, const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits for the game's end (killing it after two minutes) and reads its log.
GameResult finishGame(pid_t pid, const fs::path& folder) {
    GameResult r;
    int status = 0;
    if (!within(120, [&] { return waitpid(pid, &status, WNOHANG) != 0; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the game did not end in time";
        return r;
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.log = readLog(folder);
    return r;
}

GameResult runGame(const fs::path& folder, const std::vector<std::string>& args) {
    return finishGame(startGame(folder, args), folder);
}

// Whether the process has a handler of its own for the signal (/proc's caught mask).
bool catches(pid_t pid, int signal) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        copyRunFolder(GAME_RUN_FOLDER, dir.path());
        dir.write("answers.txt", std::string("dialog config\nclick ゲーム開始\n"));
    }
    testsupport::TempDir dir;
};

TEST_F(GameRun, LocalPlayRunsItsFramesAndEndsWithZero) {
    const GameResult r = runGame(dir.path(), {"--answers", "answers.txt", "--frames", "300"});
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("[Err]"), std::string::npos) << r.log;
}

TEST_F(GameRun, AMissingStageEndsWithOneAndSaysWhy) {
    fs::remove(dir.file("tz/stage/clock/main.dgo"));
    const GameResult r = runGame(dir.path(), {"--answers", "answers.txt", "--frames", "30"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.log.find("Object Data \"tz/stage/clock/main.dgo\" isn't exist."), std::string::npos) << r.log;
}

// During the match an interrupt or termination signal is a close request: the run ends in
// order, exits with 0 and writes its log to the end.
TEST_F(GameRun, InterruptAndTerminationDuringTheMatchEndInOrder) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const pid_t pid = startGame(dir.path(), {"--answers", "answers.txt"});
        EXPECT_TRUE(within(60, [&] { return catches(pid, signal); }))
            << "the match never caught the signal";
        kill(pid, signal);
        const GameResult r = finishGame(pid, dir.path());
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_NE(r.log.find("[Dsnd] Create mode"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("[Err]"), std::string::npos) << r.log;
    }
}

// The base library's log lines reach the file while the game runs: at once with "fileFlush",
// by the end of the frame without; what was there stays after the process is killed.
TEST_F(GameRun, DebugLogLinesReachTheFileWhileTheGameRuns) {
    for (const char* settings : {"[debug]\r\nfileFlush=1\r\n", ""}) {
        SCOPED_TRACE(settings);
        dir.write("game.ini", std::string(settings));
        fs::remove(dir.file("game.log"));
        const pid_t pid = startGame(dir.path(), {"--answers", "answers.txt"});
        EXPECT_TRUE(within(60, [&] { return readLog(dir.path()).find("[Dsnd] Create mode") != std::string::npos; }))
            << readLog(dir.path());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        EXPECT_NE(readLog(dir.path()).find("[Dsnd] Create mode\r\n"), std::string::npos) << readLog(dir.path());
    }
}

} // namespace
