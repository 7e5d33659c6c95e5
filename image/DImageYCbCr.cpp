#include "image/DImageYCbCr.h"

#include <cmath>

namespace noxl {

DImageYCbCrTables g_DImageYCbCr;

namespace {
// The product is formed in single precision and rounded to the nearest integer,
// halves to even (the default rounding mode), as the stored tables expect.
int32_t entry(int32_t i, float coefficient) {
    float product = static_cast<float>(i) * coefficient;
    return static_cast<int32_t>(std::nearbyint(product));
}
} // namespace

bool _DImageInitYCbCrTables() {
    DImageYCbCrTables& t = g_DImageYCbCr;
    for (int32_t i = 0; i < 256; ++i) {
        t.YR[i] = entry(i, 38.272f);
        t.YG[i] = entry(i, 75.136f);
        t.YB[i] = entry(i, 14.592f);
        t.CrR[i] = entry(i, 64.0f);
        t.CrG[i] = entry(i, -53.59232f);
        t.CrB[i] = entry(i, -10.40768f);
        t.CbR[i] = entry(i, -21.59872f);
        t.CbG[i] = entry(i, -42.40128f);
        t.CbB[i] = entry(i, 64.0f);
        t.RCr[i] = entry(i - 128, 1.402f);
        t.GCr[i] = entry(i - 128, -91.40992f);
        t.GCb[i] = entry(i - 128, -44.04992f);
        t.BCb[i] = entry(i - 128, 1.772f);
    }
    return true;
}

namespace {
// Converters must never see empty tables, whatever the start-up order of the host.
const bool tablesReady = _DImageInitYCbCrTables();
} // namespace

} // namespace noxl
