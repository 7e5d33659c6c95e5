// A bounds-checked reader over a byte span, for parsing data that came from outside (files,
// packs, network messages). Every read checks what is left; a read that does not fit fails,
// reads nothing, and makes every later read fail too, so a parser checks ok() once at the
// end of a record instead of after each field. Values are little-endian. With a position key
// each byte is XORed with the low 8 bits of its position (keyBase + offset), as the engine's
// data files store them. It sits in os/ so that the services below the base library (wave
// codecs, shader bytecode) read through it too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace os {

// Overflow-safe size arithmetic: false when the result does not fit.
inline bool checkedAdd(size_t a, size_t b, size_t& out) {
    if (a > std::numeric_limits<size_t>::max() - b) return false;
    out = a + b;
    return true;
}
inline bool checkedMul(size_t a, size_t b, size_t& out) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return false;
    out = a * b;
    return true;
}

class ByteCursor {
public:
    ByteCursor() = default;
    ByteCursor(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    // Turns on the position key: the byte at offset i is XORed with (keyBase + i) & 0xFF.
    void SetPositionKey(uint64_t keyBase) {
        keyed_ = true;
        keyBase_ = keyBase;
    }

    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    // Fails the cursor (for a value that read fine but makes no sense).
    void fail() { ok_ = false; }

    bool Seek(size_t pos) {
        if (!ok_ || pos > size_) return ok_ = false;
        pos_ = pos;
        return true;
    }
    bool Skip(size_t n) {
        if (n > remaining()) return ok_ = false;
        pos_ += n;
        return true;
    }
    // Copies n bytes out (unkeyed as needed); false and nothing copied when they are not there.
    bool Read(void* out, size_t n) {
        if (n > remaining()) return ok_ = false;
        uint8_t* o = static_cast<uint8_t*>(out);
        if (n) std::memcpy(o, data_ + pos_, n);
        if (keyed_)
            for (size_t i = 0; i < n; ++i) o[i] ^= static_cast<uint8_t>((keyBase_ + pos_ + i) & 0xFF);
        pos_ += n;
        return true;
    }
    // A pointer to n bytes in place (no key applied), or null.
    const uint8_t* Take(size_t n) {
        if (n > remaining()) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    // The count * elementSize bytes of an array, checked for overflow first.
    const uint8_t* TakeArray(size_t count, size_t elementSize) {
        size_t bytes;
        if (!checkedMul(count, elementSize, bytes)) {
            ok_ = false;
            return nullptr;
        }
        return Take(bytes);
    }

    uint8_t U8() {
        uint8_t b[1] = {0};
        Read(b, 1);
        return b[0];
    }
    uint16_t U16() {
        uint8_t b[2] = {0, 0};
        if (!Read(b, 2)) return 0;
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    uint32_t U32() {
        uint8_t b[4] = {0, 0, 0, 0};
        if (!Read(b, 4)) return 0;
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    float F32() {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }
    uint64_t U64() {
        const uint64_t lo = U32();
        const uint64_t hi = U32();
        return lo | hi << 32;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
    bool keyed_ = false;
    uint64_t keyBase_ = 0;
};

} // namespace os
