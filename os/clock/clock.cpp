/*
 * Hands callers one shared clock pointer that can be swapped atomically, with the monotonic system
 * clock standing in while it is null.
 */
#include "os/clock/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>

#include "os/sync/sync.h"

namespace os {

namespace {

class SystemClock : public ClockSource {
public:
    uint32_t nowMs() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
        // Keeps the low 32 bits, so 4294967297 ms reads as 1.
        return static_cast<uint32_t>(ms);
    }
    void sleepMs(uint32_t ms) override { sleepMilliseconds(ms); }
};

std::atomic<ClockSource*> g_source{nullptr};

} // namespace

ClockSource& systemClock() {
    static SystemClock clock;
    return clock;
}

void setClockSource(ClockSource* source) {
    // Takes no ownership, so the source must outlive its use; release pairs with the acquire in
    // clockSource().
    g_source.store(source, std::memory_order_release);
}

ClockSource& clockSource() {
    ClockSource* s = g_source.load(std::memory_order_acquire);
    return s ? *s : systemClock();
}

void clockYield() {
    sched_yield();
}

} // namespace os
