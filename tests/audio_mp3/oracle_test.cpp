// Our decoder against libmpg123 on files made by lame and twolame from test music below the
// decoder's line limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/audio_mp3/mp3_support.h"
#include "tests/support/mpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace mp3test;

struct OracleCase {
    const char* name;
    uint32_t rate;
    int channels;
    double topHz;       // test music stays below this (and below the line limit)
    const char* encode; // command with {in} and {out}
    uint32_t samplesPerFrame;
};

const OracleCase kCases[] = {
    {"mpeg1_cbr_joint_44100", 44100, 2, 15000, "lame --quiet -b 128 {in} {out}", 1152},
    {"mpeg1_cbr_stereo_48000", 48000, 2, 15000, "lame --quiet -m s -b 160 {in} {out}", 1152},
    {"mpeg1_mono_32000", 32000, 1, 12000, "lame --quiet -m m -b 96 {in} {out}", 1152},
    {"mpeg1_vbr_xing_44100", 44100, 2, 15000, "lame --quiet -V 4 {in} {out}", 1152},
    {"mpeg2_cbr_joint_22050", 22050, 2, 9000, "lame --quiet -b 64 {in} {out}", 576},
    {"mpeg2_vbr_xing_24000", 24000, 2, 10000, "lame --quiet -V 5 {in} {out}", 576},
    {"mpeg2_mono_16000", 16000, 1, 6500, "lame --quiet -m m -b 32 {in} {out}", 576},
    {"mpeg25_mono_11025", 11025, 1, 4500, "lame --quiet -m m -b 24 {in} {out}", 576},
    {"mpeg25_stereo_12000", 12000, 2, 5000, "lame --quiet -m s -b 32 {in} {out}", 576},
    {"mpeg25_joint_8000", 8000, 2, 3000, "lame --quiet -b 16 {in} {out}", 576},
    {"layer2_stereo_44100", 44100, 2, 15000, "twolame --quiet -b 192 {in} {out}", 1152},
    {"layer2_joint_48000", 48000, 2, 15000, "twolame --quiet -m j -b 128 {in} {out}", 1152},
    {"layer2_mono_22050", 22050, 1, 9000, "twolame --quiet -m m -b 64 {in} {out}", 1152},
    {"mpeg1_crc_dual_44100", 44100, 2, 15000, "lame --quiet -p -m d -b 192 {in} {out}", 1152},
    {"mpeg2_crc_22050", 22050, 2, 9000, "lame --quiet -p -b 64 {in} {out}", 576},
    {"layer2_crc_dual_32000", 32000, 2, 12000, "twolame --quiet -p -m d -b 192 {in} {out}", 1152},
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

// lame writes an Info (CBR) or Xing (VBR) frame first when its tag fits in one frame.
bool hasTagFrame(const std::vector<uint8_t>& file) {
    const std::string head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(file.size(), 64)));
    return head.find("Info") != std::string::npos || head.find("Xing") != std::string::npos;
}

std::string expand(std::string cmd, const std::string& in, const std::string& out) {
    cmd.replace(cmd.find("{in}"), 4, "'" + in + "'");
    cmd.replace(cmd.find("{out}"), 5, "'" + out + "'");
    return cmd + " >/dev/null 2>&1";
}

void compare(const std::string& path, const std::vector<uint8_t>& file, uint32_t rate, int channels,
             bool tagFrame, uint32_t samplesPerFrame) {
    const OracleDecoded ref = decodeOracle(path);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.rate, static_cast<int>(rate));
    ASSERT_EQ(ref.channels, channels);
    const Decoded ours = decodeOurs(file);
    ASSERT_TRUE(ours.opened);
    EXPECT_EQ(+ours.format.wFormatTag, noxl::kWaveFormatPcm);
    EXPECT_EQ(+ours.format.nSamplesPerSec, rate);
    EXPECT_EQ(+ours.format.nChannels, channels);
    EXPECT_EQ(+ours.format.wBitsPerSample, 16);
    EXPECT_EQ(ours.pcmPerFrame, samplesPerFrame * 2 * static_cast<uint32_t>(channels));
    // Our decoder turns the tag frame into one frame of silence.
    const int extra = tagFrame ? 1 : 0;
    EXPECT_EQ(ours.frames, ref.frames + extra);
    const size_t skip = static_cast<size_t>(extra) * samplesPerFrame * static_cast<size_t>(channels);
    for (size_t i = 0; i < skip && i < ours.pcm.size(); ++i) ASSERT_EQ(ours.pcm[i], 0);
    EXPECT_EQ(ours.pcm.size(), ref.pcm.size() + skip);
    EXPECT_GT(snrDb(ref.pcm, ours.pcm, skip), 45.0);
}

