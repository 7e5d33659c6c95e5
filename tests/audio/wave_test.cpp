// Wave sources: WAVE chunk walks, format checks, AVI audio streams and the read contract,
// with well-formed and broken files written by the tests.
#include "audio/DWave.h"
#include "audio_fixture.h"
#include "tests/support/byte_writer.h"

using namespace testsupport;
using noxl::DWave;

namespace {

class WaveTest : public AudioTest {
protected:
    // Opens the bytes as a wave; the stream is closed again (the wave has its own view).
    bool open(DWave& wave, const Bytes& bytes) {
        noxl::DData stream;
        if (!openFile(stream, "w.wav", bytes)) return false;
        return wave.Open(stream);
    }
    Bytes readAll(DWave& wave) {
        Bytes out(wave.GetSize() + 64);
        EXPECT_TRUE(wave.BeginDecode());
        const int32_t got = wave.Read(out.data(), static_cast<uint32_t>(out.size()));
        wave.EndDecode();
        out.resize(got > 0 ? size_t(got) : 0);
        return out;
    }
};

TEST_F(WaveTest, FormatChunkSizes) {
    const Bytes data = sampleBytes({1, 2, 3, 4});
    Bytes fmt15 = pcmFormatBody(2, 22050, 16);
    fmt15.pop_back();
    // The output's extra size is 0 whatever the stored one says.
    Bytes fmt18 = pcmFormatBody(2, 22050, 16, true);
    fmt18[16] = 5;
    struct Case {
        const char* what;
        Bytes fmt;
        bool opens;
    } cases[] = {
        {"16 bytes", pcmFormatBody(2, 22050, 16), true},
        {"18 bytes", fmt18, true},
        {"15 bytes", fmt15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWave wave;
        ASSERT_EQ(open(wave, waveFile(c.fmt, data)), c.opens);
        if (!c.opens) continue;
        EXPECT_EQ(wave.GetFormat().cbSize, 0);
        EXPECT_EQ(wave.GetFormat().nBlockAlign, 4);
        EXPECT_EQ(wave.GetFormat().nAvgBytesPerSec, 88200u);
        EXPECT_EQ(wave.GetSize(), 8u);
        EXPECT_EQ(readAll(wave), data);
    }
}

TEST_F(WaveTest, OddChunkBeforeDataIsSkippedWithItsPad) {
    const Bytes data = sampleBytes({5, -5});
    DWave wave;
    ASSERT_TRUE(open(wave, waveFile(pcmFormatBody(1, 22050, 16), data, riffChunk("LIST", {'I', 'N', 'F', 'O', 'x'}))));
    EXPECT_EQ(readAll(wave), data);
}

TEST_F(WaveTest, MalformedFiles) {
    const Bytes data = sampleBytes({1, 2, 3, 4});
    const Bytes fmt = riffChunk("fmt ", pcmFormatBody(2, 22050, 16));
    const Bytes dataChunk = riffChunk("data", data);
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* what;
        Bytes file;
        bool opens;
        uint32_t size;  // decoded size when it opens
    } cases[] = {
        {"chunk of size 0xFFFFFFFF before fmt", riffFile("WAVE", cat({riffChunkSized("junk", 0xFFFFFFFF, {1, 2}), fmt, dataChunk})), false, 0},
        {"chunk of size 0xFFFFFFFF before data", riffFile("WAVE", cat({fmt, riffChunkSized("junk", 0xFFFFFFFF, {}), dataChunk})), false, 0},
        {"fmt larger than the file", riffFile("WAVE", cat({riffChunkSized("fmt ", 400, pcmFormatBody(2, 22050, 16)), dataChunk})), false, 0},
        {"data cut short", riffFile("WAVE", cat({fmt, riffChunkSized("data", 1000, data)})), true, 8},
        {"no data", riffFile("WAVE", fmt), false, 0},
        {"no fmt", riffFile("WAVE", dataChunk), false, 0},
        {"three channels", waveFile(formatBody(1, 3, 22050, 132300, 6, 16), data), false, 0},
        {"12 bits", waveFile(formatBody(1, 1, 22050, 44100, 2, 12), data), false, 0},
        {"alignment 0", waveFile(formatBody(1, 2, 22050, 88200, 0, 16), data), false, 0},
        {"wrong bytes per second", waveFile(formatBody(1, 2, 22050, 88201, 4, 16), data), false, 0},
        {"rate 0", waveFile(formatBody(1, 2, 0, 0, 4, 16), data), false, 0},
        {"fewer than 12 bytes", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}, false, 0},
        {"empty", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWave wave;
        ASSERT_EQ(open(wave, c.file), c.opens);
        if (c.opens) {
            EXPECT_EQ(wave.GetSize(), c.size);
            EXPECT_EQ(readAll(wave).size(), c.size);
        }
    }
}

TEST_F(WaveTest, RefusedCodecsLogTheConverterLine) {
    // A codec we do not have, and MPEG audio (tag 0x55) whose data holds no frame.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"GSM 6.10", waveFile(formatBody(0x31, 1, 8000, 1625, 65, 0, {0x40, 0x01}), Bytes(65, 0))},
        {"MPEG without a frame", waveFile(formatBody(0x55, 1, 44100, 16000, 1, 0), Bytes(400, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        DWave wave;
        EXPECT_FALSE(open(wave, c.file));
        EXPECT_TRUE(logged("[DWave] Can't init ACM to '"));
        EXPECT_TRUE(logged("w.wav'"));
    }
}

TEST_F(WaveTest, ReadContract) {
    const Bytes data = sampleBytes({1, 2, 3});
    DWave wave;
    Bytes out(16);
    EXPECT_EQ(wave.Read(out.data(), 2), -1);  // closed: no message
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(open(wave, waveFile(pcmFormatBody(1, 22050, 16), data)));
    EXPECT_EQ(wave.Read(out.data(), 2), -1);
    EXPECT_TRUE(logged("[DWave] Run BeginDecode before Read '"));
    ASSERT_TRUE(wave.BeginDecode());
    EXPECT_FALSE(wave.BeginDecode());
    EXPECT_EQ(wave.Read(out.data(), 4), 4);
    EXPECT_EQ(wave.Read(out.data(), 16), 2);  // only what remains
    EXPECT_EQ(wave.Read(out.data(), 16), 0);
    wave.Rewind();
    wave.Skip(1.0f / 22050);  // one frame
    EXPECT_EQ(wave.Read(out.data(), 16), 4);
    EXPECT_EQ(out[0], 2);
    EXPECT_TRUE(wave.EndDecode());
    EXPECT_FALSE(wave.EndDecode());
    noxl::DData other;
    EXPECT_FALSE(wave.Open(other));  // already open
    EXPECT_TRUE(wave.Close());
    EXPECT_FALSE(wave.Close());
}

TEST_F(WaveTest, ReadAtTheEndOfAPackEntryGivesZero) {
    // A pack entry is a view with a size; its data ends where the entry ends.
    const Bytes file = waveFile(pcmFormatBody(1, 22050, 16), sampleBytes({1, 2}));
    Bytes pack(5, 0xEE);
    pack.insert(pack.end(), file.begin(), file.end());
    noxl::DData whole, entry;
    ASSERT_TRUE(openFile(whole, "pack.bin", pack));
    ASSERT_TRUE(entry.OpenSub(whole, 5, int64_t(file.size())));
    DWave wave;
    ASSERT_TRUE(wave.Open(entry));
    ASSERT_TRUE(wave.BeginDecode());
    Bytes out(16);
    EXPECT_EQ(wave.Read(out.data(), 16), 4);
    EXPECT_EQ(wave.Read(out.data(), 16), 0);
    EXPECT_EQ(wave.Read(nullptr, 16), 0);
}

TEST_F(WaveTest, AviAudioAsSecondStream) {
    const Bytes fmt = pcmFormatBody(1, 22050, 8);
    const Bytes avi = aviFile({{"vids", {}}, {"auds", fmt}},
                              {{"00dc", {9, 9, 9}}, {"01wb", {1, 2, 3}}, {"00wb", {7, 7}}, {"01wb", {4}}, {"00dc", {9}}});
    DWave wave;
    ASSERT_TRUE(open(wave, avi));
    EXPECT_EQ(wave.GetKind(), DWave::kAvi);
    EXPECT_EQ(wave.GetSize(), 4u);
    EXPECT_EQ(readAll(wave), (Bytes{1, 2, 3, 4}));
    // The second pass after a rewind reads the same.
    wave.Rewind();
    EXPECT_EQ(readAll(wave), (Bytes{1, 2, 3, 4}));
}

TEST_F(WaveTest, AviStreamNumbersStopAt99) {
    std::vector<AviStream> streams(100, {"vids", {}});
    streams.push_back({"auds", pcmFormatBody(1, 22050, 8)});
    DWave wave;
    EXPECT_FALSE(open(wave, aviFile(streams, {{"00dc", {1}}})));
    streams.erase(streams.begin());  // the audio stream is now number 99
    DWave ok;
    ASSERT_TRUE(open(ok, aviFile(streams, {{"99wb", {5, 6}}})));
    EXPECT_EQ(readAll(ok), (Bytes{5, 6}));
}

TEST_F(WaveTest, AviCompressedAudio) {
    // mu-law in an AVI: 0xFF is the code of 0.
    const Bytes fmt = formatBody(7, 1, 8000, 8000, 1, 8);
    DWave wave;
    ASSERT_TRUE(open(wave, aviFile({{"auds", fmt}}, {{"00wb", {0xFF, 0xFF}}, {"00wb", {0xFF}}})));
    EXPECT_EQ(wave.GetKind(), DWave::kAvi | DWave::kConvert);
    EXPECT_EQ(wave.GetFormat().wBitsPerSample, 16);
    EXPECT_EQ(readAll(wave), Bytes(6, 0));
}

// A mono Microsoft ADPCM "fmt " body with the seven standard coefficient pairs.
Bytes msAdpcmFormat(uint16_t blockAlign) {
    const uint16_t frames = uint16_t((blockAlign - 7) * 2 + 2);
    Bytes extra;
    auto put16 = [&](int v) {
        extra.push_back(uint8_t(v));
        extra.push_back(uint8_t(uint16_t(v) >> 8));
    };
    put16(frames);
    put16(7);
    for (int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) put16(c);
    return formatBody(2, 1, 22050, 22050u * blockAlign / frames, blockAlign, 4, extra);
}

// One mono block: predictor 0 (the previous sample), the delta, both samples 0, then the codes.
Bytes msAdpcmBlock(int16_t delta, const Bytes& codes) {
    Bytes b = {0, uint8_t(delta), uint8_t(uint16_t(delta) >> 8), 0, 0, 0, 0};
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

TEST_F(WaveTest, MsAdpcmDeltaGrowsWithoutOverflow) {
    // Codes of the largest step grow the delta by more than half again each sample: the output
    // stays at full scale, and the first code the other way swings to the other end.
    Bytes codes(60, 0x77);
    codes.resize(121, 0x88);
    DWave wave;
    ASSERT_TRUE(open(wave, waveFile(msAdpcmFormat(128), msAdpcmBlock(16, codes))));
    const Bytes pcm = readAll(wave);
    ASSERT_EQ(pcm.size(), 244u * 2);
    auto sample = [&](size_t i) { return int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8); };
    for (size_t i = 30; i < 122; ++i) ASSERT_EQ(sample(i), 32767) << i;
    for (size_t i = 122; i < 244; ++i) ASSERT_EQ(sample(i), -32768) << i;
}

TEST_F(WaveTest, TruncatedAndCorruptedFilesNeverOverrun) {
    // Every prefix and single-byte corruption of small IMA and MS ADPCM files and an AVI:
    // nothing may crash, overflow or read outside the file (the sanitizer build checks).
    const Bytes ima = waveFile(formatBody(0x11, 1, 22050, 11100, 36, 4, {0x41, 0x00}), Bytes(72, 0x5A));
    Bytes msCodes;
    for (int i = 0; i < 57; ++i) msCodes.push_back(uint8_t(0x17 * i));
    const Bytes msBlock = msAdpcmBlock(200, msCodes);
    Bytes msData = msBlock;
    msData.insert(msData.end(), msBlock.begin(), msBlock.end());
    const Bytes ms = waveFile(msAdpcmFormat(64), msData);
    const Bytes avi = aviFile({{"auds", pcmFormatBody(2, 22050, 16)}}, {{"00wb", Bytes(8, 1)}});
    for (const Bytes* file : {&ima, &ms, &avi}) {
        for (size_t cut = 0; cut <= file->size(); ++cut) {
            DWave wave;
            if (open(wave, Bytes(file->begin(), file->begin() + cut))) readAll(wave);
        }
        for (size_t i = 0; i < file->size(); ++i) {
            Bytes broken = *file;
            broken[i] ^= 0xA5;
            DWave wave;
            if (open(wave, broken)) readAll(wave);
        }
    }
}

} // namespace
