// A match in the test's own process: the game's start-up over the fake adapter (a recording
// device), the fake input back end and the scripted configuration window, in a folder that
// holds a copy of the demo's built data. Tests build matches on the System it leaves, drive
// frames by hand and read the state hash after each update.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/Match.h"
#include "tests/game/game_env.h"

namespace os::d3d9 {
class RecordingDevice;
}

namespace gametest {

// DirectInput key codes of the demo's default keyboard layout (data/sys/config.nut).
inline constexpr int kKeyUp = 0xC8, kKeyDown = 0xD0, kKeyLeft = 0xCB, kKeyRight = 0xCD, kKeyShot = 0x2C;
inline constexpr int kKeyFire = 0x2D, kKeyGuard = 0x1E;

// Frames of the long determinism runs: shorter under the sanitizers, which run far slower.
#ifdef ENGINE_SANITIZED
inline constexpr int kLongRun = 2000;
#else
inline constexpr int kLongRun = 10000;
#endif

class MatchTest : public GameTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The settings of the demo: player 0 on the keyboard, player 1 the brain "tz/brain/pasu".
    tz::EngineSettings demoSettings() const;
    // A match on the System, seeded, set up with the settings on a new renderer.
    std::unique_ptr<tz::Engine> startMatch(uint32_t seed, const tz::EngineSettings& settings);
    std::unique_ptr<tz::Engine> startMatch(uint32_t seed) { return startMatch(seed, demoSettings()); }

    // How a run treats its frames.
    struct RunOptions {
        int frames = 0;
        int drawEvery = 0;    // 0: never drawn; n: frames 0, n, 2n, ... are drawn
        int resetAt = -1;     // the device is reset before drawing this frame
        // Keys held in a frame (the keyboard drives player 0).
        std::function<std::vector<int>(int frame)> keys;
        // Called after each update.
        std::function<void(int frame, tz::Engine&)> after;
    };
    // Frames of the System and the match: input, update, and when asked the frame's drawing
    // and present. Returns the state hash after each update.
    std::vector<uint64_t> run(tz::Engine& match, const RunOptions& options);

    os::d3d9::RecordingDevice* device() const;
    // The keys of a few seconds of scripted play: walking, turning, backing off, firing, guarding
    // and striking.
    static std::vector<int> scriptedKeys(int frame);
};

} // namespace gametest
