// Separable two-pass resampling: a horizontal pass of every source row into an
// RGBA8888 temporary image, then a vertical pass over its columns into the
// destination. Each pass interpolates linearly when its dimension grows or stays,
// and averages areas when it shrinks. Positions are single-precision floats
// accumulated sample by sample; weights are fixed point.
#pragma once
#include <cstdint>
#include <vector>

#include "image/DImage.h"
#include "image/DImagePixel.h"

namespace noxl {

namespace detail {

// One output sample of a linear pass: samples i0 and i1 and the weight of i1 in
// 1/65536. Indices are kept at most at S - 1.
struct LinearTap {
    uint32_t i0, i1, w;
};
std::vector<LinearTap> linearTaps(uint32_t samples, uint32_t outputs);

// An area pass: output j begins in sample index[j], fraction[j] / 256 into it;
// index[D] = S - 1 with fraction 256 closes the last output. q is one output's
// width in 1/256 of a sample.
struct AreaTables {
    std::vector<uint32_t> index;
    std::vector<uint32_t> fraction;
    uint32_t q = 0;
};
AreaTables areaTables(uint32_t samples, uint32_t outputs);

inline uint32_t lerp(uint32_t a, uint32_t b, uint32_t w) {
    return static_cast<uint32_t>(static_cast<int32_t>(a) +
                                 ((static_cast<int32_t>(b) - static_cast<int32_t>(a)) * static_cast<int32_t>(w) >> 16));
}

// Running sums of an area pass for one output sample, channel by channel, in u32.
struct AreaSum {
    uint32_t c[4] = {0, 0, 0, 0};
    void first(const Rgba& v, uint32_t f) {
        c[0] = v.r * (256 - f) / 256;
        c[1] = v.g * (256 - f) / 256;
        c[2] = v.b * (256 - f) / 256;
        c[3] = v.a * (256 - f) / 256;
    }
    void inner(const Rgba& v) {
        c[0] += v.r;
        c[1] += v.g;
        c[2] += v.b;
        c[3] += v.a;
    }
    static uint32_t close(uint32_t sum, uint32_t last, uint32_t g, uint32_t q) {
        return ((sum * 256 + (last * g / 256) * 256) / q) & 0xFF;
    }
    Rgba finish(const Rgba& last, uint32_t g, uint32_t q) const {
        return {close(c[0], last.r, g, q), close(c[1], last.g, g, q), close(c[2], last.b, g, q),
                close(c[3], last.a, g, q)};
    }
};

// The temporary image between the passes.
using Temp = KindOf<DIMG_RGBA8888>::type;

// A horizontal pass row by row: row(source row, temporary row).
template <class Row>
void eachRow(uint8_t* src, const DImage& srcImage, uint8_t* tmp, const DImage& tmpImage, uint32_t rows, Row row) {
    for (uint32_t y = 0; y < rows; ++y) {
        row(src, tmp);
        src = srcImage.NextLine(src);
        tmp = tmpImage.NextLine(tmp);
    }
}

} // namespace detail

template <uint32_t S>
void _DImageResampleHorzLinear(uint8_t* src, const DImage& srcImage, uint32_t srcWidth, uint32_t rows, uint8_t* tmp,
                               const DImage& tmpImage, uint32_t outWidth) {
    using SK = detail::Kind<S>;
    const std::vector<detail::LinearTap> taps = detail::linearTaps(srcWidth, outWidth);
    detail::eachRow(src, srcImage, tmp, tmpImage, rows, [&](const uint8_t* s, uint8_t* t) {
        for (const detail::LinearTap& tap : taps) {
            const detail::Rgba a = SK::decode(s + static_cast<size_t>(tap.i0) * SK::bytes);
            const detail::Rgba b = SK::decode(s + static_cast<size_t>(tap.i1) * SK::bytes);
            detail::Temp::encode(t, {detail::lerp(a.r, b.r, tap.w), detail::lerp(a.g, b.g, tap.w),
                                     detail::lerp(a.b, b.b, tap.w), detail::lerp(a.a, b.a, tap.w)});
            t += 4;
        }
    });
}

template <uint32_t S>
void _DImageResampleHorzArea(uint8_t* src, const DImage& srcImage, uint32_t srcWidth, uint32_t rows, uint8_t* tmp,
                             const DImage& tmpImage, uint32_t outWidth) {
    using SK = detail::Kind<S>;
    const detail::AreaTables tables = detail::areaTables(srcWidth, outWidth);
    detail::eachRow(src, srcImage, tmp, tmpImage, rows, [&](const uint8_t* s, uint8_t* t) {
        for (uint32_t j = 0; j < outWidth; ++j, t += 4) {
            const uint32_t start = tables.index[j], end = tables.index[j + 1];
            detail::AreaSum sum;
            sum.first(SK::decode(s + static_cast<size_t>(start) * SK::bytes), tables.fraction[j]);
            for (uint32_t k = start + 1; k < end; ++k) sum.inner(SK::decode(s + static_cast<size_t>(k) * SK::bytes));
            const detail::Rgba last = SK::decode(s + static_cast<size_t>(end) * SK::bytes);
            detail::Temp::encode(t, sum.finish(last, tables.fraction[j + 1], tables.q));
        }
    });
}

template <uint32_t D>
void _DImageResampleVertLinear(uint8_t* tmp, const DImage& tmpImage, uint32_t tmpRows, uint32_t width, uint8_t* dst,
                               const DImage& dstImage, uint32_t outRows) {
    using DK = detail::Kind<D>;
    const std::vector<detail::LinearTap> taps = detail::linearTaps(tmpRows, outRows);
    for (const detail::LinearTap& tap : taps) {
        const uint8_t* a = tmpImage.GetLinePtr(tmp, tap.i0);
        const uint8_t* b = tmpImage.GetLinePtr(tmp, tap.i1);
        uint8_t* d = dst;
        for (uint32_t x = 0; x < width; ++x, a += 4, b += 4, d += DK::bytes) {
            const detail::Rgba ca = detail::Temp::decode(a), cb = detail::Temp::decode(b);
            detail::Rgba c{detail::lerp(ca.r, cb.r, tap.w), detail::lerp(ca.g, cb.g, tap.w),
                           detail::lerp(ca.b, cb.b, tap.w), 255};
            if constexpr (DK::hasAlpha) c.a = detail::lerp(ca.a, cb.a, tap.w);
            DK::encode(d, c);
        }
        dst = dstImage.NextLine(dst);
    }
}

template <uint32_t D>
void _DImageResampleVertArea(uint8_t* tmp, const DImage& tmpImage, uint32_t tmpRows, uint32_t width, uint8_t* dst,
                             const DImage& dstImage, uint32_t outRows) {
    using DK = detail::Kind<D>;
    const detail::AreaTables tables = detail::areaTables(tmpRows, outRows);
    // Column sums of one output row, kept row by row so the temporary image is read in order.
    std::vector<detail::AreaSum> sums(width);
    for (uint32_t j = 0; j < outRows; ++j) {
        const uint32_t start = tables.index[j], end = tables.index[j + 1];
        const uint8_t* row = tmpImage.GetLinePtr(tmp, start);
        for (uint32_t x = 0; x < width; ++x) sums[x].first(detail::Temp::decode(row + 4 * static_cast<size_t>(x)), tables.fraction[j]);
        for (uint32_t k = start + 1; k < end; ++k) {
            row = tmpImage.GetLinePtr(tmp, k);
            for (uint32_t x = 0; x < width; ++x) sums[x].inner(detail::Temp::decode(row + 4 * static_cast<size_t>(x)));
        }
        row = tmpImage.GetLinePtr(tmp, end);
        uint8_t* d = dst;
        for (uint32_t x = 0; x < width; ++x, d += DK::bytes)
            DK::encode(d, sums[x].finish(detail::Temp::decode(row + 4 * static_cast<size_t>(x)), tables.fraction[j + 1], tables.q));
        dst = dstImage.NextLine(dst);
    }
}

// The areas start at the given pixels; the images only step from line to line.
template <uint32_t D, uint32_t S>
void _DImageResample(uint8_t* dstStart, DImage& dst, uint32_t dstWidth, uint32_t dstHeight, uint8_t* srcStart,
                     DImage& src, uint32_t srcWidth, uint32_t srcHeight, uint8_t /*alpha*/) {
    if (dstWidth == 0 || dstHeight == 0 || srcWidth == 0 || srcHeight == 0) return;
    DImage tmp;
    // An intermediate too large to address leaves the destination untouched.
    if (!tmp.Create(dstWidth, srcHeight, DIMG_RGBA8888)) return;
    uint8_t* t = tmp.Lock();
    if (dstWidth < srcWidth) _DImageResampleHorzArea<S>(srcStart, src, srcWidth, srcHeight, t, tmp, dstWidth);
    else _DImageResampleHorzLinear<S>(srcStart, src, srcWidth, srcHeight, t, tmp, dstWidth);
    if (dstHeight < srcHeight) _DImageResampleVertArea<D>(t, tmp, srcHeight, dstWidth, dstStart, dst, dstHeight);
    else _DImageResampleVertLinear<D>(t, tmp, srcHeight, dstWidth, dstStart, dst, dstHeight);
    tmp.Unlock();
}

} // namespace noxl
