// The match on the demo content in this process: players that move and hit, and a simulation
// whose state hash depends only on the seed and the input, never on where the objects live in
// memory, on drawing or on a device reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "game/Camera.h"
#include "game/Controller.h"
#include "game/Player.h"
#include "graphics3d/L3DInstance.h"
#include "os/d3d9/recording_device.h"
#include "tests/game/match_fixture.h"

namespace {

using gametest::MatchTest;
using gametest::kLongRun;

TEST_F(MatchTest, DemoPlayersMoveAndAnAttackLands) {
    auto match = startMatch(12345);
    ASSERT_EQ(fatalCount(), 0);
    ASSERT_NE(match->player(0), nullptr);
    ASSERT_NE(match->player(1), nullptr);
    EXPECT_EQ(match->player(0)->controller()->getKind(), tz::Controller::kInput);
    EXPECT_EQ(match->player(1)->controller()->getKind(), tz::Controller::kBrain);
    EXPECT_EQ(match->viewCount(), 1);
    EXPECT_EQ(match->viewSlot(0), 0);
    // Each geometry takes the system's sound-effect groups and its folder's: systemCommon,
    // systemclock, playermiralCommon, playermiralclock.
    EXPECT_EQ(match->player(1)->currentGeometry->model.instance->seGroups.count, 4u);

    int32_t start[2][3];
    for (int p = 0; p < 2; ++p) std::memcpy(start[p], match->player(p)->position, sizeof start[p]);
    int32_t lowestLife[2] = {INT32_MAX, INT32_MAX};
    int hits = 0;
    RunOptions options;
    options.frames = 3000;
    options.drawEvery = 2;
    options.after = [&](int, tz::Engine& m) {
        for (int p = 0; p < 2; ++p) {
            const int32_t life = m.player(p)->parameter(0)->value;
            lowestLife[p] = std::min(lowestLife[p], life);
        }
        // The attack clears itself on a hit: count the frames where that happened.
        static const tz::AttackDefinition* armed[2] = {};
        for (int p = 0; p < 2; ++p) {
            const tz::AttackDefinition* now = m.player(p)->currentAttack;
            if (armed[p] && !now && m.player(1 - p)->parameter(0)->value < 1000) ++hits;
            armed[p] = now;
        }
    };
    run(*match, options);
    EXPECT_EQ(fatalCount(), 0);
    for (int p = 0; p < 2; ++p) {
        const int32_t* now = match->player(p)->position;
        EXPECT_TRUE(now[0] != start[p][0] || now[2] != start[p][2]) << "player " << p << " never moved";
    }
    EXPECT_LT(lowestLife[0], 1000) << "the brain's strikes never landed";
    EXPECT_GT(hits, 0);
    EXPECT_GE(match->player(0)->damageSpheres.count, 1u);
}

// One player folder: no player 1, no camera for it; the demo's camera script still reads
// player 1 (zeros) and everything that steps over the players stops at the empty slot.
TEST_F(MatchTest, OnePlayerMatchRuns) {
    tz::EngineSettings settings = demoSettings();
    settings.playerFolder[1].clear();
    auto match = startMatch(5, settings);
    EXPECT_NE(match->player(0), nullptr);
    EXPECT_EQ(match->player(1), nullptr);
    EXPECT_EQ(match->camera(1), nullptr);
    EXPECT_EQ(match->viewCount(), 1);
    RunOptions options;
    options.frames = 300;
    options.drawEvery = 1;
    options.keys = scriptedKeys;
    const std::vector<uint64_t> hashes = run(*match, options);
    EXPECT_EQ(fatalCount(), 0);
    EXPECT_NE(hashes.front(), hashes.back());

    // Ten drawn frames with the world in view, then ten of a match that shows no player.
    device()->draws.clear();
    options.frames = 10;
    run(*match, options);
    const size_t withWorld = device()->draws.size();
    settings.shown[0] = 0;
    auto hidden = startMatch(5, settings);
    EXPECT_EQ(hidden->viewCount(), 0);
    EXPECT_NE(dynamic_cast<tz::CameraNone*>(hidden->camera(0)), nullptr);
    device()->draws.clear();
    run(*hidden, options);
    EXPECT_GT(device()->draws.size(), 0u) << "the guide";
    // The stage's and the player's parts are most of the calls of a frame with a view.
    EXPECT_LT(device()->draws.size() * 2, withWorld) << "only the guide is drawn";
}

// Where objects live in memory must not reach the hash: the second match starts after an
// allocation of another size, on the heap instead of the first's place.
TEST_F(MatchTest, SameSeedAndInputGiveTheSameHashes) {
    RunOptions options;
    options.frames = kLongRun;
    options.keys = scriptedKeys;
    std::vector<uint64_t> first;
    {
        auto match = startMatch(777);
        first = run(*match, options);
    }
    std::vector<char> shift(100003, 'x');
    auto padding = std::make_unique<int[]>(7777);
    auto match = startMatch(777);
    const std::vector<uint64_t> second = run(*match, options);
    EXPECT_EQ(fatalCount(), 0);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "frame " << i + 1;
    // Something happened: the hashes are not all alike.
    EXPECT_NE(first.front(), first.back());

    auto other = startMatch(778);
    const std::vector<uint64_t> seeded = run(*other, options);
    EXPECT_NE(seeded.back(), first.back()) << "the seed changes the simulation";
}

TEST_F(MatchTest, DrawingAndADeviceResetDoNotChangeTheSimulation) {
    RunOptions plain;
    plain.frames = 2000;
    plain.keys = scriptedKeys;
    std::vector<uint64_t> reference;
    {
        auto match = startMatch(4242);
        reference = run(*match, plain);
    }
    RunOptions everyOther = plain;
    everyOther.drawEvery = 2;
    {
        auto match = startMatch(4242);
        EXPECT_EQ(run(*match, everyOther), reference) << "drawing every other frame";
    }
    RunOptions reset = plain;
    reset.drawEvery = 1;
    reset.resetAt = 1000;
    size_t resets = 0;
    reset.after = [&](int frame, tz::Engine&) {
        // The calls of the frames since the last clearing, the reset of frame 1000 among them.
        if (frame == 1001) resets = device()->count("reset");
    };
    device()->draws.clear();
    auto match = startMatch(4242);
    EXPECT_EQ(run(*match, reset), reference) << "drawing every frame, a device reset at frame 1000";
    EXPECT_EQ(resets, 1u);
    EXPECT_GT(device()->draws.size(), 2000u) << "the frames were drawn";
    EXPECT_EQ(fatalCount(), 0);
}

} // namespace
