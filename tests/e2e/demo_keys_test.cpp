// Keys a player presses reach player 0. The game runs twice with one seed, once untouched and
// once with keys sent through XTEST (xdotool) to its focused window, and the two state hash
// files agree up to the frame the first key acts in and part from there. Both runs play on an
// X server of the test's own: on a shared display another test's window could take the focus.
#include <gtest/gtest.h>
#include <iterator>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_display.h"

namespace {

using testsupport::xdotool;

constexpr int kFrames = 900;  // fifteen seconds of match
constexpr char kSeed[] = "4242";

// The complete lines of a state hash file ("FRAME HASH"), as far as it is written.
std::vector<std::string> hashLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(all.substr(at, end - at));
    return lines;
}

testsupport::GameRunOptions hashedRun() {
    testsupport::GameRunOptions options({"--answers", "answers.txt", "--seed", kSeed, "--state-hash", "hashes.txt",
                                         "--frames", std::to_string(kFrames)});
    options.display = true;
    options.timeoutSeconds = 300;
    return options;
}

void prepare(testsupport::TempDir& dir) {
    testsupport::copyRunFolder(GAME_RUN_FOLDER, dir.path(), {"res.dat"});
    dir.write("answers.txt", std::string(testsupport::kStartAnswers));
}

// Waits until the condition holds while the game runs; false when it ended or the time ran out.
template <class Condition>
bool waitFor(testsupport::GameProcess& game, int seconds, Condition&& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < limit) {
        if (!game.running()) return false;
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(DemoKeys, InjectedKeysPartTheHashFromAnUntouchedRunAfterTheFirstKey) {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs Xvfb and xdotool";
    testsupport::OwnDisplay display;
    ASSERT_TRUE(display.ok()) << "no X server of its own";

    testsupport::TempDir untouched;
    prepare(untouched);
    testsupport::expectOrderlyEnd(testsupport::runGame(untouched.path(), hashedRun()));
    const std::vector<std::string> plain = hashLines(untouched.file("hashes.txt"));
    ASSERT_EQ(plain.size(), size_t(kFrames));

    testsupport::TempDir keyed;
    prepare(keyed);
    size_t firstKeyAfter = 0;    // frames the game had finished when the first key went down
    size_t firstKeyUpAfter = 0;  // and when it came up again
    {
        testsupport::GameProcess game(keyed.path(), hashedRun());
        // No window manager: the game's window is the one window of its process.
        std::string window;
        ASSERT_TRUE(waitFor(game, 120, [&] {
            const std::string search = "xdotool search --pid " + std::to_string(game.pid());
            window = testsupport::commandOutput(search + " 2>/dev/null | head -n 1");
            while (!window.empty() && window.back() == '\n') window.pop_back();
            return !window.empty();
        })) << "no window of the game";
        // A second of match first, so that the keys fall well inside it.
        const std::string hashes = keyed.file("hashes.txt");
        ASSERT_TRUE(waitFor(game, 120, [&] { return hashLines(hashes).size() >= 60; })) << "the match did not start";
        ASSERT_TRUE(xdotool("windowfocus --sync " + window)) << "focus on window " << window;
        firstKeyAfter = hashLines(hashes).size();
        // Walk forward, turn, strike, turn back, fire, guard, back off: the demo's keys.
        const std::vector<std::pair<const char*, int>> presses = {
            {"Up", 600}, {"Left", 300}, {"z", 150}, {"Right", 300}, {"x", 150}, {"a", 400}, {"Down", 500}};
        for (const auto& [key, ms] : presses) {
            EXPECT_TRUE(xdotool(std::string("keydown ") + key)) << key;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            if (!firstKeyUpAfter) firstKeyUpAfter = hashLines(hashes).size();
            EXPECT_TRUE(xdotool(std::string("keyup ") + key)) << key;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_LT(hashLines(hashes).size(), size_t(kFrames)) << "the match ended before the last key";
        testsupport::expectOrderlyEnd(game.wait());
    }
    const std::vector<std::string> pressed = hashLines(keyed.file("hashes.txt"));
    ASSERT_EQ(pressed.size(), size_t(kFrames));

    size_t same = 0;
    while (same < pressed.size() && pressed[same] == plain[same]) ++same;
    ASSERT_LT(same, pressed.size()) << "the keys changed nothing";
    // Line `same` is frame same + 1: the first that differs. It comes after the frames the game
    // had finished before the first key went down.
    EXPECT_GT(same + 1, firstKeyAfter) << "the runs part at frame " << same + 1
                                       << ", before the first key (after frame " << firstKeyAfter << ")";
    // A frame that began while the first key was held saw it (the hash holds the buttons).
    EXPECT_LE(same + 1, firstKeyUpAfter + 1) << "the first key, up after frame " << firstKeyUpAfter
                                             << ", acted only at frame " << same + 1;
    std::printf("first key after frame %zu; the runs part at frame %zu\n", firstKeyAfter, same + 1);
}

} // namespace
