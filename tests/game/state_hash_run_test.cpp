// The demo match as the game binary plays it headless with a fixed seed: the state hash file
// of 3,000 frames is the same from two runs at once and from the other build configuration
// (the release build's file, named by ENGINE_STATE_HASH_REFERENCE, which scripts/test.sh
// sets for the sanitizer build).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StateHashRun, DemoMatchGivesTheSameHashFileEveryTime) {
    testsupport::TempDir a, b;
    for (const testsupport::TempDir* dir : {&a, &b}) {
        testsupport::copyRunFolder(GAME_RUN_FOLDER, dir->path(), {"sys", "tz"});
        dir->write("answers.txt", std::string(testsupport::kStartAnswers));
    }
    testsupport::GameRunOptions options(
        {"--answers", "answers.txt", "--seed", "12345", "--frames", "3000", "--state-hash", "demo.hash"});
    options.timeoutSeconds = 500;
    // Two runs at once: 3,000 frames take 50 seconds at 60 a second.
    testsupport::GameProcess first(a.path(), options);
    testsupport::GameProcess second(b.path(), options);
    const testsupport::GameResult r1 = first.wait();
    const testsupport::GameResult r2 = second.wait();
    testsupport::expectOrderlyEnd(r1);
    testsupport::expectOrderlyEnd(r2);
    ASSERT_EQ(r1.status, 0);
    ASSERT_EQ(r2.status, 0);
    const std::string hashes = readAll(a.file("demo.hash"));
    EXPECT_EQ(hashes, readAll(b.file("demo.hash"))) << "two runs of one build";

    // One line a frame: the frame number, a space, 16 hex digits.
    const std::regex line("([0-9]+) [0-9a-f]{16}");
    size_t lines = 0;
    std::string::size_type at = 0;
    while (at < hashes.size()) {
        const std::string::size_type end = hashes.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line ends";
        std::smatch m;
        const std::string text = hashes.substr(at, end - at);
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        EXPECT_EQ(std::stoul(m[1].str()), ++lines);
        at = end + 1;
    }
    EXPECT_EQ(lines, 3000u);

    std::ofstream(STATE_HASH_OUTPUT, std::ios::binary) << hashes;
    const char* reference = std::getenv("ENGINE_STATE_HASH_REFERENCE");
    if (!reference || !*reference) return;
    if (!fs::exists(reference)) {
        std::printf("no reference hash file at %s: the other build did not run this test\n", reference);
        return;
    }
    EXPECT_EQ(hashes, readAll(reference)) << "this build against " << reference;
}

} // namespace
