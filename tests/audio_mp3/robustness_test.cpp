// Hand-built and damaged streams: what the decoder does with data outside the usual, checked
// against libmpg123 where both follow the standard, and under the sanitizers.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "audio/mp3/DMp3Context.h"
#include "tests/audio_mp3/mp3_support.h"
#include "tests/support/mpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace mp3test;
using testsupport::Layer3Frame;
using testsupport::Layer3Part;

std::vector<uint8_t> repeat(const std::vector<uint8_t>& frame, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// Sparse values of -1 and 1 over lines [from, to).
std::vector<int> sparseLines(int from, int to, int seed) {
    std::vector<int> v(static_cast<size_t>(to), 0);
    for (int i = from; i < to; ++i)
        if ((i * 7 + seed) % 11 == 0) v[static_cast<size_t>(i)] = ((i / 3 + seed) & 1) ? 1 : -1;
    return v;
}

// Our decode and libmpg123's of `frames` copies of `frame`; the SNR of ours against it.
double snrAgainstOracle(const std::vector<uint8_t>& frame, int frames = 12) {
    testsupport::TempDir dir;
    const std::vector<uint8_t> stream = repeat(frame, frames);
    const std::string path = dir.write("crafted.mp3", stream);
    const OracleDecoded ref = decodeOracle(path);
    const Decoded ours = decodeOurs(stream);
    EXPECT_TRUE(ref.ok);
    EXPECT_EQ(ours.frames, frames);
    EXPECT_EQ(ref.frames, frames);
    return snrDb(ref.pcm, ours.pcm);
}

double energy(const std::vector<int16_t>& pcm, int channel = -1, int channels = 1) {
    double e = 0.0;
    for (size_t i = 0; i < pcm.size(); ++i)
        if (channel < 0 || static_cast<int>(i % static_cast<size_t>(channels)) == channel) e += double(pcm[i]) * pcm[i];
    return e;
}

Layer3Frame monoFrame(const Layer3Part& part) {
    Layer3Frame f;
    f.part[0][0] = part;
    f.part[1][0] = part;
    return f;
}

TEST(Mp3Layer3, RegionBoundaryIndexClampedToTheLastLongBoundary) {
    // region0_count 15 + region1_count 7 + 2 = 24: region 2 starts at line 576, so region 1
    // runs from long boundary 16 (line 134 at 44100 Hz) to the end of the big values.
    Layer3Part p;
    p.globalGain = 190;
    p.tables[0] = 1;
    p.tables[1] = 1;
    p.tables[2] = 0;
    p.region1Start = 134;
    p.lines = sparseLines(0, 300, 1);
    const std::vector<uint8_t> frame = testsupport::layer3Frame(monoFrame(p));
    EXPECT_GT(snrAgainstOracle(frame), 45.0);
}

TEST(Mp3Layer3, BlockTypesAgainstTheOracle) {
    // Start, short, stop and mixed blocks in turn, at an MPEG-1 and an MPEG-2 rate.
    for (int version : {1, 2}) {
        const struct {
            int blockType, mixed;
        } kinds[] = {{1, 0}, {2, 0}, {3, 0}, {2, 1}};
        std::vector<uint8_t> stream;
        for (int round = 0; round < 3; ++round)
            for (const auto& k : kinds) {
                Layer3Part p;
                p.globalGain = 190;
                p.windowSwitching = 1;
                p.blockType = k.blockType;
                p.mixedBlock = k.mixed;
                p.subblockGain[1] = 1;
                p.tables[0] = p.tables[1] = 1;
                p.lines = sparseLines(0, version == 1 ? 300 : 200, k.blockType + round);
                Layer3Frame f = monoFrame(p);
                f.version = version;
                const std::vector<uint8_t> frame = testsupport::layer3Frame(f);
                stream.insert(stream.end(), frame.begin(), frame.end());
            }
        testsupport::TempDir dir;
        const std::string path = dir.write("blocks.mp3", stream);
        const OracleDecoded ref = decodeOracle(path);
        const Decoded ours = decodeOurs(stream);
        EXPECT_EQ(ours.frames, 12);
        EXPECT_EQ(ref.frames, 12);
        EXPECT_GT(snrDb(ref.pcm, ours.pcm), 45.0) << version;
    }
}

TEST(Mp3Layer3, MissingHuffmanTablesDecodeAsZeros) {
    // Region 0 (lines below 134) with table 4 or 14 reads no bits and gives zeros: the same as
    // table 0, which the oracle decodes too.
    Layer3Part p;
    p.globalGain = 190;
    p.tables[0] = 0;
    p.region1Start = 134;
    p.lines = sparseLines(134, 300, 2);
    const std::vector<uint8_t> zeroTable = testsupport::layer3Frame(monoFrame(p));
    EXPECT_GT(snrAgainstOracle(zeroTable), 45.0);
    const Decoded expected = decodeOurs(repeat(zeroTable, 6));
    ASSERT_GT(energy(expected.pcm), 0.0);
    for (int table : {4, 14}) {
        p.tables[0] = table;
        const Decoded got = decodeOurs(repeat(testsupport::layer3Frame(monoFrame(p)), 6));
        EXPECT_EQ(got.pcm, expected.pcm) << table;
    }
}

// MPEG-1 joint stereo, intensity only: the left channel carries lines below 400, the right
// channel nothing but scalefactors (slen 4 for bands 0-10, 3 for 11-20), which are the positions.
Layer3Frame intensityFrame(int lowPosition, int highPosition) {
    Layer3Frame f;
    f.mode = 1;
    f.modeExtension = 1;
    Layer3Part left;
    left.globalGain = 190;
    left.lines = sparseLines(0, 400, 3);
    Layer3Part right;
    right.scalefacCompress = 15; // slen1 4, slen2 3
    for (int b = 0; b < 21; ++b)
        right.scalefactors.push_back({static_cast<uint32_t>(b < 11 ? lowPosition : highPosition), b < 11 ? 4 : 3});
    for (int gr = 0; gr < 2; ++gr) {
        f.part[gr][0] = left;
        f.part[gr][1] = right;
    }
    return f;
}

TEST(Mp3Layer3, IntensityStereo) {
    // Positions in the table split the left signal between both channels as the oracle does.
    for (int pos : {0, 2, 3, 5, 6}) EXPECT_GT(snrAgainstOracle(testsupport::layer3Frame(intensityFrame(pos, pos))), 45.0) << pos;

    // Position 7 is "not intensity-coded": the right channel stays silent. Positions 8 to 15,
    // past the table, do the same.
    const Decoded none = decodeOurs(repeat(testsupport::layer3Frame(intensityFrame(7, 7)), 6));
    ASSERT_GT(energy(none.pcm, 0, 2), 0.0);
    EXPECT_EQ(energy(none.pcm, 1, 2), 0.0);
    for (int pos : {8, 11, 15}) {
        const Decoded past = decodeOurs(repeat(testsupport::layer3Frame(intensityFrame(pos, 7)), 6));
        EXPECT_EQ(past.pcm, none.pcm) << pos;
    }
}

// MPEG-2 joint stereo, intensity only: int_scalefac_compress 86 gives slen 2, 2, 2 over 7 bands
// each, so positions 0 to 2 are ratios and 3 is the illegal position.
Layer3Frame lsfIntensityFrame(int position, int intensityScale) {
    Layer3Frame f;
    f.version = 2;
    f.bitrateIndex = 12; // 128 kbit/s at 22050 Hz
    f.mode = 1;
    f.modeExtension = 1;
    Layer3Part left;
    left.globalGain = 190;
    left.lines = sparseLines(0, 300, 7);
    Layer3Part right;
    right.scalefacCompress = 86 * 2 + intensityScale;
    for (int b = 0; b < 21; ++b) right.scalefactors.push_back({static_cast<uint32_t>(position), 2});
    f.part[0][0] = left;
    f.part[0][1] = right;
    return f;
}

TEST(Mp3Layer3, Mpeg2IntensityStereo) {
    for (int scale : {0, 1})
        for (int pos : {0, 1, 2})
            EXPECT_GT(snrAgainstOracle(testsupport::layer3Frame(lsfIntensityFrame(pos, scale))), 45.0) << scale << pos;
    // The illegal position leaves the band as decoded: the right channel stays silent.
    const Decoded none = decodeOurs(repeat(testsupport::layer3Frame(lsfIntensityFrame(3, 0)), 6));
    ASSERT_GT(energy(none.pcm, 0, 2), 0.0);
    EXPECT_EQ(energy(none.pcm, 1, 2), 0.0);
}

TEST(Mp3Layer3, Mpeg2PreflagFromScalefacCompress) {
    // scalefac_compress 500 to 511 sets preflag (13818-3): bands 11-20 are scaled by pretab.
    Layer3Frame f;
    f.version = 2;
    f.bitrateIndex = 9; // 80 kbit/s at 22050 Hz
    Layer3Part p;
    p.globalGain = 190;
    p.scalefacCompress = 500; // slen 0 0 0 0, preflag 1
    p.lines = sparseLines(0, 460, 4);
    f.part[0][0] = p;
    const std::vector<uint8_t> frame = testsupport::layer3Frame(f);
    EXPECT_GT(snrAgainstOracle(frame), 45.0);
    // Without preflag the upper bands come out louder.
    p.scalefacCompress = 0;
    f.part[0][0] = p;
    const Decoded plain = decodeOurs(repeat(testsupport::layer3Frame(f), 6));
    const Decoded flagged = decodeOurs(repeat(frame, 6));
    EXPECT_GT(energy(plain.pcm), energy(flagged.pcm) * 1.2);
}

TEST(Mp3Layer3, MainDataBeforeTheStartIsSilent) {
    // main_data_begin reaches into frames that were never seen: the first frames are silent,
    // later ones decode once their main data is held.
    Layer3Part p;
    p.globalGain = 190;
    p.lines = sparseLines(0, 200, 5);
    Layer3Frame f = monoFrame(p);
    f.mainDataBegin = 300;
    std::vector<uint8_t> stream = testsupport::layer3Frame(f);
    f.mainDataBegin = 0;
    const std::vector<uint8_t> rest = repeat(testsupport::layer3Frame(f), 3);
    stream.insert(stream.end(), rest.begin(), rest.end());
    const Decoded d = decodeOurs(stream);
    ASSERT_EQ(d.frames, 4);
    const size_t perFrame = 1152;
    for (size_t i = 0; i < perFrame; ++i) ASSERT_EQ(d.pcm[i], 0);
    EXPECT_GT(energy(std::vector<int16_t>(d.pcm.begin() + perFrame, d.pcm.end())), 0.0);
}

TEST(Mp3Layer3, PartsLongerThanTheDataReadZeros) {
    // part2_3_length claims 4000 bits more than the frame holds: the reader gives zeros past
    // the reservoir's data and the decoder stays inside its buffers.
    Layer3Part p;
    p.globalGain = 120;
    p.lines = sparseLines(0, 100, 6);
    p.extraPart23Bits = 4000;
    const Decoded d = decodeOurs(repeat(testsupport::layer3Frame(monoFrame(p)), 5));
    EXPECT_EQ(d.frames, 5);
    EXPECT_EQ(d.pcm.size(), 5u * 1152u);
}

TEST(Mp3Stream, FramesOfAnotherFormatEndDecoding) {
    // Silent MPEG-1 layer III mono frames, one frame of another version, layer or channel count
    // in the middle: decoding ends there.
    const std::vector<uint8_t> base = {0xFF, 0xFB, 0x90, 0xC4};
    const struct {
        const char* name;
        std::vector<uint8_t> header;
        int frames;
    } cases[] = {
        {"same", {0xFF, 0xFB, 0x90, 0xC4}, 7},
        {"stereo", {0xFF, 0xFB, 0x90, 0x04}, 3},
        {"mpeg2", {0xFF, 0xF3, 0x90, 0xC4}, 3},
        {"mpeg25", {0xFF, 0xE3, 0x90, 0xC4}, 3},
        {"layer2", {0xFF, 0xFD, 0x90, 0xC4}, 3},
    };
    for (const auto& k : cases) {
        std::vector<uint8_t> frame = base;
        frame.resize(417, 0);
        std::vector<uint8_t> other = k.header;
        other.resize(417, 0);
        std::vector<uint8_t> stream = repeat(frame, 3);
        stream.insert(stream.end(), other.begin(), other.end());
        const std::vector<uint8_t> tail = repeat(frame, 3);
        stream.insert(stream.end(), tail.begin(), tail.end());
        EXPECT_EQ(decodeOurs(stream).frames, k.frames) << k.name;
    }
}

TEST(Mp3Layer3, ReservoirAppendStaysInsideTheReservoir) {
    // Frame lengths come from the first frame's rate, so an MPEG-1 320 kbit/s frame after an
    // 8000 Hz start claims 5760 bytes; the reservoir takes what fits.
    auto c = std::make_unique<noxl::_DMP3CONTEXT>();
    noxl::_DMp3Init(*c);
    c->targetRate = 8000;
    std::vector<uint8_t> first = {0xFF, 0xE3, 0x18, 0xC4}; // MPEG 2.5, 8 kbit/s, 8000 Hz, mono
    first.resize(200, 0);
    ASSERT_EQ(noxl::_DMp3Start(first.data(), *c, 200), 1);
    std::vector<uint8_t> big = {0xFF, 0xFB, 0xE0, 0xC4};
    big.resize(5760, 0);
    big[4 + 0] = 0xFF; // main_data_begin 511
    big[4 + 1] = 0x80;
    noxl::DMp3Header h = {};
    ASSERT_EQ(noxl::_DMp3ParseHeader(big.data(), h, *c), 1);
    std::vector<int16_t> out(2304);
    for (int i = 0; i < 6; ++i) {
        noxl::DMp3FrameLayer3(*c, h, big.data(), static_cast<int32_t>(big.size()), out.data());
        ASSERT_LE(c->reservoirFill, noxl::kMp3ReservoirSize);
    }
}

TEST(Mp3Layer1, ScalefactorIndex63IsSilent) {
    const Decoded loud = decodeOurs(testsupport::layer1Stream(4, 20, 9, 20));
    EXPECT_GT(energy(loud.pcm), 0.0);
    const Decoded silent = decodeOurs(testsupport::layer1Stream(4, 20, 9, 63));
    ASSERT_EQ(silent.frames, 4);
    EXPECT_EQ(energy(silent.pcm), 0.0);
}

// Random damage to real files: every run ends, stays inside its buffers (the sanitizer build
// checks that) and yields whole frames.
TEST(Mp3Stream, DamagedFilesDecodeSafely) {
    testsupport::TempDir dir;
    struct Source {
        uint32_t rate;
        int channels;
        const char* command;
    } sources[] = {
        {44100, 2, "lame --quiet -b 128"},
        {22050, 1, "lame --quiet -m m -b 32"},
        {8000, 2, "lame --quiet -V 6"},
        {44100, 2, "twolame --quiet -b 192"},
    };
    std::mt19937 rng(99);
    for (const Source& s : sources) {
        const std::string wav = dir.write("in.wav", testsupport::waveFile(testsupport::testMusic(s.rate, s.channels, 1.0, 3000), s.rate, s.channels));
        const std::string out = dir.file("out.mpa");
        ASSERT_TRUE(run(std::string(s.command) + " '" + wav + "' '" + out + "' >/dev/null 2>&1"));
        const std::vector<uint8_t> clean = testsupport::readFile(out);
        for (int round = 0; round < 60; ++round) {
            std::vector<uint8_t> f = clean;
            const int hits = 1 + static_cast<int>(rng() % 40);
            for (int k = 0; k < hits; ++k) f[rng() % f.size()] = static_cast<uint8_t>(rng());
            if (round % 3 == 0) f.resize(rng() % f.size());
            const Decoded d = decodeOurs(f);
            if (!d.opened) continue;
            EXPECT_EQ(d.pcm.size(), static_cast<size_t>(d.frames) * d.pcmPerFrame / 2);
            EXPECT_LE(static_cast<size_t>(d.frames), f.size() / 24 + 1);
        }
    }
}

} // namespace
