#include "audio/DgameMp3.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/mp3/DMp3Context.h"

namespace noxl {

namespace {

constexpr int64_t kId3v1Size = 128;
constexpr int64_t kScanBlock = 1024;

// Bytes of an ID3v2 tag at the start of the stream (header, body, footer), 0 when none.
int64_t id3v2Size(DData& stream) {
    uint8_t h[10];
    if (!stream.Seek(0, kDSeekBegin) || stream.Read(10, h) != 10) return 0;
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF) return 0;
    int64_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (h[i] & 0x80) return 0; // not a sync-safe size: not a tag
        body = body << 7 | h[i];
    }
    return 10 + body + ((h[5] & 0x10) ? 10 : 0);
}

// The frames the decoder will take from the start of `view`, walking the headers: it stops
// at a header that does not parse, a frame of another kind of stream, or a frame that runs
// past the end. Lengths come from the first frame's rate, as the decoder computes them.
uint64_t countFrames(DData& view, int64_t size, const DMp3Header& first, int32_t rate, _DMP3CONTEXT& c) {
    const int32_t channels = first.mode == 3 ? 1 : 2;
    uint8_t block[kScanBlock * 8];
    int64_t blockAt = 0, blockLength = 0;
    uint64_t frames = 0;
    for (int64_t at = 0; at + 4 <= size;) {
        if (at + 4 > blockAt + blockLength) {
            const int64_t want = std::min<int64_t>(sizeof(block), size - at);
            if (!view.Seek(at, kDSeekBegin) || view.Read(want, block) != want) break;
            blockAt = at;
            blockLength = want;
        }
        DMp3Header h;
        if (!_DMp3ParseHeader(block + (at - blockAt), h, c) || !DMp3SameStream(h, first.version, first.layer, channels))
            break;
        const int32_t length = DMp3FrameLength(h, rate);
        if (length <= 4 || length > size - at) break;
        ++frames;
        at += length;
    }
    return frames;
}

} // namespace

DgameMp3::~DgameMp3() { Close(); }

bool DgameMp3::FindFirstFrame(DData& stream, DData& view) {
    const int64_t size = stream.GetSize();
    if (size < 0) return false;
    int64_t cut = 0;
    if (size >= kId3v1Size) {
        char tag[3];
        if (!stream.Seek(size - kId3v1Size, kDSeekBegin) || stream.Read(3, tag) != 3) return false;
        if (std::memcmp(tag, "TAG", 3) == 0) cut = kId3v1Size;
    }
    // A leading ID3v2 tag is skipped whole, so that no byte pair inside it passes for a sync.
    const int64_t from = id3v2Size(stream);
    if (from >= size) return false;
    uint8_t block[kScanBlock];
    for (int64_t at = from; at < size; at += kScanBlock) {
        if (!stream.Seek(at, kDSeekBegin)) return false;
        const int64_t n = stream.Read(kScanBlock, block);
        if (n <= 0) return false;
        if (n < 4) continue;
        for (int64_t i = 0; i <= n - 4; ++i) {
            if (block[i] != 0xFF || (block[i + 1] & 0xE0) != 0xE0) continue;
            const int64_t p = at + i;
            return view.OpenSub(stream, p, size - p - cut > 0 ? size - p - cut : 0);
        }
    }
    return false;
}

bool DgameMp3::Init() {
    if (context_) return false;
    context_ = new _DMP3CONTEXT();
    _DMp3Init(*context_);
    startNeeded_ = true;
    return true;
}

bool DgameMp3::Open(const uint8_t* head, uint32_t headSize, DData* view) {
    if (!context_ || !head) return false;
    DMp3FirstFrame first;
    if (!_DMp3ParseFirstFrame(head, headSize, first, *context_, false)) return false;
    format_ = {};
    format_.wFormatTag = kWaveFormatPcm;
    format_.nChannels = static_cast<uint16_t>(first.channels);
    format_.nSamplesPerSec = static_cast<uint32_t>(first.sampleRate);
    format_.wBitsPerSample = static_cast<uint16_t>(first.bits);
    format_.nBlockAlign = static_cast<uint16_t>(first.bits / 8 * first.channels);
    format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    largestFrame_ = static_cast<uint32_t>(first.largest);
    pcmPerFrame_ = static_cast<uint32_t>(first.pcmPerFrame);
    total_ = 0;
    if (view) {
        const int64_t viewSize = view->GetSize();
        if (viewSize < 0 || first.smallest <= 0) return false;
        // The header's count leaves out the frame that holds it, which decodes to one frame of
        // silence; no frame is smaller than the smallest size, so the view bounds the count.
        // Without a header the first frame's size says nothing of the others (a variable
        // bitrate stream may start far above its average), so the frames are counted.
        const uint64_t fit = static_cast<uint64_t>(viewSize) / static_cast<uint64_t>(first.smallest);
        const uint64_t frames = first.vbr ? std::min<uint64_t>(uint64_t(first.vbrFrames) + 1, fit)
                                          : countFrames(*view, viewSize, first.header, DMp3SampleRate(first.header), *context_);
        const uint64_t maxFrames = std::numeric_limits<uint32_t>::max() / pcmPerFrame_;
        total_ = static_cast<uint32_t>(std::min(frames, maxFrames) * pcmPerFrame_);
    }
    context_->downShift = 0;
    context_->options = 0;
    context_->targetRate = first.sampleRate;
    return true;
}

uint32_t DgameMp3::Decode(uint8_t* out, const uint8_t* in, uint32_t inSize) {
    if (!context_ || !out || !in) return 0;
    if (startNeeded_) {
        if (!_DMp3Start(in, *context_, inSize)) return 0;
        startNeeded_ = false;
    }
    DMp3FrameCall call = {};
    call.input = in;
    call.inputSize = inSize;
    call.output = context_->pcm;
    if (!_DMp3DecodeFrame(*context_, call)) return 0;
    std::memcpy(out, context_->pcm, call.pcmBytes);
    return call.inputSize;
}

bool DgameMp3::Close() {
    format_ = {};
    total_ = 0;
    largestFrame_ = 0;
    pcmPerFrame_ = 0;
    if (!context_) return false;
    delete context_;
    context_ = nullptr;
    return true;
}

} // namespace noxl
