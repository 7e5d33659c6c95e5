/*
 * Starts threads with a chosen priority and stack size and collects their exit codes.
 * brkThreadCreate passes the entry, its argument and the nice value in a pooled record, which the
 * new thread copies and gives back before it runs the entry. The caller holds a separate heap
 * handle, which brkThreadJoin frees. _brkThreadInit sets up the pool and pins the calling thread,
 * and new threads are kept from inheriting that pin.
 */
#include "platform/brkThread.h"

#include <pthread.h>
#include <sys/resource.h>

#include <climits>
#include <cstdlib>

#include "os/sync/sync.h"
#include "platform/brkContainer.h"

struct BRENK_THREAD_RECORD {
    pthread_t thread;
};

namespace {

struct StartRecord {
    BRENK_THREAD_ENTRY entry;
    void* user;
    int nice;
};

_BRENK_SHARED_POOL g_records = {{}, {}, false, sizeof(StartRecord), 4};

// Nice offsets for the five priority indices; raising above normal needs privileges and is
// tried without complaint.
constexpr int kNice[5] = {-2, -1, 0, 1, 2};

void* threadEntry(void* arg) {
    auto* record = static_cast<StartRecord*>(arg);
    BRENK_THREAD_ENTRY entry = record->entry;
    void* user = record->user;
    int nice = record->nice;
    _brkSharedPoolFree(&g_records, record);
    // Nice values are per thread on Linux, so the new thread sets its own.
    if (nice != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(_brkThreadId()), nice);
    uint32_t code = entry(user);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

} // namespace

void _brkThreadInit() {
    _brkSharedPoolInit(&g_records);
    os::pinToFirstStartProcessor();
}

void _brkThreadUnpinCurrent() {
    os::restoreStartAffinity();
}

void _brkThreadExit() {
    _brkSharedPoolExit(&g_records);
}

BRENK_RESULT brkThreadCreate(BRENK_THREAD* outHandle, BRENK_THREAD_ENTRY entry, void* user,
                             BRENK_THREAD_PRIORITY priority, uint32_t stackSize) {
    if (outHandle) *outHandle = nullptr;
    if (!entry) return BRENK_E_CREATE;
    auto* record = static_cast<StartRecord*>(_brkSharedPoolTake(&g_records));
    if (!record) return BRENK_E_CREATE;
    record->entry = entry;
    record->user = user;
    // An index out of range falls back to normal: 7 uses entry 2, nice 0.
    record->nice = kNice[priority < 5 ? priority : 2];

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0) {
        size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
        pthread_attr_setstacksize(&attr, size);
    }
    // New threads would inherit the main thread's pin; give them the process's own mask.
    os::setStartAffinity(&attr);
    if (!outHandle) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, threadEntry, record);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread started that could give the record back, so it is returned here.
        _brkSharedPoolFree(&g_records, record);
        return BRENK_E_CREATE;
    }
    if (outHandle) {
        auto* handle = static_cast<BRENK_THREAD_RECORD*>(std::malloc(sizeof(BRENK_THREAD_RECORD)));
        // The thread is already running, so the start still counts as done. It is detached to
        // release its own resources, and the out handle stays null.
        if (!brkMemCheck(handle)) {
            pthread_detach(thread);
            return BRENK_OK;
        }
        handle->thread = thread;
        *outHandle = handle;
    }
    return BRENK_OK;
}

uint32_t brkThreadJoin(BRENK_THREAD handle) {
    if (!handle) return 0;
    void* result = nullptr;
    pthread_join(handle->thread, &result);
    // The handle is gone after this, so it can be joined only once.
    std::free(handle);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
}
