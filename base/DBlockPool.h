// Fixed-size block pools. A pool hands out N slots; further requests of the pool's element
// size fall back to the general allocator. Every block carries a 32-bit header word just
// before its payload telling where it came from (1 = pool slot, 0 = heap), so Free needs no
// search.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/DSection.h"

namespace noxl {

class DBlockPool {
public:
    // A pool of n blocks of elementSize bytes; null for elementSize 0. A capacity of 2^30 or
    // more raises std::bad_alloc.
    static DBlockPool* Create(uint32_t elementSize, uint32_t n);
    ~DBlockPool();
    DBlockPool(const DBlockPool&) = delete;
    DBlockPool& operator=(const DBlockPool&) = delete;

    // A block of `size` bytes: a pool slot when size is the pool's element size and a slot is
    // free, else a heap block.
    void* Alloc(size_t size);
    // Returns a block to where it came from.
    void Free(void* p);

    uint32_t GetElementSize() const { return elementSize_; }
    uint32_t GetCapacity() const { return capacity_; }
    // Slots handed out (the index of the next free entry of the stack).
    uint32_t GetUsed() const { return next_; }
    // True when p is a pool slot rather than a heap block.
    static bool IsPoolBlock(const void* p);

    // Bytes in front of every payload; keeps the payload at the maximum alignment.
    static constexpr size_t kHeader = alignof(std::max_align_t);

private:
    DBlockPool() = default;
    DSection lock_;
    unsigned char* block_ = nullptr;
    unsigned char** stack_ = nullptr;
    uint32_t elementSize_ = 0;
    uint32_t slotSize_ = 0;
    uint32_t capacity_ = 0;
    uint32_t next_ = 0;
};

// Global holder of one pool of N elements of T. The instance is made on first use and lives
// until the process ends (it is never destroyed), so handles released by static destructors
// in any translation unit still find it.
template <class T, uint32_t N>
class DAllocator {
public:
    static DAllocator& Instance() {
        static DAllocator* a = new DAllocator;
        return *a;
    }
    T* Alloc() { return static_cast<T*>(pool_->Alloc(sizeof(T))); }
    void Free(T* p) { pool_->Free(p); }
    DBlockPool* GetPool() const { return pool_; }
    virtual ~DAllocator() { delete pool_; }

private:
    DAllocator() : pool_(DBlockPool::Create(sizeof(T), N)) {}
    DBlockPool* pool_;
};

} // namespace noxl
