// tonemake OUT.wav HZ MS: a short 16-bit mono PCM WAVE (22050 Hz) of a sine that dies away,
// for the demo's sound effects.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Writes the low byte first, as WAVE requires on any host: 22050 in four bytes becomes 34, 86, 0,
// 0.
void put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: tonemake OUT.wav HZ MS\n", stderr);
        return 1;
    }
    const double hz = std::atof(argv[2]);
    const long ms = std::atol(argv[3]);
    if (hz <= 0 || hz > 11000 || ms <= 0 || ms > 10000) {
        std::fputs("tonemake: HZ must be 1 to 11000 and MS 1 to 10000\n", stderr);
        return 1;
    }
    constexpr uint32_t rate = 22050;
    // 500 ms gives 11025 samples. Even 1 ms gives 22, so the fade below never divides by zero.
    const uint32_t samples = uint32_t(rate * ms / 1000);
    std::vector<uint8_t> wav;
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out the first 8 bytes of the file: 36 more header bytes plus two per
    // sample.
    put(wav, 36 + samples * 2, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(wav, 16, 4);
    put(wav, 1, 2);  // PCM
    put(wav, 1, 2);  // mono
    put(wav, rate, 4);
    put(wav, rate * 2, 4);
    put(wav, 2, 2);
    put(wav, 16, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    put(wav, samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double fade = 1.0 - double(i) / samples;
        // The squared fade starts at 12000 and is down to 3000 halfway, well inside 16 bits.
        const auto v = int16_t(std::lround(12000.0 * fade * fade * std::sin(2.0 * M_PI * hz * t)));
        put(wav, uint16_t(v), 2);
    }
    FILE* f = std::fopen(argv[1], "wb");
    // fclose is checked as well, because buffered bytes may fail to reach the disk only then.
    if (!f || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "tonemake: cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
