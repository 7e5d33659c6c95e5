// Decoding speed of a four-minute stereo 128 kbit/s file: our decoder next to libmpg123's
// portable decoder ("generic") and its default one. Not part of the test run.
#include <mpg123.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/DgameMp3.h"
#include "base/DData.h"
#include "tests/audio_mp3/mp3_support.h"
#include "tests/support/mpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// CPU time of this thread: steadier than wall time on a shared machine.
double now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The whole file from memory, one frame per call, as the wave source feeds it.
double decodeOursOnce(const std::vector<uint8_t>& file, size_t& samples) {
    const double start = now();
    noxl::DgameMp3 mp3;
    size_t p = 0;
    while (p + 1 < file.size() && !(file[p] == 0xFF && (file[p + 1] & 0xE0) == 0xE0)) ++p;
    if (!mp3.Init() || !mp3.Open(file.data() + p, 156, nullptr)) return -1.0;
    std::vector<uint8_t> out(mp3.GetPcmPerFrame());
    samples = 0;
    while (p < file.size()) {
        const uint32_t used = mp3.Decode(out.data(), file.data() + p, static_cast<uint32_t>(std::min<size_t>(file.size() - p, 8192)));
        if (!used) break;
        p += used;
        samples += out.size() / 2;
    }
    return now() - start;
}

double decodeOracleOnce(const std::string& path, const char* decoder, size_t& samples) {
    const double start = now();
    int err = 0;
    mpg123_handle* mh = mpg123_new(decoder, &err);
    if (!mh) return -1.0;
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_open(mh, path.c_str());
    samples = 0;
    for (;;) {
        off_t num;
        unsigned char* audio;
        size_t bytes;
        const int r = mpg123_decode_frame(mh, &num, &audio, &bytes);
        if (r == MPG123_NEW_FORMAT) continue;
        if (r != MPG123_OK) break;
        samples += bytes / 2;
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return now() - start;
}

// Opening a file on disk as the wave source does: with the view, a file without a VBR header
// has its frames counted; without it, the length is left at 0. Best of `rounds`, in seconds.
void timeOpen(const std::string& path, int rounds, double& withView, double& withoutView, uint32_t& total) {
    withView = withoutView = 1e9;
    for (int round = 0; round < rounds; ++round) {
        for (bool counted : {true, false}) {
            const double start = now();
            noxl::DData stream, view;
            noxl::DgameMp3 mp3;
            uint8_t head[156];
            if (!stream.Open(path.c_str()) || !mp3.FindFirstFrame(stream, view) || view.Read(156, head) != 156 ||
                !mp3.Init() || !mp3.Open(head, 156, counted ? &view : nullptr))
                return;
            const double t = now() - start;
            if (counted) total = mp3.GetTotal();
            (counted ? withView : withoutView) = std::min(counted ? withView : withoutView, t);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // --ours: only our decoder, for profiling.
    const bool oursOnly = argc > 1 && std::strcmp(argv[1], "--ours") == 0;
    testsupport::TempDir dir;
    // Ten seconds of test music repeated to four minutes.
    const std::vector<int16_t> piece = testsupport::testMusic(44100, 2, 10.0, 16000);
    std::vector<int16_t> music;
    for (int i = 0; i < 24; ++i) music.insert(music.end(), piece.begin(), piece.end());
    const std::string wav = dir.write("in.wav", testsupport::waveFile(music, 44100, 2));
    const std::string mp3 = dir.file("music.mp3");
    if (!mp3test::run("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'")) {
        std::fprintf(stderr, "mp3_bench: lame failed\n");
        return 1;
    }
    const std::vector<uint8_t> file = testsupport::readFile(mp3);
    mpg123_init();
    size_t ours = 0, generic = 0, native = 0;
    if (oursOnly) {
        std::printf("ours: %.3f s\n", decodeOursOnce(file, ours));
        return 0;
    }
    // Rounds of all three in turn, the best time of each: a busy machine slows all alike.
    double tOurs = 1e9, tGeneric = 1e9, tDefault = 1e9;
    for (int round = 0; round < 9; ++round) {
        tOurs = std::min(tOurs, decodeOursOnce(file, ours));
        tGeneric = std::min(tGeneric, decodeOracleOnce(mp3, "generic", generic));
        tDefault = std::min(tDefault, decodeOracleOnce(mp3, nullptr, native));
    }
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    const char* defaultName = mh ? mpg123_current_decoder(mh) : "?";
    std::printf("file: %zu bytes, 240 s stereo 128 kbit/s\n", file.size());
    std::printf("ours:               %.3f s (%zu samples)\n", tOurs, ours);
    std::printf("libmpg123 generic:  %.3f s (%zu samples)  ours / generic = %.2f\n", tGeneric, generic, tOurs / tGeneric);
    std::printf("libmpg123 default:  %.3f s (%zu samples)  ours / default = %.2f  [%s]\n", tDefault, native, tOurs / tDefault, defaultName);
    if (mh) mpg123_delete(mh);
    // The same music without the Info frame lame writes first: its length is counted at open.
    const std::string bare = dir.file("bare.mp3");
    if (mp3test::run("lame --quiet -b 128 -t '" + wav + "' '" + bare + "'")) {
        double counted = 0, uncounted = 0;
        uint32_t total = 0;
        timeOpen(bare, 9, counted, uncounted, total);
        std::printf("open without a VBR header: %.2f ms counting the frames (%u PCM bytes), %.2f ms without\n",
                    counted * 1e3, total, uncounted * 1e3);
    }
    return 0;
}
