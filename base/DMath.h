// Fast-math tables: a sine table over 1/4096 turns and a square-root mantissa table. Filled once
// at start-up by _DMathInitTables, read-only afterwards (any thread may read them).
#pragma once
#include <cstdint>
#include <cstring>

namespace noxl {

inline constexpr int kDMathSinCount = 5120;     // a full turn of 4096 units plus a quarter for cosines
inline constexpr int kDMathSqrtCount = 65536;   // two halves of 32768 entries

// Entry i = sin(i * 2pi / 4096); the cosine of unit i (0 <= i < 4096) is entry i + 1024.
extern float g_DMathSin[kDMathSinCount];
// 23-bit mantissas: entries 0-32767 are sqrt(2 + i / 16384), entries 32768-65535 sqrt(1 + i / 32768).
extern uint32_t g_DMathSqrt[kDMathSqrtCount];

void _DMathInitTables();
void _DMathInitSqrtTables();

// The square-root rule of the table for a positive, finite float. The index is the exponent's
// lowest bit followed by the top 15 mantissa bits, so an odd biased exponent takes the second
// half; the wrapping subtraction for values below 1 is undone by the exponent mask.
inline float DMathSqrtTable(float value) {
    uint32_t v;
    std::memcpy(&v, &value, sizeof v);
    const uint32_t bits = ((((v - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u) | g_DMathSqrt[(v >> 8) & 0xFFFFu];
    float r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}

} // namespace noxl
