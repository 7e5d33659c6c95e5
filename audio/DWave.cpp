/*
 * Turns a stream into PCM by choosing one source kind on opening and serving later reads through
 * it. The format parsers called by Open set kind_, the output format and the sizes, then end in
 * Rewind, which places the read position. BeginDecode must come before Read and Skip. Plain PCM
 * goes straight through _ReadPcm; for compressed data _ReadConvert loads sourceBuffer_ through
 * _ReadPcm and hands out PCM from outputBuffer_. Vorbis keeps its own position and bypasses both;
 * for the other kinds remaining_ counts the PCM bytes still to deliver.
 */
#include "audio/DWave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "os/bytes/byte_cursor.h"
#include "base/DDebug.h"
#include "os/wavecodec/wavecodec.h"

namespace noxl {
namespace {

constexpr uint32_t kHeadBytes = 12;
constexpr uint32_t kAviStreamLimit = 99;  // "%02dwb" has room for two digits
constexpr uint32_t kStrhBytes = 56;
constexpr uint32_t kMp3HeadBytes = 156;

// The head of a stored record (at least 18 bytes are allocated and zero-filled).
WAVEFORMATEX parseFormat(const uint8_t* record) {
    os::wavecodec::SourceFormat s;
    os::wavecodec::parseSourceFormat(record, 18, s);
    return {s.tag, s.channels, s.rate, s.bytesPerSecond, s.blockAlign, s.bits, 0};
}

// The only PCM layouts the sound buffers take; anything else would be played wrongly or
// divide by a zero alignment later.
bool pcmFormatOk(const WAVEFORMATEX& f) {
    if (f.nChannels != 1 && f.nChannels != 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nSamplesPerSec == 0) return false;
    // For 16-bit stereo this is 2 * 16 / 8 = 4, so at 44100 Hz the byte rate must be 176400. The
    // product is taken in 64 bits so that a huge rate cannot wrap into a match.
    const uint32_t align = f.nChannels * f.wBitsPerSample / 8u;
    return f.nBlockAlign == align && uint64_t(f.nAvgBytesPerSec) == uint64_t(f.nSamplesPerSec) * align;
}

// Pins a value to the 32-bit range instead of letting the cast wrap: -5 gives 0, 0x100000000 gives
// 0xFFFFFFFF.
uint32_t clampU32(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFFFFFF)); }

} // namespace

DWave::DWave() = default;
DWave::~DWave() { Close(); }

// One log line naming the stream; `format` holds one %s.
void DWave::_Log(const char* format) {
    char line[400];
    std::snprintf(line, sizeof(line), format, view_.GetName());
    DDebug::Write(line);
}

void DWave::_LogAcm() { _Log("[DWave] Can't init ACM to '%s'\r\n"); }

int64_t DWave::_Left() {
    const int64_t size = view_.GetSize();
    const int64_t at = view_.Tell();
    return size < 0 || at < 0 ? 0 : std::max<int64_t>(size - at, 0);
}

// From the current position: the n-th chunk with the id (after n earlier matches), the view
// left at its body. Stops at a chunk that runs past the end of the view.
bool DWave::_FindChunk(uint32_t n, const char* id, uint32_t* size) {
    const int64_t end = view_.GetSize();
    if (end < 0) return false;
    for (;;) {
        const int64_t at = view_.Tell();
        uint8_t head[8];
        if (at < 0 || view_.Read(8, head) != 8) return false;
        os::ByteCursor c(head + 4, 4);
        const uint32_t chunkSize = c.U32();
        if (std::memcmp(head, id, 4) == 0) {
            if (n == 0) {
                // A matching chunk is returned even if its claimed size runs past the view, so
                // callers must limit it.
                if (size) *size = chunkSize;
                return true;
            }
            --n;
        }
        // Chunks are padded to an even length and the pad byte is not part of the size: from 12
        // with size 5, the next header is at 12 + 8 + 5 + 1 = 26.
        const int64_t next = at + 8 + int64_t(chunkSize) + (chunkSize & 1);
        if (next > end || !view_.Seek(next, kDSeekBegin)) return false;
    }
}

bool DWave::_ReadFormat(uint32_t size) {
    if (size < 16 || size > _Left()) return false;
    // A 16-byte record has no cbSize field; the two extra zeroed bytes let it be parsed as an
    // 18-byte record.
    sourceFormatSize_ = std::max<uint32_t>(size, 18);
    sourceFormat_.Allocate(sourceFormatSize_);
    std::memset(sourceFormat_.get(), 0, 18);
    return view_.Read(size, sourceFormat_.get()) == size;
}

