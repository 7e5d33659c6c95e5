// Timer resolution, the frame period in 16.16 fixed-point milliseconds, and waits that sleep
// coarsely and spin the last 2 ms.
#pragma once
#include <cstdint>

struct BRENK_FRAME_TIMER {
    uint32_t period;  // 16.16 fixed-point milliseconds
    // The frame loop's own fields.
    uint32_t accumulator;  // 16.16 ms carried to the next frame; only the fraction survives
    uint32_t late;         // the previous frame ended at or after its deadline
    uint32_t deadline;     // clock ms at which the current frame should end
    uint32_t nextSecond;   // clock ms at which the per-second counters roll over
    uint32_t framesThisSecond;
    uint32_t framesPerSecond;
    uint32_t rate;  // nominal frames per second
};

void brkTimerInit();
void brkTimerExit();
// period from rate + adjust (a rate below 1 is 1), rounded half away from zero.
void brkFrameTimerUpdate(BRENK_FRAME_TIMER* timer, int32_t adjust);
// Returns after at least ms milliseconds of the millisecond clock (wrap-safe).
void brkTimerWait(uint32_t ms);
// Milliseconds of the clock the waits use.
uint32_t brkTimerNow();

// Called on every turn of the spin and between slices of a long sleep, in place of peeking
// the window's message queue: the main window installs its event pump here while it exists.
// Null restores the default, which does nothing.
typedef void (*BRENK_TIMER_SPIN_HOOK)();
void brkTimerSetSpinHook(BRENK_TIMER_SPIN_HOOK hook);
