// Frame headers, the first frame and its VBR headers, decoder start, the first-frame search of
// the MPEG source, its totals, the bit reader and the 16-bit conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "audio/DgameMp3.h"
#include "audio/mp3/DMp3BitReader.h"
#include "audio/mp3/DMp3Context.h"
#include "audio/mp3/DMp3Huffman.h"
#include "audio/mp3/DMp3Tables.h"
#include "base/DData.h"
#include "base/rcptr.h"
#include "tests/support/mpeg_fixtures.h"

namespace {

using namespace noxl;

struct Context {
    std::unique_ptr<_DMP3CONTEXT> c = std::make_unique<_DMP3CONTEXT>();
    Context() { _DMp3Init(*c); }
};

bool openBytes(DData& stream, const std::vector<uint8_t>& bytes) {
    rcptr<unsigned char> block;
    block.Allocate(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return stream.OpenMemory("test.mp3", block, static_cast<int64_t>(bytes.size()), DData::kMemRead);
}

// A frame of the given header bytes, zero after the header.
std::vector<uint8_t> frameOf(std::initializer_list<uint8_t> header, size_t size) {
    std::vector<uint8_t> f(header);
    f.resize(size, 0);
    return f;
}

struct HeaderCase {
    uint8_t b[4];
    int ok;
    int error, version, layer, kbps, rate, mode, length;
};

TEST(Mp3Header, Fields) {
    const HeaderCase cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 1, 0, 1, 3, 128, 44100, 1, 417},
        {{0xFF, 0xFB, 0x92, 0x64}, 1, 0, 1, 3, 128, 44100, 1, 418},
        {{0xFF, 0xE2, 0x40, 0xC4}, 1, 0, 3, 3, 32, 11025, 3, 208},
        {{0xFF, 0xF3, 0x80, 0xC4}, 1, 0, 2, 3, 64, 22050, 3, 208},
        {{0xFF, 0xFD, 0xA0, 0x04}, 1, 0, 1, 2, 192, 44100, 0, 626},
        {{0xFF, 0xFF, 0xC0, 0x00}, 1, 0, 1, 1, 384, 44100, 0, 416},
        {{0xFF, 0xFB, 0x00, 0x64}, 0, 4, 0, 0, 0, 0, 0, 0}, // free format
        {{0xFF, 0xFB, 0xF0, 0x64}, 0, 4, 0, 0, 0, 0, 0, 0}, // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x64}, 0, 4, 0, 0, 0, 0, 0, 0}, // sampling-frequency index 3
        {{0xFF, 0xF9, 0x90, 0x64}, 0, 4, 0, 0, 0, 0, 0, 0}, // layer bits 0
        {{0xFE, 0xFB, 0x90, 0x64}, 0, 3, 0, 0, 0, 0, 0, 0},
        {{0xFF, 0xDB, 0x90, 0x64}, 0, 3, 0, 0, 0, 0, 0, 0},
    };
    for (const HeaderCase& k : cases) {
        Context ctx;
        DMp3Header h = {};
        ASSERT_EQ(_DMp3ParseHeader(k.b, h, *ctx.c), k.ok) << int(k.b[1]) << " " << int(k.b[2]);
        if (!k.ok) {
            EXPECT_EQ(ctx.c->error, k.error);
            continue;
        }
        EXPECT_EQ(h.version, k.version);
        EXPECT_EQ(h.layer, k.layer);
        EXPECT_EQ(DMp3BitrateKbps(h, h.bitrateIndex), k.kbps);
        EXPECT_EQ(DMp3SampleRate(h), k.rate);
        EXPECT_EQ(h.mode, k.mode);
        EXPECT_EQ(DMp3FrameLength(h, k.rate), k.length);
    }
}