bool DWave::Open(DData& stream) {
    if (open_) return false;
    if (!view_.OpenView(stream)) return false;
    view_.Seek(0, kDSeekBegin);
    decoding_ = false;
    uint8_t head[kHeadBytes];
    bool ok = false;
    if (view_.Read(kHeadBytes, head) == kHeadBytes) {
        // A RIFF WAVE is settled by _OpenWave alone. Everything else is tried as AVI, then MPEG,
        // then Vorbis, and the first parser to accept wins.
        if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
            ok = _OpenWave();
        else
            ok = _OpenAvi() || _OpenMp3(stream) || _OpenVorbis();
    }
    if (!ok) {
        Close();
        return false;
    }
    open_ = true;
    return true;
}

bool DWave::_OpenWave() {
    // Both chunk searches start from here, just after the head, so "data" may come before "fmt ".
    const int64_t p = view_.Tell();
    uint32_t size = 0;
    if (!_FindChunk(0, "fmt ", &size) || !_ReadFormat(size)) return false;
    const WAVEFORMATEX stored = parseFormat(sourceFormat_.get());
    view_.Seek(p, kDSeekBegin);
    if (!_FindChunk(0, "data", &size)) return false;
    // A cut file keeps what it has.
    const uint32_t present = clampU32(std::min<int64_t>(size, _Left()));
    dataStart_ = clampU32(view_.Tell());
    if (stored.wFormatTag == kWaveFormatPcm) {
        if (!pcmFormatOk(stored)) return false;
        kind_ = 0;
        format_ = stored;
        format_.cbSize = 0;
        decodedSize_ = present;
        Rewind();
        return true;
    }
    if (stored.wFormatTag == kWaveFormatMpeg) {
        // MPEG audio in a WAVE file: the "data" chunk goes through the MPEG source; data it
        // refuses is a format we cannot convert, said as for every other one.
        DData data;
        // On success _OpenMp3 has reopened view_ on the MPEG frames and set kind_ to kMpeg, so no
        // stored-format decoder is involved.
        if (data.OpenSub(view_, dataStart_, present) && _OpenMp3(data)) return true;
        _LogAcm();
        return false;
    }
    kind_ = kConvert;
    sourceSize_ = present;
    return _ProbeAcm();
}

bool DWave::_OpenAvi() {
    uint8_t head[kHeadBytes];
    if (!view_.Seek(0, kDSeekBegin) || view_.Read(kHeadBytes, head) != kHeadBytes) return false;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "AVI ", 4) != 0) return false;
    const int64_t p = view_.Tell();
    const int64_t end = view_.GetSize();
    // Each LIST from the current position in turn; `type` gets its list type and the view is
    // left after it. The next call goes on after the list.
    int64_t listNext = p;
    auto nextList = [&](char* type) {
        uint32_t size = 0;
        if (!view_.Seek(listNext, kDSeekBegin) || !_FindChunk(0, "LIST", &size)) return false;
        const int64_t body = view_.Tell();
        // Stored before the body is read, so the next call skips this whole list unless listNext
        // is reset to go inside it or start over.
        listNext = body + int64_t(size) + (size & 1);
        return view_.Read(4, type) == 4;
    };
    char type[4];
    for (;;) {
        if (!nextList(type)) return false;
        if (std::memcmp(type, "hdrl", 4) == 0) break;
        if (listNext > end) return false;
    }
    listNext = view_.Tell();
    // Counts the lists passed on the way to the audio stream, from 0; it becomes the two digits of
    // the chunk id.
    uint32_t stream = 0;
    for (;; ++stream) {
        if (stream > kAviStreamLimit || !nextList(type)) return false;
        if (std::memcmp(type, "strl", 4) == 0) {
            const int64_t strl = view_.Tell();
            uint32_t size = 0;
            uint8_t strh[kStrhBytes];
            if (_FindChunk(0, "strh", &size) && size >= kStrhBytes && size <= _Left() &&
                view_.Read(kStrhBytes, strh) == kStrhBytes && std::memcmp(strh, "auds", 4) == 0) {
                // Reading strh has moved the view, so the search for "strf" starts again from the
                // first chunk in the list.
                view_.Seek(strl, kDSeekBegin);
                if (_FindChunk(0, "strf", &size) && _ReadFormat(size)) break;
                return false;
            }
        }
        if (listNext > end) return false;
    }
    listNext = p;
    for (;;) {
        if (!nextList(type)) return false;
        if (std::memcmp(type, "movi", 4) == 0) break;
        if (listNext > end) return false;
    }
    dataStart_ = clampU32(view_.Tell());
    char id[5];
    // Stream 1 gives "01wb". The fifth byte only holds the terminator; the stored id has none, as
    // _FindChunk compares exactly four bytes.
    std::snprintf(id, sizeof(id), "%02uwb", stream);
    std::memcpy(aviChunkId_, id, 4);
    uint64_t total = 0;
    uint32_t size = 0;
    // Counts only bytes that are present: a chunk claiming 1000 with 600 left adds 600, and the
    // walk then stops.
    while (_FindChunk(0, aviChunkId_, &size)) {
        const int64_t body = view_.Tell();
        total += uint64_t(std::min<int64_t>(size, end - body));
        const int64_t next = body + int64_t(size) + (size & 1);
        if (next > end || !view_.Seek(next, kDSeekBegin)) break;
    }
    sourceSize_ = clampU32(int64_t(std::min<uint64_t>(total, 0xFFFFFFFFu)));
    const WAVEFORMATEX stored = parseFormat(sourceFormat_.get());
    if (stored.wFormatTag == kWaveFormatPcm) {
        if (!pcmFormatOk(stored)) return false;
        kind_ = kAvi;
        format_ = stored;
        format_.cbSize = 0;
        decodedSize_ = sourceSize_;
        Rewind();
        return true;
    }
    kind_ = kAvi | kConvert;
    return _ProbeAcm();
}

