#include "tests/game/match_fixture.h"

#include <filesystem>

#include "game/AppMain.h"
#include "game/System.h"
#include "os/d3d9/d3d9.h"
#include "os/d3d9/recording_device.h"

namespace gametest {

namespace fs = std::filesystem;

void MatchTest::SetUp() {
    GameTest::SetUp();
    installDevices();
    // The built demo: compiled scripts, models, effects, groups, the shader archive.
    for (const char* folder : {"sys", "tz"})
        fs::copy(fs::path(GAME_RUN_FOLDER) / folder, fs::path(dir.path()) / folder,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    dialogs().push([](os::dialog::ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"ゲーム開始")); });
    ASSERT_TRUE(tz::appInit());
}

void MatchTest::TearDown() {
    ::Engine::setSeed(0);
    tz::appTerm();
    GameTest::TearDown();
}

tz::EngineSettings MatchTest::demoSettings() const {
    tz::EngineSettings settings;
    tz::appFillSettings(settings, *tz::g_system);
    return settings;
}

std::unique_ptr<tz::Engine> MatchTest::startMatch(uint32_t seed, const tz::EngineSettings& settings) {
    // The System's button sets outlive a match: let every key rest past the double-press
    // window, so each match starts from the same input state.
    input.keys.fill(0);
    for (int i = 0; i < 30; ++i) {
        tz::g_system->frameUpdate();
        for (BRENK_BUTTONS* set : tz::g_system->buttonSets) brkButtonsUpdate(set);
    }
    ::Engine::setSeed(seed);
    // As before every match of the game: a new renderer (names, effect data, instances).
    tz::g_system->rendererSetup();
    auto match = std::make_unique<tz::Engine>();
    match->setup(tz::g_system, settings);
    return match;
}

os::d3d9::RecordingDevice* MatchTest::device() const {
    return dynamic_cast<os::d3d9::RecordingDevice*>(tz::g_system->device.device);
}

std::vector<uint64_t> MatchTest::run(tz::Engine& match, const RunOptions& options) {
    std::vector<uint64_t> hashes;
    hashes.reserve(static_cast<size_t>(options.frames));
    tz::System& sys = *tz::g_system;
    for (int frame = 0; frame < options.frames; ++frame) {
        input.keys.fill(0);
        if (options.keys)
            for (int key : options.keys(frame)) input.keys[static_cast<size_t>(key)] = 0x80;
        sys.frameUpdate();
        match.update();
        hashes.push_back(match.stateHash());
        if (options.after) options.after(frame, match);
        sys.advanceEffects();
        const bool drawn = options.drawEvery > 0 && frame % options.drawEvery == 0;
        if (frame == options.resetAt)
            if (auto* d = device()) d->setCooperativeLevel(os::d3d9::ERR_DEVICENOTRESET);
        if (drawn || frame == options.resetAt) {
            sys.beginDraw();
            if (auto* d = device()) d->setCooperativeLevel(os::d3d9::D3D_OK);
            match.draw();
            if (!sys.present()) sys.checkDevice();
        }
        // The recording device keeps a line per call; a long run needs none of them.
        if (auto* d = device(); d && frame % 64 == 0) d->clearCalls();
    }
    return hashes;
}

std::vector<int> MatchTest::scriptedKeys(int frame) {
    // A 600-frame round: walk in, turn, strike, back off firing, turn the other way, guard,
    // strike again.
    const int t = frame % 600;
    std::vector<int> keys;
    if (t < 120) keys.push_back(kKeyUp);
    else if (t < 160) keys.push_back(kKeyLeft);
    else if (t < 260) keys = {kKeyUp, kKeyRight};
    else if (t < 330) keys.push_back(kKeyDown);
    else if (t < 400) keys.push_back(kKeyRight);
    else if (t < 520) keys.push_back(kKeyUp);
    if (t >= 270 && t < 330) keys.push_back(kKeyFire);
    if (t >= 400 && t < 410) keys.push_back(kKeyGuard);
    if (t % 45 == 0) keys.push_back(kKeyShot);
    return keys;
}

} // namespace gametest
