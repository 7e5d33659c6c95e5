// Monotonic millisecond clock and sleeps. The clock source is replaceable so tests can drive
// time by hand (and cross the 32-bit wrap of the millisecond counter).
#pragma once
#include <cstdint>

namespace os {

class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Milliseconds of a monotonic clock, wrapping modulo 2^32.
    virtual uint32_t nowMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

// The monotonic system clock (CLOCK_MONOTONIC, nanosleep).
ClockSource& systemClock();

// The source every caller uses; null restores the system clock.
void setClockSource(ClockSource* source);
ClockSource& clockSource();

inline uint32_t clockNowMs() { return clockSource().nowMs(); }
inline void clockSleepMs(uint32_t ms) { clockSource().sleepMs(ms); }
// Gives up the rest of the time slice.
void clockYield();

// A hand-stepped clock: time moves only by sleeps and by the step applied at every read.
class ManualClock : public ClockSource {
public:
    explicit ManualClock(uint32_t startMs = 0, uint32_t stepPerRead = 0) : now_(startMs), step_(stepPerRead) {}
    uint32_t nowMs() override {
        uint32_t t = now_;
        now_ += step_;
        ++reads_;
        return t;
    }
    void sleepMs(uint32_t ms) override {
        now_ += ms;
        slept_ += ms;
        ++sleeps_;
    }
    void advance(uint32_t ms) { now_ += ms; }
    uint32_t reads() const { return reads_; }
    uint32_t sleeps() const { return sleeps_; }
    uint64_t slept() const { return slept_; }
    uint32_t peek() const { return now_; }

private:
    uint32_t now_;
    uint32_t step_;
    uint32_t reads_ = 0;
    uint32_t sleeps_ = 0;
    uint64_t slept_ = 0;
};

} // namespace os
