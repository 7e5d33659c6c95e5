/*
 * These tests run the recursive lock, the logger, the out-of-memory report and the thread start-up
 * against the platform library and check results through return codes and captured log lines. Lock
 * ownership belongs to a thread, so each question of whether others can take a lock is asked from
 * a short-lived std::thread. The log sink and hook are process-wide, so a test that installs its
 * own puts the defaults back by passing null. The tests lean on a core start-up that has already
 * run, which one of them sees in the pinned main thread.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/brkContainer.h"
#include "platform/brkCore.h"
#include "platform/brkLog.h"
#include "platform/brkThread.h"
#include "tests/platform/platform_env.h"

using platformtest::LogCapture;

TEST(PlatformLock, RecursiveForOwnerBusyForOthers) {
    BRENK_LOCK lock = {};
    ASSERT_EQ(brkLockTry(&lock), BRENK_OK);
    brkLockEnter(&lock);
    EXPECT_EQ(lock.count, 2u);

    // The same thread would succeed here, since the lock is recursive for its owner. Only a
    // different thread can observe BRENK_E_BUSY.
    BRENK_RESULT other = 0;
    std::thread([&] { other = brkLockTry(&lock); }).join();
    EXPECT_EQ(other, BRENK_E_BUSY);

    brkLockLeave(&lock);
    std::thread([&] { other = brkLockTry(&lock); }).join();
    EXPECT_EQ(other, BRENK_E_BUSY) << "free only after as many leaves as enters";

    brkLockLeave(&lock);
    // The thread that takes the lock must also leave it, or the lock would end up owned by a
    // thread that no longer exists.
    std::thread([&] {
        other = brkLockTry(&lock);
        if (other == BRENK_OK) brkLockLeave(&lock);
    }).join();
    EXPECT_EQ(other, BRENK_OK);
}

TEST(PlatformLock, ExcludesConcurrentWriters) {
    BRENK_LOCK lock = {};
    long counter = 0;
    // The counter is a plain long, so two writers inside the lock at once would lose additions and
    // end below 2 x 20000 = 40000. The nested enter and leave also shows that the first leave does
    // not let the other thread in.
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            brkLockEnter(&lock);
            brkLockEnter(&lock);
            counter = counter + 1;
            brkLockLeave(&lock);
            brkLockLeave(&lock);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(lock.state, 0u);
}

TEST(PlatformLog, SinkThenHookAndOverlongTextIsEmpty) {
    LogCapture capture;
    // The limit is inclusive: 1024 units arrive whole, while one more unit gives an empty text
    // instead of a shortened one.
    std::u16string exact(1024, u'x');
    std::u16string over(1025, u'y');
    brkLogf(BRENK_LOG_WARN, u"%ls", exact.c_str());
    brkLogf(BRENK_LOG_MES, u"%ls", over.c_str());
    brkLog(BRENK_LOG_INFO, u"plain");
    ASSERT_EQ(capture.lines().size(), 3u);
    EXPECT_EQ(capture.lines()[0].text, exact);
    EXPECT_EQ(capture.lines()[1].text, u"") << "a text over 1024 units becomes empty";
    EXPECT_EQ(capture.lines()[1].level, BRENK_LOG_MES);
    EXPECT_EQ(capture.lines()[2].text, u"plain");
    EXPECT_EQ(capture.hookCalls(), 3) << "the hook runs for every message, empty ones too";
}

TEST(PlatformLog, NullRestoresDefaultsAndInitRunsOnce) {
    {
        LogCapture capture;
        brkCoreInit();  // a second start-up must not reinstall the defaults
        EXPECT_NE(brkLogGetSink(), &_brkLogDefaultSink);
        EXPECT_NE(brkLogGetHook(), &_brkLogDefaultHook);
    }
    // The capture has been destroyed at the end of the block, so both getters must report the
    // defaults again.
    EXPECT_EQ(brkLogGetSink(), &_brkLogDefaultSink);
    EXPECT_EQ(brkLogGetHook(), &_brkLogDefaultHook);
}

TEST(PlatformLog, SinkMayLogRecursively) {
    // The sink is a lambda without captures, so its state has to be static. Statics outlive a
    // repeated run of the test, hence the clearing here and the reset of depth at the end.
    static int depth = 0;
    static std::u16string seen;
    seen.clear();
    brkLogSetSink([](BRENK_LOG_LEVEL, const char16_t* text) {
        seen += text;
        // Only the first call logs again: it sees depth 0 and raises it to 1, so the inner call
        // sees 1 and stops the recursion.
        if (depth++ == 0) brkLog(BRENK_LOG_INFO, u"+inner");
    });
    brkLogSetHook([](BRENK_LOG_LEVEL) {});
    brkLog(BRENK_LOG_INFO, u"outer");
    brkLogSetSink(nullptr);
    brkLogSetHook(nullptr);
    EXPECT_EQ(seen, u"outer+inner");
    depth = 0;
}

TEST(PlatformLog, ASinkThatThrowsLeavesTheLockFree) {
    brkLogSetSink([](BRENK_LOG_LEVEL, const char16_t*) { throw std::runtime_error("sink failed"); });
    brkLogSetHook([](BRENK_LOG_LEVEL) {});
    EXPECT_THROW(brkLog(BRENK_LOG_INFO, u"plain"), std::runtime_error);
    EXPECT_THROW(brkLogf(BRENK_LOG_INFO, u"%d", 1), std::runtime_error);
    EXPECT_EQ(brkLogLock()->state, 0u);
    // Another thread can log (it would wait forever on a lock left held).
    BRENK_RESULT taken = BRENK_E_IO;
    std::thread([&] {
        taken = brkLockTry(brkLogLock());
        if (taken == BRENK_OK) brkLockLeave(brkLogLock());
    }).join();
    EXPECT_EQ(taken, BRENK_OK);
    brkLogSetSink(nullptr);
    brkLogSetHook(nullptr);
}

TEST(PlatformLogDeathTest, LevelZeroEndsProcessAfterSink) {
    // The threadsafe style starts the test program again for the child instead of continuing from
    // a plain fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            _brkLogSetDefaultOutput([](const char* line) {
                std::fputs(line, stderr);
                std::fflush(stderr);
            });
            brkLog(BRENK_LOG_ERR, u"Error: boom");
        },
        ::testing::ExitedWithCode(1), "Error: boom");
}

TEST(PlatformMem, FailuresAreTheOutOfMemoryReport) {
    // While the capture lives it replaces the default sink and hook, so reports at error level are
    // recorded and the test process goes on. The three failures below give one line each.
    LogCapture capture;
    EXPECT_EQ(brkMemCheck(nullptr), nullptr);
    // Three times SIZE_MAX / 2 does not fit in size_t, so the product is replaced by SIZE_MAX, a
    // size no allocation can satisfy.
    EXPECT_EQ(brkMemSize(SIZE_MAX / 2, 3), SIZE_MAX);
    // A realloc that fails leaves the array as it was.
    BRENK_ALLOCATOR failing = {};
    failing.realloc = [](void*, void*, size_t) -> void* { return nullptr; };
    failing.free = [](void*, void* p) { std::free(p); };
    BRENK_ARRAY array = {4, 8, &failing, 0, nullptr, 0};
    EXPECT_EQ(brkArrayResize(&array, 3), nullptr);
    EXPECT_EQ(array.capacity, 0u);
    EXPECT_EQ(array.size, 0u);
    ASSERT_EQ(capture.lines().size(), 3u);
    for (auto& line : capture.lines()) {
        EXPECT_EQ(line.level, BRENK_LOG_ERR);
        EXPECT_EQ(line.text, u"Error: Out of memory.");
    }
    _brkTcmallocCheck();  // no tcmalloc in this executable: the check stays silent
    EXPECT_EQ(capture.lines().size(), 3u);
}

TEST(PlatformThread, ExitCodeAndUnpinnedAffinity) {
    cpu_set_t mainMask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mainMask, &mainMask), 0);
    // The thread function captures nothing, so it reports through this static. It is atomic
    // because one thread writes it and another reads it.
    static std::atomic<int> threadCpus{0};
    static uint32_t base = 41;
    BRENK_THREAD handle = nullptr;
    ASSERT_EQ(brkThreadCreate(
                  &handle,
                  [](void* user) -> uint32_t {
                      cpu_set_t mask;
                      // A pid of 0 means the calling thread, so the mask has to be read inside the
                      // new thread to describe that thread.
                      sched_getaffinity(0, sizeof mask, &mask);
                      threadCpus = CPU_COUNT(&mask);
                      return *static_cast<uint32_t*>(user) + 1;
                  },
                  &base, 3, 64 * 1024),
              BRENK_OK);
    EXPECT_EQ(brkThreadJoin(handle), 42u);
    EXPECT_EQ(CPU_COUNT(&mainMask), 1) << "the main thread is pinned by the core start-up";
    // On Linux a new thread inherits the affinity of its creator, here a single CPU. More than one
    // CPU in the mask therefore proves the pin was dropped, which a machine with one CPU cannot
    // show.
    if (sysconf(_SC_NPROCESSORS_ONLN) > 1) {
        EXPECT_GT(threadCpus.load(), 1) << "started threads are not pinned";
        int otherCpus = 0;
        std::thread([&] {
            _brkThreadUnpinCurrent();
            cpu_set_t mask;
            sched_getaffinity(0, sizeof mask, &mask);
            otherCpus = CPU_COUNT(&mask);
        }).join();
        EXPECT_EQ(otherCpus, threadCpus.load()) << "a foreign thread can drop the inherited pin";
    }
}
