/*
 * Decodes Ogg Vorbis by letting vorbisfile pull its input from view_ through the static callbacks,
 * which receive the object itself as their data source. Open checks the stream and derives the PCM
 * format and length; Read then decodes into staging_ and copies from there, so a request need not
 * match what the decoder yields. Once end_ is set, reads give 0 until Rewind clears it.
 */
#include "audio/DgameVorbis.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace noxl {

DgameVorbis::~DgameVorbis() { Close(); }

size_t DgameVorbis::readCallback(void* buffer, size_t size, size_t count, void* self) {
    auto* v = static_cast<DgameVorbis*>(self);
    // Returns bytes, not items; the two agree when size is 1. A failed read looks like the end of
    // the data.
    const int64_t got = v->view_.Read(int64_t(size * count), buffer);
    return got < 0 ? 0 : static_cast<size_t>(got);
}

// A failed seek is reported as failed, so vorbisfile does not decode from a wrong place.
int DgameVorbis::seekCallback(void* self, int64_t offset, int whence) {
    auto* v = static_cast<DgameVorbis*>(self);
    const int mode = whence == SEEK_SET ? kDSeekBegin : whence == SEEK_CUR ? kDSeekCurrent : kDSeekEnd;
    return v->view_.Seek(static_cast<int32_t>(offset), mode) ? 0 : -1;
}

long DgameVorbis::tellCallback(void* self) { return static_cast<long>(static_cast<DgameVorbis*>(self)->view_.Tell()); }

bool DgameVorbis::Open(DData& stream) {
    if (file_) return false;
    if (!view_.OpenView(stream)) return false;
    view_.Seek(0, kDSeekBegin);
    file_ = new OggVorbis_File;
    // The null entry is the close callback: ov_clear leaves the view alone, and Close has to close
    // it.
    const ov_callbacks callbacks = {&readCallback, &seekCallback, nullptr, &tellCallback};
    if (ov_open_callbacks(this, file_, nullptr, 0, callbacks) != 0) {
        delete file_;  // a failed open has cleared the state already
        file_ = nullptr;
        view_.Close();
        return false;
    }
    // With -1, ov_info describes the current link, while ov_pcm_total adds up the samples of all
    // links.
    const vorbis_info* info = ov_info(file_, -1);
    const ogg_int64_t total = ov_pcm_total(file_, -1);
    if (!info || total == OV_EINVAL || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
        Close();
        return false;
    }
    format_ = {};
    format_.wFormatTag = kWaveFormatPcm;
    format_.nChannels = static_cast<uint16_t>(info->channels);
    format_.nSamplesPerSec = static_cast<uint32_t>(info->rate);
    format_.wBitsPerSample = 16;
    format_.nBlockAlign = static_cast<uint16_t>(format_.nChannels * 2);
    format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    // The total counts samples per channel, so one second of 44100 Hz stereo is 4 * 44100 = 176400
    // bytes.
    decodedSize_ = format_.nBlockAlign * static_cast<uint32_t>(total);
    Rewind();
    return true;
}

bool DgameVorbis::Close() {
    if (!file_) return false;
    // vorbisfile must release its state before its struct is deleted.
    ov_clear(file_);
    delete file_;
    file_ = nullptr;
    view_.Close();
    format_ = {};
    decodedSize_ = 0;
    return true;
}

int32_t DgameVorbis::Read(void* destination, uint32_t n) {
    if (!file_) return -1;
    if (end_ || n == 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t delivered = 0;
    int errors = 0;
    while (delivered < n) {
        if (stagingFill_ <= 0) {
            int link = 0;
            // The arguments ask for little-endian, 2-byte, signed samples. Getting less than the
            // full staging size is normal and does not mean the end.
            const long got = ov_read(file_, reinterpret_cast<char*>(staging_), kStagingBytes, 0, 2, 1, &link);
            if (got < 0) {
                // A hole in the data: skipped, but a stream that keeps failing has ended.
                if (++errors >= kMaxReadErrors) {
                    end_ = true;
                    break;
                }
                continue;
            }
            // Only failures in a row count towards the limit; one good read starts the count
            // again.
            errors = 0;
            // A later link in another format would play wrongly: the stream ends there.
            const vorbis_info* info = got > 0 ? ov_info(file_, link) : nullptr;
            if (got == 0 || !info || info->channels != format_.nChannels ||
                static_cast<uint32_t>(info->rate) != format_.nSamplesPerSec) {
                end_ = true;
                break;
            }
            stagingPos_ = 0;
            stagingFill_ = static_cast<int32_t>(got);
        }
        // What is not taken stays staged: after 4096 bytes decoded and 1000 taken, 3096 wait at
        // stagingPos_ 1000.
        const uint32_t take = std::min<uint32_t>(n - delivered, static_cast<uint32_t>(stagingFill_));
        if (out) std::memcpy(out + delivered, staging_ + stagingPos_, take);
        delivered += take;
        stagingPos_ += take;
        stagingFill_ -= static_cast<int32_t>(take);
    }
    return static_cast<int32_t>(delivered);
}

void DgameVorbis::Rewind() {
    if (!file_) return;
    stagingPos_ = 0;
    stagingFill_ = 0;
    end_ = false;
    ov_pcm_seek(file_, 0);
}

void DgameVorbis::Skip(float seconds) {
    if (!file_) return;
    const ogg_int64_t at = ov_pcm_tell(file_);
    // Seeks in samples per channel, not bytes: 0.5 s at 44100 Hz moves 22050 on from the decoder's
    // position.
    ov_pcm_seek(file_, at + static_cast<ogg_int64_t>(std::rint(seconds * format_.nSamplesPerSec)));
}

} // namespace noxl
