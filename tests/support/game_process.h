// The game binary run as a separate process from its own copy of the run folder, headless
// (offscreen video, no audio device), as the tests of whole runs need it.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The executable and the data it reads, without the build's own files.
void copyRunFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// Starts ./game in the folder with the arguments; the process id.
pid_t startGame(const std::filesystem::path& folder, const std::vector<std::string>& args);
// Waits for the process up to the limit: its exit code, or -1 after a signal; on the limit
// the process is killed and -2 returned.
int waitGame(pid_t pid, int limitSeconds);
// The game's log file in the folder (empty when there is none).
std::string gameLog(const std::filesystem::path& folder);

} // namespace testsupport
