// Full-range (JFIF) YCbCr through thirteen integer tables. The RGB-to-YCbCr side and
// the green terms are scaled by 128; every sum is shifted arithmetically and clamped.
#pragma once
#include <cstdint>

namespace noxl {

struct DImageYCbCrTables {
    int32_t YR[256], YG[256], YB[256];
    int32_t CrR[256], CrG[256], CrB[256];
    int32_t CbR[256], CbG[256], CbB[256];
    int32_t RCr[256], GCr[256], GCb[256], BCb[256];
};

// Filled once by _DImageInitYCbCrTables (start-up runs it; a static initialiser of
// this library runs it too) and read-only afterwards.
extern DImageYCbCrTables g_DImageYCbCr;

bool _DImageInitYCbCrTables();

namespace detail {
inline uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// Division by 128 rounding towards minus infinity (>> is arithmetic since C++20).
inline int32_t shr7(int32_t v) { return v >> 7; }
} // namespace detail

inline uint8_t _DImageRgbToY(uint32_t r, uint32_t g, uint32_t b) {
    const DImageYCbCrTables& t = g_DImageYCbCr;
    return detail::clampByte(detail::shr7(t.YR[r] + t.YG[g] + t.YB[b]));
}
inline uint8_t _DImageRgbToCr(uint32_t r, uint32_t g, uint32_t b) {
    const DImageYCbCrTables& t = g_DImageYCbCr;
    return detail::clampByte(detail::shr7(t.CrR[r] + t.CrG[g] + t.CrB[b]) + 128);
}
inline uint8_t _DImageRgbToCb(uint32_t r, uint32_t g, uint32_t b) {
    const DImageYCbCrTables& t = g_DImageYCbCr;
    return detail::clampByte(detail::shr7(t.CbR[r] + t.CbG[g] + t.CbB[b]) + 128);
}
inline uint8_t _DImageYccToG(uint32_t cr, uint32_t cb, uint32_t y) {
    const DImageYCbCrTables& t = g_DImageYCbCr;
    return detail::clampByte(static_cast<int32_t>(y) + detail::shr7(t.GCr[cr] + t.GCb[cb]));
}
// The pixel holds bytes Y, Cr, Cb.
inline uint8_t _DImageYccToR(const uint8_t* p) {
    return detail::clampByte(static_cast<int32_t>(p[0]) + g_DImageYCbCr.RCr[p[1]]);
}
inline uint8_t _DImageYccToB(const uint8_t* p) {
    return detail::clampByte(static_cast<int32_t>(p[0]) + g_DImageYCbCr.BCb[p[2]]);
}

} // namespace noxl
