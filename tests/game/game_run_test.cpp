// The game binary from its own copy of the run folder, headless, through --answers and
// --frames: local play starts, runs its frames and ends in order.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string readLog(const fs::path& folder) {
    std::ifstream in(folder / "game.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls until the condition holds or the seconds have passed.
bool within(int seconds, const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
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
        // The loose data folder, without the pack, so files can be taken away.
        testsupport::copyRunFolder(GAME_RUN_FOLDER, dir.path(), {"sys", "tz"});
        dir.write("answers.txt", std::string(testsupport::kStartAnswers));
    }
    testsupport::TempDir dir;
};

TEST_F(GameRun, LocalPlayRunsItsFramesAndEndsWithZero) {
    const auto r = testsupport::runGame(dir.path(), testsupport::GameRunOptions({"--answers", "answers.txt", "--frames", "300"}));
    testsupport::expectOrderlyEnd(r);
}

TEST_F(GameRun, AMissingStageEndsWithOneAndSaysWhy) {
    fs::remove(dir.file("tz/stage/clock/main.dgo"));
    const auto r = testsupport::runGame(dir.path(), testsupport::GameRunOptions({"--answers", "answers.txt", "--frames", "30"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.log.find("Object Data \"tz/stage/clock/main.dgo\" isn't exist."), std::string::npos) << r.log;
}

// During the match an interrupt or termination signal is a close request: the run ends in
// order, exits with 0 and writes its log to the end.
TEST_F(GameRun, InterruptAndTerminationDuringTheMatchEndInOrder) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        testsupport::GameProcess game(dir.path(), testsupport::GameRunOptions({"--answers", "answers.txt"}));
        EXPECT_TRUE(within(60, [&] { return catches(game.pid(), signal); }))
            << "the match never caught the signal";
        kill(game.pid(), signal);
        const testsupport::GameResult r = game.wait();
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
        testsupport::GameProcess game(dir.path(), testsupport::GameRunOptions({"--answers", "answers.txt"}));
        EXPECT_TRUE(within(60, [&] { return readLog(dir.path()).find("[Dsnd] Create mode") != std::string::npos; }))
            << readLog(dir.path());
        kill(game.pid(), SIGKILL);
        game.wait();
        EXPECT_NE(readLog(dir.path()).find("[Dsnd] Create mode\r\n"), std::string::npos) << readLog(dir.path());
    }
}

// Refused --seed and --state-hash values end the program with 1 before anything starts.
TEST_F(GameRun, RefusedOptionsEndWithOneBeforeAnythingStarts) {
    const std::vector<std::vector<std::string>> rows = {
        {"--seed", "0"},     {"--seed", "4294967296"}, {"--seed", "-5"},        {"--seed", "12x"},
        {"--seed"},          {"--state-hash"},         {"--state-hash", ""},   {"--state-hash", "no/such/folder/h.txt"},
    };
    for (const std::vector<std::string>& row : rows) {
        std::vector<std::string> args = {"--answers", "answers.txt"};
        args.insert(args.end(), row.begin(), row.end());
        const auto r = testsupport::runGame(dir.path(), testsupport::GameRunOptions(args));
        EXPECT_EQ(r.status, 1) << row.back();
        EXPECT_NE(r.output.find("game: "), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir.file("game.log"))) << "nothing started for " << row.back();
    }
}

} // namespace
