// Timer resolution, the frame period in 16.16 fixed-point milliseconds, and waits that sleep
// coarsely and spin the last 2 ms.
#pragma once
#include <cstdint>

struct BRENK_FRAME_TIMER {
    uint32_t period;  // 16.16 fixed-point milliseconds
    // The frame loop's own fields.
    uint32_t fraction;
    uint32_t late;
    uint32_t deadline;
    uint32_t nextDeadline;
    uint32_t frameCount;
    uint32_t drawCount;
    uint32_t secondStart;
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

// Called on every turn of the spin, in place of peeking the window's message queue. Nothing
// installs one yet (the game shell is to put its event pump here); null restores the
// default, which does nothing.
typedef void (*BRENK_TIMER_SPIN_HOOK)();
void brkTimerSetSpinHook(BRENK_TIMER_SPIN_HOOK hook);
