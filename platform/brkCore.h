// Platform core: result codes, the recursive spin lock, critical sections, fatal allocation
// helpers, allocator hooks, processor information and the once-only start-up and exit.
#pragma once
#include <cstddef>
#include <cstdint>

typedef int32_t BRENK_RESULT;

// Failures have the top bit set, so callers test "result < 0".
constexpr BRENK_RESULT BRENK_OK = 1;
constexpr BRENK_RESULT BRENK_E_BUSY = static_cast<BRENK_RESULT>(0x80000001u);
constexpr BRENK_RESULT BRENK_E_ARGUMENT = static_cast<BRENK_RESULT>(0x80000002u);
constexpr BRENK_RESULT BRENK_E_CREATE = static_cast<BRENK_RESULT>(0x80000004u);
constexpr BRENK_RESULT BRENK_E_EXIST = static_cast<BRENK_RESULT>(0x80000005u);
constexpr BRENK_RESULT BRENK_E_OPEN = static_cast<BRENK_RESULT>(0x80000006u);
constexpr BRENK_RESULT BRENK_E_ACCESS = static_cast<BRENK_RESULT>(0x80000008u);
constexpr BRENK_RESULT BRENK_E_NOTREADY = static_cast<BRENK_RESULT>(0x80000009u);
constexpr BRENK_RESULT BRENK_E_IO = static_cast<BRENK_RESULT>(0x8000000bu);
constexpr BRENK_RESULT BRENK_E_FLUSH = static_cast<BRENK_RESULT>(0x8000000cu);

// Recursive spin lock; all-zero is a free lock, so static records need no set-up.
struct BRENK_LOCK {
    uint32_t state;  // 0 free, 1 being taken, 2 owned
    uint32_t count;  // recursion depth of the owner
    uint32_t owner;  // thread id of the owner (not cleared on release)
};

BRENK_RESULT brkLockTry(BRENK_LOCK* lock);
void brkLockEnter(BRENK_LOCK* lock);
void brkLockLeave(BRENK_LOCK* lock);

// Recursive critical section (a recursive mutex here; the spin count is the caller's hint).
struct BRENK_CRITICAL_SECTION {
    void* impl;
};
void brkCriticalSectionInit(BRENK_CRITICAL_SECTION* section);
void brkCriticalSectionEnter(BRENK_CRITICAL_SECTION* section);
void brkCriticalSectionLeave(BRENK_CRITICAL_SECTION* section);
void brkCriticalSectionDelete(BRENK_CRITICAL_SECTION* section);

// Optional allocator for containers and pools; null means the process allocator.
struct BRENK_ALLOCATOR {
    void* (*malloc)(void* user, size_t size);
    void (*free)(void* user, void* pointer);
    void* (*realloc)(void* user, void* pointer, size_t size);
    void* (*alignedMalloc)(void* user, size_t size, size_t alignment);
    void (*alignedFree)(void* user, void* pointer);
    void (*reserved)(void* user);
    void* user;
};

// Returns its argument; null is first reported as the fatal out-of-memory message.
void* brkMemCheck(void* pointer);
template <class T>
T* brkMemCheck(T* pointer) {
    return static_cast<T*>(brkMemCheck(static_cast<void*>(pointer)));
}
// Alignment 0 means 16. Free with brkMemAlignedFree.
void* brkMemAlignedAlloc(size_t size, size_t alignment);
void brkMemAlignedFree(void* pointer);
// Overflow-checked a * b (+ c); an overflow is the fatal out-of-memory report and gives
// SIZE_MAX, which no allocator satisfies.
size_t brkMemSize(size_t a, size_t b, size_t c = 0);

void* brkAllocatorAlloc(BRENK_ALLOCATOR* allocator, size_t size);
void brkAllocatorFree(BRENK_ALLOCATOR* allocator, void* pointer);
// The same free in the shape of a value-free or destroy callback (user = allocator or null).
void brkAllocatorFree(void* allocator, void* pointer);
inline void brkAllocatorFree(std::nullptr_t, void* pointer) {
    brkAllocatorFree(static_cast<BRENK_ALLOCATOR*>(nullptr), pointer);
}
void* _brkAllocatorRealloc(BRENK_ALLOCATOR* allocator, void* pointer, size_t size);
void* _brkAllocatorAlignedAlloc(BRENK_ALLOCATOR* allocator, size_t size, size_t alignment);
void _brkAllocatorAlignedFree(BRENK_ALLOCATOR* allocator, void* pointer);

// Processor information, filled by brkCoreInit.
uint32_t brkSystemProcessorCount();
uint32_t brkSystemFeatures();  // bit 0: SSE2 code paths enabled

// Once-only start-up of the whole core (log defaults, allocator check, string scratch,
// threads, pools, file system, workers) and its exit, which brkCoreInit registers with atexit.
void brkCoreInit();
void brkCoreExit();

// Internal steps, exposed for tests.
void _brkSystemInfoInit();
void _brkTcmallocCheck();
// Current thread's id as the lock stores it.
uint32_t _brkThreadId();
