/*
 * Runs the game as a child process and collects how it ended. A folder is laid out first, then a
 * fork changes into it, adjusts its environment and executes the binary, while the parent gets
 * back the pid and the folder. Waiting polls that pid until the child ends or the limit passes,
 * then reads the log from the same folder. The wait also reaps the child, so it may be done once
 * per started process.
 */
#include "tests/game/game_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace gametest {

namespace fs = std::filesystem;

void copyRunFolder(const fs::path& from, const fs::path& to) {
    fs::copy_file(from / "game", to / "game");
    for (const char* folder : {"sys", "tz"}) fs::copy(from / folder, to / folder, fs::copy_options::recursive);
}

GameProcess startGame(const fs::path& folder, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit, so this copy of the test program runs no exit handlers
        // and flushes no inherited buffers.
        if (chdir(folder.c_str()) != 0) _exit(127);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Under the address sanitizer: the game's own default, a full unwind at every
        // allocation, deadlocks inside Mesa's shader compiler, which allocates while it holds
        // the unwinder's lock to register its code. The fast unwind has no such lock.
        const char* asan = getenv("ASAN_OPTIONS");
        // An inherited "verbosity=1" becomes "verbosity=1:fast_unwind_on_malloc=1"; unset or empty
        // gives the option alone, without a leading colon.
        const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "fast_unwind_on_malloc=1";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>("./game")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("./game", argv.data());
        _exit(127);
    }
    return {pid, folder};
}

GameResult waitGame(const GameProcess& process, int limitSeconds) {
    GameResult r;
    // This also keeps -1 away from waitpid, where it would mean any child of the test program.
    if (process.pid <= 0) {
        ADD_FAILURE() << "the game could not be started";
        return r;
    }
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (waitpid(process.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(process.pid, SIGKILL);
            waitpid(process.pid, &status, 0);
            ADD_FAILURE() << "the game did not end in time";
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    std::ifstream in(process.folder / "game.log", std::ios::binary);
    r.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

} // namespace gametest
