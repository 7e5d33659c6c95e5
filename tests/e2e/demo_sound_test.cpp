// Under a display: what the game plays during the demo match, written by SDL's disk audio
// driver, holds the stage music (its 220 Hz drone) and the hour chime (660 Hz) that the stage's
// animation starts through the system's effects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/goertzel.h"
#include "tests/support/temp_dir.h"

namespace {

// The sound manager opens its output at its primary format, 16-bit stereo at 22050 Hz, and
// the disk driver writes it as it is (raw signed 16-bit, little-endian, interleaved).
constexpr double kRate = 22050;
constexpr unsigned kChannels = 2;

constexpr double kMusicHz = 220;  // the music's drone (data/tz/stage/clock/*.music)
constexpr double kChimeHz = 660;  // the chime of "systemclock" (data/data.cmake)

struct Tone {
    double hz;
    double control;   // a frequency nothing plays near, against broadband noise
    double strength;  // the amplitude a block must reach (1 is full scale)
};

// The 0.1 s blocks in which the tone stands out.
std::vector<bool> blocksWith(const std::vector<float>& mono, const Tone& t) {
    const size_t block = size_t(kRate / 10);
    std::vector<bool> found;
    for (size_t at = 0; at + block <= mono.size(); at += block) {
        const double a = testsupport::toneAmplitude(mono.data() + at, block, t.hz, kRate);
        const double c = testsupport::toneAmplitude(mono.data() + at, block, t.control, kRate);
        found.push_back(a > t.strength && a > 20 * c);
    }
    return found;
}

TEST(DemoSound, TheMixHoldsTheMusicAndTheChime) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::TempDir dir;
    testsupport::copyRunFolder(GAME_RUN_FOLDER, dir.path(), {"res.dat"});
    dir.write("answers.txt", std::string(testsupport::kStartAnswers));
    // Ten seconds of match: the hand passes twelve at its start, after 4 s and after 8 s.
    testsupport::GameRunOptions options({"--answers", "answers.txt", "--frames", "600"});
    options.display = true;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir.file("mix.raw")}};
    options.timeoutSeconds = 300;
    testsupport::expectOrderlyEnd(testsupport::runGame(dir.path(), options));

    const std::vector<float> mono = testsupport::monoFromS16(testsupport::readFile(dir.file("mix.raw")), kChannels);
    ASSERT_GE(mono.size(), size_t(6 * kRate)) << "the disk driver wrote less than six seconds";

    // The drone sounds through the whole match once the intro has faded it in.
    const std::vector<bool> music = blocksWith(mono, {kMusicHz, 300, 0.2});
    size_t musicBlocks = 0;
    for (bool b : music) musicBlocks += b;
    EXPECT_GE(musicBlocks, music.size() * 3 / 4) << "the music's " << kMusicHz << " Hz drone";

    // The chime rings at least twice, each time for a few blocks, and falls silent between.
    const std::vector<bool> chime = blocksWith(mono, {kChimeHz, 900, 0.05});
    size_t rings = 0, chimeBlocks = 0;
    for (size_t i = 0; i < chime.size(); ++i) {
        chimeBlocks += chime[i];
        rings += chime[i] && (i == 0 || !chime[i - 1]);
    }
    EXPECT_GE(rings, 2u) << "the chime's " << kChimeHz << " Hz";
    EXPECT_LT(chimeBlocks, chime.size() / 2) << "the chime sounds only after the hand passes twelve";
}

} // namespace
