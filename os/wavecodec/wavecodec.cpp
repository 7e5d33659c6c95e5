/*
 * Turns A-law, mu-law, IMA ADPCM and Microsoft ADPCM data into 16-bit PCM. parseSourceFormat reads
 * the format record, openDecoder checks it and picks a decoder, and Decoder::convert then feeds
 * that decoder one block at a time. The block decoders do no bounds checks on their input: they
 * rely on openDecoder having refused block sizes, frame counts and channel counts that do not fit
 * together. Each block carries its own starting state and decoding changes no members, so blocks
 * can be decoded in any order.
 */
#include "os/wavecodec/wavecodec.h"

#include <algorithm>
#include <vector>

#include "os/bytes/byte_cursor.h"

namespace os::wavecodec {

bool parseSourceFormat(const uint8_t* record, size_t bytes, SourceFormat& out) {
    os::ByteCursor c(record, bytes);
    out.tag = c.U16();
    out.channels = c.U16();
    out.rate = c.U32();
    out.bytesPerSecond = c.U32();
    out.blockAlign = c.U16();
    out.bits = c.U16();
    if (!c.ok()) return false;
    if (bytes >= 18) {
        const size_t declared = uint16_t(record[16] | record[17] << 8);
        // Points into the caller's record, which must stay alive while the extra bytes are in use.
        // openDecoder copies what it needs, so a decoder does not depend on it.
        out.extra = record + 18;
        // The declared size is cut to what is there: a 20-byte record that declares 32 extra bytes
        // gets 2.
        out.extraBytes = std::min(declared, bytes - 18);
    } else {
        out.extra = nullptr;
        out.extraBytes = 0;
    }
    return true;
}

uint32_t Decoder::outputSize(uint64_t sourceBytes) const {
    // Dividing first drops a partial last block, as convert() does. Example: 1000 bytes of mono in
    // 256-byte blocks of 505 frames are 3 blocks, so 3 * 505 * 2 = 3030 bytes.
    const uint64_t bytes = sourceBytes / blockAlign_ * framesPerBlock_ * out_.channels * 2;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
}

size_t Decoder::convert(const uint8_t* in, size_t inBytes, uint8_t* out) const {
    const size_t blocks = inBytes / blockAlign_;
    const size_t blockOut = size_t(framesPerBlock_) * out_.channels;
    // The output must be aligned for int16_t and have room for every whole block; its size is not
    // passed in, so it cannot be checked here.
    int16_t* o = reinterpret_cast<int16_t*>(out);
    for (size_t b = 0; b < blocks; ++b) decodeBlock(in + b * blockAlign_, o + b * blockOut);
    return blocks * blockOut * 2;
}

namespace {

inline int16_t le16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8)); }
inline int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// G.711: the stored byte selects a segment and a step within it.
class G711Decoder : public Decoder {
public:
    // A block is one byte per channel and holds one frame. All 256 values are worked out once, so
    // decoding is a table lookup.
    G711Decoder(PcmOut out, bool aLaw) : Decoder(out, out.channels, 1) {
        for (int i = 0; i < 256; ++i) table_[i] = aLaw ? fromALaw(uint8_t(i)) : fromMuLaw(uint8_t(i));
    }

private:
    static int16_t fromALaw(uint8_t a) {
        // A-law bytes are stored with every other bit inverted. Example: 0xD5 becomes 0x80, which
        // is segment 0, step 0, positive, and decodes to 8.
        a ^= 0x55;
        int t = (a & 0x0F) << 4;
        const int seg = (a & 0x70) >> 4;
        if (seg == 0) t += 8;
        else t = (t + 0x108) << (seg - 1);
        return static_cast<int16_t>((a & 0x80) ? t : -t);
    }
    static int16_t fromMuLaw(uint8_t u) {
        // Mu-law bytes are stored complemented. The bias 0x84 is added before the shift and taken
        // off after it: 0xFF gives 0, and 0x00 gives 0x84 - (252 << 7) = -32124.
        u = static_cast<uint8_t>(~u);
        int t = ((u & 0x0F) << 3) + 0x84;
        t <<= (u & 0x70) >> 4;
        return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
    }
    void decodeBlock(const uint8_t* block, int16_t* out) const override {
        for (uint32_t c = 0; c < out_.channels; ++c) out[c] = table_[block[c]];
    }
    int16_t table_[256];
};

