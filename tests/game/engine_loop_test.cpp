// The frame loop on a hand-stepped clock: pacing, skipped draws, the first-frame reset, rate
// corrections and the 32-bit wrap, against a recording host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/LMessage.h"
#include "game/Engine.h"
#include "game/Net.h"
#include "os/clock/clock.h"
#include "platform/brkRand.h"
#include "platform/brkTimer.h"
#include "tests/support/log/log_capture.h"

namespace {

// Lives at namespace scope because the spin hook is a lambda without captures and TimedEngine has
// no link to the fixture. start() points it at the fixture's clock and TearDown() clears it, so
// update() may run only between the two.
os::ManualClock* g_clock = nullptr;

struct RecordingNet : ::Net {
    RecordingNet() : Net(nullptr, BRENK_INPUT_PORT{}) {}
    // Each recorded call writes through this pointer without a null test, so it must be set before
    // an engine uses the net. Pointing it at the host's log puts net and host calls into one
    // sequence.
    std::vector<std::string>* log = nullptr;
    void handshake() override { log->push_back("handshake"); }
    void standby() override { log->push_back("standby"); }
    void start() override { log->push_back("start"); }
    void stop() override { log->push_back("stop"); }
    uint32_t exchangeSeed() override { return 7; }
    int getPlayerIndex() override { return 0; }
    void setAdjust(int a) { adjust_ = a; }
};

struct RecordingHost : ::FrameHost {
    std::vector<std::string> log;
    RecordingNet* link = nullptr;
    bool quit = false;
    bool presentFails = false;
    void frameUpdate() override { log.push_back("frame"); }
    bool quitRequested() override { return quit; }
    ::Net* net() override { return link; }
    void stopAllEffects() override { log.push_back("stopAll"); }
    void advanceEffects() override { log.push_back("effects"); }
    void beginDraw() override { log.push_back("beginDraw"); }
    bool present() override {
        log.push_back("present");
        return !presentFails;
    }
    void checkDevice() override { log.push_back("check"); }
};

// Each update costs the next entry of `cost` in milliseconds; the loop ends after `frames`.
struct TimedEngine : ::Engine {
    std::vector<uint32_t> cost;
    size_t frames = 0;
    std::vector<uint32_t> starts;  // clock at each update
    std::vector<bool> drawnAfter;  // whether the frame of that update drew
    RecordingHost* rec = nullptr;
    // The start time is taken before the cost is added, so the gap to the next start holds this
    // update's cost and the wait after it. `starts` is kept between runs: a second run() goes on
    // counting towards `frames` from where the first ended.
    bool update() override {
        if (starts.size() == frames) return false;
        starts.push_back(g_clock->peek());
        drawnAfter.push_back(false);
        // With cost {50} the first update moves the clock by 50 and later ones, past the end of
        // the vector, by nothing.
        if (starts.size() <= cost.size()) g_clock->advance(cost[starts.size() - 1]);
        rec->log.push_back("update");
        return true;
    }
    void draw() override {
        // Relies on update() having pushed the entry for this frame; an entry left false marks a
        // frame that was updated but not drawn.
        drawnAfter.back() = true;
        rec->log.push_back("draw");
    }
};

class FrameLoop : public ::testing::Test {
protected:
    // May be called again in the same test after TearDown(); each call replaces the clock with a
    // new one standing at `at`.
    void start(uint32_t at) {
        clock = std::make_unique<os::ManualClock>(at);
        g_clock = clock.get();
        os::setClockSource(clock.get());
        // Every turn of the spin moves the clock one millisecond.
        brkTimerSetSpinHook([] { g_clock->advance(1); });
    }
    // Tests that loop over several clocks call this themselves and gtest calls it once more at the
    // end, so it only resets pointers to null and can run twice.
    void TearDown() override {
        brkTimerSetSpinHook(nullptr);
        os::setClockSource(nullptr);
        g_clock = nullptr;
    }
    std::vector<uint32_t> gaps(const std::vector<uint32_t>& starts) {
        std::vector<uint32_t> out;
        // Starts at 2 because the first frame's timing is discarded by the loop, which makes the
        // gap between updates 0 and 1 no measure of pacing. N starts therefore give N - 2 gaps.
        // The unsigned subtraction stays right over the wrap: 0x00000005 - 0xFFFFFFF5 is 16.
        for (size_t i = 2; i < starts.size(); ++i) out.push_back(starts[i] - starts[i - 1]);
        return out;
    }
    std::unique_ptr<os::ManualClock> clock;
    RecordingHost host;
};

TEST_F(FrameLoop, SixtyFramesTakeOneSecondInTheSixteenSeventeenSeventeenPattern) {
    for (uint32_t at : {1000u, 0xFFFFFF00u}) {  // the second run crosses the 32-bit wrap
        start(at);
        TimedEngine e;
        e.rec = &host;
        e.setup(&host);
        // Two more than the 60 gaps wanted, since gaps() drops the first.
        e.frames = 62;
        e.run();
        std::vector<uint32_t> g = gaps(e.starts);
        ASSERT_EQ(g.size(), 60u);
        uint32_t sum = 0;
        for (size_t i = 0; i < g.size(); ++i) {
            // Each group of three adds up to 16 + 17 + 17 = 50 ms, and 20 groups make the 1000 ms
            // checked below.
            EXPECT_EQ(g[i], i % 3 == 0 ? 16u : 17u) << "frame " << i << " from " << at;
            sum += g[i];
        }
        EXPECT_EQ(sum, 1000u);
        for (bool d : e.drawnAfter) EXPECT_TRUE(d);
        EXPECT_EQ(e.timer().framesPerSecond, 60u);
        // The host and the clock belong to the fixture and serve both start times, so they are
        // reset by hand before the next turn.
        host.log.clear();
        TearDown();
    }
}

TEST_F(FrameLoop, ALateFrameSkipsTheNextDrawAndDoesNotWait) {
    start(5000);
    TimedEngine e;
    e.rec = &host;
    e.setup(&host);
    // Frame 3 overruns by far; frame 4 is update-only and starts at once.
    e.cost = {0, 0, 0, 40, 0, 0, 0};
    e.frames = 7;
    e.run();
    std::vector<bool> drawn(e.drawnAfter.begin(), e.drawnAfter.end());
    // The skip comes one frame after the lateness. Update 3 ends 40 ms after its start, so 4 is
    // not drawn; 4 ends at the same 40 ms, past its deadline near 33, so 5 is not drawn; 5 is in
    // time for the deadline near 50, so 6 draws again.
    EXPECT_EQ(drawn, (std::vector<bool>{true, true, true, true, false, false, true}));
    EXPECT_EQ(e.starts[4], e.starts[3] + 40) << "no wait after a late frame";
    // Behind for two deadlines: frame 5 still late (40 > 17 + 17), frame 6 catches up.
    EXPECT_EQ(e.starts[5], e.starts[4]);
}

TEST_F(FrameLoop, FirstFrameIsDrawnAndItsTimingDiscarded) {
    start(100);
    RecordingNet net;
    net.log = &host.log;
    host.link = &net;
    TimedEngine e;
    e.rec = &host;
    e.setup(&host);
    e.cost = {50};  // a slow first frame
    e.frames = 2;
    e.run();
    // "start" comes only after the first present. The last "frame" has no "update" behind it
    // because the third update() returns false before it logs, which ends the loop and leads to
    // "stop".
    std::vector<std::string> want = {"stopAll", "handshake", "standby", "frame", "update", "effects", "beginDraw",
                                     "draw", "present", "start", "frame", "update", "effects", "beginDraw",
                                     "draw", "present", "frame", "stop"};
    EXPECT_EQ(host.log, want);
    // The reset after the first frame: the second frame is neither late nor skipped.
    EXPECT_TRUE(e.drawnAfter[1]);
}

TEST_F(FrameLoop, RateCorrectionsChangeTheInterval) {
    // The period is in 1/65536 ms and matches 65536000 / (60 + adjust), rounded: 65536000 / 62
    // gives 1057032, or 16.13 ms. For -62 the sum would be -2, and the expected period is that of
    // one frame a second.
    struct Row {
        int adjust;
        uint32_t period;
        // A zero, as in the last row's empty list, selects the loose check for more than 900 ms in
        // place of an exact gap.
        uint32_t firstGaps[3];
    } rows[] = {{0, 1092267, {16, 17, 17}}, {2, 1057032, {16, 16, 16}}, {-2, 1129931, {17, 17, 17}},
                {-62, 65536000, {}}};  // a second a frame: waits long enough to sleep in slices
    for (const Row& r : rows) {
        start(0);
        RecordingNet net;
        net.log = &host.log;
        net.setAdjust(r.adjust);
        host.link = &net;
        TimedEngine e;
        e.rec = &host;
        e.setup(&host);
        e.frames = 5;
        e.run();
        EXPECT_EQ(e.timer().period, r.period) << r.adjust;
        EXPECT_EQ(e.adjust(), r.adjust);
        std::vector<uint32_t> g = gaps(e.starts);
        ASSERT_EQ(g.size(), 3u);
        for (int i = 0; i < 3; ++i)
            if (r.firstGaps[i]) EXPECT_EQ(g[i], r.firstGaps[i]) << r.adjust << " gap " << i;
            else EXPECT_GT(g[i], 900u) << r.adjust << " gap " << i;
        host.log.clear();
        TearDown();
    }
}

TEST_F(FrameLoop, QuitRaisesTheQuitExceptionAndAFailedPresentChecksTheDevice) {
    start(0);
    TimedEngine e;
    e.rec = &host;
    e.setup(&host);
    e.frames = 1;
    host.presentFails = true;
    e.run();
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "check"), host.log.end());
    host.quit = true;
    host.log.clear();
    // One update is already counted from the first run, so 10 leaves room for more; the run ends
    // through the quit request and not through update().
    e.frames = 10;
    EXPECT_THROW(e.run(), LExceptGame);
    // The quit request takes effect after frameUpdate() and before the engine's update.
    EXPECT_EQ(host.log, (std::vector<std::string>{"stopAll", "frame"}));
}

