// The row converters and the two loop templates that every transfer ends in. Each
// instance is made for one pixel rule and one kind pair, so pixel sizes are constants
// and nothing tests a kind per row or per pixel.
#pragma once
#include <cstdint>
#include <cstring>

#include "image/DImage.h"
#include "image/DImageClip.h"
#include "image/DImagePixel.h"

namespace noxl {

// All-rows converter: h rows of w pixels, each row pointer stepped by its own image.
template <detail::Rule R, uint32_t D, uint32_t S>
void _DImageRows(uint8_t* dst, const DImage& dstImage, uint8_t* src, const DImage& srcImage, uint32_t w, uint32_t h,
                 uint8_t alpha) {
    using Op = detail::PixelRule<R, D, S>;
    constexpr uint32_t db = detail::Kind<D>::bytes;
    constexpr uint32_t sb = detail::Kind<S>::bytes;
    if constexpr (!Op::writes) return;
    for (uint32_t y = 0; y < h; ++y) {
        if constexpr (Op::copies) {
            std::memcpy(dst, src, static_cast<size_t>(w) * db);
        } else {
            uint8_t* d = dst;
            const uint8_t* s = src;
            for (uint32_t x = 0; x < w; ++x, d += db, s += sb) Op::apply(d, s, alpha);
        }
        dst = dstImage.NextLine(dst);
        src = srcImage.NextLine(src);
    }
}

namespace detail {
// Nearest-neighbour stepping with integer error terms: step k of n over m picks
// min(n - 1, floor((2 k n + m - 1) / (2 m))), aligned at the top-left edge.
class NearestStep {
public:
    NearestStep(uint32_t from, uint32_t to)
        : e_(2 * static_cast<int64_t>(from) - to), up_(2 * static_cast<int64_t>(from)),
          down_(2 * static_cast<int64_t>(to)), last_(from - 1) {}
    uint32_t index() const { return i_; }
    void advance() {
        while (e_ > 0) {
            if (i_ < last_) ++i_;
            e_ -= down_;
        }
        e_ += up_;
    }

private:
    int64_t e_, up_, down_;
    uint32_t last_;
    uint32_t i_ = 0;
};
} // namespace detail

// Stretch row converter: m destination pixels from n source pixels.
template <detail::Rule R, uint32_t D, uint32_t S>
void _DImageRowStretch(uint8_t* dst, const uint8_t* src, uint32_t m, uint32_t n, uint8_t alpha) {
    using Op = detail::PixelRule<R, D, S>;
    constexpr uint32_t db = detail::Kind<D>::bytes;
    constexpr uint32_t sb = detail::Kind<S>::bytes;
    if (m == 0 || n == 0) return;
    detail::NearestStep column(n, m);
    for (uint32_t j = 0; j < m; ++j, dst += db) {
        Op::apply(dst, src + static_cast<size_t>(column.index()) * sb, alpha);
        column.advance();
    }
}

// Same-size loop: clips for itself, then converts the rectangle row by row.
template <detail::Rule R, uint32_t D, uint32_t S>
void _DImageSameSizeLoop(DImage& dst, uint8_t* dstBase, int32_t dx, int32_t dy, DImage& src, uint8_t* srcBase,
                         int32_t sx, int32_t sy, uint32_t w, uint32_t h, uint8_t alpha) {
    _DImageClip(dx, dy, w, h, dst.GetWidth(), dst.GetHeight(), sx, sy, src.GetWidth(), src.GetHeight());
    if (w == 0 || h == 0) return;
    uint8_t* d = dst.GetLinePtr(dstBase, static_cast<uint32_t>(dy)) + static_cast<size_t>(dx) * detail::Kind<D>::bytes;
    uint8_t* s = src.GetLinePtr(srcBase, static_cast<uint32_t>(sy)) + static_cast<size_t>(sx) * detail::Kind<S>::bytes;
    _DImageRows<R, D, S>(d, dst, s, src, w, h, alpha);
}

// Stretch loop: trusts its caller that both rectangles lie inside their images.
template <detail::Rule R, uint32_t D, uint32_t S>
void _DImageStretchLoop(uint8_t* dstStart, DImage& dst, uint32_t dw, uint32_t dh, uint8_t* srcStart, DImage& src,
                        uint32_t sw, uint32_t sh, uint8_t alpha) {
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
    if constexpr (!detail::PixelRule<R, D, S>::writes) return;
    detail::NearestStep row(sh, dh);
    for (uint32_t y = 0; y < dh; ++y) {
        _DImageRowStretch<R, D, S>(dst.GetLinePtr(dstStart, y), src.GetLinePtr(srcStart, row.index()), dw, sw, alpha);
        row.advance();
    }
}

namespace detail {
// Keeps a rectangle that a rounding trim left a pixel too large inside its image;
// with the origins at 0, which every operation uses, this never changes a valid size.
inline void fitInside(int32_t x, int32_t y, uint32_t& w, uint32_t& h, const DImage& image) {
    uint64_t maxW = x < 0 ? 0 : (x >= static_cast<int64_t>(image.GetWidth()) ? 0 : image.GetWidth() - x);
    uint64_t maxH = y < 0 ? 0 : (y >= static_cast<int64_t>(image.GetHeight()) ? 0 : image.GetHeight() - y);
    if (w > maxW) w = static_cast<uint32_t>(maxW);
    if (h > maxH) h = static_cast<uint32_t>(maxH);
}

using ScaledRoutine = void (*)(uint8_t* dstStart, DImage& dst, uint32_t dw, uint32_t dh, uint8_t* srcStart,
                               DImage& src, uint32_t sw, uint32_t sh, uint8_t alpha);
} // namespace detail

// The steps every pair routine shares: both whole areas from (0, 0), the scaled clip,
// then the same-size loop of rule R when the trimmed sizes agree in both dimensions,
// else the pair's scaled path (stretch, resampler or mip box) from the two start pixels.
template <detail::Rule R, uint32_t D, uint32_t S, detail::ScaledRoutine Scaled>
void DImagePairRoutine(uint8_t* dstPixels, DImage& dst, uint32_t dw, uint32_t dh, uint8_t* srcPixels, DImage& src,
                 uint32_t sw, uint32_t sh, uint8_t alpha) {
    int32_t dx = 0, dy = 0, sx = 0, sy = 0;
    _DImageClipScaled(dx, dy, dw, dh, dst.GetWidth(), dst.GetHeight(), sx, sy, sw, sh, src.GetWidth(),
                      src.GetHeight());
    if (dw == sw && dh == sh) {
        _DImageSameSizeLoop<R, D, S>(dst, dstPixels, dx, dy, src, srcPixels, sx, sy, dw, dh, alpha);
        return;
    }
    detail::fitInside(dx, dy, dw, dh, dst);
    detail::fitInside(sx, sy, sw, sh, src);
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
    uint8_t* d = dst.GetLinePtr(dstPixels, static_cast<uint32_t>(dy)) + static_cast<size_t>(dx) * detail::Kind<D>::bytes;
    uint8_t* s = src.GetLinePtr(srcPixels, static_cast<uint32_t>(sy)) + static_cast<size_t>(sx) * detail::Kind<S>::bytes;
    Scaled(d, dst, dw, dh, s, src, sw, sh, alpha);
}

} // namespace noxl
