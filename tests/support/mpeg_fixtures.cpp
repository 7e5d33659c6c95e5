/*
 * Produces audio input for decoder tests in three ways: by running external encoders, by
 * synthesising PCM, and by writing MPEG frames bit by bit. The PCM and the finished streams can be
 * wrapped as WAVE files through one shared RIFF writer. The frame builders rest on BitWriter,
 * whose bit position decides where each field lands, so their calls must follow the bitstream
 * order exactly. Random content comes from seeded generators, so a failing case can be repeated.
 */
#include "tests/support/mpeg_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace testsupport {

namespace {

void putU32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU16(std::vector<uint8_t>& o, uint32_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
void putTag(std::vector<uint8_t>& o, const char* tag) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(tag[i]));
}

std::vector<uint8_t> riffWave(uint16_t tag, int channels, uint32_t rate, uint16_t align, uint16_t bits,
                              const std::vector<uint8_t>& data) {
    std::vector<uint8_t> o;
    putTag(o, "RIFF");
    // Counts what follows this field: "WAVE" (4), the fmt chunk (8 + 18), the data chunk header
    // (8) and the data. 100 data bytes give 138.
    putU32(o, static_cast<uint32_t>(4 + 8 + 18 + 8 + data.size()));
    putTag(o, "WAVE");
    putTag(o, "fmt ");
    // Sixteen bytes of format fields plus the two-byte size of extra format data, written below as
    // 0.
    putU32(o, 18);
    putU16(o, tag);
    putU16(o, static_cast<uint32_t>(channels));
    putU32(o, rate);
    putU32(o, rate * align);
    putU16(o, align);
    putU16(o, bits);
    putU16(o, 0);
    putTag(o, "data");
    putU32(o, static_cast<uint32_t>(data.size()));
    o.insert(o.end(), data.begin(), data.end());
    return o;
}

} // namespace

// Two seconds of loud noise followed by six of a faint tone make the encoder's variable bitrate
// differ strongly between start and rest. The -t option leaves out the tag frame that would tell a
// reader the real length. Needs sox and lame on the path; false means that one of the commands
// failed.
bool writeHeaderlessVbr(const std::string& path) {
    const std::string noise = path + ".noise.wav", tone = path + ".tone.wav", both = path + ".wav";
    const std::string quiet = " >/dev/null 2>&1";
    const bool ok =
        std::system(("sox -n -r 44100 -c 1 -b 16 '" + noise + "' synth 2 whitenoise vol 0.7 lowpass 15000" + quiet).c_str()) == 0 &&
        std::system(("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 6 sine 440 vol 0.05" + quiet).c_str()) == 0 &&
        std::system(("sox '" + noise + "' '" + tone + "' '" + both + "'" + quiet).c_str()) == 0 &&
        std::system(("lame --quiet -V 0 -t '" + both + "' '" + path + "'" + quiet).c_str()) == 0;
    // The intermediate files go away on failure too; the chain above stops at the first failing
    // command, and removing a file that was not made does no harm.
    for (const std::string& f : {noise, tone, both}) std::remove(f.c_str());
    return ok;
}

std::vector<int16_t> testMusic(uint32_t rate, int channels, double seconds, double topHz) {
    const size_t n = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> out(n * static_cast<size_t>(channels));
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // A few notes with harmonics that change every half second; harmonics above topHz are left out.
    const double roots[] = {110.0, 146.83, 164.81, 196.0, 220.0, 261.63, 293.66, 329.63};
    // One filter memory per channel, so channels may be at most 2.
    double lp[2] = {0.0, 0.0};
    const double cut = std::min(2000.0, topHz / 2.0);
    // Coefficient of a one-pole low-pass for the noise. At 44100 Hz with a cut of 2000 Hz it is
    // exp(-0.285), about 0.75, so each step keeps three quarters of the previous value.
    const double a = std::exp(-2.0 * M_PI * cut / rate);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const int note = static_cast<int>(t * 2.0);
        const double env = 0.6 + 0.4 * std::sin(2.0 * M_PI * 0.7 * t);
        for (int ch = 0; ch < channels; ++ch) {
            // The second channel plays the root three places further on, raised by half, so the
            // two differ. At t = 1.3 s note is 2: the first gets 164.81 Hz, the second 261.63 *
            // 1.5, about 392.4 Hz.
            const double f0 = roots[(note + ch * 3) % 8] * (ch ? 1.5 : 1.0);
            double v = 0.0;
            for (int h = 1; h <= 12; ++h) {
                const double f = f0 * h * (1.0 + 0.002 * std::sin(2.0 * M_PI * 5.0 * t));
                // f grows with h, so all later harmonics would be too high as well and the loop
                // can end.
                if (f >= topHz) break;
                v += std::sin(2.0 * M_PI * f * t + h * 0.3 + ch) / (h + 0.5);
            }
            lp[ch] = (1.0 - a) * noise(rng) + a * lp[ch];
            // A percussive hit every 0.35 s: a sharp attack the encoders meet with short blocks.
            const double since = std::fmod(t, 0.35);
            // Rises linearly to 1 within 2 ms, then decays; 35 ms after the onset it is down to
            // about 0.37.
            const double hit = since < 0.002 ? since / 0.002 : std::exp(-(since - 0.002) * 30.0);
            v = v * 0.22 * env + lp[ch] * (0.4 + 2.5 * hit);
            // Clamping comes before scaling, so peaks stop at 16000, about half of the 16-bit
            // range, and cannot wrap in the cast.
            out[i * channels + ch] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 16000.0));
        }
    }
    return out;
}

