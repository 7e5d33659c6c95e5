// The 8 x 8 tables through which every operation reaches its pair routine, once per call.
#pragma once
#include <array>
#include <cstdint>
#include <utility>

#include "image/DImage.h"

namespace noxl::detail {

using PairRoutine = void (*)(uint8_t* dstPixels, DImage& dst, uint32_t dstWidth, uint32_t dstHeight,
                             uint8_t* srcPixels, DImage& src, uint32_t srcWidth, uint32_t srcHeight, uint8_t alpha);
using PairTable = std::array<PairRoutine, DIMG_KIND_COUNT * DIMG_KIND_COUNT>;

// Row = destination kind, column = source kind.
template <template <uint32_t, uint32_t> class Pair, size_t... I>
constexpr PairTable makePairTable(std::index_sequence<I...>) {
    return {{Pair<static_cast<uint32_t>(I / DIMG_KIND_COUNT), static_cast<uint32_t>(I % DIMG_KIND_COUNT)>::run...}};
}
template <template <uint32_t, uint32_t> class Pair>
constexpr PairTable makePairTable() {
    return makePairTable<Pair>(std::make_index_sequence<DIMG_KIND_COUNT * DIMG_KIND_COUNT>());
}

// Both kinds are checked before anything is locked; the source is unlocked first.
inline void dispatchPair(const PairTable& table, DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src,
                         uint32_t srcWidth, uint32_t srcHeight, uint8_t alpha) {
    const uint32_t dk = dst.GetKind();
    if (dk >= DIMG_KIND_COUNT) return;
    const uint32_t sk = src.GetKind();
    if (sk >= DIMG_KIND_COUNT) return;
    struct Locks {
        DImage& d;
        DImage& s;
        uint8_t* dp;
        uint8_t* sp;
        Locks(DImage& dd, DImage& ss) : d(dd), s(ss), dp(dd.Lock()), sp(ss.Lock()) {}
        ~Locks() {
            s.Unlock();
            d.Unlock();
        }
    } locks(dst, src);
    table[dk * DIMG_KIND_COUNT + sk](locks.dp, dst, dstWidth, dstHeight, locks.sp, src, srcWidth, srcHeight, alpha);
}

// The operation of a pair family: its table is built once, at compile time.
template <template <uint32_t, uint32_t> class Pair>
void dispatch(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
              uint32_t srcHeight, uint8_t alpha) {
    static constexpr PairTable table = makePairTable<Pair>();
    dispatchPair(table, dst, dstWidth, dstHeight, src, srcWidth, srcHeight, alpha);
}

} // namespace noxl::detail
