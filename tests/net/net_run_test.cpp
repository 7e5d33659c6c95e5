// Two game processes on loopback, each run from its own copy of the run folder, on the match's
// own port: a host and a client play the demo match to the frame limit and end in order; a
// client killed or stopped mid-match ends the host within the in-match deadline. The client
// starts once the host's socket listens, as /proc/net/tcp shows it (a probe connection would
// be taken for the challenger).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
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

std::string logOf(const testsupport::TempDir& dir) {
    std::ifstream in(dir.file("game.log"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
            testsupport::copyRunFolder(GAME_RUN_FOLDER, d->path(), {"sys", "tz"});
            // Every log line written at once, so the test can follow the run.
            d->write("game.ini", std::string("[debug]\r\nfileFlush=1\r\n"));
        }
        const std::string config = "dialog config\nclick ゲーム開始\n";
        hostDir.write("answers.txt", config + "dialog 101\nclick 1002\nclick 1\n");
        clientDir.write("answers.txt",
                        config + "dialog 101\nclick 1004\nclick 1\ndialog 103\ntext 1003 127.0.0.1\nclick 1\n");
    }
    // Both games started, the client once the host listens.
    void start(const std::vector<std::string>& args, int timeoutSeconds) {
        testsupport::GameRunOptions options(args);
        options.timeoutSeconds = timeoutSeconds;
        host = std::make_unique<testsupport::GameProcess>(hostDir.path(), options);
        ASSERT_TRUE(within(120, [] { return listening(kMatchPort); })) << logOf(hostDir);
        client = std::make_unique<testsupport::GameProcess>(clientDir.path(), options);
    }
    // Both in their frame loops.
    void waitForTheMatch() {
        for (testsupport::TempDir* d : {&hostDir, &clientDir})
            ASSERT_TRUE(within(180, [&] { return logOf(*d).find(kRunning) != std::string::npos; })) << logOf(*d);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    testsupport::TempDir hostDir, clientDir;
    std::unique_ptr<testsupport::GameProcess> host, client;  // a game still running is killed
};

TEST_F(TwoGames, HostAndClientPlayTheMatchAndEndInOrder) {
    const bool hashes = gameTakesStateHash();
    std::vector<std::string> args = {"--answers", "answers.txt", "--frames", "600"};
    if (hashes) args.insert(args.end(), {"--state-hash", "hash.txt"});
    start(args, 400);
    const testsupport::GameResult hostRun = host->wait(), clientRun = client->wait();
    EXPECT_EQ(hostRun.status, 0) << hostRun.log << hostRun.output;
    EXPECT_EQ(clientRun.status, 0) << clientRun.log << clientRun.output;
    EXPECT_EQ(hostRun.log.find("[Err]"), std::string::npos) << hostRun.log;
    EXPECT_EQ(clientRun.log.find("[Err]"), std::string::npos) << clientRun.log;
    EXPECT_NE(hostRun.log.find(kRunning), std::string::npos) << hostRun.log;
    EXPECT_NE(clientRun.log.find(kRunning), std::string::npos) << clientRun.log;
    if (!hashes) {
        std::printf("the game writes no state hash yet: compared the logs and exit codes only\n");
        return;
    }
    const std::vector<uint8_t> hostHash = testsupport::readFile(hostDir.file("hash.txt"));
    EXPECT_FALSE(hostHash.empty());
    EXPECT_EQ(hostHash, testsupport::readFile(clientDir.file("hash.txt")));
}

TEST_F(TwoGames, AKilledClientEndsTheHostWithTheDisconnectedError) {
    start({"--answers", "answers.txt", "--frames", "1000000"}, 60);
    waitForTheMatch();
    kill(client->pid(), SIGKILL);
    const auto killed = Clock::now();
    client->wait();
    const testsupport::GameResult hostRun = host->wait();
    EXPECT_EQ(hostRun.status, 1);
    EXPECT_LT(Clock::now() - killed, std::chrono::seconds(15));
    EXPECT_NE(hostRun.log.find(kDisconnected), std::string::npos) << hostRun.log;
}

// A stopped client says nothing: the host's in-match deadline (about ten seconds) ends it.
TEST_F(TwoGames, AStoppedClientEndsTheHostAtTheDeadline) {
    start({"--answers", "answers.txt", "--frames", "1000000"}, 90);
    waitForTheMatch();
    kill(client->pid(), SIGSTOP);
    const auto stopped = Clock::now();
    const testsupport::GameResult hostRun = host->wait();
    const auto took = Clock::now() - stopped;
    EXPECT_EQ(hostRun.status, 1);
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_NE(hostRun.log.find(kDisconnected), std::string::npos) << hostRun.log;
    kill(client->pid(), SIGKILL);
    client->wait();
}

} // namespace
