/*
 * Checks the random generator against fixed output and against its own starting table, and the
 * frame timer and wait against worked numbers. The wait test swaps in a manual clock and a spin
 * hook, both global, and takes them out again in each row before it checks the results.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "os/clock/clock.h"
#include "platform/brkRand.h"
#include "platform/brkTimer.h"

TEST(PlatformRand, SeedOneVectorAndDeterminism) {
    const uint32_t expected[8] = {0x001208C5, 0x8F0EC1F4, 0x36C947F3, 0xA3B2E435,
                                  0xA0B3B1E4, 0x10B325BB, 0xD3AB25AC, 0x97E0D9AC};
    BRENK_RAND* g = brkRandCreate(1);
    ASSERT_NE(g, nullptr);
    for (uint32_t v : expected) EXPECT_EQ(brkRandNext(g), v);
    BRENK_RAND* a = brkRandCreate(0xDEADBEEF);
    BRENK_RAND* b = brkRandCreate(0xDEADBEEF);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(brkRandNext(a), brkRandNext(b)) << "draw " << i;
    std::free(a);
    std::free(b);
    std::free(g);
}

TEST(PlatformRand, WordsAreReplacedAfterOneRound) {
    BRENK_RAND* g = brkRandCreate(7);
    // Copied before the first draw, because drawing overwrites the table in place.
    BRENK_RAND copy = *g;
    for (int i = 0; i < 521; ++i) brkRandNext(g);
    // Draw 522 is the first word written by the generator itself: w[0] ^ w[489] of the
    // original table.
    EXPECT_EQ(brkRandNext(g), copy.w[0] ^ copy.w[489]);
    // The table has 521 words, so 522 draws leave i at 522 - 521 = 1, with j still 489 places
    // ahead.
    EXPECT_EQ(g->i, 1u);
    EXPECT_EQ(g->j, 490u);
    std::free(g);
}

TEST(PlatformTimer, FramePeriods) {
    struct Row {
        int32_t adjust;
        uint32_t period;
    } rows[] = {{0, 1092267}, {2, 1057032}, {-2, 1129931}, {-59, 65536000}, {-60, 65536000}, {-1000, 65536000}};
    // The period is 65536000 / (rate + adjust), rounded to nearest: 65536000 / 62 gives 1057032.
    // At -60 and below the divisor is held at 1.
    for (auto& r : rows) {
        BRENK_FRAME_TIMER t = {};
        t.rate = 60;
        brkFrameTimerUpdate(&t, r.adjust);
        EXPECT_EQ(t.period, r.period) << "rate 60 adjust " << r.adjust;
    }
}

TEST(PlatformTimer, WaitSleepsThenSpinsAcrossTheWrap) {
    struct Row {
        uint32_t ms;
        uint64_t slept;
    } rows[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {16, 14}};
    for (auto& r : rows) {
        // Starts 8 ms before the 32-bit counter wraps, so the 16 ms row crosses zero; it sleeps 14
        // ms and spins the last 2.
        os::ManualClock clock(0xFFFFFFF8u, 1);  // every read moves one millisecond
        os::setClockSource(&clock);
        static int spins;
        spins = 0;
        // The hook is a lambda without captures, which can count only through a static; hence the
        // reset per row.
        brkTimerSetSpinHook([] { ++spins; });
        uint32_t start = clock.peek();
        brkTimerWait(r.ms);
        brkTimerSetSpinHook(nullptr);
        os::setClockSource(nullptr);
        EXPECT_EQ(clock.slept(), r.slept) << r.ms << " ms";
        uint32_t elapsed = clock.peek() - start;
        EXPECT_GE(elapsed, r.ms) << "waited the whole time across the wrap";
        EXPECT_LE(elapsed, r.ms + 2);
        if (r.ms > 0) {
            EXPECT_GT(spins, 0);
        }
    }
}

TEST(PlatformTimer, RealWaitIsAtLeastTheTime) {
    uint32_t start = os::clockNowMs();
    brkTimerWait(5);
    EXPECT_GE(os::clockNowMs() - start, 5u);
}
