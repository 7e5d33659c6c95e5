// The hash of the simulated state: 64-bit FNV-1a over a byte stream that every value is fed
// into in a fixed little-endian form, so every machine and build gives the same hash for the
// same state.
//
//   start   h = 0xcbf29ce484222325 (the FNV-1a 64 offset basis)
//   byte b  h = (h xor b) x 0x100000001b3 (the FNV 64 prime), modulo 2^64
//
// Values become bytes as follows (lowest byte first):
//   int32, uint32     4 bytes of the two's-complement value
//   int64, uint64     8 bytes
//   float             the 4 bytes of its IEEE-754 bits (-0 and +0 differ, as do NaN payloads)
//   double            the 8 bytes of its bits
//   bool              one byte, 0 or 1
//   bytes             as they are
// Nothing marks the boundary between values: feed records of a fixed shape in a fixed order
// (a count before a variable-length part). Never feed an address.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tz {

class StateHash {
public:
    static constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
    static constexpr uint64_t kPrime = 0x100000001b3ull;

    constexpr StateHash& addByte(uint8_t b) {
        h_ = (h_ ^ b) * kPrime;
        return *this;
    }
    StateHash& addBytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) addByte(p[i]);
        return *this;
    }
    constexpr StateHash& addUint32(uint32_t v) {
        for (int i = 0; i < 4; ++i) addByte(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    constexpr StateHash& addUint64(uint64_t v) {
        for (int i = 0; i < 8; ++i) addByte(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    constexpr StateHash& addInt32(int32_t v) { return addUint32(static_cast<uint32_t>(v)); }
    constexpr StateHash& addInt64(int64_t v) { return addUint64(static_cast<uint64_t>(v)); }
    constexpr StateHash& addBool(bool v) { return addByte(v ? 1 : 0); }
    constexpr StateHash& addFloat(float v) { return addUint32(std::bit_cast<uint32_t>(v)); }
    constexpr StateHash& addDouble(double v) { return addUint64(std::bit_cast<uint64_t>(v)); }
    // n int32 values in order (a position, a velocity).
    constexpr StateHash& addInt32s(const int32_t* v, size_t n) {
        for (size_t i = 0; i < n; ++i) addInt32(v[i]);
        return *this;
    }
    // n uint32 values in order.
    constexpr StateHash& addUint32s(const uint32_t* v, size_t n) {
        for (size_t i = 0; i < n; ++i) addUint32(v[i]);
        return *this;
    }
    constexpr StateHash& addFloats(const float* v, size_t n) {
        for (size_t i = 0; i < n; ++i) addFloat(v[i]);
        return *this;
    }

    constexpr uint64_t value() const { return h_; }

private:
    uint64_t h_ = kOffsetBasis;
};

} // namespace tz
