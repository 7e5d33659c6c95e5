// Two game processes on loopback, each run from its own copy of the run folder, on the match's
// own port: a host and a client play the demo match to the frame limit and end in order; a
// client killed or stopped mid-match ends the host within the in-match deadline. The client
// starts once the host's socket listens, as /proc/net/tcp shows it (a probe connection would
// be taken for the challenger).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/GameOptions.h"
#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kMatchPort = 12345;
constexpr const char* kRunning = "network match running";
constexpr const char* kDisconnected = "ネットが切断されました";

// Whether the game writes the simulation's state hash (--state-hash FILE): the two peers'
// files are then compared too.
bool gameTakesStateHash() {
    char name[] = "game", option[] = "--state-hash", file[] = "hash.txt";
    char* argv[] = {name, option, file, nullptr};
    tz::GameOptions options;
    std::string error;
    return tz::parseGameOptions(3, argv, options, error);
}

// A socket listening on the port, in /proc/net/tcp ("local address:port", state 0A).
bool listening(unsigned port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const size_t colon = local.find(':');
        if (colon == std::string::npos || state != "0A") continue;
        if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) return true;
    }
    return false;
}

bool within(int seconds, const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class TwoGames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(listening(kMatchPort)) << "something else listens on the match port";
        for (testsupport::TempDir* d : {&hostDir, &clientDir}) {
            testsupport::copyRunFolder(GAME_RUN_FOLDER, d->path());
            // Every log line written at once, so the test can follow the run.
            d->write("game.ini", std::string("[debug]\r\nfileFlush=1\r\n"));
        }
        const std::string config = "dialog config\nclick ゲーム開始\n";
        hostDir.write("answers.txt", config + "dialog 101\nclick 1002\nclick 1\n");
        clientDir.write("answers.txt",
                        config + "dialog 101\nclick 1004\nclick 1\ndialog 103\ntext 1003 127.0.0.1\nclick 1\n");
    }
    void TearDown() override {
        for (pid_t* p : {&host, &client})
            if (*p > 0) {
                kill(*p, SIGKILL);
                waitpid(*p, nullptr, 0);
                *p = -1;
            }
    }
    // Both games started, the client once the host listens.
    void start(const std::vector<std::string>& args) {
        host = testsupport::startGame(hostDir.path(), args);
        ASSERT_TRUE(within(120, [] { return listening(kMatchPort); })) << testsupport::gameLog(hostDir.path());
        client = testsupport::startGame(clientDir.path(), args);
    }
    // Both in their frame loops.
    void waitForTheMatch() {
        for (testsupport::TempDir* d : {&hostDir, &clientDir})
            ASSERT_TRUE(within(180, [&] { return testsupport::gameLog(d->path()).find(kRunning) != std::string::npos; }))
                << testsupport::gameLog(d->path());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    int end(pid_t& pid, int limitSeconds) {
        const int status = testsupport::waitGame(pid, limitSeconds);
        pid = -1;
        return status;
    }

    testsupport::TempDir hostDir, clientDir;
    pid_t host = -1, client = -1;
};

TEST_F(TwoGames, HostAndClientPlayTheMatchAndEndInOrder) {
    const bool hashes = gameTakesStateHash();
    std::vector<std::string> args = {"--answers", "answers.txt", "--frames", "600"};
    if (hashes) args.insert(args.end(), {"--state-hash", "hash.txt"});
    start(args);
    const int hostStatus = end(host, 400), clientStatus = end(client, 400);
    const std::string hostLog = testsupport::gameLog(hostDir.path());
    const std::string clientLog = testsupport::gameLog(clientDir.path());
    EXPECT_EQ(hostStatus, 0) << hostLog;
    EXPECT_EQ(clientStatus, 0) << clientLog;
    EXPECT_EQ(hostLog.find("[Err]"), std::string::npos) << hostLog;
    EXPECT_EQ(clientLog.find("[Err]"), std::string::npos) << clientLog;
    EXPECT_NE(hostLog.find(kRunning), std::string::npos) << hostLog;
    EXPECT_NE(clientLog.find(kRunning), std::string::npos) << clientLog;
    if (!hashes) {
        std::printf("the game writes no state hash yet: compared the logs and exit codes only\n");
        return;
    }
    const std::vector<uint8_t> hostHash = testsupport::readFile(hostDir.file("hash.txt"));
    EXPECT_FALSE(hostHash.empty());
    EXPECT_EQ(hostHash, testsupport::readFile(clientDir.file("hash.txt")));
}

TEST_F(TwoGames, AKilledClientEndsTheHostWithTheDisconnectedError) {
    start({"--answers", "answers.txt", "--frames", "1000000"});
    waitForTheMatch();
    kill(client, SIGKILL);
    const auto killed = Clock::now();
    end(client, 10);
    EXPECT_EQ(end(host, 30), 1);
    EXPECT_LT(Clock::now() - killed, std::chrono::seconds(15));
    EXPECT_NE(testsupport::gameLog(hostDir.path()).find(kDisconnected), std::string::npos)
        << testsupport::gameLog(hostDir.path());
}

// A stopped client says nothing: the host's in-match deadline (about ten seconds) ends it.
TEST_F(TwoGames, AStoppedClientEndsTheHostAtTheDeadline) {
    start({"--answers", "answers.txt", "--frames", "1000000"});
    waitForTheMatch();
    kill(client, SIGSTOP);
    const auto stopped = Clock::now();
    EXPECT_EQ(end(host, 60), 1);
    const auto took = Clock::now() - stopped;
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_NE(testsupport::gameLog(hostDir.path()).find(kDisconnected), std::string::npos)
        << testsupport::gameLog(hostDir.path());
    kill(client, SIGKILL);
    end(client, 10);
}

} // namespace
