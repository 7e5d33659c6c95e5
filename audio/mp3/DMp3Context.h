// The MPEG audio decoder: one context block holding every table, buffer and state, the frame
// header and first-frame parsers, and the per-frame entry point. Layers I and II, layer III and
// the synthesis filter bank are in their own files; all arithmetic after the bit stream is
// single-precision float and the output is 16-bit signed PCM, interleaved when stereo.
#pragma once
#include <cstddef>
#include <cstdint>

namespace noxl {

struct DMp3Header {
    int32_t version;      // 1 MPEG-1, 2 MPEG-2, 3 MPEG 2.5
    int32_t layer;        // 1 to 3
    int32_t protection;   // 1 when a 16-bit CRC follows the header
    int32_t bitrateIndex;
    int32_t rateIndex;
    int32_t padding;
    int32_t privateBit;
    int32_t mode;         // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t modeExtension;
    int32_t copyright, original;
    int32_t emphasis;
};

struct DMp3FirstFrame {
    DMp3Header header;
    int32_t channels;      // output channels
    int32_t bits;          // bits per output sample
    int32_t sampleRate;    // Hz, after the down-sampling shift
    int32_t bitrate;       // bit/s; 0 for a file with a VBR header
    uint32_t vbrFrames, vbrBytes;
    bool vbr;
    int32_t firstLength;   // VBR only: the first frame's length with padding
    int32_t smallest, largest; // frame sizes in bytes
    int32_t pcmPerFrame;   // PCM bytes
};

enum : int32_t {
    kMp3ErrorNone = 0,
    kMp3ErrorSync = 3,
    kMp3ErrorHeader = 4,
    kMp3ErrorData = 5,
};

// The first frame must be readable from this many bytes (header, CRC, side information and a
// VBR header).
constexpr uint32_t kMp3HeadBytes = 156;

struct _DMP3CONTEXT;
using DMp3FrameRoutine = void (*)(_DMP3CONTEXT& c, const DMp3Header& h, const uint8_t* frame,
                                  int32_t length, int16_t* out);

// Layer III side information of one granule and channel.
struct DMp3GranuleInfo {
    int32_t part23Length, bigValues, globalGain, scalefacCompress;
    int32_t windowSwitching, blockType, mixedBlock;
    int32_t tableSelect[3], subblockGain[3];
    int32_t region0Count, region1Count;
    int32_t preflag, scalefacScale, count1Table;
};

// One spectral band in transmission order: its lines, the scalefactor slot it uses, and the
// short window it belongs to (-1 for a long band).
struct DMp3Band {
    int16_t start, width;
    int16_t slot;        // long band b: b; short band b, window w: 22 + 3b + w
    int16_t windowStart; // short bands: first line inside the window
    int8_t window;
    int8_t last; // no scalefactor transmitted (the top band of its kind)
};
constexpr int kMp3ShortSlot = 22;
constexpr int kMp3Slots = 64;

constexpr int kMp3ReservoirSize = 8200;
constexpr int kMp3ReservoirKeep = 6692; // beyond this fill the reservoir is compacted first
constexpr int kMp3HuffNodes = 16384;

struct _DMP3CONTEXT {
    // Options and rates (the MPEG source keeps the shift and options at 0).
    int32_t downShift;
    uint32_t options;
    int32_t targetRate;
    int32_t streamRate;
    int32_t frameLength;
    int32_t pcmPerFrame;
    int32_t error;
    // What every later frame must match.
    int32_t firstVersion, firstLayer, firstChannels;
    DMp3FrameRoutine frameRoutine;
    int32_t subbandLimit; // subbands decoded; those above are skipped in the bit stream

    // Synthesis: per channel 16 blocks of the 64-entry vector V, newest at ringPos.
    float ring[2][16][64];
    int32_t ringPos[2];

    // Layers I and II: 36 blocks of 32 subband samples per channel.
    float subband[36][2][32];

    // Layer III.
    int32_t lineLimit, shortLineLimit, activeSubbands, mixedLongBands;
    int32_t rateTable; // row of the band tables
    int32_t longBand[23], shortBand[14];
    DMp3Band bandsLong[22], bandsShort[39], bandsMixed[40];
    int32_t countLong, countShort, countMixed;
    uint8_t reservoir[kMp3ReservoirSize + 8];
    int32_t reservoirFill;
    int32_t granuleToggle;
    DMp3GranuleInfo side[2][2];
    int32_t scfsi[2][4];
    uint8_t scalefac[2][kMp3Slots];  // per channel, by band slot
    uint8_t intensityLimit[kMp3Slots]; // right channel: the illegal intensity position per slot
    int32_t intensityScale;
    int32_t values[576 + 8];      // Huffman values of one channel
    bool midSide, intensity;
    float spectrum[2][576 + 8];
    int32_t extent[2];            // per channel, line after the last non-zero value
    int32_t prevSubbands[2];      // subbands that carried signal in the previous granule
    float overlap[2][32][18];
    float hybrid[18][32];
    int16_t pcm[1152 * 2]; // one frame, copied out to the caller's bytes