constexpr int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t kImaIndexStep[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// IMA ADPCM: per channel a 4-byte head (first sample, step index), then groups of 4 bytes
// per channel holding 8 samples, low nibble first.
class ImaDecoder : public Decoder {
public:
    ImaDecoder(PcmOut out, uint32_t blockAlign, uint32_t framesPerBlock) : Decoder(out, blockAlign, framesPerBlock) {}

private:
    void decodeBlock(const uint8_t* block, int16_t* out) const override {
        const uint32_t ch = out_.channels;
        for (uint32_t c = 0; c < ch; ++c) {
            const uint8_t* head = block + 4 * c;
            int32_t sample = le16(head);
            // The index comes from the data and is limited to the last entry of the step table.
            int index = std::min<int>(head[2], 88);
            out[c] = static_cast<int16_t>(sample);
            const uint8_t* data = block + 4 * ch + 4 * c;
            for (uint32_t i = 1; i < framesPerBlock_; ++i) {
                const uint32_t k = i - 1;
                // Each channel's 4-byte groups lie ch groups apart. In stereo, frame 9 has k = 8,
                // so its byte is at offset 8, past this channel's first group and the other
                // channel's.
                const uint8_t byte = data[(k / 8) * 4 * ch + (k % 8) / 2];
                const int code = (k & 1) ? byte >> 4 : byte & 0x0F;
                const int step = kImaSteps[index];
                // The starting eighth of a step means even code 0 can move the sample. Example: at
                // index 8 the step is 16, so code 5 adds 2 + 16 + 4 = 22 and moves the index to
                // 12.
                int diff = step >> 3;
                if (code & 4) diff += step;
                if (code & 2) diff += step >> 1;
                if (code & 1) diff += step >> 2;
                sample = clamp16(code & 8 ? sample - diff : sample + diff);
                index = std::clamp(index + kImaIndexStep[code & 7], 0, 88);
                out[i * ch + c] = static_cast<int16_t>(sample);
            }
        }
    }
};

constexpr int32_t kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Encoders keep the delta near the signal's step size, far below this; only hostile data gets
// here, and a larger delta changes nothing heard (every step but 0 already reaches full scale).
constexpr int32_t kMsDeltaCeiling = INT32_MAX / 768;

// Microsoft ADPCM: per channel a predictor index, a delta and the two newest samples; then
// one nibble per sample, high nibble first, channels interleaved.
class MsAdpcmDecoder : public Decoder {
public:
    MsAdpcmDecoder(PcmOut out, uint32_t blockAlign, uint32_t framesPerBlock, std::vector<int32_t> coefs)
        : Decoder(out, blockAlign, framesPerBlock), coefs_(std::move(coefs)) {}

private:
    void decodeBlock(const uint8_t* block, int16_t* out) const override {
        const uint32_t ch = out_.channels;
        // Two entries suffice because openDecoder accepts only mono and stereo.
        int32_t c1[2], c2[2], delta[2], s1[2], s2[2];
        // At least 7, as openDecoder insists on the standard pairs, so pairs - 1 below cannot
        // wrap.
        const size_t pairs = coefs_.size() / 2;
        for (uint32_t c = 0; c < ch; ++c) {
            // A predictor index beyond the table uses the last pair rather than reading past it.
            const size_t k = std::min<size_t>(block[c], pairs - 1);
            c1[c] = coefs_[2 * k];
            c2[c] = coefs_[2 * k + 1];
            delta[c] = le16(block + ch + 2 * c);
            s1[c] = le16(block + 3 * ch + 2 * c);
            s2[c] = le16(block + 5 * ch + 2 * c);
            // The head stores the newer sample first, but the older one is played first.
            out[c] = static_cast<int16_t>(s2[c]);
            if (framesPerBlock_ > 1) out[ch + c] = static_cast<int16_t>(s1[c]);
        }
        const uint8_t* data = block + 7 * ch;
        // openDecoder refuses fewer than 2 frames, which would make this unsigned subtraction
        // wrap.
        const uint32_t codes = (framesPerBlock_ - 2) * ch;
        for (uint32_t n = 0; n < codes; ++n) {
            const uint32_t c = n % ch;
            const int code = (n & 1) ? data[n / 2] & 0x0F : data[n / 2] >> 4;
            // Two products of 16-bit values and a coded step: wider than 32 bits at the extremes.
            const int64_t predict = (int64_t(s1[c]) * c1[c] + int64_t(s2[c]) * c2[c]) >> 8;
            // Reads the nibble as a signed 4-bit number: 9 becomes 9 - 16 = -7.
            const int32_t signedCode = code - ((code & 8) << 1);
            const int16_t sample = clamp16(predict + int64_t(signedCode) * delta[c]);
            // The factor is in 256ths: delta 100 with code 7 becomes 614 * 100 >> 8 = 239. The
            // floor of 16 keeps delta from sticking at 0, and the ceiling keeps the next product,
            // at most 768 times delta, within 32 bits.
            delta[c] = std::clamp<int32_t>((kMsAdapt[code] * delta[c]) >> 8, 16, kMsDeltaCeiling);
            s2[c] = s1[c];
            s1[c] = sample;
            out[2 * ch + n] = static_cast<int16_t>(sample);
        }
    }
    std::vector<int32_t> coefs_;
};

constexpr int32_t kMsStandardCoefs[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};

// Gives 0 for a word that is not there, so callers cannot tell it from a stored 0: IMA then takes
// the largest frame count, and Microsoft ADPCM refuses the format.
uint32_t extraWord(const SourceFormat& f, size_t offset) {
    os::ByteCursor c(f.extra, f.extraBytes);
    c.Skip(offset);
    const uint32_t v = c.U16();
    return c.ok() ? v : 0;
}

} // namespace

