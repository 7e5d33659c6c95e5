// The game binary from its own copy of the run folder, headless, through --answers and
// --frames: local play starts, runs its frames and ends in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/game/game_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using gametest::copyRunFolder;
using gametest::GameResult;
using gametest::runGame;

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

TEST_F(GameRun, RefusedOptionsEndWithOneBeforeAnythingStarts) {
    struct Row {
        std::vector<std::string> args;
    } rows[] = {
        {{"--seed", "0"}},          {{"--seed", "4294967296"}}, {{"--seed", "-5"}}, {{"--seed", "12x"}},
        {{"--seed"}},               {{"--state-hash"}},         {{"--state-hash", ""}},
        {{"--state-hash", "no/such/folder/h.txt"}},
    };
    for (const Row& r : rows) {
        std::vector<std::string> args = {"--answers", "answers.txt"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const GameResult g = runGame(dir.path(), args);
        EXPECT_EQ(g.status, 1) << r.args.back();
        EXPECT_FALSE(fs::exists(dir.file("game.log"))) << "nothing started for " << r.args.back();
    }
}

} // namespace
