// DImageConvertFiltered: whole images, straight conversion (full rule) at equal
// sizes and the pair's resampler otherwise.
#include "image/DImageDispatch.h"
#include "image/DImageLoop.h"
#include "image/DImageResample.h"
#include "image/DImageTransfer.h"

namespace noxl {

template <uint32_t D, uint32_t S> struct _DImageConvertFiltered {
    static constexpr auto run = &DImagePairRoutine<detail::Rule::Full, D, S, &_DImageResample<D, S>>;
};

void DImageConvertFiltered(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
                           uint32_t srcHeight) {
    detail::dispatch<_DImageConvertFiltered>(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, 0);
}

} // namespace noxl
