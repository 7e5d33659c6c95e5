// Layers I and II: allocations, scalefactors, sample requantisation, then synthesis.
#include <cstring>

#include "audio/mp3/DMp3BitReader.h"
#include "audio/mp3/DMp3Context.h"
#include "audio/mp3/DMp3Tables.h"

namespace noxl {

using namespace mp3;

namespace {

constexpr float kFullScale = 32768.0f;

int channelsOf(const DMp3Header& h) { return h.mode == 3 ? 1 : 2; }

// First subband coded in intensity stereo (32 when the frame is not joint stereo).
int jointBound(const DMp3Header& h) { return h.mode == 1 ? 4 + 4 * h.modeExtension : 32; }

// The allocation table of a layer II frame, or -1 for a combination the standard forbids.
int allocTableOf(const DMp3Header& h) {
    // Versions other than 1 share one table whatever the rate and bitrate; only version 1 looks
    // its table up, with the channel count less one as the last index.
    if (h.version != 1) return kAllocLsf;
    return kAllocChoice[h.rateIndex][h.bitrateIndex][channelsOf(h) - 1];
}

void synthesise(_DMP3CONTEXT& c, const DMp3Header& h, int blocks, int16_t* out) {
    const int nch = channelsOf(h);
    // Consecutive slots of one channel lie 64 floats apart (two channels of 32 subbands), even for
    // mono. Output starts at out + ch and steps by nch, which interleaves the channels.
    for (int ch = 0; ch < nch; ++ch) DMp3Synthesis(c, ch, c.subband[0][ch], 64, blocks, out + ch, nch);
}

} // namespace

bool DMp3StartLayer12(_DMP3CONTEXT& c, const DMp3Header& h) {
    int32_t limit = DMp3SubbandLimit(c);
    if (limit > 32) limit = 32;
    if (h.layer == 2) {
        const int t = allocTableOf(h);
        if (t < 0) return false;
        if (kAllocTable[t].sblimit < limit) limit = kAllocTable[t].sblimit;
    }
    c.subbandLimit = limit;
    std::memset(c.subband, 0, sizeof(c.subband));
    return true;
}

void DMp3FrameLayer1(_DMP3CONTEXT& c, const DMp3Header& h, const uint8_t* frame, int32_t length,
                     int16_t* out) {
    DMp3BitReader br(frame, static_cast<size_t>(length), 32 + (h.protection ? 16 : 0));
    const int nch = channelsOf(h);
    const int bound = jointBound(h);
    int alloc[2][32];
    float scale[2][32];
    for (int sb = 0; sb < 32; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < nch; ++ch) alloc[ch][sb] = static_cast<int>(br.read(4));
        } else {
            // From the bound up, one allocation serves both channels. A bound below 32 needs mode
            // 1, so there are two channels here and both entries are used.
            alloc[0][sb] = alloc[1][sb] = static_cast<int>(br.read(4));
        }
    }
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch) {
            // Allocation 15 is forbidden: the subband stays silent.
            scale[ch][sb] = 0.0f;
            if (alloc[ch][sb]) {
                // These 6 bits are consumed for allocation 15 too, so that the fields after them
                // stay aligned.
                const float sf = kLayer12Scalefactor[br.read(6)];
                if (alloc[ch][sb] != 15) scale[ch][sb] = sf * c.layer1Factor[alloc[ch][sb]] * kFullScale;
            }
        }
    const int limit = c.subbandLimit;
    for (int blk = 0; blk < 12; ++blk) {
        for (int sb = 0; sb < 32; ++sb) {
            const int chans = sb < bound ? nch : 1;
            for (int ch = 0; ch < chans; ++ch) {
                const int a = alloc[ch][sb];
                float v = 0.0f;
                // Allocation a means a + 1 bits, centred on zero by subtracting 2^a - 1: with a =
                // 2, the 3-bit codes 0 to 6 become -3 to 3.
                if (a) v = static_cast<float>(int32_t(br.read(a + 1)) - ((1 << a) - 1));
                if (sb >= limit) v = 0.0f;
                if (sb < bound) {
                    c.subband[blk][ch][sb] = v * scale[ch][sb];
                } else {
                    // One shared sample goes to both channels, each with its own scalefactor, so
                    // they differ only in level.
                    for (int k = 0; k < nch; ++k) c.subband[blk][k][sb] = v * scale[k][sb];
                }
            }
        }
    }
    synthesise(c, h, 12, out);
}

