#include "platform/brkTimer.h"

#include <cmath>
#include <cstdlib>

#include "os/clock/clock.h"
#include "platform/brkLog.h"

namespace {
bool g_started = false;
uint32_t g_period = 0;
BRENK_TIMER_SPIN_HOOK g_spinHook = nullptr;
constexpr uint32_t kSleepSlice = 10;  // ms
} // namespace

void brkTimerInit() {
    if (g_started) return;
    g_started = true;
    // The monotonic clock already has millisecond resolution; record the period as set.
    if (g_period == 0) g_period = 1;
    if (std::atexit(brkTimerExit) != 0) brkLog(BRENK_LOG_ERR, u"Error: Can't initialized.");
}

void brkTimerExit() {
    g_started = false;
    g_period = 0;
}

void brkFrameTimerUpdate(BRENK_FRAME_TIMER* timer, int32_t adjust) {
    int64_t r = static_cast<int64_t>(timer->rate) + adjust;
    if (r < 1) r = 1;
    // Single precision on purpose: both peers must get the same period.
    volatile float perFrame = 1000.0f / static_cast<float>(r);
    volatile float p = perFrame * 65536.0f;
    timer->period = static_cast<uint32_t>(std::lround(static_cast<double>(p)));
}

uint32_t brkTimerNow() {
    return os::clockNowMs();
}

void brkTimerSetSpinHook(BRENK_TIMER_SPIN_HOOK hook) {
    g_spinHook = hook;
}

void brkTimerWait(uint32_t ms) {
    if (ms == 0) return;
    os::ClockSource& clock = os::clockSource();
    uint32_t start = clock.nowMs();
    if (ms > 2) {
        // With a hook the sleep goes in slices, so the window's messages are handled during
        // long waits too.
        uint32_t sleep = ms - 2;
        while (g_spinHook && sleep > kSleepSlice) {
            clock.sleepMs(kSleepSlice);
            sleep -= kSleepSlice;
            g_spinHook();
        }
        clock.sleepMs(sleep);
    }
    for (;;) {
        if (g_spinHook) g_spinHook();
        if (static_cast<uint32_t>(clock.nowMs() - start) >= ms) break;
    }
}
