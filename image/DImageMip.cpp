// DImageReduceMip: one mip level from the level above. Exactly half the source (a
// dimension of 1 may stay 1) averages 2 or 4 pixels weighted by alpha; any other
// ratio goes to the pair's resampler, equal sizes to the full-rule conversion.
#include "image/DImageDispatch.h"
#include "image/DImageLoop.h"
#include "image/DImageResample.h"
#include "image/DImageTransfer.h"

namespace noxl {

namespace detail {

// Colour weighted by alpha (all-transparent gives transparent black), alpha the mean;
// every division rounds down. Sources without alpha weigh 255 each: plain means.
template <uint32_t N>
Rgba combine(const Rgba (&px)[N]) {
    uint32_t sum = 0;
    for (const Rgba& p : px) sum += p.a;
    if (sum == 0) return {0, 0, 0, 0};
    uint32_t r = 0, g = 0, b = 0;
    for (const Rgba& p : px) {
        r += p.r * p.a;
        g += p.g * p.a;
        b += p.b * p.a;
    }
    return {r / sum, g / sum, b / sum, sum / N};
}

} // namespace detail

template <uint32_t D, uint32_t S>
void _DImageReduceMipBox(uint8_t* dst, DImage& dstImage, uint32_t dw, uint32_t dh, uint8_t* src, DImage& srcImage,
                         uint32_t sw, uint32_t sh, uint8_t alpha) {
    using DK = detail::Kind<D>;
    using SK = detail::Kind<S>;
    constexpr size_t db = DK::bytes, sb = SK::bytes;
    if (dw == 1 && sw == 1) {
        if (dh != sh / 2) return _DImageResample<D, S>(dst, dstImage, dw, dh, src, srcImage, sw, sh, alpha);
        for (uint32_t y = 0; y < dh; ++y) {
            uint8_t* below = srcImage.NextLine(src);
            DK::encode(dst, detail::combine<2>({SK::decode(src), SK::decode(below)}));
            src = srcImage.NextLine(below);
            dst = dstImage.NextLine(dst);
        }
    } else if (dh == 1 && sh == 1) {
        if (dw != sw / 2) return _DImageResample<D, S>(dst, dstImage, dw, dh, src, srcImage, sw, sh, alpha);
        for (uint32_t i = 0; i < dw; ++i)
            DK::encode(dst + i * db, detail::combine<2>({SK::decode(src + 2 * i * sb), SK::decode(src + (2 * i + 1) * sb)}));
    } else if (dw == sw / 2 && dh == sh / 2) {
        for (uint32_t y = 0; y < dh; ++y) {
            uint8_t* lower = srcImage.NextLine(src);
            for (uint32_t i = 0; i < dw; ++i) {
                const size_t a = 2 * i * sb, b = (2 * i + 1) * sb;
                DK::encode(dst + i * db, detail::combine<4>({SK::decode(src + a), SK::decode(src + b),
                                                             SK::decode(lower + a), SK::decode(lower + b)}));
            }
            src = srcImage.NextLine(lower);
            dst = dstImage.NextLine(dst);
        }
    } else {
        _DImageResample<D, S>(dst, dstImage, dw, dh, src, srcImage, sw, sh, alpha);
    }
}

template <uint32_t D, uint32_t S> struct _DImageReduceMip {
    static constexpr auto run = &DImagePairRoutine<detail::Rule::Full, D, S, &_DImageReduceMipBox<D, S>>;
};

void DImageReduceMip(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
                     uint32_t srcHeight) {
    detail::dispatch<_DImageReduceMip>(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, 0);
}

} // namespace noxl
