#include <gtest/gtest.h>

#include "image/DImageClip.h"

using namespace noxl;

namespace {
struct Rect {
    int32_t x, y;
    uint32_t w, h;
};
} // namespace

TEST(ImageClip, PlainCases) {
    struct {
        int32_t dx, dy, sx, sy;
        uint32_t w, h, dW, dH, sW, sH;
        int32_t edx, edy, esx, esy;
        uint32_t ew, eh;
    } rows[] = {
        // negative destination x moves the source origin
        {-2, 0, 1, 0, 5, 5, 100, 100, 100, 100, 0, 0, 3, 0, 3, 5},
        // an origin past the destination leaves width 0 and the origin alone
        {20, 0, 0, 0, 5, 5, 10, 10, 100, 100, 20, 0, 0, 0, 0, 5},
        // both origins negative: the second step sees the moved source x
        {-2, 0, -3, 0, 10, 4, 100, 100, 100, 100, 1, 0, 0, 0, 7, 4},
        // source reaching past its bottom edge
        {0, 0, 0, 235, 10, 30, 320, 320, 320, 240, 0, 0, 0, 235, 10, 5},
        // negative y on the source side
        {0, 3, 0, -4, 10, 10, 100, 100, 100, 100, 0, 7, 0, 0, 10, 6},
        // wholly negative: shrinks to 0, never wraps
        {-50, 0, 0, 0, 10, 10, 100, 100, 100, 100, 0, 0, 50, 0, 0, 10},
    };
    for (auto& r : rows) {
        int32_t dx = r.dx, dy = r.dy, sx = r.sx, sy = r.sy;
        uint32_t w = r.w, h = r.h;
        _DImageClip(dx, dy, w, h, r.dW, r.dH, sx, sy, r.sW, r.sH);
        EXPECT_EQ(dx, r.edx);
        EXPECT_EQ(dy, r.edy);
        EXPECT_EQ(sx, r.esx);
        EXPECT_EQ(sy, r.esy);
        EXPECT_EQ(w, r.ew);
        EXPECT_EQ(h, r.eh);
    }
}

TEST(ImageClip, ScaledCases) {
    struct {
        Rect d;
        uint32_t dW, dH;
        Rect s;
        uint32_t sW, sH;
        Rect ed, es;
    } rows[] = {
        // Dx -3, rx 2: 1.5 rounds to 2
        {{-3, 0, 10, 4}, 100, 100, {0, 0, 5, 4}, 100, 100, {0, 0, 7, 4}, {2, 0, 3, 4}},
        // Dx -5, rx 2: 2.5 rounds to 2 (halves to even)
        {{-5, 0, 10, 4}, 100, 100, {0, 0, 5, 4}, 100, 100, {0, 0, 5, 4}, {2, 0, 3, 4}},
        // destination 6 wide
        {{0, 0, 10, 4}, 6, 100, {0, 0, 5, 4}, 100, 100, {0, 0, 6, 4}, {0, 0, 3, 4}},
        // source 4 wide
        {{0, 0, 10, 4}, 100, 100, {0, 0, 5, 4}, 4, 100, {0, 0, 8, 4}, {0, 0, 4, 4}},
        // rx 7/3 in a destination 5 wide: a new ratio of 2.5
        {{0, 0, 7, 4}, 5, 100, {0, 0, 3, 4}, 100, 100, {0, 0, 5, 4}, {0, 0, 2, 4}},
        // negative source y carried into the destination at ry 2
        {{0, 0, 4, 8}, 100, 100, {0, -1, 4, 4}, 100, 100, {0, 2, 4, 6}, {0, 0, 4, 3}},
        // the 256 -> 128 trim of the transfer operations
        {{0, 0, 256, 256}, 128, 128, {0, 0, 256, 256}, 256, 256, {0, 0, 128, 128}, {0, 0, 128, 128}},
        // source width 0: nothing changes at all
        {{-3, -3, 10, 10}, 5, 5, {-1, 2, 0, 7}, 3, 3, {-3, -3, 10, 10}, {-1, 2, 0, 7}},
        // an empty destination image never divides by a zero ratio into a size above its bound
        {{0, 0, 0, 0}, 0, 0, {0, 0, 4, 4}, 2, 2, {0, 0, 0, 0}, {0, 0, 2, 2}},
    };
    for (auto& r : rows) {
        Rect d = r.d, s = r.s;
        _DImageClipScaled(d.x, d.y, d.w, d.h, r.dW, r.dH, s.x, s.y, s.w, s.h, r.sW, r.sH);
        EXPECT_EQ(d.x, r.ed.x);
        EXPECT_EQ(d.y, r.ed.y);
        EXPECT_EQ(d.w, r.ed.w);
        EXPECT_EQ(d.h, r.ed.h);
        EXPECT_EQ(s.x, r.es.x);
        EXPECT_EQ(s.y, r.es.y);
        EXPECT_EQ(s.w, r.es.w);
        EXPECT_EQ(s.h, r.es.h);
    }
}
