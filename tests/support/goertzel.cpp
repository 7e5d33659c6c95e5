/*
 * Measures how strongly one frequency is present in decoded audio. monoFromS16 turns raw
 * little-endian bytes into floats, and toneAmplitude runs a two-value recurrence over such
 * samples, needing no full transform.
 */
#include "tests/support/goertzel.h"

#include <cmath>

namespace testsupport {

double toneAmplitude(const float* samples, size_t count, double hz, double rate) {
    if (count < 2) return 0;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, windowSum = 0;
    for (size_t i = 0; i < count; ++i) {
        // The window keeps a strong tone elsewhere from leaking into this one's bin.
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(count - 1));
        windowSum += w;
        const double s0 = samples[i] * w + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude a reaches a magnitude of about a * windowSum / 2, so this scaling gives
    // a back whatever the block length.
    return 2.0 * std::sqrt(power > 0 ? power : 0) / windowSum;
}

std::vector<float> monoFromS16(const std::vector<uint8_t>& bytes, unsigned channels) {
    std::vector<float> out;
    if (channels == 0) return out;
    // An incomplete last frame is dropped: 10 bytes of stereo give 2 frames.
    const size_t frames = bytes.size() / (2 * channels);
    out.reserve(frames);
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (unsigned c = 0; c < channels; ++c) {
            const size_t at = 2 * (f * channels + c);
            // The int16_t cast restores the sign: bytes 00 80 become -32768, which gives -1.0.
            sum += int16_t(uint16_t(bytes[at] | bytes[at + 1] << 8)) / 32768.0;
        }
        out.push_back(float(sum / channels));
    }
    return out;
}

} // namespace testsupport