bool DWave::_OpenMp3(DData& stream) {
    DData first;
    if (!mp3_.FindFirstFrame(stream, first)) return false;
    uint8_t head[kMp3HeadBytes];
    if (first.Read(kMp3HeadBytes, head) != kMp3HeadBytes || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return false;
    if (!mp3_.Init() || !mp3_.Open(head, kMp3HeadBytes, &first)) return false;
    const int64_t size = first.GetSize();
    // From here view_ starts at the first frame, which is why dataStart_ is 0 and later seeks
    // count from that frame.
    if (size < 0 || !view_.OpenView(first)) return false;
    const WAVEFORMATEX& f = mp3_.GetFormat();
    if (!pcmFormatOk(f) || mp3_.GetPcmPerFrame() == 0) return false;
    kind_ = kMpeg;
    sourceSize_ = clampU32(size);
    format_ = f;
    decodedSize_ = mp3_.GetTotal();
    // The input buffer must hold at least one whole frame, or decoding could not get past it; the
    // output buffer holds one decoded frame.
    sourceBufferSize_ = std::max<uint32_t>(mp3_.GetLargestFrame(), 8192);
    outputBufferSize_ = mp3_.GetPcmPerFrame();
    sourceBuffer_.Allocate(sourceBufferSize_);
    outputBuffer_.Allocate(outputBufferSize_);
    dataStart_ = 0;
    Rewind();
    return true;
}

bool DWave::_OpenVorbis() {
    if (!vorbis_.Open(view_)) return false;
    kind_ = kVorbis;
    format_ = vorbis_.GetFormat();
    decodedSize_ = vorbis_.GetSize();
    Rewind();
    return true;
}

static std::unique_ptr<os::wavecodec::Decoder> openStoredDecoder(const uint8_t* record, uint32_t size) {
    os::wavecodec::SourceFormat source;
    if (!record || !os::wavecodec::parseSourceFormat(record, size, source)) return nullptr;
    return os::wavecodec::openDecoder(source);
}

bool DWave::_ProbeAcm() {
    if (!(kind_ & kConvert)) return true;
    format_ = {};
    decodedSize_ = 0;
    format_.wFormatTag = kWaveFormatPcm;
    // Opened only to learn the output format and length, and gone when the function returns;
    // BeginDecode opens the decoder that converts.
    const auto decoder = openStoredDecoder(sourceFormat_.get(), sourceFormatSize_);
    if (!decoder) {
        _LogAcm();
        return false;
    }
    const os::wavecodec::PcmOut& out = decoder->output();
    format_.nChannels = out.channels;
    format_.nSamplesPerSec = out.rate;
    format_.wBitsPerSample = out.bits;
    format_.nBlockAlign = static_cast<uint16_t>(out.channels * out.bits / 8);
    format_.nAvgBytesPerSec = out.rate * format_.nBlockAlign;
    decodedSize_ = decoder->outputSize(sourceSize_);
    Rewind();
    return true;
}

// Does not rewind: reading goes on from the current position. Without kConvert only the flag is
// set, since opening has already prepared the source.
bool DWave::BeginDecode() {
    if (decoding_) return false;
    if (!(kind_ & kConvert)) {
        decoding_ = true;
        return true;
    }
    decoder_ = openStoredDecoder(sourceFormat_.get(), sourceFormatSize_);
    if (!decoder_) {
        _LogAcm();
        return false;
    }
    // Input is converted 1024 blocks at a time; with 512-byte blocks that is 524288 bytes, and the
    // output buffer is sized to match.
    sourceBufferSize_ = decoder_->blockAlign() * 1024;
    outputBufferSize_ = decoder_->outputSize(sourceBufferSize_);
    sourceBuffer_.Allocate(sourceBufferSize_);
    outputBuffer_.Allocate(outputBufferSize_);
    decoding_ = true;
    return true;
}

bool DWave::EndDecode() {
    if (!decoding_) return false;
    decoding_ = false;
    decoder_.reset();
    return true;
}

int32_t DWave::Read(void* destination, uint32_t n) {
    if (!open_) return -1;
    if (!decoding_) {
        _Log("[DWave] Run BeginDecode before Read '%s'\r\n");
        return -1;
    }
    if (n == 0) return 0;
    if (kind_ & kVorbis) return vorbis_.Read(destination, n);
    // remaining_ ends the read with the sound, before any chunks stored behind it; the last bound
    // keeps the count within the int32_t result.
    n = std::min<uint32_t>({n, remaining_, 0x7FFFFFFF});
    // At the end nothing is read: a view with a size refuses even an empty read at its end.
    if (n == 0) return 0;
    const int32_t got = (kind_ & (kConvert | kMpeg)) ? _ReadConvert(destination, n) : _ReadPcm(destination, n);
    if (got > 0) remaining_ -= static_cast<uint32_t>(got);
    return got;
}

bool DWave::_NextAviChunk() {
    const int64_t end = view_.GetSize();
    uint32_t size = 0;
    if (!view_.Seek(nextChunk_, kDSeekBegin) || !_FindChunk(0, aviChunkId_, &size)) {
        chunkLeft_ = 0;
        return false;
    }
    const int64_t body = view_.Tell();
    // Points past the body and its pad byte, so the next search does not depend on where reading
    // stops.
    nextChunk_ = clampU32(body + int64_t(size) + (size & 1));
    chunkLeft_ = clampU32(std::min<int64_t>(size, end - body));
    return true;
}

int32_t DWave::_ReadPcm(void* destination, uint32_t n) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (!(kind_ & kAvi)) {
        if (out) {
            const int64_t got = view_.Read(n, out);
            return got < 0 ? -1 : static_cast<int32_t>(got);
        }
        return view_.Seek(n, kDSeekCurrent) ? static_cast<int32_t>(n) : -1;
    }
    int32_t total = 0;
    while (n > 0) {
        // A request may span chunks: 100 bytes with 60 left here takes 60, enters the next chunk
        // and takes 40 there.
        if (chunkLeft_ > 0) {
            const uint32_t take = std::min(chunkLeft_, n);
            uint32_t got;
            if (out) {
                const int64_t r = view_.Read(take, out + total);
                got = r < 0 ? 0 : static_cast<uint32_t>(r);
            } else {
                got = view_.Seek(take, kDSeekCurrent) ? take : 0;
            }
            chunkLeft_ -= got;
            n -= got;
            total += static_cast<int32_t>(got);
            // A shortfall ends the loop with what was gathered, so an AVI source reports it as a
            // smaller count, not as -1.
            if (got < take) break;
        } else if (!_NextAviChunk()) {
            break;
        }
    }
    return total;
}

