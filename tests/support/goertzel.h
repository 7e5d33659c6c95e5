// The strength of one tone in a block of samples: a Goertzel filter over a Hann window, as
// an amplitude in the samples' own scale (a sine of amplitude a at hz gives about a).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

double toneAmplitude(const float* samples, size_t count, double hz, double rate);

// The channels of interleaved signed 16-bit frames averaged into mono samples in [-1, 1].
std::vector<float> monoFromS16(const std::vector<uint8_t>& bytes, unsigned channels);

} // namespace testsupport
