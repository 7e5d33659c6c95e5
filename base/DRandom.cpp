/*
 * Fills the generator's state from a seed and turns it into batches of output; Seed ends in
 * Generate, so output is ready as soon as seeding returns.
 */
#include "base/DRandom.h"

namespace noxl {

void DRandom::Seed(uint32_t s) {
    for (int i = 0; i < kN; ++i) {
        state_[i] = s & 0xFFFF0000u;
        s = 69069u * s + 1u;
        state_[i] |= (s & 0xFFFF0000u) >> 16;
        s = 69069u * s + 1u;
    }
    Generate();
}

void DRandom::Generate() {
    constexpr int kM = 397;
    constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7FFFFFFFu, kMatrix = 0x9908B0DFu;
    auto twist = [&](uint32_t hi, uint32_t lo, uint32_t far) {
        const uint32_t y = (hi & kUpper) | (lo & kLower);
        return far ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    };
    int k = 0;
    for (; k < kN - kM; ++k) state_[k] = twist(state_[k], state_[k + 1], state_[k + kM]);
    stateCopy_ = state_[0];
    // The renewal runs in place: k + kM - kN now reaches words already renewed, so k = 227 mixes
    // in the new word 0.
    for (; k < kN - 1; ++k) state_[k] = twist(state_[k], state_[k + 1], state_[k + kM - kN]);
    state_[kN - 1] = twist(state_[kN - 1], stateCopy_, state_[kM - 1]);
    for (int i = 0; i < kN; ++i) {
        uint32_t y = state_[i];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        output_[i] = y;
    }
    next_ = 0;
}

} // namespace noxl
