#include "base/DMath.h"

#include <cmath>

namespace noxl {

float g_DMathSin[kDMathSinCount];
uint32_t g_DMathSqrt[kDMathSqrtCount];

namespace {

uint32_t floatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float bitsFloat(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// The root in extended precision, rounded once to float; only its mantissa is kept.
uint32_t rootMantissa(uint32_t pattern) {
    const long double x = static_cast<long double>(bitsFloat(pattern));
    return floatBits(static_cast<float>(std::sqrt(x))) & 0x7FFFFFu;
}

} // namespace

void _DMathInitSqrtTables() {
    for (uint32_t i = 0; i < 32768; ++i) {
        g_DMathSqrt[i] = rootMantissa(0x40000000u | (i << 8));
        g_DMathSqrt[i + 32768] = rootMantissa(0x3F800000u | (i << 8));
    }
}

void _DMathInitTables() {
    // The step is the double nearest 2pi/4096; product and sine run in extended precision.
    const long double step = 0.0015339807878856412;
    for (int i = 0; i < kDMathSinCount; ++i)
        g_DMathSin[i] = static_cast<float>(std::sin(static_cast<long double>(i) * step));
    _DMathInitSqrtTables();
}

} // namespace noxl
