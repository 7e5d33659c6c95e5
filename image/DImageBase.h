// What the image class takes from the base library: the object root and the pixel
// handle (a reference-counted handle to a byte block, or a non-owning view).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace noxl {

class DObject {
public:
    virtual ~DObject() = default;
};

// Interim handle until the base library's rcptr<char> is wired in.
class DImagePixelHandle {
public:
    DImagePixelHandle() = default;
    static DImagePixelHandle View(uint8_t* p) {
        DImagePixelHandle h;
        h.ptr_ = p;
        return h;
    }
    static DImagePixelHandle Allocate(size_t n) {
        DImagePixelHandle h;
        h.block_ = std::shared_ptr<uint8_t[]>(new uint8_t[n]);
        h.ptr_ = h.block_.get();
        return h;
    }
    DImagePixelHandle Offset(size_t n) const {
        DImagePixelHandle h = *this;
        h.ptr_ += n;
        return h;
    }
    uint8_t* get() const { return ptr_; }
    void Release() {
        block_.reset();
        ptr_ = nullptr;
    }

private:
    std::shared_ptr<uint8_t[]> block_;
    uint8_t* ptr_ = nullptr;
};

} // namespace noxl
