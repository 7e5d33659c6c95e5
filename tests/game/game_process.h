// The game binary run as its own process from a copy of its run folder, headless.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace gametest {

// The executable and the data it reads, without the build's own files.
void copyRunFolder(const std::filesystem::path& from, const std::filesystem::path& to);

struct GameProcess {
    int pid = -1;
    std::filesystem::path folder;
};
struct GameResult {
    int status = -1;  // exit code, or -1 after a signal or the time limit
    std::string log;
};

// Starts ./game in folder with the arguments, on the offscreen video and dummy audio drivers.
GameProcess startGame(const std::filesystem::path& folder, const std::vector<std::string>& args);
// Waits for it (killing it after the limit, a test failure) and reads its log.
GameResult waitGame(const GameProcess& process, int limitSeconds = 120);
inline GameResult runGame(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    return waitGame(startGame(folder, args));
}

} // namespace gametest
