/*
 * Decodes one MPEG audio stream two ways, through noxl::DgameMp3 and through libmpg123, and
 * measures how far the two outputs differ. Both decoders collect interleaved 16-bit samples and a
 * frame count, so their results can be compared directly. A failed setup returns the default
 * result with its success flag still false. The comparison takes only the samples and an offset,
 * and needs neither decoder.
 */
#include "tests/audio_mp3/mp3_support.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/DgameMp3.h"
#include "base/DData.h"
#include "base/rcptr.h"

namespace mp3test {

Decoded decodeOurs(const std::vector<uint8_t>& file) {
    Decoded d;
    noxl::DData stream;
    noxl::rcptr<unsigned char> block;
    // An empty file still gets a one-byte block, while the stream is told its true size of 0.
    block.Allocate(file.empty() ? 1 : file.size());
    if (!file.empty()) std::memcpy(block.get(), file.data(), file.size());
    if (!stream.OpenMemory("test.mp3", block, static_cast<int64_t>(file.size()), noxl::DData::kMemRead))
        return d;
    noxl::DgameMp3 mp3;
    noxl::DData view;
    if (!mp3.FindFirstFrame(stream, view)) return d;
    uint8_t head[156];
    if (!view.Seek(0, noxl::kDSeekBegin) || view.Read(156, head) != 156) return d;
    if (!mp3.Init() || !mp3.Open(head, 156, &view)) return d;
    d.opened = true;
    d.format = mp3.GetFormat();
    d.total = mp3.GetTotal();
    d.largestFrame = mp3.GetLargestFrame();
    d.pcmPerFrame = mp3.GetPcmPerFrame();
    int64_t remaining = view.GetSize();
    const size_t size = std::max<size_t>(mp3.GetLargestFrame(), 8192);
    std::vector<uint8_t> source(size);
    std::vector<uint8_t> out(mp3.GetPcmPerFrame());
    size_t held = 0, consumed = 0;
    // Reading the head moved the position, and `remaining` counts from the start of the view.
    view.Seek(0, noxl::kDSeekBegin);
    for (;;) {
        // The first call has held == 0; a return of 0 is what triggers every refill, including the
        // first.
        uint32_t used = mp3.Decode(out.data(), source.data() + consumed, static_cast<uint32_t>(held));
        if (used == 0) {
            // Moves the undecoded tail to the front. With 8192 bytes of buffer and 192 held, up to
            // 8000 are then read behind it. The ranges can overlap, hence memmove.
            std::memmove(source.data(), source.data() + consumed, held);
            consumed = 0;
            const int64_t want = std::min<int64_t>(remaining, static_cast<int64_t>(size - held));
            // Zero means the view is used up or the buffer is already full, so a retry would see
            // the same bytes.
            if (want <= 0) break;
            const int64_t got = view.Read(want, source.data() + held);
            if (got != want) break;
            held += static_cast<size_t>(got);
            remaining -= got;
            used = mp3.Decode(out.data(), source.data(), static_cast<uint32_t>(held));
            if (used == 0) break;
        }
        consumed += used;
        held -= used;
        ++d.frames;
        const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
        d.pcm.insert(d.pcm.end(), s, s + out.size() / 2);
    }
    mp3.Close();
    return d;
}

OracleDecoded decodeOracle(const std::string& path) {
    OracleDecoded o;
    mpg123_init();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return o;
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    if (mpg123_open(mh, path.c_str()) != MPG123_OK) {
        mpg123_delete(mh);
        return o;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    for (;;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = mpg123_decode_frame(mh, &num, &audio, &bytes);
        // This result carries no audio. If it never comes, `encoding` stays 0 and `ok` ends up
        // false.
        if (r == MPG123_NEW_FORMAT) {
            mpg123_getformat(mh, &rate, &channels, &encoding);
            continue;
        }
        // The end of the file and errors both stop here, keeping the samples gathered so far.
        if (r != MPG123_OK) break;
        if (bytes) {
            ++o.frames;
            const int16_t* s = reinterpret_cast<const int16_t*>(audio);
            o.pcm.insert(o.pcm.end(), s, s + bytes / 2);
        }
    }
    o.ok = encoding == MPG123_ENC_SIGNED_16;
    o.rate = static_cast<int>(rate);
    o.channels = channels;
    mpg123_close(mh);
    mpg123_delete(mh);
    return o;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

double snrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, size_t skip) {
    // No overlap gives a value below any sensible threshold.
    if (test.size() <= skip) return -1000.0;
    const size_t n = std::min(ref.size(), test.size() - skip);
    double signal = 0.0, noise = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // A reference of 1000 against 990 adds 1000000 to signal and 100 to noise, which alone
        // would be 40 dB.
        const double r = ref[i], e = r - test[i + skip];
        signal += r * r;
        noise += e * e;
    }
    // Avoids dividing by zero when the samples match exactly.
    if (noise == 0.0) return 200.0;
    return 10.0 * std::log10(signal / noise);
}

} // namespace mp3test