std::unique_ptr<Decoder> openDecoder(const SourceFormat& f) {
    if (f.channels != 1 && f.channels != 2) return nullptr;
    if (f.rate == 0) return nullptr;
    const PcmOut out{f.channels, f.rate, 16};
    switch (f.tag) {
    case kTagALaw:
    case kTagMuLaw:
        if (f.bits != 8 || f.blockAlign != f.channels) return nullptr;
        return std::make_unique<G711Decoder>(out, f.tag == kTagALaw);
    case kTagImaAdpcm: {
        if (f.bits != 4 || f.blockAlign < 4u * f.channels) return nullptr;
        const uint32_t groups = (f.blockAlign - 4u * f.channels) / (4u * f.channels);
        // The head supplies one frame and each group eight more: a 256-byte mono block has 63
        // groups, so 505 frames. A larger count would read past the block.
        const uint32_t most = groups * 8 + 1;
        uint32_t frames = extraWord(f, 0);
        if (frames == 0) frames = most;
        if (frames > most || (frames - 1) % 8 != 0) return nullptr;
        return std::make_unique<ImaDecoder>(out, f.blockAlign, frames);
    }
    case kTagMsAdpcm: {
        if (f.bits != 4 || f.blockAlign < 7u * f.channels) return nullptr;
        // Two nibbles per byte after the 7-byte heads, plus the two samples in the head: 256 bytes
        // of mono give 249 * 2 + 2 = 500 frames.
        const uint32_t most = (f.blockAlign - 7u * f.channels) * 2 / f.channels + 2;
        const uint32_t frames = extraWord(f, 0);
        if (frames < 2 || frames > most) return nullptr;
        const uint32_t count = extraWord(f, 2);
        std::vector<int32_t> coefs;
        os::ByteCursor c(f.extra, f.extraBytes);
        c.Skip(4);
        // Stops once the extra bytes run out, so an overstated count cannot keep the loop going.
        // The check below tests the count before comparing, so 14 values are there to compare.
        for (uint32_t i = 0; i < count && c.ok(); ++i) {
            coefs.push_back(c.I16());
            coefs.push_back(c.I16());
        }
        // The seven standard pairs come first in every valid file.
        if (!c.ok() || count < 7 || !std::equal(kMsStandardCoefs, kMsStandardCoefs + 14, coefs.begin())) return nullptr;
        return std::make_unique<MsAdpcmDecoder>(out, f.blockAlign, frames, std::move(coefs));
    }
    default:
        return nullptr;
    }
}

} // namespace os::wavecodec
