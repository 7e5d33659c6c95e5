// Transfers between two images of any kinds. The destination and its size come
// first, then the source and its size; both areas start at the top-left pixel and
// are trimmed to their images. A kind above 7 on either side makes a call do nothing.
#pragma once
#include <cstdint>

#include "image/DImage.h"

namespace noxl {

// Colour channels; the destination keeps its alpha. Nearest-neighbour stretch when
// the trimmed sizes differ.
void DImageCopyColor(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
                     uint32_t srcHeight);
// The source's green becomes the destination's alpha; colour stays as it was.
void DImageCopyAlpha(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
                     uint32_t srcHeight);
// Colour as DImageCopyColor, and every written pixel's alpha set from the byte.
void DImageCopyColorFillAlpha(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
                              uint32_t srcHeight, uint8_t alpha);
// Colour and alpha; a straight conversion at equal sizes, separable linear or area
// resampling otherwise (texture level 0).
void DImageConvertFiltered(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
                           uint32_t srcHeight);
// The next mip level: alpha-weighted 2:1 box averaging when the destination is
// exactly half the source, resampling for other ratios, conversion at equal sizes.
void DImageReduceMip(DImage& dst, uint32_t dstWidth, uint32_t dstHeight, DImage& src, uint32_t srcWidth,
                     uint32_t srcHeight);

} // namespace noxl
