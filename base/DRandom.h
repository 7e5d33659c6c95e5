// MT19937 Mersenne twister with the 1998 reference seeding, producing its output in batches
// of 624 tempered words.
#pragma once
#include <cstdint>

namespace noxl {

class DRandom {
public:
    static constexpr int kN = 624;

    DRandom() { Seed(4357); }
    void Seed(uint32_t seed);
    // The next 624 state and output words; next index = 0.
    void Generate();
    // The next output word (a new batch when the current one is used up).
    uint32_t Next() {
        if (next_ >= kN) Generate();
        return output_[next_++];
    }
    // [0, 1) as the effects use it: value * 2^-32.
    float NextFloat() { return static_cast<float>(Next() * (1.0 / 4294967296.0)); }
    // An integer in [min, max] (bounds in either order).
    int32_t NextRange(int32_t min, int32_t max) {
        const double span = static_cast<double>(max) - static_cast<double>(min) + 1.0;
        return static_cast<int32_t>(min + static_cast<int64_t>(span * (Next() * (1.0 / 4294967296.0))));
    }

    int32_t GetIndex() const { return next_; }
    void SetIndex(int32_t index) { next_ = index; }
    const uint32_t* GetOutput() const { return output_; }
    const uint32_t* GetState() const { return state_; }

private:
    int32_t next_ = kN;
    uint32_t state_[kN];
    uint32_t stateCopy_ = 0;
    uint32_t output_[kN];
};

} // namespace noxl