// A first frame (MPEG-1 layer III, 128 kbit/s, 44100 Hz, mono) with a tag after the side information.
std::vector<uint8_t> taggedFrame(const char* tag, uint8_t flags, uint32_t frames, uint32_t bytes) {
    std::vector<uint8_t> f = frameOf({0xFF, 0xFB, 0x90, 0xC4}, 417);
    const size_t at = 4 + 17;
    std::memcpy(&f[at], tag, 4);
    auto be32 = [&](size_t p, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[p + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    if (std::strcmp(tag, "VBRI") == 0) {
        be32(at + 10, bytes);
        be32(at + 14, frames);
    } else {
        f[at + 7] = flags;
        be32(at + 8, frames);
        be32(at + 12, bytes);
    }
    return f;
}

TEST(Mp3FirstFrame, VbrHeaders) {
    struct Case {
        const char* tag;
        uint8_t flags;
        int ok;
        bool vbr;
    } cases[] = {
        {"Xing", 3, 1, true}, {"Xing", 1, 1, true}, {"Xing", 2, 1, true},
        {"Xing", 0, 0, false}, // neither frame nor byte count: the first frame fails
        {"VBRI", 0, 1, true},  {"Info", 3, 1, false},
    };
    for (const Case& k : cases) {
        Context ctx;
        const std::vector<uint8_t> f = taggedFrame(k.tag, k.flags, 1234, 99999);
        DMp3FirstFrame first;
        ASSERT_EQ(_DMp3ParseFirstFrame(f.data(), 156, first, *ctx.c, false), k.ok) << k.tag << int(k.flags);
        if (!k.ok) {
            EXPECT_EQ(ctx.c->error, kMp3ErrorHeader);
            continue;
        }
        EXPECT_EQ(first.vbr, k.vbr);
        EXPECT_EQ(first.channels, 1);
        EXPECT_EQ(first.pcmPerFrame, 2304);
        if (k.vbr) {
            EXPECT_EQ(first.vbrFrames, 1234u);
            EXPECT_EQ(first.vbrBytes, 99999u);
            EXPECT_EQ(first.bitrate, 0);
            EXPECT_EQ(first.smallest, 104);      // 32 kbit/s
            EXPECT_EQ(first.largest, 1044 + 1);  // 320 kbit/s with padding
            EXPECT_EQ(first.firstLength, 417);
        } else {
            EXPECT_EQ(first.bitrate, 128000);
            EXPECT_EQ(first.smallest, 417);
            EXPECT_EQ(first.largest, 418);
        }
    }
}

TEST(Mp3Start, NeedsOneFirstFrameOfData) {
    Context ctx;
    const std::vector<uint8_t> f = frameOf({0xFF, 0xFB, 0x90, 0x64}, 417);
    EXPECT_EQ(_DMp3Start(f.data(), *ctx.c, 155), 0);
    EXPECT_EQ(ctx.c->error, kMp3ErrorData);
    EXPECT_EQ(_DMp3Start(f.data(), *ctx.c, 156), 1);
}

TEST(Mp3Start, ForbiddenLayer2CombinationFails) {
    struct Case {
        uint8_t b2, b3;
        int ok;
    } cases[] = {
        {0x10, 0x00, 0}, // 32 kbit/s stereo
        {0x10, 0xC0, 1}, // 32 kbit/s single channel
        {0xB0, 0xC0, 0}, // 224 kbit/s single channel
        {0xB0, 0x00, 1}, // 224 kbit/s stereo
    };
    for (const Case& k : cases) {
        Context ctx;
        ctx.c->targetRate = 44100;
        const std::vector<uint8_t> f = frameOf({0xFF, 0xFD, k.b2, k.b3}, 1200);
        EXPECT_EQ(_DMp3Start(f.data(), *ctx.c, 1200), k.ok) << int(k.b2) << " " << int(k.b3);
    }
}

// A run of silent MPEG-1 layer III frames (128 kbit/s, 44100 Hz, mono).
std::vector<uint8_t> silentFrames(int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) {
        const std::vector<uint8_t> f = frameOf({0xFF, 0xFB, 0x90, 0xC4}, 417);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

struct Found {
    bool ok;
    int64_t base, size;
};

Found findFirst(const std::vector<uint8_t>& file) {
    DData stream, view;
    if (!openBytes(stream, file)) return {false, 0, 0};
    DgameMp3 mp3;
    if (!mp3.FindFirstFrame(stream, view)) return {false, 0, 0};
    return {true, view.GetBase(), view.GetSize()};
}

TEST(Mp3FindFirstFrame, Cases) {
    std::vector<uint8_t> frames = silentFrames(4);
    {
        // A trailing 128-byte ID3v1 tag is cut from the audio data.
        std::vector<uint8_t> f = frames;
        std::vector<uint8_t> tag(128, 0xFF);
        std::memcpy(tag.data(), "TAG", 3);
        f.insert(f.end(), tag.begin(), tag.end());
        const Found r = findFirst(f);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.base, 0);
        EXPECT_EQ(r.size, static_cast<int64_t>(frames.size()));
    }
    {
        // 100 bytes: no tag check; the view runs to the end.
        std::vector<uint8_t> f(100, 0);
        f[10] = 0xFF;
        f[11] = 0xFB;
        const Found r = findFirst(f);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.base, 10);
        EXPECT_EQ(r.size, 90);
    }
    {
        // 2000 leading zeros: the sync is found in the second block.
        std::vector<uint8_t> f(2000, 0);
        f.insert(f.end(), frames.begin(), frames.end());
        const Found r = findFirst(f);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.base, 2000);
        EXPECT_EQ(r.size, static_cast<int64_t>(frames.size()));
    }
    {
        // An ID3v2 tag (sync-safe size 300) holding a byte pair that looks like a sync.
        std::vector<uint8_t> f = {'I', 'D', '3', 4, 0, 0, 0, 0, 2, 44};
        std::vector<uint8_t> body(300, 0);
        body[50] = 0xFF;
        body[51] = 0xFB;
        f.insert(f.end(), body.begin(), body.end());
        f.insert(f.end(), frames.begin(), frames.end());
        const Found r = findFirst(f);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.base, 310);
    }
    {
        std::vector<uint8_t> f(3000, 0x12);
        EXPECT_FALSE(findFirst(f).ok);
    }
}