// The interleaved samples of a 16-bit PCM WAVE file.
std::vector<int16_t> wavePcm(const std::vector<uint8_t>& file) {
    for (size_t p = 12; p + 8 <= file.size();) {
        const uint32_t size = uint32_t(file[p + 4]) | uint32_t(file[p + 5]) << 8 | uint32_t(file[p + 6]) << 16 |
                              uint32_t(file[p + 7]) << 24;
        if (std::memcmp(&file[p], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, file.size() - p - 8) / 2;
            std::vector<int16_t> pcm(n);
            std::memcpy(pcm.data(), &file[p + 8], n * 2);
            return pcm;
        }
        p += 8 + size + (size & 1);
    }
    return {};
}

// sndcat's output for `in` against the mpg123 command's (gapless handling off) for `reference`.
void compareTools(const testsupport::TempDir& dir, const std::string& in, const std::string& reference,
                  size_t skip) {
    const std::string ours = dir.file("sndcat.wav"), theirs = dir.file("mpg123.wav");
    ASSERT_TRUE(run(std::string(SNDCAT_PATH) + " '" + in + "' '" + ours + "'"));
    ASSERT_TRUE(run("mpg123 -q --no-gapless -w '" + theirs + "' '" + reference + "' >/dev/null 2>&1"));
    const std::vector<int16_t> a = wavePcm(testsupport::readFile(ours));
    const std::vector<int16_t> b = wavePcm(testsupport::readFile(theirs));
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.size(), b.size() + skip);
    EXPECT_GT(snrDb(b, a, skip), 45.0);
}

class OracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(OracleTest, MatchesLibmpg123) {
    const OracleCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string wav = dir.write("in.wav", testsupport::waveFile(
        testsupport::testMusic(c.rate, c.channels, 3.0, c.topHz), c.rate, c.channels));
    const std::string out = dir.file("out.mpa");
    ASSERT_TRUE(run(expand(c.encode, wav, out))) << c.encode;
    const std::vector<uint8_t> file = testsupport::readFile(out);
    const bool tag = hasTagFrame(file);
    compare(out, file, c.rate, c.channels, tag, c.samplesPerFrame);
    const size_t skip = tag ? c.samplesPerFrame * static_cast<size_t>(c.channels) : 0;
    compareTools(dir, out, out, skip);
    // The same data as a WAVE file of MPEG audio (format tag 0x55).
    const std::string wrapped = dir.write("mpeg.wav", testsupport::waveMpegFile(file, c.rate, c.channels));
    compareTools(dir, wrapped, out, skip);
}

INSTANTIATE_TEST_SUITE_P(Files, OracleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OracleCase>& i) { return std::string(i.param.name); });

TEST(OracleVbr, WithoutAHeaderNothingIsCut) {
    // The first frame's bitrate is far above the rest, so a length estimated from it falls
    // short of the file: the announced length is the frames the decoder takes, and sndcat
    // (bare and in a WAVE file) gives all of them.
    testsupport::TempDir dir;
    const std::string path = dir.file("vbr.mp3");
    ASSERT_TRUE(testsupport::writeHeaderlessVbr(path));
    const std::vector<uint8_t> file = testsupport::readFile(path);
    ASSERT_FALSE(hasTagFrame(file));
    compare(path, file, 44100, 1, false, 1152);
    const Decoded ours = decodeOurs(file);
    EXPECT_GE(ours.frames, 8 * 44100 / 1152);
    EXPECT_EQ(ours.total, static_cast<uint32_t>(ours.frames) * ours.pcmPerFrame);
    compareTools(dir, path, path, 0);
    compareTools(dir, dir.write("vbr.wav", testsupport::waveMpegFile(file, 44100, 1)), path, 0);
}

TEST(OracleLayer1, RandomSubbandData) {
    // Plain stereo, and joint stereo with intensity from subband 4 and 12.
    for (int bound : {32, 4, 12}) {
        testsupport::TempDir dir;
        const std::vector<uint8_t> stream = testsupport::layer1Stream(40, 24, 7, -1, bound);
        const std::string path = dir.write("l1.mp1", stream);
        compare(path, stream, 44100, 2, false, 384);
    }
}

} // namespace
