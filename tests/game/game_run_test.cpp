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

GameResult runGame(const fs::path& folder, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Under the address sanitizer: the game's own default, a full unwind at every
        // allocation, deadlocks inside Mesa's shader compiler, which allocates while it holds
        // the unwinder's lock to register its code. The fast unwind has no such lock.
        const char* asan = getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "fast_unwind_on_malloc=1";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>("./game")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("./game", argv.data());
        _exit(127);
    }
    GameResult r;
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the game did not end in time";
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    std::ifstream in(folder / "game.log", std::ios::binary);
    r.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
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

} // namespace
