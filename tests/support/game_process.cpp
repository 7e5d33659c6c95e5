/*
 * Starts the game in a child process and collects its exit code and texts for a test. The
 * constructor forks and prepares the child; the parent returns at once and later polls through
 * running() or blocks in wait(). Both share status_ and ended_, which record that the child has
 * been reaped, so it is waited for and killed at most once. The child's output goes to a file in
 * the run folder, which wait() reads back after the end.
 */
#include "tests/support/game_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr char kOutputFile[] = "game.out";

} // namespace

void copyRunFolder(const std::string& from, const std::string& to, const std::vector<std::string>& entries) {
    fs::copy_file(fs::path(from) / "game", fs::path(to) / "game");
    for (const std::string& e : entries) fs::copy(fs::path(from) / e, fs::path(to) / e, fs::copy_options::recursive);
}

GameProcess::GameProcess(const std::string& folder, const GameRunOptions& options)
    : folder_(folder), timeoutSeconds_(options.timeoutSeconds) {
    // From here two processes run this code. The parent, or a failed fork with -1, returns at
    // once, and wait() reports the failed fork. The child leaves only through execv or _exit,
    // which skips the exit handlers and buffers inherited from the test process.
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(folder.c_str()) != 0) _exit(127);
    // Opened after chdir, so the relative name lands in the run folder, where wait() looks for it.
    const int out = open(kOutputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (options.display) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
    } else {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    // Under the sanitizers the game runs with its own built-in defaults (game/ links them).
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    // The array borrows the strings' memory; that holds because options outlives the execv call.
    // The closing null pointer is what ends the list for execv.
    std::vector<char*> argv{const_cast<char*>("./game")};
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("./game", argv.data());
    _exit(127);
}

GameProcess::~GameProcess() {
    // Once reaped, the process id may belong to another process, so ended_ must be checked before
    // the signal. The waitpid after the kill keeps a zombie from staying behind.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool GameProcess::running() {
    if (pid_ <= 0 || ended_) return false;
    // WNOHANG gives 0 while the child still runs. Any other result ends the polling, and status_
    // keeps the exit state for wait().
    if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
    ended_ = true;
    return false;
}

GameResult GameProcess::wait() {
    GameResult r;
    if (pid_ <= 0) {
        ADD_FAILURE() << "the game did not start";
        return r;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
    while (running()) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            ended_ = true;
            ADD_FAILURE() << "the game did not end within " << timeoutSeconds_ << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal, including the SIGKILL above, has no exit code, so r.status stays
    // at -1.
    if (WIFEXITED(status_)) r.status = WEXITSTATUS(status_);
    r.log = readText(fs::path(folder_) / "game.log");
    r.output = readText(fs::path(folder_) / kOutputFile);
    return r;
}

GameResult runGame(const std::string& folder, const GameRunOptions& options) {
    return GameProcess(folder, options).wait();
}

void expectOrderlyEnd(const GameResult& result) {
    EXPECT_EQ(result.status, 0) << result.log << result.output;
    EXPECT_EQ(result.log.find("[Err]"), std::string::npos) << result.log;
    EXPECT_EQ(result.log.find("[Warn]"), std::string::npos) << result.log;
    EXPECT_EQ(result.output.find("message box"), std::string::npos) << result.output;
}

} // namespace testsupport
