// Reference-counted handles. A handle is two words {count record, element pointer}; it owns
// a block of elements (a single object is a block of one). Three states: null (both words
// zero), view (element pointer only: borrows memory somebody else owns, never counts, never
// frees) and owning (count record set).
//
// How a block is destroyed is fixed when it is made and kept in its count record, so a
// handle converted to a base class (or kept untyped in a list node) still destroys exactly
// the elements that were made. Release kinds by element type:
//   record      - counted block (element count word before the first element), element
//                 destructors run in reverse order, then the block is freed;
//   plain       - no count word, no destructor (text, numbers, pointers, small POD records);
//   polymorphic - types derived from DObject: like record, each element destroyed as its
//                 most-derived type.
// Counts are not atomic: handles sharing one count record are used by one thread at a time.
// Only the count-record pool is locked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "base/DObject.h"

namespace noxl {

class DBlockPool;

struct DRefCount {
    int32_t count;           // owning handles
    void* object;            // first element of the owned block (what is destroyed)
    void (*destroy)(void*);  // the block's destroy rule, fixed when the block was made
};

// Count records come from one global pool of 4096 records, and from the general allocator
// once the pool is exhausted. The pool lives until the process ends.
DRefCount* _AllocRefCount();
void _FreeRefCount(DRefCount* rc) noexcept;
DBlockPool* DRefCountPool();

namespace rc_detail {

// Counted blocks keep their element count in a header of the maximum alignment, so the
// elements after it are aligned for any type.
template <class T>
inline constexpr size_t kBlockAlign =
    alignof(T) > alignof(std::max_align_t) ? alignof(T) : alignof(std::max_align_t);

// n * size + extra, refusing anything that does not fit in 32 bits.
inline size_t blockBytes(size_t n, size_t size, size_t extra) {
    if (size != 0 && n > (0xFFFFFFFFull - extra) / size) throw std::bad_alloc();
    return n * size + extra;
}

inline size_t& countWord(void* first) { return reinterpret_cast<size_t*>(first)[-1]; }

template <class U>
void destroyCounted(void* first) noexcept {
    U* p = static_cast<U*>(first);
    for (size_t i = countWord(first); i > 0;) p[--i].~U();
    ::operator delete(static_cast<unsigned char*>(first) - kBlockAlign<U>, std::align_val_t(kBlockAlign<U>));
}

template <class U>
void destroyPlain(void* first) noexcept {
    ::operator delete(first, std::align_val_t(kBlockAlign<U>));
}

// A raw counted block of n elements of U, not yet constructed; its count word says 0.
template <class U>
U* allocCounted(size_t n) {
    const size_t bytes = blockBytes(n, sizeof(U), kBlockAlign<U>);
    unsigned char* raw = static_cast<unsigned char*>(::operator new(bytes, std::align_val_t(kBlockAlign<U>)));
    void* first = raw + kBlockAlign<U>;
    countWord(first) = 0;
    return static_cast<U*>(first);
}

// A count record with count 1 for `first`; on failure the block is destroyed.
inline DRefCount* newRecord(void* first, void (*destroy)(void*)) {
    DRefCount* rc;
    try {
        rc = _AllocRefCount();
    } catch (...) {
        destroy(first);
        throw;
    }
    rc->count = 1;
    rc->object = first;
    rc->destroy = destroy;
    return rc;
}

// Drops one reference.
inline void unref(DRefCount* rc) noexcept {
    if (!rc) return;
    if (--rc->count == 0) {
        if (rc->object) rc->destroy(rc->object);
        _FreeRefCount(rc);
    }
}

} // namespace rc_detail

template <class T>
class rcptr {
public:
    using element_type = T;

