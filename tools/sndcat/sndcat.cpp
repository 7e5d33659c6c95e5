// sndcat IN OUT.wav: decodes a sound file through the game's own sound sources (WAVE with
// every supported codec, AVI audio, MPEG audio, Ogg Vorbis) into a 16-bit PCM WAVE file at the
// source's rate and channel count, so that content can be checked by ear and by other tools.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "audio/DWave.h"
#include "base/DData.h"
#include "os/msgbox/msgbox.h"

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

int usage(std::ostream& to, int status) {
    to << "usage: sndcat IN OUT.wav\n"
          "Decodes IN (WAVE, AVI audio, MPEG audio or Ogg Vorbis) through the game's sound sources\n"
          "and writes it as a 16-bit PCM WAVE file at the source's rate and channel count.\n";
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return usage(std::cout, 0);
    if (argc != 3) return usage(std::cerr, 1);
    // The sources' log lines (refusals among them) go to standard error.
    os::setDebugOutputHook([](std::string_view text) { std::cerr << text; });

    noxl::DData in;
    if (!in.Open(argv[1])) {
        std::cerr << "sndcat: cannot open '" << argv[1] << "'\n";
        return 1;
    }
    noxl::DWave wave;
    if (!wave.Open(in)) {
        std::cerr << "sndcat: '" << argv[1] << "' is not a sound the game reads\n";
        return 1;
    }
    in.Close();
    if (!wave.BeginDecode()) {
        std::cerr << "sndcat: cannot decode '" << argv[1] << "'\n";
        return 1;
    }
    const noxl::WAVEFORMATEX f = wave.GetFormat();
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        const int32_t got = wave.Read(chunk.data(), static_cast<uint32_t>(chunk.size()));
        if (got <= 0) break;
        if (f.wBitsPerSample == 8) {
            // Unsigned 8-bit samples widen to signed 16 bits.
            for (int32_t i = 0; i < got; ++i) put16(pcm, uint16_t((int32_t(chunk[i]) - 128) << 8));
        } else {
            pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + (got & ~1));
        }
    }
    wave.EndDecode();

    const uint32_t align = f.nChannels * 2u;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, static_cast<uint32_t>(36 + pcm.size() + (pcm.size() & 1)));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);
    put16(out, f.nChannels);
    put32(out, f.nSamplesPerSec);
    put32(out, f.nSamplesPerSec * align);
    put16(out, align);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, static_cast<uint32_t>(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());

    FILE* file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::cerr << "sndcat: cannot write '" << argv[2] << "'\n";
        return 1;
    }
    return 0;
}