// --seed: in local play both generators start from it; in network play the host's seed wins
// and the log says the option was ignored.
TEST(EngineSeed, LocalPlayTakesTheSeedNetworkPlayTheHosts) {
    // Drawing advances the generator, so each one is passed here once, straight after it was
    // created or seeded.
    auto firstDraws = [](BRENK_RAND* r) {
        std::vector<uint32_t> v;
        for (int i = 0; i < 4; ++i) v.push_back(brkRandNext(r));
        return v;
    };
    BRENK_RAND* reference = brkRandCreate(12345);
    const std::vector<uint32_t> expected = firstDraws(reference);
    std::free(reference);
    // The 7 is what RecordingNet::exchangeSeed() returns.
    BRENK_RAND* hosts = brkRandCreate(7);
    const std::vector<uint32_t> hostsDraws = firstDraws(hosts);
    std::free(hosts);

    ::Engine::setSeed(12345);
    // Its link stays null, so net() returns null and the engine is in local play.
    RecordingHost local;
    ::Engine a;
    a.setup(&local);
    EXPECT_EQ(firstDraws(a.sharedRandom()), expected);
    EXPECT_EQ(firstDraws(a.localRandom()), expected) << "the local generator is seeded again";

    testsupport::LogCapture log;
    RecordingHost networked;
    RecordingNet net;
    std::vector<std::string> calls;
    net.log = &calls;
    networked.link = &net;
    ::Engine b;
    // The seed 12345 set above is still in force here, so setup has both seeds to choose from and
    // the draws show which one it took.
    b.setup(&networked);
    EXPECT_EQ(firstDraws(b.sharedRandom()), hostsDraws);
    EXPECT_TRUE(log.has(u"Info: [Engine::setup] --seed 12345 is ignored in network play: the host's seed is used"))
        << log.dump();
    ::Engine::setSeed(0);
}

} // namespace