    constexpr rcptr() noexcept = default;
    constexpr rcptr(std::nullptr_t) noexcept {}
    rcptr(const rcptr& o) noexcept : rc_(o.rc_), p_(o.p_) { addRef(); }
    rcptr(rcptr&& o) noexcept : rc_(o.rc_), p_(o.p_) { o.SetNull(); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    rcptr(const rcptr<U>& o) noexcept : rc_(o.rc_), p_(o.p_) {
        addRef();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    rcptr(rcptr<U>&& o) noexcept : rc_(o.rc_), p_(o.p_) {
        o.SetNull();
    }
    ~rcptr() { _Unref(); }

    // Adds the source's reference before dropping the old one: assigning a handle to itself,
    // or to a handle that the old object owns, never frees too early.
    rcptr& operator=(const rcptr& o) noexcept {
        Assign(o);
        return *this;
    }
    rcptr& operator=(rcptr&& o) noexcept {
        if (this != &o) Attach(o);
        return *this;
    }
    rcptr& operator=(std::nullptr_t) noexcept {
        Release();
        return *this;
    }

    // A non-owning view of memory that somebody else owns.
    static rcptr View(T* p) noexcept {
        rcptr h;
        h.p_ = p;
        return h;
    }
    // A counted handle rebuilt from the two words of another handle (adds a reference).
    static rcptr _FromWords(DRefCount* rc, T* p) noexcept {
        rcptr h;
        h.rc_ = rc;
        h.p_ = p;
        h.addRef();
        return h;
    }
    // Takes ownership of one object made with plain new; it is destroyed with delete.
    static rcptr Adopt(T* p) {
        rcptr h;
        if (!p) return h;
        using U = std::remove_cv_t<T>;
        h.rc_ = rc_detail::newRecord(const_cast<U*>(p), [](void* o) noexcept { delete static_cast<U*>(o); });
        h.p_ = p;
        return h;
    }
    // One element constructed from the arguments, in a counted block.
    template <class... A>
    static rcptr Make(A&&... args) {
        using U = std::remove_cv_t<T>;
        U* first = rc_detail::allocCounted<U>(1);
        try {
            new (first) U(std::forward<A>(args)...);
        } catch (...) {
            rc_detail::destroyCounted<U>(first);
            throw;
        }
        rc_detail::countWord(first) = 1;
        rcptr h;
        h.rc_ = rc_detail::newRecord(first, &rc_detail::destroyCounted<U>);
        h.p_ = first;
        return h;
    }

    void SetNull() noexcept {
        rc_ = nullptr;
        p_ = nullptr;
    }
    void Assign(const rcptr& src) noexcept {
        DRefCount* rc = src.rc_;
        T* p = src.p_;
        if (rc) ++rc->count;
        DRefCount* old = rc_;
        rc_ = rc;
        p_ = p;
        rc_detail::unref(old);
    }
    // Takes the source's words without counting; the source becomes null.
    void Attach(rcptr& src) noexcept {
        DRefCount* old = rc_;
        rc_ = src.rc_;
        p_ = src.p_;
        src.SetNull();
        rc_detail::unref(old);
    }
    // Drops the reference and zeroes both words.
    void Release() noexcept {
        DRefCount* old = rc_;
        SetNull();
        rc_detail::unref(old);
    }
    // Drops the reference, leaving the words as they are (they are about to be overwritten).
    void _Unref() noexcept { rc_detail::unref(rc_); }

    // Replaces the content with one default-constructed element.
    T* Create() { return Create(1); }
    // Replaces the content with n default-constructed elements (record and polymorphic kinds
    // keep a count word; plain elements are value-initialised); n = 0 leaves the handle null.
    T* Create(size_t n) {
        using U = std::remove_cv_t<T>;
        static_assert(std::is_default_constructible_v<U>, "Create needs a default constructor");
        Release();
        if (n == 0) return nullptr;
        U* first = rc_detail::allocCounted<U>(n);
        size_t i = 0;
        try {
            for (; i < n; ++i) new (first + i) U();
        } catch (...) {
            rc_detail::countWord(first) = i;
            rc_detail::destroyCounted<U>(first);
            throw;
        }
        rc_detail::countWord(first) = n;
        rc_ = rc_detail::newRecord(first, &rc_detail::destroyCounted<U>);
        p_ = first;
        return p_;
    }
    // Replaces the content with n uninitialised plain elements; n = 0 leaves the handle null.
    // More than 4 GiB raises std::bad_alloc.
    T* Allocate(size_t n) {
        using U = std::remove_cv_t<T>;
        static_assert(std::is_trivially_destructible_v<U> && std::is_trivially_copyable_v<U>,
                      "Allocate is for plain element types");
        Release();
        if (n == 0) return nullptr;
        const size_t bytes = rc_detail::blockBytes(n, sizeof(U), 0);
        void* first = ::operator new(bytes, std::align_val_t(rc_detail::kBlockAlign<U>));
        rc_ = rc_detail::newRecord(first, &rc_detail::destroyPlain<U>);
        p_ = static_cast<U*>(first);
        return p_;
    }
    // This handle becomes a counted copy of src advanced by n elements; the whole block
    // stays alive while it lives.
    void Offset(const rcptr& src, ptrdiff_t n) noexcept {
        Assign(src);
        if (p_) p_ += n;
    }

    T* get() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    T* operator->() const noexcept { return p_; }
    T& operator[](size_t i) const noexcept { return p_[i]; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    DRefCount* GetRefCount() const noexcept { return rc_; }
    int32_t UseCount() const noexcept { return rc_ ? rc_->count : 0; }
    bool IsView() const noexcept { return !rc_ && p_; }
    // Element count of a block made by Create (0 for views, plain and adopted blocks).
    size_t GetArrayCount() const noexcept {
        if (!rc_ || !rc_->object || rc_->destroy != &rc_detail::destroyCounted<std::remove_cv_t<T>>) return 0;
        return rc_detail::countWord(rc_->object);
    }

private:
    template <class U>
    friend class rcptr;
    void addRef() noexcept {
        if (rc_) ++rc_->count;
    }
    DRefCount* rc_ = nullptr;
    T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const rcptr<T>& a, const rcptr<U>& b) noexcept {
    return a.get() == b.get();
}
template <class T>
bool operator==(const rcptr<T>& a, std::nullptr_t) noexcept {
    return a.get() == nullptr;
}

// A counted handle of a related type sharing the same count record.
template <class T, class U>
rcptr<T> rcptr_static_cast(const rcptr<U>& h) noexcept {
    return rcptr<T>::_FromWords(h.GetRefCount(), static_cast<T*>(h.get()));
}

// A record holding the two words of another handle without counting them; made zeroed.
// The owner decides when the words are valid (the 3D device lists its textures this way).
struct rcptr_holder {
    DRefCount* refCount = nullptr;
    void* object = nullptr;

    template <class T>
    void Set(const rcptr<T>& h) noexcept {
        refCount = h.GetRefCount();
        object = const_cast<void*>(static_cast<const void*>(h.get()));
    }
    template <class T>
    T* Get() const noexcept {
        return static_cast<T*>(object);
    }
    // A counted handle to the held words (the caller knows they are still alive).
    template <class T>
    rcptr<T> Lock() const noexcept {
        return rcptr<T>::_FromWords(refCount, static_cast<T*>(object));
    }
    void Clear() noexcept {
        refCount = nullptr;
        object = nullptr;
    }
};

// An owner's record of a plain handle with its used count and capacity.
template <class T>
struct DRawBlock {
    rcptr<T> data;
    int32_t count = 0;
    int32_t capacity = 0;
};

template <class T>
void _ReleaseRawBlock(DRawBlock<T>& r) noexcept {
    r.data.Release();
    r.count = 0;
    r.capacity = 0;
}

} // namespace noxl
