// Fixture writers for the MPEG audio tests: test music as a WAVE file (for the encoders the
// tests run), a big-endian bit writer, and hand-built MPEG audio frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Interleaved 16-bit samples of a few seconds of tonal music with a little noise, all below
// `topHz`, peaking near half scale.
std::vector<int16_t> testMusic(uint32_t rate, int channels, double seconds, double topHz);
// A RIFF WAVE file of 16-bit PCM.
std::vector<uint8_t> waveFile(const std::vector<int16_t>& samples, uint32_t rate, int channels);
// A RIFF WAVE file holding MPEG audio (format tag 0x55) with `data` as its "data" chunk.
std::vector<uint8_t> waveMpegFile(const std::vector<uint8_t>& data, uint32_t rate, int channels);

class BitWriter {
public:
    BitWriter& put(uint32_t value, int bits); // most significant bit first
    BitWriter& bits(const std::string& ones); // "0110..."
    size_t bitCount() const { return bits_; }
    // The bytes so far, the last one padded with zeros; `size` pads with zero bytes.
    std::vector<uint8_t> bytes(size_t size = 0) const;

private:
    std::vector<uint8_t> out_;
    size_t bits_ = 0;
};

// An MPEG-1 layer I stream of random subband data below subband `topSubband`: `frames` frames
// of 384 kbit/s at 44100 Hz, stereo, no CRC.
std::vector<uint8_t> layer1Stream(int frames, int topSubband, uint32_t seed);

} // namespace testsupport