struct Opened {
    bool ok;
    uint32_t total, largest, pcm;
    WAVEFORMATEX format;
};

Opened openFile(const std::vector<uint8_t>& file, bool withView = true) {
    DData stream, view;
    DgameMp3 mp3;
    if (!openBytes(stream, file) || !mp3.FindFirstFrame(stream, view)) return {};
    uint8_t head[156];
    if (view.Read(156, head) != 156 || !mp3.Init()) return {};
    if (!mp3.Open(head, 156, withView ? &view : nullptr)) return {};
    return {true, mp3.GetTotal(), mp3.GetLargestFrame(), mp3.GetPcmPerFrame(), mp3.GetFormat()};
}

TEST(Mp3Open, TotalsAndFormat) {
    // Constant bitrate, 128 kbit/s at 44100 Hz, one channel: frames of 417 bytes, 2304 PCM bytes.
    std::vector<uint8_t> cbr = silentFrames(10);
    cbr.resize(cbr.size() + 300, 0);
    Opened o = openFile(cbr);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.pcm, 2304u);
    EXPECT_EQ(o.largest, 418u);
    EXPECT_EQ(o.total, 2304u * static_cast<uint32_t>(cbr.size() / 417));
    EXPECT_EQ(+o.format.wFormatTag, kWaveFormatPcm);
    EXPECT_EQ(+o.format.nChannels, 1);
    EXPECT_EQ(+o.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(+o.format.nBlockAlign, 2);
    EXPECT_EQ(+o.format.nAvgBytesPerSec, 88200u);
    EXPECT_EQ(+o.format.wBitsPerSample, 16);
    EXPECT_EQ(openFile(cbr, false).total, 0u);

    // A Xing count (which leaves out the tag frame, decoded as silence) while the view can
    // hold that many frames ...
    std::vector<uint8_t> vbr = taggedFrame("Xing", 3, 7, 0);
    const std::vector<uint8_t> more = silentFrames(9);
    vbr.insert(vbr.end(), more.begin(), more.end());
    o = openFile(vbr);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.total, 8u * 2304u);
    EXPECT_EQ(o.largest, 1045u);
    // ... and bounded by the frames of the smallest size that fit in it otherwise.
    std::vector<uint8_t> huge = taggedFrame("Xing", 3, 0xFFFFFFFFu, 0);
    huge.insert(huge.end(), more.begin(), more.end());
    o = openFile(huge);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.total, static_cast<uint32_t>(huge.size() / 104) * 2304u);
}

TEST(Mp3BitReader, ReadsPastTheDataAsZeros) {
    const uint8_t data[3] = {0xA5, 0xFF, 0x81};
    DMp3BitReader br(data, 3);
    EXPECT_EQ(br.read(4), 0xAu);
    EXPECT_EQ(br.read(12), 0x5FFu);
    EXPECT_EQ(br.read(4), 0x8u);
    EXPECT_EQ(br.read(8), 0x10u); // the last bit of the data, then zeros
    EXPECT_EQ(br.read(24), 0u);
    br.seek(1000000);
    EXPECT_EQ(br.peek32(), 0u);
}

TEST(Mp3Output, ClipsInFloatAndTruncates) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {40000.7f, 32767}, {-40000.7f, -32768}, {1.9f, 1}, {-1.9f, -1}, {32767.9f, 32767},
        {-32768.9f, -32768}, {0.0f, 0}, {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768}, {std::nanf(""), 0},
    };
    for (const auto& k : cases) EXPECT_EQ(DMp3ToPcm(k.in), k.out) << k.in;
}

TEST(Mp3Synthesis, SilenceGivesZeros) {
    Context ctx;
    DMp3ClearSynthesis(*ctx.c);
    float blocks[4][32] = {};
    int16_t out[128];
    std::memset(out, 0x55, sizeof(out));
    DMp3Synthesis(*ctx.c, 0, blocks[0], 32, 4, out, 1);
    for (int16_t v : out) EXPECT_EQ(v, 0);
}

} // namespace

namespace {

// Every code word of every Huffman table, followed by other bits, decodes to its value and
// length through the look-up tables.
TEST(Mp3Huffman, EveryCodeDecodes) {
    Context ctx;
    ASSERT_LE(ctx.c->huffNodeCount, kMp3HuffNodes);
    for (int t = 0; t < 34; ++t) {
        const mp3::HuffTableSource& src = mp3::kHuffTable[t];
        EXPECT_EQ(ctx.c->huffRoot[t] >= 0, src.count > 0) << t;
        for (int i = 0; i < src.count; ++i) {
            const mp3::HuffCode& code = mp3::kHuffCode[src.first + i];
            for (uint32_t tail : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
                const uint32_t w = code.code << (32 - code.length) | (tail >> code.length);
                int length = 0;
                ASSERT_EQ(DMp3HuffDecode(*ctx.c, t, w, length), code.value) << t << " " << i;
                ASSERT_EQ(length, code.length) << t << " " << i;
            }
        }
    }
}

} // namespace
