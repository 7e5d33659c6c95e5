#include "image/DImageResample.h"

namespace noxl::detail {

namespace {

// Output j begins at p(j) = j steps of samples / outputs, accumulated in single precision:
// in sample trunc(p), fraction trunc((p - sample) x scale) into it. Accumulated rounding
// over very long rows can carry a position past the last sample; it then stays on it.
template <class Visit>
void positions(uint32_t samples, uint32_t outputs, float scale, Visit visit) {
    const float step = static_cast<float>(samples) / static_cast<float>(outputs);
    float p = 0.0f;
    for (uint32_t j = 0; j < outputs; ++j) {
        uint32_t i = static_cast<uint32_t>(p);
        uint32_t f = static_cast<uint32_t>((p - static_cast<float>(i)) * scale);
        if (i >= samples) {
            i = samples - 1;
            f = 0;
        }
        visit(j, i, f);
        p += step;
    }
}

} // namespace

std::vector<LinearTap> linearTaps(uint32_t samples, uint32_t outputs) {
    std::vector<LinearTap> taps(outputs);
    positions(samples, outputs, 65536.0f, [&](uint32_t j, uint32_t i0, uint32_t w) {
        taps[j] = {i0, i0 + 1 < samples ? i0 + 1 : i0, w};
    });
    return taps;
}

AreaTables areaTables(uint32_t samples, uint32_t outputs) {
    AreaTables t;
    t.index.resize(static_cast<size_t>(outputs) + 1);
    t.fraction.resize(static_cast<size_t>(outputs) + 1);
    positions(samples, outputs, 256.0f, [&](uint32_t j, uint32_t i, uint32_t f) {
        t.index[j] = i;
        t.fraction[j] = f;
    });
    t.index[outputs] = samples - 1;
    t.fraction[outputs] = 256;
    t.q = static_cast<uint32_t>(256.0f * (static_cast<float>(samples) / static_cast<float>(outputs)));
    return t;
}

} // namespace noxl::detail
