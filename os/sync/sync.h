// Locks, events and threads over pthreads, shaped after what the engine's callers expect of
// the Windows primitives: recursive locks, manual- and auto-reset events whose Set is never
// lost, waits on several events at once, and waits on a thread's end.
#pragma once
#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace os {

// Wait results, numbered as the callers' code knows them.
inline constexpr uint32_t kWaitObject0 = 0;        // + index of the signalled object
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu; // no time-out

// A recursive lock that needs no run-time initialisation, so it is usable from static
// initialisers in any order.
class RecursiveMutex {
public:
    constexpr RecursiveMutex() noexcept = default;
    ~RecursiveMutex();
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() noexcept;
    bool tryLock() noexcept;
    void unlock() noexcept;

private:
    pthread_mutex_t m_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

// An event. Manual-reset events stay signalled until reset; an auto-reset event releases one
// waiter and becomes unsignalled again. A Set with nobody waiting is kept until the next wait.
class Event {
public:
    Event(bool manualReset, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Releases the threads waiting right now (all for manual reset, one for auto reset) and
    // leaves the event unsignalled.
    void pulse();
    // kWaitObject0 when signalled (consuming an auto-reset signal), kWaitTimeout otherwise.
    uint32_t wait(uint32_t milliseconds);
    bool manualReset() const { return manual_; }

private:
    friend uint32_t waitAny(std::span<Event* const> events, uint32_t milliseconds);
    bool tryConsumeLocked(uint64_t pulseSeen);

    bool manual_;
    bool signalled_;
    uint64_t pulseGen_ = 0;   // bumped by pulse(); a waiter that saw an older value wakes
    int waiters_ = 0;
    int pulseTokens_ = 0;     // auto reset: pulses owed to current waiters
};

// Waits until one of the events is signalled: kWaitObject0 + the index of the first signalled
// one (in order; only that one is consumed), kWaitTimeout, or kWaitFailed for an empty list
// or more than 64 events.
uint32_t waitAny(std::span<Event* const> events, uint32_t milliseconds);

// A running (or finished) thread. Its state outlives both the starter's handle and the thread,
// whichever goes first, so a caller may drop the handle while the thread runs on.
class Thread {
public:
    using Routine = std::function<uint32_t()>;
    // Starts a detached thread running the routine; null when the thread cannot be started.
    static std::shared_ptr<Thread> start(Routine routine);

    // Signalled (manual reset) when the routine has returned.
    Event& endEvent() { return end_; }
    bool finished() { return end_.wait(0) == kWaitObject0; }
    uint32_t wait(uint32_t milliseconds) { return end_.wait(milliseconds); }
    // The routine's result; valid once finished.
    uint32_t exitCode() const { return exitCode_; }
    // A process-unique number given at start (never 0).
    uint64_t id() const { return id_; }

    Thread() : end_(true, false) {}

private:
    static void* entry(void* arg);
    Routine routine_;
    Event end_;
    uint32_t exitCode_ = 0;
    uint64_t id_ = 0;
};

// The processors the process may use, as they were when it started. Threads inherit their
// creator's affinity, so a pinned main thread would pin every new thread with it: new threads
// get this mask instead. setStartAffinity is false when the mask is not known.
bool setStartAffinity(pthread_attr_t* attr);
void restoreStartAffinity();
// Pins the calling thread to the first processor of that mask.
void pinToFirstStartProcessor();

// For its life the calling thread has the start mask again, then its own affinity back. A
// driver that counts the processors it may use, or makes threads of its own (which inherit
// their creator's affinity), is started inside one, so a pinned caller does not leave it a
// single processor.
class StartAffinityScope {
public:
    StartAffinityScope();
    ~StartAffinityScope();
    StartAffinityScope(const StartAffinityScope&) = delete;
    StartAffinityScope& operator=(const StartAffinityScope&) = delete;

private:
    cpu_set_t saved_;
    bool known_ = false;
};

// Id of the calling thread.
uint64_t currentThreadId();
void sleepMilliseconds(uint32_t ms);

} // namespace os
