// RIFF fixture writers: chunks, WAVE files and AVI files with audio streams, for the audio
// suites. Sizes are written as given, so broken files are as easy to make as good ones.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// id, size, body and the pad byte of an odd body.
Bytes riffChunk(const std::string& id, const Bytes& body);
// A chunk whose stored size differs from its body (no pad byte added).
Bytes riffChunkSized(const std::string& id, uint32_t size, const Bytes& body);
// "LIST", size, type, then the children.
Bytes riffList(const std::string& type, const Bytes& children);
// "RIFF", size, form type, then the chunks.
Bytes riffFile(const std::string& form, const Bytes& chunks);

// The 16-byte PCM "fmt " body (bytes per second and alignment computed), optionally with a
// zero extra-size field (18 bytes).
Bytes pcmFormatBody(uint16_t channels, uint32_t rate, uint16_t bits, bool withExtraSize = false);
// A format body with every field given.
Bytes formatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond, uint16_t blockAlign,
                 uint16_t bits, const Bytes& extra = {});
// RIFF WAVE: "fmt ", then `between` (other chunks), then "data".
Bytes waveFile(const Bytes& formatBodyBytes, const Bytes& data, const Bytes& between = {});
// A 16-bit PCM WAVE of interleaved samples.
Bytes wave16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples);

// RIFF AVI: a "hdrl" list with one "strl" per stream ("vids" streams get no format), then a
// "movi" list holding the given chunks in order.
struct AviStream {
    std::string type;  // "vids" or "auds"
    Bytes format;      // "strf" body
};
struct AviChunk {
    std::string id;  // "00dc", "01wb", ...
    Bytes data;
};
Bytes aviFile(const std::vector<AviStream>& streams, const std::vector<AviChunk>& chunks);

// Little-endian 16-bit samples as bytes.
Bytes sampleBytes(const std::vector<int16_t>& samples);

} // namespace testsupport
