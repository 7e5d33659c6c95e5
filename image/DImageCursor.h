// A bounds-checked little-endian reader over a byte span, for the headers the image
// readers decode. A read past the end fails and leaves the cursor failed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace noxl::detail {

class ByteCursor {
public:
    ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }

    bool skip(size_t n) {
        if (!take(n)) return false;
        pos_ += n;
        return true;
    }
    uint16_t u16() {
        if (!take(2)) return 0;
        uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        if (!take(4)) return 0;
        uint32_t v = static_cast<uint32_t>(data_[pos_]) | (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
                     (static_cast<uint32_t>(data_[pos_ + 2]) << 16) | (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // The next n bytes, or null (and failed) when fewer remain.
    const uint8_t* bytes(size_t n) {
        if (!take(n)) return nullptr;
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }

private:
    bool take(size_t n) {
        if (!ok_ || n > size_ - pos_) ok_ = false;
        return ok_;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// a * b + c when it fits in 64 bits below `limit`, else false.
inline bool checkedMulAdd(uint64_t a, uint64_t b, uint64_t c, uint64_t limit, uint64_t& out) {
    if (b != 0 && a > (limit - (c > limit ? limit : c)) / b) return false;
    if (c > limit) return false;
    out = a * b + c;
    return out <= limit;
}

} // namespace noxl::detail