// Each pass hands out PCM waiting in outputBuffer_ and decodes more once that is empty. If a frame
// gives 4608 bytes and 1000 are asked for, 3608 wait for the next call, with outputRead_ at 1000.
int32_t DWave::_ReadConvert(void* destination, uint32_t n) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint8_t* source = sourceBuffer_.get();
    int32_t total = 0;
    for (;;) {
        const uint32_t take = std::min(n, outputFill_);
        if (out && take) std::memcpy(out + total, outputBuffer_.get() + outputRead_, take);
        outputRead_ += take;
        outputFill_ -= take;
        n -= take;
        total += static_cast<int32_t>(take);
        if (n == 0) return total;
        if (outputFill_ > 0) continue;
        if (kind_ & kMpeg) {
            uint32_t used = mp3_.Decode(outputBuffer_.get(), source + mp3Consumed_, mp3Held_);
            if (used == 0) {
                // The unused tail moves to the front to make room: with 300 bytes held in an
                // 8192-byte buffer, up to 7892 more follow. The ranges may overlap, hence memmove.
                std::memmove(source, source + mp3Consumed_, mp3Held_);
                mp3Consumed_ = 0;
                const uint32_t want = std::min(sourceRemaining_, sourceBufferSize_ - mp3Held_);
                if (want == 0) return total;
                if (_ReadPcm(source + mp3Held_, want) != static_cast<int32_t>(want)) return -1;
                mp3Held_ += want;
                sourceRemaining_ -= want;
                used = mp3_.Decode(outputBuffer_.get(), source, mp3Held_);
                if (used == 0) return total;
            }
            // Keeps mp3Held_ from wrapping below zero if the decoder reports more bytes than are
            // held.
            used = std::min(used, mp3Held_);
            mp3Consumed_ += used;
            mp3Held_ -= used;
            outputFill_ = outputBufferSize_;
        } else {
            const uint32_t want = std::min(sourceRemaining_, sourceBufferSize_);
            if (want == 0) return total;
            if (_ReadPcm(source, want) != static_cast<int32_t>(want)) return -1;
            sourceRemaining_ -= want;
            // The last load may be short, but the decoder is given a full buffer, so the rest is
            // cleared. PCM beyond the counted length is not delivered, because callers limit n to
            // remaining_.
            std::memset(source + want, 0, sourceBufferSize_ - want);
            outputFill_ = static_cast<uint32_t>(decoder_->convert(source, sourceBufferSize_, outputBuffer_.get()));
        }
        outputRead_ = 0;
        if (outputFill_ == 0) return total;
    }
}

