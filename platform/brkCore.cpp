/*
 * Provides the recursive spin lock, the mutex sections, the allocation helpers and the ordered
 * start-up and exit that the rest of the core stands on. Threads agree on a lock through its state
 * word, and the processor count read at start-up decides whether waiters spin or yield at once.
 * Failures of the process allocator go through brkMemCheck, which logs them and hands the null
 * back. brkCoreInit brings the subsystems up in a fixed order and registers brkCoreExit, which
 * takes five of them down in reverse.
 */
#include "platform/brkCore.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "platform/brkContainer.h"
#include "platform/brkFile.h"
#include "platform/brkLog.h"
#include "platform/brkString.h"
#include "platform/brkThread.h"
#include "platform/brkWorker.h"

namespace {

// Starting at 1 makes a lock used before _brkSystemInfoInit yield instead of spin.
uint32_t g_processorCount = 1;
uint32_t g_features = 0;
bool g_coreStarted = false;


// Upper bound on reads in one spin round before the thread yields. With a single processor the
// round is skipped, since the owner cannot run while the waiter spins.
constexpr uint32_t kSpinReads = 4096;

// The acquire load pairs with the release in atomicStore: whoever sees a new state also sees what
// was written before it. The const_cast is there because atomic_ref needs a non-const object.
uint32_t atomicLoad(const uint32_t* p) {
    return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(p)).load(std::memory_order_acquire);
}
void atomicStore(uint32_t* p, uint32_t v) {
    std::atomic_ref<uint32_t>(*p).store(v, std::memory_order_release);
}

} // namespace

// The system call runs once per thread; later calls read the thread-local copy, which keeps
// recursive lock checks cheap.
uint32_t _brkThreadId() {
    thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

// ---- spin lock ----

BRENK_RESULT brkLockTry(BRENK_LOCK* lock) {
    // A free lock goes 0, 1, 2. Winning the exchange to 1 gives this thread sole right to fill
    // count and owner.
    uint32_t expected = 0;
    if (std::atomic_ref<uint32_t>(lock->state)
            .compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        lock->count = 1;
        // The owner must be stored before state 2, so that a thread reading 2 never compares
        // itself with the previous owner's id.
        atomicStore(&lock->owner, _brkThreadId());
        atomicStore(&lock->state, 2);
        return BRENK_OK;
    }
    // Another thread sits between its exchange and its store of 2: wait for it to finish.
    while (atomicLoad(&lock->state) == 1) {
        if (g_processorCount >= 2) {
            for (uint32_t i = 0; i < kSpinReads && atomicLoad(&lock->state) == 1; ++i) {
            }
        }
        if (atomicLoad(&lock->state) == 1) sched_yield();
    }
    // Owner alone proves nothing, because release leaves it in place; state must be 2 as well.
    // Only a thread itself stores its own id, so a match means the caller already holds the lock.
    if (atomicLoad(&lock->state) == 2 && atomicLoad(&lock->owner) == _brkThreadId()) {
        lock->count += 1;
        return BRENK_OK;
    }
    // Also the answer when the lock was released during the wait above; brkLockEnter simply tries
    // again.
    return BRENK_E_BUSY;
}

void brkLockEnter(BRENK_LOCK* lock) {
    while (brkLockTry(lock) < 0) {
        if (g_processorCount >= 2) {
            for (uint32_t i = 0; i < kSpinReads && atomicLoad(&lock->state) != 0; ++i) {
            }
        }
        if (atomicLoad(&lock->state) != 0) sched_yield();
    }
}

// For the owner only, once per successful enter. After two enters the first leave brings count to
// 1 and keeps the lock; the second reaches 0 and publishes the release.
void brkLockLeave(BRENK_LOCK* lock) {
    lock->count -= 1;
    if (lock->count == 0) atomicStore(&lock->state, 0);
}

// ---- critical sections ----

void brkCriticalSectionInit(BRENK_CRITICAL_SECTION* section) {
    auto* m = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
    pthread_mutexattr_t attr;
    if (!m || pthread_mutexattr_init(&attr) != 0) {
        std::free(m);
        // With a null impl, enter, leave and delete do nothing.
        section->impl = nullptr;
        brkLog(BRENK_LOG_ERR, u"Error: Out of memory.");
        return;
    }
    // Recursion is required: brkFileExit holds the file section while brkFileClose enters it
    // again.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        std::free(m);
        section->impl = nullptr;
        brkLog(BRENK_LOG_ERR, u"Error: Out of memory.");
        return;
    }
    section->impl = m;
}

void brkCriticalSectionEnter(BRENK_CRITICAL_SECTION* section) {
    if (section->impl) pthread_mutex_lock(static_cast<pthread_mutex_t*>(section->impl));
}

void brkCriticalSectionLeave(BRENK_CRITICAL_SECTION* section) {
    if (section->impl) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(section->impl));
}

void brkCriticalSectionDelete(BRENK_CRITICAL_SECTION* section) {
    if (!section->impl) return;
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(section->impl));
    std::free(section->impl);
    section->impl = nullptr;
}

// ---- allocation ----

void* brkMemCheck(void* pointer) {
    if (!pointer) brkLog(BRENK_LOG_ERR, u"Error: Out of memory.");
    return pointer;
}

