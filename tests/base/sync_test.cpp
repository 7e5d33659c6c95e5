#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/DEvent.h"
#include "base/DExcept.h"
#include "base/DThread.h"

using noxl::DEvent;
using noxl::DThread;

TEST(DEventTest, CreateTwiceKeepsFirst) {
    DEvent e;
    EXPECT_EQ(e.Lock(0), noxl::kDWaitFailed); // closed
    ASSERT_TRUE(e.Create(false, false));
    os::Event* first = e.GetHandle();
    EXPECT_FALSE(e.Create(true, true));
    EXPECT_EQ(e.GetHandle(), first);
    EXPECT_TRUE(e.Close());
    EXPECT_EQ(e.GetHandle(), nullptr);
}

TEST(DEventTest, AutoResetIsConsumedManualIsNot) {
    DEvent autoEv, manual;
    autoEv.Create(false, false);
    manual.Create(false, true);
    // A Set before the wait is never lost.
    autoEv.Set();
    manual.Set();
    EXPECT_FALSE(autoEv.IsLocked()); // signalled; the test consumes it
    EXPECT_TRUE(autoEv.IsLocked());
    EXPECT_EQ(autoEv.Lock(0), noxl::kDWaitTimeout);
    EXPECT_EQ(manual.Lock(0), noxl::kDWaitObject0);
    EXPECT_EQ(manual.Lock(0), noxl::kDWaitObject0);
    manual.Reset();
    EXPECT_EQ(manual.Lock(0), noxl::kDWaitTimeout);
    EXPECT_TRUE(autoEv.Unlock()); // Unlock sets
    EXPECT_EQ(autoEv.Lock(0), noxl::kDWaitObject0);
}

TEST(DEventTest, WaitForAnyConsumesOnlyTheFirstSignalled) {
    DEvent notify, control;
    notify.Create(false, false);
    control.Create(false, false);
    os::Event* both[] = {notify.GetHandle(), control.GetHandle()};
    EXPECT_EQ(noxl::DWaitForAny(both, 2, 0), noxl::kDWaitTimeout);
    control.Set();
    notify.Set();
    EXPECT_EQ(noxl::DWaitForAny(both, 2, 0), noxl::kDWaitObject0 + 0);
    EXPECT_EQ(noxl::DWaitForAny(both, 2, 0), noxl::kDWaitObject0 + 1);
    EXPECT_EQ(noxl::DWaitForAny(both, 2, 0), noxl::kDWaitTimeout);
}

namespace {
struct Ping {
    DEvent* go;
    DEvent* done;
    std::atomic<int> rounds{0};
};
uint32_t pingRoutine(void* arg) {
    Ping* p = static_cast<Ping*>(arg);
    for (int i = 0; i < 100; ++i) {
        if (p->go->Lock(5000) != noxl::kDWaitObject0) return 1;
        ++p->rounds;
        p->done->Set();
    }
    return 42;
}
} // namespace

TEST(DThreadTest, EventsWakeAThreadAndItsEndIsWaitable) {
    DEvent go, done;
    go.Create(false, false);
    done.Create(false, false);
    Ping ping{&go, &done};
    DThread t;
    ASSERT_TRUE(t.Create(&pingRoutine, &ping));
    EXPECT_FALSE(t.Create(&pingRoutine, &ping)); // already holds a thread
    for (int i = 0; i < 100; ++i) {
        go.Set();
        ASSERT_EQ(done.Lock(5000), noxl::kDWaitObject0);
    }
    // Waiting on "control or thread end" as the audio streams do.
    DEvent control;
    control.Create(false, false);
    os::Event* waits[] = {control.GetHandle(), t.GetEndEvent()};
    EXPECT_EQ(noxl::DWaitForAny(waits, 2, 5000), noxl::kDWaitObject0 + 1);
    EXPECT_EQ(t.GetHandle()->exitCode(), 42u);
    EXPECT_EQ(ping.rounds.load(), 100);
    EXPECT_TRUE(t.Close());
    EXPECT_FALSE(t.Close());
}

TEST(DThreadTest, CloseOnIdleFailsAndDestroyDoesNotWait) {
    DThread idle;
    EXPECT_FALSE(idle.Close());
    DEvent release;
    release.Create(false, true);
    std::shared_ptr<os::Thread> handle;
    {
        DThread t;
        ASSERT_TRUE(t.Create(
            [](void* arg) -> uint32_t {
                return static_cast<DEvent*>(arg)->Lock(5000) == noxl::kDWaitObject0 ? 7 : 0;
            },
            &release));
        handle = t.GetHandle();
    } // destroyed while the thread still waits
    EXPECT_FALSE(handle->finished());
    release.Set();
    EXPECT_EQ(handle->wait(5000), os::kWaitObject0);
    EXPECT_EQ(handle->exitCode(), 7u);
}

TEST(DEventTest, PulseReleasesCurrentWaitersOnly) {
    DEvent e;
    e.Create(false, true);
    e.Pulse(); // nobody waits: nothing is kept
    EXPECT_EQ(e.Lock(0), noxl::kDWaitTimeout);
    std::atomic<bool> woke{false};
    DThread t;
    struct Arg {
        DEvent* e;
        std::atomic<bool>* woke;
    } arg{&e, &woke};
    ASSERT_TRUE(t.Create(
        [](void* p) -> uint32_t {
            Arg* a = static_cast<Arg*>(p);
            if (a->e->Lock(5000) == noxl::kDWaitObject0) a->woke->store(true);
            return 0;
        },
        &arg));
    // Pulse until the waiter has been released (it may not be waiting yet on the first pulses).
    for (int i = 0; i < 500 && t.GetHandle()->wait(0) != os::kWaitObject0; ++i) {
        e.Pulse();
        os::sleepMilliseconds(2);
    }
    EXPECT_EQ(t.GetHandle()->wait(5000), os::kWaitObject0);
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(e.Lock(0), noxl::kDWaitTimeout); // left unsignalled
}

TEST(DExceptTest, MessagesAreCutTo255) {
    const std::string longText(300, 'm');
    noxl::DExcept e(longText.c_str());
    EXPECT_EQ(std::string(e.GetMessage()), longText.substr(0, 255));
    noxl::DExcept copy = e;
    EXPECT_STREQ(copy.GetMessage(), e.GetMessage());
    try {
        throw noxl::DExceptFile();
    } catch (const noxl::DExcept& caught) {
        EXPECT_STREQ(caught.GetMessage(), "DExceptFile");
    }
}

// What the routine holds is released before its end is signalled: a waiter that sees the end
// may free what the routine's captures point to.
TEST(OsThreadTest, RoutineIsReleasedBeforeItsEndIsSignalled) {
    std::atomic<bool> released{false};
    os::Event go(true, false);
    auto held = std::shared_ptr<int>(new int(0), [&released](int* p) {
        os::sleepMilliseconds(50); // a slow destructor makes a late release visible
        released.store(true);
        delete p;
    });
    std::shared_ptr<os::Thread> t = os::Thread::start([held, &go]() -> uint32_t {
        go.wait(os::kInfinite);
        return *held;
    });
    ASSERT_TRUE(t);
    held.reset(); // the routine holds the last reference now
    go.set();
    ASSERT_EQ(t->wait(5000), os::kWaitObject0);
    EXPECT_TRUE(released.load());
}
