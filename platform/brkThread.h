// Threads started through one function that sets their priority from a small table.
#pragma once
#include <cstdint>

#include "platform/brkCore.h"

// Priority index: 0 highest, 1 above normal, 2 normal, 3 below normal, 4 lowest.
typedef uint32_t BRENK_THREAD_PRIORITY;
typedef uint32_t (*BRENK_THREAD_ENTRY)(void* user);
typedef struct BRENK_THREAD_RECORD* BRENK_THREAD;

// Starts entry(user). With a null out handle the thread runs detached. A stack size of 0
// takes the default; smaller sizes are raised to what the system needs.
BRENK_RESULT brkThreadCreate(BRENK_THREAD* outHandle, BRENK_THREAD_ENTRY entry, void* user,
                             BRENK_THREAD_PRIORITY priority, uint32_t stackSize);
// Waits for the thread, releases the handle and returns the thread's exit code.
uint32_t brkThreadJoin(BRENK_THREAD handle);

// Core start-up: the start-record pool, and the calling thread pinned to the first processor
// (threads started later keep the affinity the process had before the pin).
void _brkThreadInit();
void _brkThreadExit();
// Gives the calling thread the affinity the process had before the main thread was pinned.
// Threads started outside brkThreadCreate (other libraries' threads) inherit the pin on this
// system and call this first.
void _brkThreadUnpinCurrent();
