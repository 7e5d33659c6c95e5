// Frame headers, the first frame with its VBR header, decoder start and per-frame decoding.
#include <cstring>

#include "audio/mp3/DMp3Context.h"
#include "audio/mp3/DMp3Tables.h"

namespace noxl {

using namespace mp3;

namespace {

// Turns MPEG audio headers into sizes, rates and a chosen frame routine, then decodes one frame
// per call. _DMp3Init has to run first, since the layer starts and frame routines work from its
// tables. _DMp3Start then parses the first frame, stores its rate, version, layer and channel
// count in the context and picks the routine. _DMp3DecodeFrame measures later frames against those
// stored values. Success is the return value 1; c.error is not cleared by a decoded frame.
uint32_t readBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

int32_t samplesPerFrame(const DMp3Header& h) {
    if (h.layer == 1) return 384;
    if (h.layer == 2 || h.version == 1) return 1152;
    return 576;
}

// S(B) of the first-frame rules: the size without padding at `bitrate` bit/s.
int32_t sizeAt(const DMp3Header& h, int64_t bitrate, int64_t rate) {
    if (rate <= 0) return 0;
    if (h.layer == 1) return static_cast<int32_t>(bitrate * 12 / rate * 4);
    const int64_t s = bitrate * 144 / rate;
    return static_cast<int32_t>(h.layer == 3 && h.version != 1 ? s / 2 : s);
}

int32_t outputChannels(const _DMP3CONTEXT& c, const DMp3Header& h) {
    // Either of the two low option bits forces mono output even for a stereo stream.
    return h.mode == 3 || (c.options & 3) ? 1 : 2;
}

} // namespace

int32_t DMp3SampleRate(const DMp3Header& h) {
    // The indexes are unchecked, so the header must have passed _DMp3ParseHeader, which refuses
    // rate index 3.
    return static_cast<int32_t>(kSampleRate[h.version - 1][h.rateIndex]);
}

int32_t DMp3BitrateKbps(const DMp3Header& h, int32_t index) {
    return kBitrateKbps[h.version == 1 ? 0 : 1][h.layer - 1][index];
}

int32_t DMp3SideInfoBytes(const DMp3Header& h) {
    if (h.version == 1) return h.mode == 3 ? 17 : 32;
    return h.mode == 3 ? 9 : 17;
}

int32_t DMp3SubbandLimit(const _DMP3CONTEXT& c) {
    if (c.streamRate <= 0) return 0;
    // Rounds 64 * target / stream to nearest: 24000 against 44100 gives 35, which the cap then
    // lowers to 31. A shift of 2 gives a cap of 8, which stays whole.
    const int64_t q = (int64_t(64) * c.targetRate + c.streamRate / 2) / c.streamRate;
    int32_t m = 32 >> c.downShift;
    if (m > 8) m -= 1;
    return static_cast<int32_t>(q < m ? q : m);
}

int32_t DMp3FrameLength(const DMp3Header& h, int32_t rate) {
    const int64_t kbps = DMp3BitrateKbps(h, h.bitrateIndex);
    if (rate <= 0 || kbps == 0) return 0;
    switch (h.layer) {
    // Padding is one four-byte unit here, so it is added before the multiplication: 384 kbit/s at
    // 44100 Hz gives 104 units, or 420 bytes when padded. The other layers pad by a single byte.
    case 1: return static_cast<int32_t>((kbps * 12000 / rate + h.padding) * 4);
    case 2: return static_cast<int32_t>(kbps * 144000 / rate + h.padding);
    default:
        if (h.version == 1) return static_cast<int32_t>(kbps * 144000 / rate + h.padding);
        return static_cast<int32_t>(kbps * 144000 / rate / 2 + h.padding);
    }
}

void _DMp3Init(_DMP3CONTEXT& c) {
    for (int n = 1; n < 16; ++n) c.layer1Factor[n] = 2.0f / static_cast<float>((2 << n) - 1);
    DMp3InitLayer3Tables(c);
    c.downShift = 0;
    c.options = 0;
    c.targetRate = 24000;
}

int _DMp3ParseHeader(const uint8_t* b, DMp3Header& h, _DMP3CONTEXT& c) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) {
        c.error = kMp3ErrorSync;
        return 0;
    }
    // The twelfth sync bit separates MPEG 2.5 (clear) from the other two versions. A second byte
    // of 0xFB thus means version 1, layer 3, no CRC.
    if (b[1] >= 0xF0)
        h.version = (b[1] & 0x08) ? 1 : 2;
    else if ((b[1] & 0xF0) == 0xE0)
        h.version = 3;
    else {
        c.error = kMp3ErrorSync;
        return 0;
    }
    const int layerBits = (b[1] >> 1) & 3;
    // The stream's bit is inverted: 0 announces a CRC.
    h.protection = 1 - (b[1] & 1);
    h.bitrateIndex = b[2] >> 4;
    h.rateIndex = (b[2] >> 2) & 3;
    h.padding = (b[2] >> 1) & 1;
    h.privateBit = b[2] & 1;
    h.mode = b[3] >> 6;
    h.modeExtension = (b[3] >> 4) & 3;
    h.copyright = (b[3] >> 3) & 1;
    h.original = (b[3] >> 2) & 1;
    h.emphasis = b[3] & 3;
    // Bitrate indexes 0 and 15 carry no usable rate, and layer bits 0 are reserved. By now most of
    // the record is filled, so callers must ignore it when 0 is returned.
    if (h.rateIndex >= 3 || h.bitrateIndex == 0 || h.bitrateIndex == 15 || layerBits == 0) {
        c.error = kMp3ErrorHeader;
        return 0;
    }
    h.layer = 4 - layerBits;
    return 1;
}

