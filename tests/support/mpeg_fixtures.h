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

// Writes `path`: eight seconds of variable-bitrate MPEG-1 layer III at 44100 Hz, one channel,
// without a Xing or VBRI header (lame -V 0 -t): two seconds of loud noise (below 15 kHz, where
// the decoders agree), then six of a quiet tone, so the first frame's bitrate is far above the
// rest. Made with sox and lame; false when either fails.
bool writeHeaderlessVbr(const std::string& path);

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
// of 384 kbit/s at 44100 Hz, stereo, no CRC. A `scalefactor` of 0 to 63 replaces the random ones;
// a `bound` of 4, 8, 12 or 16 makes it joint stereo with intensity from that subband up.
std::vector<uint8_t> layer1Stream(int frames, int topSubband, uint32_t seed, int scalefactor = -1, int bound = 32);

// One granule and channel of a hand-built layer III frame. The Huffman data codes `lines` (the
// big-values lines, values -1 to 1) with table 1 where the region's table is 1; regions with
// table 0, 4 or 14 carry no bits and their lines must be 0. No count1 data.
struct Layer3Part {
    int globalGain = 170;
    int scalefacCompress = 0;
    int windowSwitching = 0, blockType = 0, mixedBlock = 0;
    int tables[3] = {1, 1, 1};
    int subblockGain[3] = {0, 0, 0};
    int region0Count = 15, region1Count = 7;
    int region1Start = 576, region2Start = 576; // lines, for choosing each line's table
    int preflag = 0, scalefacScale = 0, count1Table = 0;
    std::vector<std::pair<uint32_t, int>> scalefactors; // (value, bits) in transmission order
    std::vector<int> lines;
    int extraPart23Bits = 0; // added to part2_3_length without data (a part that claims too much)
};

struct Layer3Frame {
    int version = 1;      // 1 MPEG-1, 2 MPEG-2, 3 MPEG 2.5
    int rateIndex = 0;
    int bitrateIndex = 9; // 128 kbit/s in MPEG-1
    int mode = 3;         // single channel
    int modeExtension = 0;
    int scfsi[2] = {0, 0};
    int mainDataBegin = 0;
    Layer3Part part[2][2]; // [granule][channel]; MPEG-2 uses granule 0 only
};
std::vector<uint8_t> layer3Frame(const Layer3Frame& f);

} // namespace testsupport
