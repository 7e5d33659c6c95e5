// The Ogg Vorbis source over files made by oggenc: format, reads assembled from several
// decoder calls, the end, and a chained file whose second link changes format.
#include "audio/DWave.h"
#include "audio_fixture.h"
#include "oracle.h"

namespace {

class VorbisTest : public AudioTest {
protected:
    std::string encode(const std::string& name, int channels, int rate, const char* seconds) {
        const std::string wav = dir.file(name + ".wav"), ogg = dir.file(name + ".ogg");
        EXPECT_EQ(run("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " + wav +
                      " synth " + seconds + " sine 500"),
                  0);
        EXPECT_EQ(run("oggenc -Q -o " + ogg + " " + wav), 0);
        return ogg;
    }
};

TEST_F(VorbisTest, MonoFormatReadsAndEnd) {
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("oggenc");
    noxl::DData stream;
    ASSERT_TRUE(stream.Open(encode("m", 1, 22050, "0.5").c_str()));
    noxl::DWave wave;
    ASSERT_TRUE(wave.Open(stream));
    EXPECT_EQ(wave.GetKind(), noxl::DWave::kVorbis);
    EXPECT_EQ(wave.GetFormat().nBlockAlign, 2);
    EXPECT_EQ(wave.GetFormat().nAvgBytesPerSec, 44100u);
    EXPECT_EQ(wave.GetSize(), 2u * 11025);
    ASSERT_TRUE(wave.BeginDecode());
    std::vector<uint8_t> out(3 * 4096);
    EXPECT_EQ(wave.Read(out.data(), 3 * 4096), 3 * 4096);
    std::vector<uint8_t> rest(wave.GetSize());
    EXPECT_EQ(wave.Read(rest.data(), static_cast<uint32_t>(rest.size())), int32_t(wave.GetSize() - 3 * 4096));
    EXPECT_EQ(wave.Read(rest.data(), 10), 0);
    EXPECT_EQ(wave.Read(rest.data(), 10), 0);
    wave.Rewind();
    std::vector<uint8_t> again(3 * 4096);
    EXPECT_EQ(wave.Read(again.data(), 3 * 4096), 3 * 4096);
    EXPECT_EQ(again, out);
}

TEST_F(VorbisTest, ChainedLinkInAnotherFormatEndsTheStream) {
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("oggenc");
    const std::vector<uint8_t> a = testsupport::readFile(encode("a", 1, 22050, "0.3"));
    const std::vector<uint8_t> b = testsupport::readFile(encode("b", 2, 44100, "0.3"));
    std::vector<uint8_t> chained = a;
    chained.insert(chained.end(), b.begin(), b.end());
    noxl::DData stream;
    ASSERT_TRUE(openFile(stream, "chain.ogg", chained));
    noxl::DWave wave;
    ASSERT_TRUE(wave.Open(stream));
    EXPECT_EQ(wave.GetFormat().nChannels, 1);
    ASSERT_TRUE(wave.BeginDecode());
    std::vector<uint8_t> out(1 << 20);
    uint32_t total = 0;
    for (int32_t got; (got = wave.Read(out.data(), 4096)) > 0;) total += uint32_t(got);
    EXPECT_EQ(total, 2u * 6615);  // the first link only
}

TEST_F(VorbisTest, DamagedStreamEnds) {
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("oggenc");
    std::vector<uint8_t> bytes = testsupport::readFile(encode("d", 2, 22050, "6.0"));
    // The two header pages, the first audio page and the last page stay whole, so the file
    // opens and decodes at first; the body of the second audio page is damaged, a hole.
    const std::string text(bytes.begin(), bytes.end());
    std::vector<size_t> pages;
    for (size_t at = text.find("OggS"); at != std::string::npos; at = text.find("OggS", at + 1)) pages.push_back(at);
    ASSERT_GE(pages.size(), 5u);
    for (size_t i = pages[3] + 40; i < pages[4]; i += 7) bytes[i] ^= 0x5A;
    noxl::DData stream;
    ASSERT_TRUE(openFile(stream, "damaged.ogg", bytes));
    noxl::DWave wave;
    ASSERT_TRUE(wave.Open(stream));
    ASSERT_TRUE(wave.BeginDecode());
    std::vector<uint8_t> out(4096);
    int reads = 0;
    while (wave.Read(out.data(), 4096) > 0) ASSERT_LT(++reads, 10000);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(wave.Read(out.data(), 4096), 0);
}

TEST_F(VorbisTest, SeekCallbackReportsFailure) {
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("oggenc");
    const std::string ogg = encode("s", 1, 22050, "0.2");
    const int64_t size = int64_t(testsupport::readFile(ogg).size());
    // A pack entry: a view with a size, outside which seeks fail.
    noxl::DData file, entry;
    ASSERT_TRUE(file.Open(ogg.c_str()));
    ASSERT_TRUE(entry.OpenSub(file, 0, size));
    noxl::DgameVorbis vorbis;
    ASSERT_TRUE(vorbis.Open(entry));
    EXPECT_EQ(noxl::DgameVorbis::_SeekCallback(&vorbis, 10, SEEK_SET), 0);
    EXPECT_EQ(noxl::DgameVorbis::_TellCallback(&vorbis), 10);
    EXPECT_EQ(noxl::DgameVorbis::_SeekCallback(&vorbis, size + 100, SEEK_SET), -1);
    EXPECT_EQ(noxl::DgameVorbis::_SeekCallback(&vorbis, -5, SEEK_SET), -1);
    EXPECT_EQ(noxl::DgameVorbis::_SeekCallback(&vorbis, 0, SEEK_END), 0);
    EXPECT_EQ(noxl::DgameVorbis::_TellCallback(&vorbis), size);
    // The decoder still reads from the start after the probes.
    vorbis.Rewind();
    uint8_t buffer[64];
    EXPECT_EQ(vorbis.Read(buffer, sizeof(buffer)), int32_t(sizeof(buffer)));
}

} // namespace
