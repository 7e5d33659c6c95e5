// Big-endian bit reader over the bytes of a frame or of the layer III reservoir. Bits past the
// bytes it was given read as zeros, so a frame that claims more data than it holds decodes
// silence instead of reading beyond the buffer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace noxl {

class DMp3BitReader {
public:
    DMp3BitReader(const uint8_t* data, size_t size, size_t bitPos = 0)
        : data_(data), size_(size), pos_(bitPos) {}

    size_t position() const { return pos_; }
    void seek(size_t bitPos) { pos_ = bitPos; }
    void skip(size_t n) { pos_ += n; }

    // The next 32 bits without consuming them.
    uint32_t peek32() const {
        const size_t byte = pos_ >> 3;
        const unsigned shift = pos_ & 7;
        uint64_t w;
        if (byte + 8 <= size_) {
            const uint8_t* p = data_ + byte;
            w = uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 | uint64_t(p[3]) << 32 |
                uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 | uint64_t(p[6]) << 8 | uint64_t(p[7]);
        } else {
            w = 0;
            for (int i = 0; i < 5; ++i) {
                const size_t b = byte + i;
                w |= uint64_t(b < size_ ? data_[b] : 0) << (56 - 8 * i);
            }
        }
        return static_cast<uint32_t>((w << shift) >> 32);
    }
    // n = 0 to 24 bits.
    uint32_t read(unsigned n) {
        if (n == 0) return 0;
        const uint32_t v = peek32() >> (32 - n);
        pos_ += n;
        return v;
    }
    uint32_t read1() { return read(1); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

} // namespace noxl
