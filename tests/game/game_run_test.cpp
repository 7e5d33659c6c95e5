// The game binary from its own copy of the run folder, headless, through --answers and
// --frames: local play starts, runs its frames and ends in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The loose data folder, without the pack, so files can be taken away.
        testsupport::copyRunFolder(GAME_RUN_FOLDER, dir.path(), {"sys", "tz"});
        dir.write("answers.txt", std::string(testsupport::kStartAnswers));
    }
    testsupport::TempDir dir;
};

TEST_F(GameRun, LocalPlayRunsItsFramesAndEndsWithZero) {
    const auto r = testsupport::runGame(dir.path(), testsupport::GameRunOptions({"--answers", "answers.txt", "--frames", "300"}));
    testsupport::expectOrderlyEnd(r);
}

TEST_F(GameRun, AMissingStageEndsWithOneAndSaysWhy) {
    fs::remove(dir.file("tz/stage/clock/main.dgo"));
    const auto r = testsupport::runGame(dir.path(), testsupport::GameRunOptions({"--answers", "answers.txt", "--frames", "30"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.log.find("Object Data \"tz/stage/clock/main.dgo\" isn't exist."), std::string::npos) << r.log;
}

} // namespace
