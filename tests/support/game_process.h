// The game executable run as a player starts it: from a folder of its own, with options and
// environment, headless (SDL's offscreen video) or on the X display of the environment.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The answers that start local play from the configuration window.
inline constexpr char kStartAnswers[] = "dialog config\nclick ゲーム開始\ndialog 101\nclick 1\n";

struct GameResult {
    int status = -1;     // the exit code; -1 after a signal or when the time ran out
    std::string log;     // the folder's game.log
    std::string output;  // what the game wrote to stdout and stderr (message boxes go there)
};

struct GameRunOptions {
    GameRunOptions(std::vector<std::string> arguments = {}) : args(std::move(arguments)) {}

    std::vector<std::string> args;
    // Set after the defaults (SDL_AUDIODRIVER=dummy and the video driver), so they win.
    std::vector<std::pair<std::string, std::string>> env;
    bool display = false;  // the environment's X display instead of the offscreen driver
    int timeoutSeconds = 240;
};

// Copies the executable "game" and the named entries (files or folders) of a run folder.
void copyRunFolder(const std::string& from, const std::string& to, const std::vector<std::string>& entries);

// A started game; the destructor kills one still running.
class GameProcess {
public:
    GameProcess(const std::string& folder, const GameRunOptions& options);
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the end (killing the game when its time runs out) and reads the log.
    GameResult wait();

private:
    std::string folder_;
    int timeoutSeconds_;
    pid_t pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
};

GameResult runGame(const std::string& folder, const GameRunOptions& options);

// An orderly end: exit status 0, no error or warning in the log, no message box.
void expectOrderlyEnd(const GameResult& result);

} // namespace testsupport
