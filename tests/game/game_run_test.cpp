// The game binary from its own copy of the run folder, headless, through --answers and
// --frames: local play starts, runs its frames and ends in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct GameResult {
    int status = -1;  // exit code, or -1 after a signal or the time limit
    std::string log;
};

GameResult runGame(const fs::path& folder, const std::vector<std::string>& args) {
    GameResult r;
    r.status = testsupport::waitGame(testsupport::startGame(folder, args), 120);
    EXPECT_NE(r.status, -2) << "the game did not end in time";
    if (r.status == -2) r.status = -1;
    r.log = testsupport::gameLog(folder);
    return r;
}

class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::copyRunFolder(GAME_RUN_FOLDER, dir.path());
        dir.write("answers.txt", std::string("dialog config\nclick ゲーム開始\ndialog 101\nclick 1\n"));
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