std::vector<uint8_t> waveFile(const std::vector<int16_t>& samples, uint32_t rate, int channels) {
    std::vector<uint8_t> data(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        data[2 * i] = static_cast<uint8_t>(samples[i]);
        // Going through uint16_t makes the shift work on the plain bit pattern: -2 is 0xFFFE and
        // is stored as FE FF.
        data[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    return riffWave(1, channels, rate, static_cast<uint16_t>(2 * channels), 16, data);
}

std::vector<uint8_t> waveMpegFile(const std::vector<uint8_t>& data, uint32_t rate, int channels) {
    return riffWave(0x55, channels, rate, 1, 0, data);
}

// Writes the lowest bits of value, highest of them first, and ignores the bits above. A new zero
// byte is opened whenever the position reaches a byte boundary: put(5, 3) on an empty writer
// leaves 0xA0. bits may be at most 32, the width of value.
BitWriter& BitWriter::put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (bits_ % 8 == 0) out_.push_back(0);
        if ((value >> i) & 1) out_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }
    return *this;
}

BitWriter& BitWriter::bits(const std::string& ones) {
    for (char ch : ones) put(ch == '1' ? 1 : 0, 1);
    return *this;
}

// Pads with zeros up to size but does not shorten, so the result may be longer than asked.
std::vector<uint8_t> BitWriter::bytes(size_t size) const {
    std::vector<uint8_t> o = out_;
    if (o.size() < size) o.resize(size, 0);
    return o;
}

// bound is the first subband coded jointly for both channels: 4, 8, 12 or 16, which the header
// stores as 0 to 3, or 32 for plain stereo. topSubband may be at most 32, the size of the
// allocation table. A negative scalefactor asks for random ones from 4 to 23.
std::vector<uint8_t> layer1Stream(int frames, int topSubband, uint32_t seed, int scalefactor, int bound) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    const size_t frameBytes = 416; // 12 x 384000 / 44100 = 104 slots of 4 bytes
    for (int f = 0; f < frames; ++f) {
        BitWriter w;
        // Layer I, no CRC, 384 kbit/s, 44100 Hz, stereo or joint stereo.
        w.put(0xFFFF, 16).put(0xC0, 8).put(bound < 32 ? 0x40u | static_cast<uint32_t>((bound - 4) / 4) << 4 : 0u, 8);
        int alloc[2][32] = {};
        for (int sb = 0; sb < topSubband; ++sb)
            for (int ch = 0; ch < 2; ++ch) alloc[ch][sb] = 1 + static_cast<int>(rng() % 4);
        // From bound on the stream carries one allocation for both channels, so the second copies
        // the first. The copy keeps the scalefactor loop right, which still writes one value per
        // channel there.
        for (int sb = bound; sb < 32; ++sb) alloc[1][sb] = alloc[0][sb];
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < (sb < bound ? 2 : 1); ++ch) w.put(static_cast<uint32_t>(alloc[ch][sb]), 4);
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < 2; ++ch)
                if (alloc[ch][sb]) w.put(scalefactor >= 0 ? static_cast<uint32_t>(scalefactor) : 4 + rng() % 20, 6);
        for (int s = 0; s < 12; ++s)
            for (int sb = 0; sb < 32; ++sb)
                for (int ch = 0; ch < (sb < bound ? 2 : 1); ++ch)
                    if (alloc[ch][sb]) {
                        // An allocation of a stands for a + 1 bits: 3 means 4-bit codes, drawn
                        // from 0 to 14.
                        const int bits = alloc[ch][sb] + 1;
                        // Any code but all ones (the forbidden value).
                        w.put(static_cast<uint32_t>(rng() % ((1u << bits) - 1)), bits);
                    }
        const std::vector<uint8_t> b = w.bytes(frameBytes);
        // Exactly 416 bytes are taken so that the next sync word falls where the header implies;
        // anything longer is cut. At the largest allocation a stereo frame needs 36 + 16.5 *
        // topSubband bytes, so up to 23 subbands always fit.
        out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(frameBytes));
    }
    return out;
}

namespace {

// Table 1 of the layer III codes: (0,0) 1, (0,1) 001, (1,0) 01, (1,1) 000.
void putPair(BitWriter& w, int x, int y) {
    static const char* const kCodes[2][2] = {{"1", "001"}, {"01", "000"}};
    // The table codes magnitudes only, and any non-zero value counts as 1. Sign bits follow for
    // the non-zero values, x first, with 1 for negative: (1, -1) becomes 000, 0, 1.
    w.bits(kCodes[x != 0][y != 0]);
    if (x) w.put(x < 0, 1);
    if (y) w.put(y < 0, 1);
}

} // namespace

