// Decoding helpers of the MPEG audio tests: our decoder driven the way the wave source drives
// it, libmpg123 as the oracle, the encoders, and the comparison.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/WaveFormat.h"

namespace mp3test {

struct Decoded {
    bool opened = false;
    noxl::WAVEFORMATEX format = {};
    uint32_t total = 0;       // decoded length the source announced, PCM bytes
    uint32_t largestFrame = 0;
    uint32_t pcmPerFrame = 0;
    int frames = 0;           // frames decoded
    std::vector<int16_t> pcm; // interleaved
};

// Finds the first frame, opens and decodes every frame through noxl::DgameMp3, with a source
// buffer of max(largest frame, 8192) bytes refilled as the wave source does.
Decoded decodeOurs(const std::vector<uint8_t>& file);

struct OracleDecoded {
    bool ok = false;
    int rate = 0, channels = 0;
    int frames = 0;
    std::vector<int16_t> pcm;
};
// libmpg123 with gapless handling off, 16-bit output.
OracleDecoded decodeOracle(const std::string& path);

// Runs a shell command; true on exit status 0.
bool run(const std::string& command);

// Signal-to-noise ratio in dB of `test` against `ref` over their common length, starting
// `skip` samples into `test`.
double snrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, size_t skip = 0);

} // namespace mp3test
