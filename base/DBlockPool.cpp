/*
 * Serves fixed-size blocks from one preallocated region through a stack of payload pointers.
 * Entries from next_ up to the capacity are free: Alloc takes the one at next_, and Free writes a
 * slot back just below it. The lock guards that stack, while heap blocks bypass it.
 */
#include "base/DBlockPool.h"

#include <cstring>
#include <new>

namespace noxl {

namespace {
inline uint32_t& headerOf(void* payload) {
    return *reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(payload) - sizeof(uint32_t));
}
// For example, roundUp(20, 16) is 35 / 16 * 16 = 32.
constexpr size_t roundUp(size_t n, size_t a) { return (n + a - 1) / a * a; }
} // namespace

DBlockPool* DBlockPool::Create(uint32_t elementSize, uint32_t n) {
    if (elementSize == 0) return nullptr;
    if (n >= (1u << 30)) throw std::bad_alloc();
    DBlockPool* pool = new DBlockPool; // the destructor frees whatever was allocated so far
    try {
        // The lock's scope ends with the try block, so it is released before the handler deletes
        // the pool that contains it.
        DSectionLock lk(pool->lock_);
        pool->slotSize_ = static_cast<uint32_t>(kHeader + roundUp(elementSize, kHeader));
        const size_t bytes = static_cast<size_t>(pool->slotSize_) * n;
        // With n = 0 one byte is still allocated, and Alloc then always uses the heap.
        pool->block_ = static_cast<unsigned char*>(::operator new(bytes ? bytes : 1, std::align_val_t(kHeader)));
        pool->stack_ = new unsigned char*[n ? n : 1];
        for (uint32_t i = 0; i < n; ++i) {
            unsigned char* payload = pool->block_ + static_cast<size_t>(i) * pool->slotSize_ + kHeader;
            headerOf(payload) = 1;
            pool->stack_[i] = payload;
        }
        pool->next_ = 0;
        pool->elementSize_ = elementSize;
        pool->capacity_ = n;
    } catch (...) {
        delete pool;
        throw;
    }
    return pool;
}

DBlockPool::~DBlockPool() {
    if (block_) ::operator delete(block_, std::align_val_t(kHeader));
    delete[] stack_;
}

void* DBlockPool::Alloc(size_t size) {
    {
        DSectionLock lk(lock_);
        if (size == elementSize_ && next_ < capacity_) return stack_[next_++];
    }
    unsigned char* raw = static_cast<unsigned char*>(::operator new(kHeader + size, std::align_val_t(kHeader)));
    void* payload = raw + kHeader;
    headerOf(payload) = 0;
    return payload;
}

void DBlockPool::Free(void* p) {
    if (!p) return;
    if (headerOf(p) == 0) {
        ::operator delete(static_cast<unsigned char*>(p) - kHeader, std::align_val_t(kHeader));
        return;
    }
    DSectionLock lk(lock_);
    // The header word does not say which pool a slot belongs to, so p must be a slot of this pool
    // that is still handed out.
    stack_[--next_] = static_cast<unsigned char*>(p);
}

bool DBlockPool::IsPoolBlock(const void* p) {
    return *reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(p) - sizeof(uint32_t)) == 1;
}

} // namespace noxl
