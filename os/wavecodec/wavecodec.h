// Decoders of the compressed WAVE formats to 16-bit PCM: IMA ADPCM (tag 0x11), Microsoft
// ADPCM (tag 2), A-law (tag 6) and mu-law (tag 7). A decoder converts whole blocks of the
// stored format; the caller reads the data in multiples of the block alignment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace os::wavecodec {

inline constexpr uint16_t kTagMsAdpcm = 2;
inline constexpr uint16_t kTagALaw = 6;
inline constexpr uint16_t kTagMuLaw = 7;
inline constexpr uint16_t kTagImaAdpcm = 0x11;

// The stored format record as read from the file: the 18-byte head and the extra bytes that
// follow it (the extra size field is not trusted; `extraBytes` is what is present).
struct SourceFormat {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
    const uint8_t* extra = nullptr;
    size_t extraBytes = 0;
};

// Reads a stored record (16 bytes or more); false when too short.
bool parseSourceFormat(const uint8_t* record, size_t bytes, SourceFormat& out);

struct PcmOut {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;  // always 16
};

class Decoder {
public:
    virtual ~Decoder() = default;
    const PcmOut& output() const { return out_; }
    uint32_t blockAlign() const { return blockAlign_; }
    // PCM bytes that `sourceBytes` bytes of stored data give (whole blocks only), cut to 32 bits.
    uint32_t outputSize(uint64_t sourceBytes) const;
    // Converts the whole blocks of `in` into `out` (room for outputSize(inBytes) bytes);
    // returns the PCM bytes written.
    size_t convert(const uint8_t* in, size_t inBytes, uint8_t* out) const;

protected:
    Decoder(PcmOut out, uint32_t blockAlign, uint32_t framesPerBlock)
        : out_(out), blockAlign_(blockAlign), framesPerBlock_(framesPerBlock) {}
    // Decodes one block of blockAlign() bytes into framesPerBlock frames.
    virtual void decodeBlock(const uint8_t* block, int16_t* out) const = 0;

    PcmOut out_;
    uint32_t blockAlign_;
    uint32_t framesPerBlock_;
};

// A decoder for the format, or null when it is not one of ours or its fields do not fit
// together (channel count, block size, samples per block, coefficients).
std::unique_ptr<Decoder> openDecoder(const SourceFormat& format);

} // namespace os::wavecodec