void* brkMemAlignedAlloc(size_t size, size_t alignment) {
    if (alignment == 0) alignment = 16;
    // posix_memalign accepts only powers of two that are multiples of the pointer size. For
    // example 24 & 23 is 16, not zero, so 24 is replaced by 16.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) alignment = 16;
    void* p = nullptr;
    // Asking for at least one byte keeps null reserved for failure, even for size 0.
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) p = nullptr;
    return brkMemCheck(p);
}

void brkMemAlignedFree(void* pointer) {
    std::free(pointer);
}

size_t brkMemSize(size_t a, size_t b, size_t c) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r) || __builtin_add_overflow(r, c, &r)) {
        brkLog(BRENK_LOG_ERR, u"Error: Out of memory.");
        return SIZE_MAX;
    }
    return r;
}

void* brkAllocatorAlloc(BRENK_ALLOCATOR* allocator, size_t size) {
    if (allocator) return allocator->malloc(allocator->user, size);
    // SIZE_MAX is the overflow mark from brkMemSize, so it is reported without trying malloc.
    if (size == SIZE_MAX) return brkMemCheck(nullptr);
    return brkMemCheck(std::malloc(size ? size : 1));
}

void brkAllocatorFree(BRENK_ALLOCATOR* allocator, void* pointer) {
    if (allocator)
        allocator->free(allocator->user, pointer);
    else
        std::free(pointer);
}

void brkAllocatorFree(void* allocator, void* pointer) {
    brkAllocatorFree(static_cast<BRENK_ALLOCATOR*>(allocator), pointer);
}

void* _brkAllocatorRealloc(BRENK_ALLOCATOR* allocator, void* pointer, size_t size) {
    if (size == SIZE_MAX) return brkMemCheck(nullptr);
    void* p = allocator ? allocator->realloc(allocator->user, pointer, size)
                        : std::realloc(pointer, size ? size : 1);
    // A failed reallocation keeps the old block; the caller must not lose it silently.
    return brkMemCheck(p);
}

void* _brkAllocatorAlignedAlloc(BRENK_ALLOCATOR* allocator, size_t size, size_t alignment) {
    if (size == SIZE_MAX) return brkMemCheck(nullptr);
    if (allocator) return brkMemCheck(allocator->alignedMalloc(allocator->user, size, alignment));
    return brkMemAlignedAlloc(size, alignment);
}

void _brkAllocatorAlignedFree(BRENK_ALLOCATOR* allocator, void* pointer) {
    if (allocator)
        allocator->alignedFree(allocator->user, pointer);
    else
        brkMemAlignedFree(pointer);
}

// ---- processor information ----

void _brkSystemInfoInit() {
    // sysconf gives -1 on failure, which falls back to one processor.
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    g_processorCount = n > 0 ? static_cast<uint32_t>(n) : 1;
    g_features = 0;
#if defined(__x86_64__) || defined(__SSE2__)
    // Every x86-64 processor has SSE2 and the runtime always uses it.
    g_features |= 1;
#endif
}

uint32_t brkSystemProcessorCount() {
    return g_processorCount;
}

uint32_t brkSystemFeatures() {
    return g_features;
}

// ---- allocator check ----

// Only where the process allocator is tcmalloc: its extension interface is looked up at run
// time, so builds without it (sanitizers, tests) skip the check.
void _brkTcmallocCheck() {
    using GetProp = int (*)(const char*, size_t*);
    auto get = reinterpret_cast<GetProp>(dlsym(RTLD_DEFAULT, "MallocExtension_GetNumericProperty"));
    if (!get) return;
    size_t before = 0, after = 0;
    if (!get("generic.current_allocated_bytes", &before)) {
        brkLog(BRENK_LOG_ERR, u"Error: can't get tcmalloc property0");
        return;
    }
    // One small allocation between two readings of the counter shows whether malloc is served by
    // the allocator being asked.
    void* p = std::malloc(1);
    if (!p) {
        brkLog(BRENK_LOG_ERR, u"Error: can't allocate by tcmalloc");
        return;
    }
    if (!get("generic.current_allocated_bytes", &after)) {
        std::free(p);
        brkLog(BRENK_LOG_ERR, u"Error: can't get tcmalloc property1");
        return;
    }
    // tcmalloc rounds a one-byte block up to its size class; exactly +1 means another
    // allocator answered the call.
    if (after == before + 1) {
        std::free(p);
        brkLog(BRENK_LOG_ERR, u"Error: can't override by tcmalloc");
        return;
    }
    std::free(p);
}

// ---- start-up and exit ----

void brkCoreInit() {
    if (g_coreStarted) return;
    // Set before the steps run, so a nested or repeated call returns at once.
    g_coreStarted = true;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The program's multibyte code page is CP932 whatever locale the machine has.
    if (!_brkStrSelectJapanese()) brkLogf(BRENK_LOG_ERR, u"Error: Can't set up a base language.\n");
    _brkLogReset();
    _brkSystemInfoInit();
    _brkTcmallocCheck();
    brkStrInit();
    _brkThreadInit();
    _brkHashInit();
    brkFileInit();
    brkWorkerInit();
    // Registered after brkFileInit has constructed the static file state, so that state is
    // destroyed only after brkCoreExit has run.
    if (std::atexit(brkCoreExit) != 0) brkLog(BRENK_LOG_ERR, u"Error: Can't initialized.");
}

void brkCoreExit() {
    if (!g_coreStarted) return;
    // Clearing the flag first turns the atexit call into a no-op when exit was already called by
    // hand.
    g_coreStarted = false;
    brkWorkerExit();
    brkFileExit();
    _brkHashExit();
    _brkThreadExit();
    brkStrExit();
}
