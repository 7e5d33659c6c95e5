// The constant tables of MPEG audio (ISO/IEC 11172-3, 13818-3 and the MPEG 2.5 rates), generated
// into DMp3Tables.cpp by scripts/gen_mpeg_tables.py. Band tables are indexed by rate in the
// order 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000.
#pragma once
#include <cstdint>

namespace noxl::mp3 {

// [MPEG-1 | MPEG-2 and 2.5][layer - 1][bitrate index], kbit/s; 0 for free format and index 15.
extern const uint16_t kBitrateKbps[2][3][16];
// [MPEG-1 | MPEG-2 | MPEG 2.5][sampling-frequency index], Hz; 0 for the reserved index.
extern const uint32_t kSampleRate[3][4];

// Layers I and II: 2^(1 - i/3); index 63 is none of the standard's and is 0.
extern const float kLayer12Scalefactor[64];

struct QuantClass {
    int32_t levels;
    bool grouped;
    int32_t codeBits; // one codeword (grouped: three samples)
    int32_t sampleBits;
    float c, d;
};
extern const QuantClass kQuantClass[17];

struct AllocSubband {
    int32_t nbal;      // width of the allocation field
    int8_t cls[16];    // quantisation class of each allocation value; -1 for none
};
struct AllocTable {
    int32_t sblimit;
    AllocSubband sb[32];
};
// Tables a, b, c, d of MPEG-1 and the table of MPEG-2 and 2.5.
extern const AllocTable kAllocTable[5];
constexpr int kAllocLsf = 4;
// [sampling-frequency index][bitrate index][channels - 1]: MPEG-1 table, -1 when forbidden.
extern const int8_t kAllocChoice[3][16][2];

struct HuffCode {
    uint32_t code; // first transmitted bit most significant
    uint8_t length;
    uint8_t value; // pairs: x << 4 | y; quads: v << 3 | w << 2 | x << 1 | y
};
struct HuffTableSource {
    int32_t first, count, linbits; // count 0: table 0 or a table number the standard leaves out
};
extern const HuffCode kHuffCode[];
// Tables 0 to 31, then count1 tables A (32) and B (33).
extern const HuffTableSource kHuffTable[34];

extern const uint16_t kLongBand[9][23];
extern const uint16_t kShortBand[9][14];

extern const uint8_t kPretab[22];
extern const uint8_t kSlen[16][2];
// MPEG-2 partitions: [row][long | short | mixed][partition] band counts.
extern const uint8_t kPartitionBands[6][3][4];
struct LsfCompress {
    uint8_t slen[4];
    uint8_t preflag;
    uint8_t row;
};
extern const LsfCompress kLsfCompress[512];
extern const LsfCompress kLsfIntensityCompress[256];

extern const float kAliasCs[8], kAliasCa[8];
// Block types 0 to 3; type 2 uses the first 12 values (one short window).
extern const float kImdctWindow[4][36];
// MPEG-1 intensity positions 0 to 6: {left, right}.
extern const float kIntensityRatio1[7][2];
// MPEG-2 [intensity_scale][position]: {left, right}.
extern const float kIntensityRatio2[2][32][2];

// The synthesis window D of the standard.
extern const float kSynthWindow[512];

} // namespace noxl::mp3