void DMp3FrameLayer2(_DMP3CONTEXT& c, const DMp3Header& h, const uint8_t* frame, int32_t length,
                     int16_t* out) {
    DMp3BitReader br(frame, static_cast<size_t>(length), 32 + (h.protection ? 16 : 0));
    const int nch = channelsOf(h);
    const int tableIndex = allocTableOf(h);
    if (tableIndex < 0) {
        // A frame the standard forbids after a valid first one: silence.
        std::memset(out, 0, static_cast<size_t>(c.pcmPerFrame));
        return;
    }
    const AllocTable& table = kAllocTable[tableIndex];
    const int sblimit = table.sblimit;
    const int bound = jointBound(h) < sblimit ? jointBound(h) : sblimit;
    int cls[2][32];
    for (int sb = 0; sb < sblimit; ++sb) {
        const AllocSubband& row = table.sb[sb];
        for (int ch = 0; ch < nch; ++ch) {
            if (ch == 0 || sb < bound) cls[ch][sb] = row.cls[br.read(static_cast<unsigned>(row.nbal))];
            else cls[ch][sb] = cls[0][sb];
        }
    }
    int scfsi[2][32];
    // The selectors of all subbands precede the first scalefactor, hence a pass of their own. A
    // channel with a negative class sends none and leaves scfsi unset, so later loops must test
    // the class first.
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (cls[ch][sb] >= 0) scfsi[ch][sb] = static_cast<int>(br.read(2));
    float scale[2][32][3];
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch) {
            if (cls[ch][sb] < 0) continue;
            float* s = scale[ch][sb];
            const auto next = [&] { return kLayer12Scalefactor[br.read(6)] * kFullScale; };
            // The selector tells which of the three parts share a scalefactor: 0 sends three, 1
            // and 3 send two, 2 sends one.
            switch (scfsi[ch][sb]) {
            case 0: s[0] = next(); s[1] = next(); s[2] = next(); break;
            case 1: s[0] = s[1] = next(); s[2] = next(); break;
            case 2: s[0] = s[1] = s[2] = next(); break;
            default: s[0] = next(); s[1] = s[2] = next(); break;
            }
        }
    const int limit = c.subbandLimit;
    for (int gr = 0; gr < 12; ++gr) {
        // Twelve groups of three slots form three parts of four groups: group 5 uses part 1 and
        // fills slots 15 to 17.
        const int part = gr >> 2;
        for (int sb = 0; sb < 32; ++sb) {
            const int chans = sb < bound ? nch : 1;
            for (int ch = 0; ch < chans; ++ch) {
                float v[3] = {0.0f, 0.0f, 0.0f};
                const int k = sb < sblimit ? cls[ch][sb] : -1;
                if (k >= 0) {
                    const QuantClass& q = kQuantClass[k];
                    int32_t raw[3];
                    if (q.grouped) {
                        // One code packs three samples as digits in base `levels`, lowest digit
                        // first: with 3 levels, code 14 gives 2, 1, 1.
                        uint32_t code = br.read(static_cast<unsigned>(q.codeBits));
                        const uint32_t levels = static_cast<uint32_t>(q.levels);
                        for (int i = 0; i < 3; ++i) {
                            raw[i] = static_cast<int32_t>(code % levels);
                            code /= levels;
                        }
                    } else {
                        for (int i = 0; i < 3; ++i) raw[i] = static_cast<int32_t>(br.read(static_cast<unsigned>(q.sampleBits)));
                    }
                    // (v - (L - 1) / 2) x 2 / L, which is the standard's C (f + D).
                    const float half = static_cast<float>(q.levels - 1) * 0.5f;
                    // With 3 levels, raw 0, 1 and 2 become -2/3, 0 and 2/3.
                    const float step = 2.0f / static_cast<float>(q.levels);
                    for (int i = 0; i < 3; ++i) v[i] = (static_cast<float>(raw[i]) - half) * step;
                }
                if (sb >= limit) v[0] = v[1] = v[2] = 0.0f;
                for (int k2 = 0; k2 < nch; ++k2) {
                    // Below the bound each channel stores only its own samples; from the bound up
                    // the single pass for channel 0 fills all channels.
                    if (sb < bound && k2 != ch) continue;
                    const int src = sb < bound ? ch : k2;
                    const float s = (sb < sblimit && cls[src][sb] >= 0) ? scale[src][sb][part] : 0.0f;
                    for (int i = 0; i < 3; ++i) c.subband[gr * 3 + i][k2][sb] = v[i] * s;
                }
            }
        }
    }
    synthesise(c, h, 36, out);
}

} // namespace noxl
