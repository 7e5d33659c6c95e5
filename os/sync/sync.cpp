#include "os/sync/sync.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace os {

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(&m_); }
void RecursiveMutex::lock() noexcept { pthread_mutex_lock(&m_); }
bool RecursiveMutex::tryLock() noexcept { return pthread_mutex_trylock(&m_) == 0; }
void RecursiveMutex::unlock() noexcept { pthread_mutex_unlock(&m_); }

namespace {

// All events share one lock and one condition: waits on several events at once then need no
// registration of waiters per event, and a Set can never slip between a test and a wait.
// The engine has a handful of events, so the extra wake-ups cost nothing.
struct EventHub {
    std::mutex m;
    std::condition_variable cv;
};

EventHub& hub() {
    static EventHub* h = new EventHub; // never destroyed: events may be used during exit
    return *h;
}

using Clock = std::chrono::steady_clock;

// Waits on the hub until pred() holds or the time-out passes; returns pred()'s last value.
template <class Pred>
bool waitHub(std::unique_lock<std::mutex>& lk, uint32_t ms, Pred pred) {
    EventHub& h = hub();
    if (ms == kInfinite) {
        h.cv.wait(lk, pred);
        return true;
    }
    return h.cv.wait_until(lk, Clock::now() + std::chrono::milliseconds(ms), pred);
}

} // namespace

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), signalled_(initiallySet) {}
Event::~Event() = default;

void Event::set() {
    EventHub& h = hub();
    {
        std::lock_guard<std::mutex> lk(h.m);
        signalled_ = true;
    }
    h.cv.notify_all();
}

void Event::reset() {
    std::lock_guard<std::mutex> lk(hub().m);
    signalled_ = false;
}

void Event::pulse() {
    EventHub& h = hub();
    {
        std::lock_guard<std::mutex> lk(h.m);
        signalled_ = false;
        if (waiters_ > 0) {
            if (manual_) ++pulseGen_;
            else pulseTokens_ = 1;
        }
    }
    h.cv.notify_all();
}

bool Event::tryConsumeLocked(uint64_t pulseSeen) {
    if (signalled_) {
        if (!manual_) signalled_ = false;
        return true;
    }
    if (manual_ ? pulseGen_ != pulseSeen : pulseTokens_ > 0) {
        if (!manual_) --pulseTokens_;
        return true;
    }
    return false;
}

uint32_t Event::wait(uint32_t ms) {
    Event* self = this;
    return waitAny(std::span<Event* const>(&self, 1), ms);
}

uint32_t waitAny(std::span<Event* const> events, uint32_t ms) {
    if (events.empty() || events.size() > 64) return kWaitFailed;
    uint64_t seen[64];
    EventHub& h = hub();
    std::unique_lock<std::mutex> lk(h.m);
    for (size_t i = 0; i < events.size(); ++i) {
        seen[i] = events[i]->pulseGen_;
        ++events[i]->waiters_;
    }
    uint32_t result = kWaitTimeout;
    waitHub(lk, ms, [&] {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->tryConsumeLocked(seen[i])) {
                result = kWaitObject0 + static_cast<uint32_t>(i);
                return true;
            }
        }
        return false;
    });
    for (size_t i = 0; i < events.size(); ++i) {
        Event* e = events[i];
        if (--e->waiters_ == 0) e->pulseTokens_ = 0; // a pulse never outlives its waiters
    }
    return result;
}

uint64_t currentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

void sleepMilliseconds(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {
struct StartRecord {
    std::shared_ptr<Thread> self;
};

// The affinity the process started with. Linux threads inherit their creator's affinity, so a
// pinned main thread would otherwise pin every worker to its processor as well.
struct StartAffinity {
    cpu_set_t mask;
    bool valid = false;
    StartAffinity() {
        CPU_ZERO(&mask);
        valid = sched_getaffinity(0, sizeof mask, &mask) == 0;
    }
};
const StartAffinity g_startAffinity;
} // namespace

bool setStartAffinity(pthread_attr_t* attr) {
    return g_startAffinity.valid && pthread_attr_setaffinity_np(attr, sizeof g_startAffinity.mask, &g_startAffinity.mask) == 0;
}

void restoreStartAffinity() {
    if (g_startAffinity.valid) pthread_setaffinity_np(pthread_self(), sizeof g_startAffinity.mask, &g_startAffinity.mask);
}

StartAffinityScope::StartAffinityScope() {
    CPU_ZERO(&saved_);
    known_ = pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) == 0;
    restoreStartAffinity();
}

StartAffinityScope::~StartAffinityScope() {
    if (known_) pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
}

void pinToFirstStartProcessor() {
    if (!g_startAffinity.valid) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &g_startAffinity.mask)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        return;
    }
}

void* Thread::entry(void* arg) {
    StartRecord* rec = static_cast<StartRecord*>(arg);
    std::shared_ptr<Thread> self = std::move(rec->self);
    delete rec;
    {
        // The routine and what it captured go before the end is signalled: a waiter that sees
        // the end may free what they point to.
        Routine routine = std::move(self->routine_);
        self->exitCode_ = routine ? routine() : 0;
    }
    self->end_.set();
    return nullptr;
}

std::shared_ptr<Thread> Thread::start(Routine routine) {
    static std::atomic<uint64_t> nextId{1};
    auto t = std::make_shared<Thread>();
    t->id_ = nextId.fetch_add(1);
    t->routine_ = std::move(routine);
    auto* rec = new StartRecord{t};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    setStartAffinity(&attr);
    pthread_t th;
    int rc = pthread_create(&th, &attr, &Thread::entry, rec);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete rec;
        return nullptr;
    }
    return t;
}

} // namespace os
