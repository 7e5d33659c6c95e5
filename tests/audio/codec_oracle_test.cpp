// sndcat against independent decoders: files encoded by sox in every supported layout, decoded
// by sox and by our sources; PCM, G.711 and both ADPCMs must match sample for sample.
#include <cmath>

#include "audio_fixture.h"
#include "oracle.h"

namespace {

class CodecOracleTest : public AudioTest {};

// A two-tone test signal written by sox at the given layout, then encoded as `encoding`.
TEST_F(CodecOracleTest, SndcatMatchesSoxBitForBit) {
    REQUIRE_TOOL("sox");
    struct Case {
        const char* encoding;  // sox -e, with -b
        int bits;
        int channels;
    } cases[] = {
        {"unsigned-integer", 8, 1}, {"unsigned-integer", 8, 2}, {"signed-integer", 16, 1}, {"signed-integer", 16, 2},
        {"ima-adpcm", 4, 1},        {"ima-adpcm", 4, 2},        {"ms-adpcm", 4, 1},        {"ms-adpcm", 4, 2},
        {"a-law", 8, 1},            {"a-law", 8, 2},            {"u-law", 8, 1},           {"u-law", 8, 2},
    };
    const std::string source = dir.file("source.wav");
    // 0.3 s: the ADPCM data ends inside a block.
    ASSERT_EQ(run("sox -n -r 22050 -c 2 -b 16 " + source + " synth 0.3 sine 440 sine 1250 vol 0.9"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " x" + std::to_string(c.channels));
        const std::string enc = dir.file("enc.wav"), ref = dir.file("ref.wav"), ours = dir.file("ours.wav");
        ASSERT_EQ(run("sox " + source + " -c " + std::to_string(c.channels) + " -e " + c.encoding + " -b " +
                      std::to_string(c.bits) + " " + enc),
                  0);
        ASSERT_EQ(run("sox " + enc + " -e signed-integer -b 16 " + ref), 0);
        ASSERT_EQ(run(std::string(SNDCAT_PATH) + " " + enc + " " + ours), 0);
        const std::vector<int16_t> want = wavSamples(ref), got = wavSamples(ours);
        ASSERT_GT(want.size(), 1000u);
        EXPECT_EQ(got, want);
    }
}

TEST_F(CodecOracleTest, SndcatMatchesOggdecWithinRounding) {
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("oggenc");
    REQUIRE_TOOL("oggdec");
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string src = dir.file("v.wav"), ogg = dir.file("v.ogg"), ref = dir.file("vref.wav"),
                          ours = dir.file("vours.wav");
        ASSERT_EQ(run("sox -n -r 22050 -c " + std::to_string(channels) + " -b 16 " + src + " synth 0.4 sine 300"), 0);
        ASSERT_EQ(run("oggenc -Q -o " + ogg + " " + src), 0);
        ASSERT_EQ(run("oggdec -Q -o " + ref + " " + ogg), 0);
        ASSERT_EQ(run(std::string(SNDCAT_PATH) + " " + ogg + " " + ours), 0);
        const std::vector<int16_t> want = wavSamples(ref), got = wavSamples(ours);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_LE(std::abs(got[i] - want[i]), 1) << "sample " << i;
    }
}

TEST_F(CodecOracleTest, SndcatRefusesWithTheSourcesMessage) {
    const std::string junk = dir.write("junk.bin", std::vector<uint8_t>(40, 7));
    const std::string err = dir.file("err.txt");
    EXPECT_NE(std::system((std::string(SNDCAT_PATH) + " " + junk + " " + dir.file("o.wav") + " 2>" + err).c_str()), 0);
    const std::vector<uint8_t> text = testsupport::readFile(err);
    EXPECT_NE(std::string(text.begin(), text.end()).find("not a sound"), std::string::npos);
    // A codec we do not have: the converter line on standard error.
    const std::string odd = dir.write("odd.wav", testsupport::waveFile(testsupport::formatBody(0x31, 1, 8000, 1625, 65, 0),
                                                                       std::vector<uint8_t>(65, 0)));
    EXPECT_NE(std::system((std::string(SNDCAT_PATH) + " " + odd + " " + dir.file("o.wav") + " 2>" + err).c_str()), 0);
    const std::vector<uint8_t> line = testsupport::readFile(err);
    EXPECT_NE(std::string(line.begin(), line.end()).find("[DWave] Can't init ACM to '"), std::string::npos);
}

} // namespace
