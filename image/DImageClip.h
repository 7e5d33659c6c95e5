// Fitting transfer rectangles inside both images. Positions are signed, sizes and
// bounds unsigned; no size ever goes below zero.
#pragma once
#include <cstdint>

namespace noxl {

// Same-size transfer: one width and height shared by both rectangles.
void _DImageClip(int32_t& dx, int32_t& dy, uint32_t& w, uint32_t& h, uint32_t dstWidth, uint32_t dstHeight,
                 int32_t& sx, int32_t& sy, uint32_t srcWidth, uint32_t srcHeight);

// Scaled transfer: both rectangles are trimmed so that the ratio taken on entry
// (single precision, never recomputed) carries each trim into the other rectangle.
void _DImageClipScaled(int32_t& dx, int32_t& dy, uint32_t& dw, uint32_t& dh, uint32_t dstWidth, uint32_t dstHeight,
                       int32_t& sx, int32_t& sy, uint32_t& sw, uint32_t& sh, uint32_t srcWidth, uint32_t srcHeight);

} // namespace noxl
