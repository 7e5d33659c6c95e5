// DImageCopyColor, DImageCopyAlpha and DImageCopyColorFillAlpha: one pair routine
// per rule and kind pair, same-size conversion or nearest-neighbour stretch.
#include "image/DImageDispatch.h"
#include "image/DImageLoop.h"
#include "image/DImageTransfer.h"

namespace noxl {

// Supplies one table slot per kind pair through run. Sizes that agree after clipping take the
// same-size loop, others the stretch loop, both under the same rule, so the destination's alpha is
// kept either way.
template <uint32_t D, uint32_t S> struct _DImageCopyColor {
    static constexpr auto run =
        &DImagePairRoutine<detail::Rule::Color, D, S, &_DImageStretchLoop<detail::Rule::Color, D, S>>;
};
// Alpha is taken from the source's green, so a source kind without alpha still works; for a
// destination kind without alpha both loops return before writing.
template <uint32_t D, uint32_t S> struct _DImageCopyAlpha {
    static constexpr auto run =
        &DImagePairRoutine<detail::Rule::Alpha, D, S, &_DImageStretchLoop<detail::Rule::Alpha, D, S>>;
};
// The caller's byte is narrowed to the destination's alpha field: with 1 bit, 127 stores 0 and 128
// stores 1.
template <uint32_t D, uint32_t S> struct _DImageCopyColorFillAlpha {
    static constexpr auto run =
        &DImagePairRoutine<detail::Rule::FillAlpha, D, S, &_DImageStretchLoop<detail::Rule::FillAlpha, D, S>>;
};

void DImageCopyColor(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
                     uint32_t srcHeight) {
    // The final 0 only fills the shared signature; the colour rule does not read it.
    detail::dispatch<_DImageCopyColor>(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, 0);
}

void DImageCopyAlpha(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
                     uint32_t srcHeight) {
    detail::dispatch<_DImageCopyAlpha>(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, 0);
}

void DImageCopyColorFillAlpha(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
                              uint32_t srcHeight, uint8_t alpha) {
    detail::dispatch<_DImageCopyColorFillAlpha>(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, alpha);
}

} // namespace noxl