// The opening functions use this too, before open_ is set; kind_, dataStart_, decodedSize_ and
// sourceSize_ must be final by then.
void DWave::Rewind() {
    if (kind_ & kVorbis) {
        vorbis_.Rewind();
        return;
    }
    remaining_ = decodedSize_;
    view_.Seek(dataStart_, kDSeekBegin);
    sourceRemaining_ = sourceSize_;
    mp3Held_ = mp3Consumed_ = outputFill_ = outputRead_ = 0;
    // Makes the next Decode start afresh from the first frame instead of carrying on from the old
    // position.
    if (kind_ & kMpeg) mp3_.SetStartNeeded();
    if (kind_ & kAvi) {
        nextChunk_ = dataStart_;
        if (!_NextAviChunk()) nextChunk_ = dataStart_;
    }
}

void DWave::Skip(float seconds) {
    if (!open_) return;
    if (!decoding_) {
        _Log("[DWave] Run BeginDecode before Read '%s'\r\n");
        return;
    }
    if (kind_ & kVorbis) {
        vorbis_.Skip(seconds);
        return;
    }
    if (format_.nBlockAlign == 0) return;
    // Seconds become bytes, then whole blocks: 0.01 s at 44100 bytes per second is 441, cut to 440
    // for a block of 4. A partial block would leave later reads starting inside a sample frame. A
    // negative time skips nothing.
    const double want = std::rint(double(format_.nAvgBytesPerSec) * seconds);
    uint32_t bytes = want <= 0 ? 0 : clampU32(int64_t(std::min(want, 4294967295.0)));
    bytes -= bytes % format_.nBlockAlign;
    bytes = std::min({bytes, remaining_, 0x7FFFFFFFu});
    if (bytes == 0) return;
    const int32_t got = (kind_ & (kConvert | kMpeg)) ? _ReadConvert(nullptr, bytes) : _ReadPcm(nullptr, bytes);
    if (got > 0) remaining_ -= static_cast<uint32_t>(got);
}

// Cleans up even when open_ is false, because Open calls it after a failed attempt; the result
// only tells whether a stream was open.
bool DWave::Close() {
    sourceFormat_.Release();
    sourceFormatSize_ = 0;
    sourceBuffer_.Release();
    outputBuffer_.Release();
    mp3_.Close();
    vorbis_.Close();
    view_.Close();
    if (!open_) {
        decoding_ = false;
        decoder_.reset();
        kind_ = 0;
        return false;
    }
    if (decoding_) EndDecode();
    open_ = false;
    kind_ = 0;
    return true;
}

} // namespace noxl
