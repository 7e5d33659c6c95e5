// A growable array whose capacity is always a multiple of N (a power of two). The buffer
// knows only its capacity; the owner keeps the number of used elements.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/DObject.h"
#include "base/rcptr.h"

namespace noxl {

template <class T, uint32_t N>
class DBuffer : public DObject {
    static_assert(N != 0 && (N & (N - 1)) == 0, "the capacity step is a power of two");

public:
    DBuffer() = default;
    DBuffer(const DBuffer&) = delete;
    DBuffer& operator=(const DBuffer&) = delete;
    ~DBuffer() override { Free(); }

    // Ensures a capacity of at least n, keeping the whole old capacity's elements.
    void Grow(uint32_t n) {
        if (capacity_ >= n) return;
        const uint32_t cap = roundUp(n);
        rcptr<T> block;
        if constexpr (isPlain()) {
            block.Allocate(cap);
            if (capacity_) std::memcpy(static_cast<void*>(block.get()), storage_.get(), sizeof(T) * capacity_);
        } else {
            block.Create(cap);
            for (uint32_t i = 0; i < capacity_; ++i) block[i] = storage_[i];
        }
        storage_ = std::move(block);
        capacity_ = cap;
    }
    // Ensures a capacity of at least n without keeping the contents (scratch buffers).
    void GrowDiscard(uint32_t n) {
        if (capacity_ >= n) return;
        const uint32_t cap = roundUp(n);
        capacity_ = 0;
        if constexpr (isPlain()) storage_.Allocate(cap);
        else storage_.Create(cap);
        capacity_ = cap;
    }
    // Capacity 0, storage released.
    void Free() {
        capacity_ = 0;
        storage_.Release();
    }

    T* GetData() const { return storage_.get(); }
    T& operator[](uint32_t i) const { return storage_[i]; }
    uint32_t GetCapacity() const { return capacity_; }
    rcptr<T>& Storage() { return storage_; }

private:
    static constexpr bool isPlain() {
        return std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;
    }
    static uint32_t roundUp(uint32_t n) {
        const uint64_t r = (static_cast<uint64_t>(n) + (N - 1)) & ~static_cast<uint64_t>(N - 1);
        if (r > 0x7FFFFFFFu) throw std::bad_alloc();
        return static_cast<uint32_t>(r);
    }
    rcptr<T> storage_;
    uint32_t capacity_ = 0;
};

} // namespace noxl