int _DMp3ParseFirstFrame(const uint8_t* bytes, uint32_t size, DMp3FirstFrame& f, _DMP3CONTEXT& c,
                         bool store) {
    std::memset(&f, 0, sizeof(f));
    if (size < 4 || !_DMp3ParseHeader(bytes, f.header, c)) return 0;
    const DMp3Header& h = f.header;
    uint32_t at = 4 + (h.protection ? 2 : 0);
    if (h.layer == 3) at += static_cast<uint32_t>(DMp3SideInfoBytes(h));

    // The VBR tag sits where the main data would begin, at byte 36 for MPEG-1 stereo without CRC.
    // The 18 bytes cover the furthest field read, the VBRI frame count.
    if (at + 18 <= size && std::memcmp(bytes + at, "Xing", 4) == 0) {
        if ((bytes[at + 7] & 3) == 0) {
            c.error = kMp3ErrorHeader;
            return 0;
        }
        f.vbr = true;
        f.vbrFrames = readBe32(bytes + at + 8);
        f.vbrBytes = readBe32(bytes + at + 12);
    } else if (at + 18 <= size && std::memcmp(bytes + at, "VBRI", 4) == 0) {
        f.vbr = true;
        f.vbrBytes = readBe32(bytes + at + 10);
        f.vbrFrames = readBe32(bytes + at + 14);
    }

    const int32_t rate = DMp3SampleRate(h);
    const int32_t allowance = h.layer == 1 ? 4 : 1;
    const int64_t bitrate = int64_t(DMp3BitrateKbps(h, h.bitrateIndex)) * 1000;
    if (!f.vbr) {
        f.smallest = sizeAt(h, bitrate, rate);
        f.largest = f.smallest + allowance;
    } else {
        // A VBR stream may use any bitrate index from 1 to 14, so these two bound every later
        // frame: 104 to 1045 bytes for MPEG-1 layer III at 44100 Hz.
        f.smallest = sizeAt(h, int64_t(DMp3BitrateKbps(h, 1)) * 1000, rate);
        f.largest = sizeAt(h, int64_t(DMp3BitrateKbps(h, 14)) * 1000, rate) + allowance;
        f.firstLength = DMp3FrameLength(h, rate);
    }
    const int32_t samples = samplesPerFrame(h) >> c.downShift;
    f.channels = outputChannels(c, h);
    f.bits = (c.options & 8) ? 8 : 16;
    f.pcmPerFrame = samples * f.channels * (f.bits / 8);
    if (store) {
        c.streamRate = rate;
        c.pcmPerFrame = f.pcmPerFrame;
        c.firstVersion = h.version;
        c.firstLayer = h.layer;
        // Taken from the header mode and not from f.channels, because DMp3SameStream compares
        // header modes; a stereo stream mixed down to mono would otherwise be refused.
        c.firstChannels = h.mode == 3 ? 1 : 2;
    }
    f.sampleRate = rate >> c.downShift;
    f.bitrate = f.vbr ? 0 : static_cast<int32_t>(bitrate);
    return 1;
}

int _DMp3Start(const uint8_t* input, _DMP3CONTEXT& c, uint32_t size) {
    if (size < kMp3HeadBytes) {
        c.error = kMp3ErrorData;
        return 0;
    }
    DMp3FirstFrame f;
    // Storing must precede the layer starts, as DMp3SubbandLimit returns 0 without a stream rate.
    if (!_DMp3ParseFirstFrame(input, size, f, c, true)) return 0;
    DMp3ClearSynthesis(c);
    if (f.header.layer == 3) {
        if (!DMp3StartLayer3(c, f.header)) return 0;
        c.frameRoutine = DMp3FrameLayer3;
    } else {
        if (!DMp3StartLayer12(c, f.header)) {
            c.error = kMp3ErrorHeader;
            return 0;
        }
        c.frameRoutine = f.header.layer == 1 ? DMp3FrameLayer1 : DMp3FrameLayer2;
    }
    c.error = kMp3ErrorNone;
    return 1;
}

int _DMp3DecodeFrame(_DMP3CONTEXT& c, DMp3FrameCall& call) {
    if (call.inputSize <= 4 || !c.frameRoutine) {
        c.error = kMp3ErrorData;
        return 0;
    }
    DMp3Header& h = call.header;
    if (!_DMp3ParseHeader(call.input, h, c)) return 0;
    // Only mono against two-channel matters here, so stereo and joint stereo frames may alternate.
    if (!DMp3SameStream(h, c.firstVersion, c.firstLayer, c.firstChannels)) {
        c.error = kMp3ErrorHeader;
        return 0;
    }
    const int32_t length = DMp3FrameLength(h, c.streamRate);
    // The whole frame must be held before the routine runs; on failure the caller's inputSize is
    // left unchanged.
    if (length <= 4 || call.inputSize < static_cast<uint32_t>(length)) {
        c.error = kMp3ErrorData;
        return 0;
    }
    c.frameLength = length;
    c.frameRoutine(c, h, call.input, length, call.output);
    call.inputSize = static_cast<uint32_t>(length);
    call.pcmBytes = static_cast<uint32_t>(c.pcmPerFrame);
    return 1;
}

} // namespace noxl