    // Tables built once.
    float layer1Factor[16];
    float gainPow[262];
    float scalefacPow[2][64];
    float subblockPow[8];
    float pow43Small[32];
    float imdct36[18][20]; // [k][n], padded with zeros to a multiple of four columns
    float imdct12[6][6];
    int32_t huffRoot[34];     // node index of each table's root, -1 for none
    int32_t huffRootBits[34];
    int32_t huffLinbits[34];
    uint32_t huffNodes[kMp3HuffNodes];
    int32_t huffNodeCount;
};

// Builds all tables and sets the down-sampling shift 0, options 0 and the target rate 24000.
void _DMp3Init(_DMP3CONTEXT& c);
// 1 and the record filled, or 0 with error 3 (no sync) or 4 (reserved or unsupported field).
int _DMp3ParseHeader(const uint8_t* bytes, DMp3Header& h, _DMP3CONTEXT& c);
// `size` bytes from the first frame (at least kMp3HeadBytes); with `store` the stream rate and
// PCM per frame are kept in the context.
int _DMp3ParseFirstFrame(const uint8_t* bytes, uint32_t size, DMp3FirstFrame& f, _DMP3CONTEXT& c,
                         bool store);
// Restarts the decoder on input that begins with the first frame.
int _DMp3Start(const uint8_t* input, _DMP3CONTEXT& c, uint32_t size);

struct DMp3FrameCall {
    DMp3Header header;
    const uint8_t* input;
    uint32_t inputSize; // in: bytes held; out: bytes used
    int16_t* output;
    uint32_t pcmBytes;  // out: PCM bytes written
};
int _DMp3DecodeFrame(_DMP3CONTEXT& c, DMp3FrameCall& call);

// Frame length in bytes from a header and a rate (0 when the fields are invalid).
int32_t DMp3FrameLength(const DMp3Header& h, int32_t rate);
// Whether a later frame belongs to the stream a first frame of this version, layer and channel
// count (1 or 2) started: the context is laid out for those, so any other frame ends decoding.
inline bool DMp3SameStream(const DMp3Header& h, int32_t version, int32_t layer, int32_t channels) {
    return h.version == version && h.layer == layer && (h.mode == 3 ? 1 : 2) == channels;
}
int32_t DMp3SampleRate(const DMp3Header& h);
int32_t DMp3BitrateKbps(const DMp3Header& h, int32_t index);
int32_t DMp3SideInfoBytes(const DMp3Header& h);
// Subbands decoded at the context's rates: 31 at full rate, so the highest is never decoded.
int32_t DMp3SubbandLimit(const _DMP3CONTEXT& c);

// Layer starts and frame routines.
bool DMp3StartLayer12(_DMP3CONTEXT& c, const DMp3Header& h);
void DMp3FrameLayer1(_DMP3CONTEXT& c, const DMp3Header& h, const uint8_t* frame, int32_t length,
                     int16_t* out);
void DMp3FrameLayer2(_DMP3CONTEXT& c, const DMp3Header& h, const uint8_t* frame, int32_t length,
                     int16_t* out);
void DMp3InitLayer3Tables(_DMP3CONTEXT& c);
bool DMp3StartLayer3(_DMP3CONTEXT& c, const DMp3Header& h);
void DMp3FrameLayer3(_DMP3CONTEXT& c, const DMp3Header& h, const uint8_t* frame, int32_t length,
                     int16_t* out);

// Synthesis of `blocks` blocks of 32 subband samples (consecutive blocks `inStride` floats apart)
// of one channel into 16-bit samples `outStride` apart.
void DMp3Synthesis(_DMP3CONTEXT& c, int ch, const float* in, int inStride, int blocks, int16_t* out,
                   int outStride);
void DMp3ClearSynthesis(_DMP3CONTEXT& c);
// The float-to-16-bit rule of the output: NaN gives 0, clipped, truncated toward zero.
inline float DMp3Clip(float v) {
    v = v == v ? v : 0.0f;
    v = v < 32767.0f ? v : 32767.0f;
    return v > -32768.0f ? v : -32768.0f;
}
inline int16_t DMp3ToPcm(float v) { return static_cast<int16_t>(DMp3Clip(v)); }

} // namespace noxl
