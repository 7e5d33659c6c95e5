#include "image/DImageResample.h"

namespace noxl::detail {

std::vector<LinearTap> linearTaps(uint32_t samples, uint32_t outputs) {
    std::vector<LinearTap> taps(outputs);
    const float step = static_cast<float>(samples) / static_cast<float>(outputs);
    float p = 0.0f;
    for (uint32_t j = 0; j < outputs; ++j) {
        uint32_t i0 = static_cast<uint32_t>(p);
        uint32_t w = static_cast<uint32_t>((p - static_cast<float>(i0)) * 65536.0f);
        // Accumulated rounding over very long rows can carry the position past the
        // last sample; reads stay on it.
        if (i0 >= samples) {
            i0 = samples - 1;
            w = 0;
        }
        const uint32_t i1 = i0 + 1 < samples ? i0 + 1 : i0;
        taps[j] = {i0, i1, w};
        p += step;
    }
    return taps;
}

AreaTables areaTables(uint32_t samples, uint32_t outputs) {
    AreaTables t;
    t.index.resize(static_cast<size_t>(outputs) + 1);
    t.fraction.resize(static_cast<size_t>(outputs) + 1);
    const float r = static_cast<float>(samples) / static_cast<float>(outputs);
    float p = 0.0f;
    for (uint32_t j = 0; j < outputs; ++j) {
        uint32_t i = static_cast<uint32_t>(p);
        uint32_t f = static_cast<uint32_t>((p - static_cast<float>(i)) * 256.0f);
        if (i >= samples) {
            i = samples - 1;
            f = 0;
        }
        t.index[j] = i;
        t.fraction[j] = f;
        p += r;
    }
    t.index[outputs] = samples - 1;
    t.fraction[outputs] = 256;
    t.q = static_cast<uint32_t>(256.0f * r);
    return t;
}

} // namespace noxl::detail