// Builds the main data before the side information, because the latter must state how many bits
// each granule and channel took. version is 1, 2 or 3, the last standing for MPEG 2.5, and
// bitrateIndex must stay within 0 to 14.
std::vector<uint8_t> layer3Frame(const Layer3Frame& f) {
    static const int kBitrate[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int kRate[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    const bool mpeg1 = f.version == 1;
    const int nch = f.mode == 3 ? 1 : 2;
    const int granules = mpeg1 ? 2 : 1;
    const int kbps = kBitrate[mpeg1 ? 0 : 1][f.bitrateIndex];
    const int rate = kRate[f.version - 1][f.rateIndex];
    // Whole bytes without padding: MPEG-1 at 128 kbit/s and 44100 Hz gives 417. The lower versions
    // carry one granule instead of two, hence half the factor.
    const size_t length = static_cast<size_t>(mpeg1 ? 144000 * kbps / rate : 72000 * kbps / rate);

    BitWriter main;
    int part23[2][2] = {};
    for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < nch; ++ch) {
            const Layer3Part& p = f.part[gr][ch];
            const size_t before = main.bitCount();
            for (const auto& [value, bits] : p.scalefactors) main.put(value, bits);
            // Lines are coded in pairs, so an odd last one is left out. Only regions that select
            // table 1 write any bits.
            for (size_t i = 0; i + 1 < p.lines.size(); i += 2) {
                const int region = static_cast<int>(i) < p.region1Start ? 0 : static_cast<int>(i) < p.region2Start ? 1 : 2;
                if (p.tables[region] == 1) putPair(main, p.lines[i], p.lines[i + 1]);
            }
            // extraPart23Bits changes the stated length alone, so a frame can claim more or fewer
            // bits than its data holds.
            part23[gr][ch] = static_cast<int>(main.bitCount() - before) + p.extraPart23Bits;
        }

    BitWriter w;
    // Sync, version, layer code 1 (Layer III) and a set protection bit, which means that no CRC
    // follows the header.
    w.put(0x7FF, 11).put(f.version == 1 ? 3 : f.version == 2 ? 2 : 0, 2).put(1, 2).put(1, 1);
    w.put(static_cast<uint32_t>(f.bitrateIndex), 4).put(static_cast<uint32_t>(f.rateIndex), 2).put(0, 2);
    w.put(static_cast<uint32_t>(f.mode), 2).put(static_cast<uint32_t>(f.modeExtension), 2).put(0, 4);
    // Only the field is written; the main data below still starts right after the side
    // information, whatever distance is stated here.
    w.put(static_cast<uint32_t>(f.mainDataBegin), mpeg1 ? 9 : 8);
    // Private bits, whose number fills the side information up to whole bytes: 32 or 17 for MPEG-1
    // in stereo or mono, 17 or 9 for the lower versions.
    w.put(0, mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2));
    if (mpeg1)
        for (int ch = 0; ch < nch; ++ch) w.put(static_cast<uint32_t>(f.scfsi[ch]), 4);
    for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < nch; ++ch) {
            const Layer3Part& p = f.part[gr][ch];
            w.put(static_cast<uint32_t>(part23[gr][ch]), 12).put(static_cast<uint32_t>(p.lines.size() / 2), 9);
            w.put(static_cast<uint32_t>(p.globalGain), 8).put(static_cast<uint32_t>(p.scalefacCompress), mpeg1 ? 4 : 9);
            w.put(static_cast<uint32_t>(p.windowSwitching), 1);
            // Both branches write 22 bits, so the fields after them keep their place. With window
            // switching there are only two table numbers, and tables[2] is not stored.
            if (p.windowSwitching) {
                w.put(static_cast<uint32_t>(p.blockType), 2).put(static_cast<uint32_t>(p.mixedBlock), 1);
                w.put(static_cast<uint32_t>(p.tables[0]), 5).put(static_cast<uint32_t>(p.tables[1]), 5);
                for (int k = 0; k < 3; ++k) w.put(static_cast<uint32_t>(p.subblockGain[k]), 3);
            } else {
                for (int k = 0; k < 3; ++k) w.put(static_cast<uint32_t>(p.tables[k]), 5);
                w.put(static_cast<uint32_t>(p.region0Count), 4).put(static_cast<uint32_t>(p.region1Count), 3);
            }
            if (mpeg1) w.put(static_cast<uint32_t>(p.preflag), 1);
            w.put(static_cast<uint32_t>(p.scalefacScale), 1).put(static_cast<uint32_t>(p.count1Table), 1);
        }
    std::vector<uint8_t> out = w.bytes();
    const std::vector<uint8_t> data = main.bytes();
    out.insert(out.end(), data.begin(), data.end());
    // Fills the frame with zeros to the length its header implies, or cuts main data that does not
    // fit, so that frames can be joined directly.
    out.resize(length, 0);
    return out;
}

} // namespace testsupport
