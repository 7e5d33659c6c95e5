// The PCM format record of every sound source, sound buffer and the primary buffer
// (18 bytes as stored in WAVE files: tag, channels, rate, bytes per second, alignment,
// bits, extra size).
#pragma once
#include <cstdint>

namespace noxl {

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatMpeg = 0x55;

} // namespace noxl
