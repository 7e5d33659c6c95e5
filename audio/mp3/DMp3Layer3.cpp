// Layer III: side information, the main-data reservoir, scalefactors, Huffman data,
// requantisation and stereo processing. The hybrid filter bank is in DMp3Hybrid.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/mp3/DMp3BitReader.h"
#include "audio/mp3/DMp3Context.h"
#include "audio/mp3/DMp3Huffman.h"
#include "audio/mp3/DMp3Hybrid.h"
#include "audio/mp3/DMp3Tables.h"

namespace noxl {

using namespace mp3;

namespace {

// Turns one layer III frame into PCM. DMp3InitLayer3Tables fills the constant tables,
// DMp3StartLayer3 then sets the band layouts and clears what carries over between frames, and
// DMp3FrameLayer3 runs once per frame. It parses the side information, appends the main data to
// the reservoir and, granule by granule, decodes each channel's scalefactors and Huffman values,
// requantises them into c.spectrum, applies stereo to the pair and calls the hybrid filter bank.
// c.values is scratch shared by the channels, while spectrum, extent and scalefac are kept per
// channel.
int channelsOf(const DMp3Header& h) { return h.mode == 3 ? 1 : 2; }

// Three rows per version: version 1 uses rows 0 to 2, and version 2 with rate index 1 uses row 4.
int rateRow(const DMp3Header& h) { return (h.version - 1) * 3 + h.rateIndex; }

// Appends one band and advances the caller's count. `start` is a line in transmission order, while
// `windowStart` is the line within a short window, which the hybrid's reordering needs; long bands
// pass window -1.
void addBand(DMp3Band* bands, int32_t& n, int start, int width, int slot, int window, int windowStart,
             bool last) {
    DMp3Band& b = bands[n++];
    b.start = static_cast<int16_t>(start);
    b.width = static_cast<int16_t>(width);
    b.slot = static_cast<int16_t>(slot);
    b.window = static_cast<int8_t>(window);
    b.windowStart = static_cast<int16_t>(windowStart);
    b.last = last ? 1 : 0;
}

// Short bands from window line `from` up, three windows each, in transmission order.
void addShortBands(_DMP3CONTEXT& c, DMp3Band* bands, int32_t& n, int from) {
    for (int b = 0; b < 13; ++b) {
        const int lo = std::max(c.shortBand[b], from);
        const int hi = c.shortBand[b + 1];
        if (hi <= lo) continue;
        for (int w = 0; w < 3; ++w)
            addBand(bands, n, 3 * lo + w * (hi - lo), hi - lo, kMp3ShortSlot + 3 * b + w, w, lo, b == 12);
    }
}

// Builds the three band lists that layoutOf chooses from. It needs longBand and shortBand filled
// first, and restarts the counts so that a new stream does not append to the old lists.
void buildLayouts(_DMP3CONTEXT& c) {
    c.countLong = c.countShort = c.countMixed = 0;
    for (int b = 0; b < 22; ++b)
        addBand(c.bandsLong, c.countLong, c.longBand[b], c.longBand[b + 1] - c.longBand[b], b, -1, 0, b == 21);
    addShortBands(c, c.bandsShort, c.countShort, 0);
    // Mixed blocks: long bands over the first 36 lines, then short bands from window line 12.
    for (int b = 0; b < 22 && c.longBand[b + 1] <= 36; ++b)
        addBand(c.bandsMixed, c.countMixed, c.longBand[b], c.longBand[b + 1] - c.longBand[b], b, -1, 0, false);
    addShortBands(c, c.bandsMixed, c.countMixed, 12);
}

// Requantisation and stereo both get their bands here, so they agree on where each band lies and
// which scalefactor slot it uses. Block type 2 counts as short only with window switching on.
const DMp3Band* layoutOf(const _DMP3CONTEXT& c, const DMp3GranuleInfo& g, int& count) {
    if (g.windowSwitching && g.blockType == 2) {
        if (g.mixedBlock) {
            count = c.countMixed;
            return c.bandsMixed;
        }
        count = c.countShort;
        return c.bandsShort;
    }
    count = c.countLong;
    return c.bandsLong;
}

// Fields are read in bitstream order, so no read may be moved. c.midSide must already be set for
// this frame, since it changes the stored gain.
void readSideInfo(_DMP3CONTEXT& c, const DMp3Header& h, DMp3BitReader& br, int32_t& mainDataBegin) {
    const int nch = channelsOf(h);
    const bool mpeg1 = h.version == 1;
    mainDataBegin = static_cast<int32_t>(br.read(mpeg1 ? 9 : 8));
    // Private bits, whose number depends on the version and the channel count; the decoder has no
    // use for them.
    br.skip(mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2));
    if (mpeg1)
        for (int ch = 0; ch < nch; ++ch)
            for (int g = 0; g < 4; ++g) c.scfsi[ch][g] = static_cast<int32_t>(br.read1());
    const int granules = mpeg1 ? 2 : 1;
    for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < nch; ++ch) {
            DMp3GranuleInfo& g = c.side[gr][ch];
            g.part23Length = static_cast<int32_t>(br.read(12));
            g.bigValues = static_cast<int32_t>(br.read(9));
            g.globalGain = static_cast<int32_t>(br.read(8));
            // Gain steps are quarter powers of two, so 2 less is a factor of 2^(-1/2). It is
            // applied to both channels, which lets midSideLines work with a plain sum and
            // difference.
            if (c.midSide) g.globalGain -= 2; // the 1/sqrt(2) of mid/side stereo
            g.scalefacCompress = static_cast<int32_t>(br.read(mpeg1 ? 4 : 9));
            g.windowSwitching = static_cast<int32_t>(br.read1());
            if (g.windowSwitching) {
                g.blockType = static_cast<int32_t>(br.read(2));
                g.mixedBlock = static_cast<int32_t>(br.read1());
                g.tableSelect[0] = static_cast<int32_t>(br.read(5));
                g.tableSelect[1] = static_cast<int32_t>(br.read(5));
                g.tableSelect[2] = 0;
                for (int w = 0; w < 3; ++w) g.subblockGain[w] = static_cast<int32_t>(br.read(3));
                const bool lsfShort = !mpeg1 && g.blockType == 2;
                // Region counts are not transmitted with window switching. Both pairs end region 1
                // at boundary 22 (7 + 13 + 2 or 5 + 15 + 2), so region 2 is empty and its table
                // number 0 does not matter.
                g.region0Count = lsfShort ? 5 : 7;
                g.region1Count = lsfShort ? 15 : 13;
            } else {
                g.blockType = 0;
                g.mixedBlock = 0;
                for (int r = 0; r < 3; ++r) g.tableSelect[r] = static_cast<int32_t>(br.read(5));
                g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
                g.region0Count = static_cast<int32_t>(br.read(4));
                g.region1Count = static_cast<int32_t>(br.read(3));
            }
            // Other versions do not send this bit; readScalefactorsLsf sets the flag later from
            // the compression table.
            g.preflag = mpeg1 ? static_cast<int32_t>(br.read1()) : 0;
            g.scalefacScale = static_cast<int32_t>(br.read1());
            g.count1Table = static_cast<int32_t>(br.read1());
        }
}

void readScalefactorsMpeg1(_DMP3CONTEXT& c, DMp3BitReader& br, const DMp3GranuleInfo& g, int gr, int ch) {
    uint8_t* sf = c.scalefac[ch];
    const unsigned slen1 = kSlen[g.scalefacCompress][0];
    const unsigned slen2 = kSlen[g.scalefacCompress][1];
    if (g.windowSwitching && g.blockType == 2) {
        int firstShort = 0;
        if (g.mixedBlock) {
            // A mixed block sends eight long scalefactors, then short ones from band 3, since the
            // lower short bands are covered by the long part.
            for (int b = 0; b < 8; ++b) sf[b] = static_cast<uint8_t>(br.read(slen1));
            firstShort = 3;
        }
        for (int b = firstShort; b < 12; ++b)
            for (int w = 0; w < 3; ++w)
                sf[kMp3ShortSlot + 3 * b + w] = static_cast<uint8_t>(br.read(b < 6 ? slen1 : slen2));
        return;
    }
    static const int kGroupEnd[4] = {6, 11, 16, 21};
    int b = 0;
    for (int grp = 0; grp < 4; ++grp) {
        const unsigned len = grp < 2 ? slen1 : slen2;
        // In the second granule a set scfsi flag means that no bits are sent for this group. The
        // values of granule 0 are still in c.scalefac and are left as they are, so the array must
        // not be cleared between granules.
        const bool reuse = gr == 1 && c.scfsi[ch][grp];
        // `b` runs on from group to group, giving bands 0 to 5, 6 to 10, 11 to 15 and 16 to 20.
        for (; b < kGroupEnd[grp]; ++b)
            if (!reuse) sf[b] = static_cast<uint8_t>(br.read(len));
    }
}

void readScalefactorsLsf(_DMP3CONTEXT& c, const DMp3Header& h, DMp3BitReader& br, DMp3GranuleInfo& g,
                         int ch) {
    // With intensity stereo the right channel's scalefactors are stereo positions and use a
    // different length table.
    const bool intensityRight = ch == 1 && (h.mode == 1) && (h.modeExtension & 1);
    LsfCompress lc;
    if (intensityRight) {
        // The lowest bit picks the intensity ratio set and the rest index the table: 301 gives
        // entry 150 and scale 1.
        lc = kLsfIntensityCompress[g.scalefacCompress >> 1];
        c.intensityScale = g.scalefacCompress & 1;
    } else {
        lc = kLsfCompress[g.scalefacCompress];
    }
    // 13818-3: preflag is set by scalefac_compress 500 to 511 on ordinary channels.
    g.preflag = lc.preflag;
    const bool isShort = g.windowSwitching && g.blockType == 2;
    const int kind = isShort ? (g.mixedBlock ? 2 : 1) : 0;
    const uint8_t* counts = kPartitionBands[lc.row][kind];
    // The slot order of transmission.
    int slots[40];
    // At most 36 slots are filled: 21 for long blocks, 36 for short ones, and 6 + 27 = 33 for
    // mixed ones.
    int n = 0;
    if (!isShort) {
        for (int b = 0; b < 21; ++b) slots[n++] = b;
    } else {
        int firstShort = 0;
        if (g.mixedBlock) {
            for (int b = 0; b < 6; ++b) slots[n++] = b;
            firstShort = 3;
        }
        for (int b = firstShort; b < 12; ++b)
            for (int w = 0; w < 3; ++w) slots[n++] = kMp3ShortSlot + 3 * b + w;
    }
    // Nothing carries over between granules here (no scfsi): slots this layout does not read are 0.
    uint8_t* sf = c.scalefac[ch];
    std::memset(sf, 0, kMp3Slots);
    // A limit of 0 makes every position invalid in stereo(), so slots that are not read below are
    // never treated as intensity-coded.
    if (intensityRight) std::memset(c.intensityLimit, 0, kMp3Slots);
    int k = 0;
    // Four partitions, each with its own bit length, are laid over the slot list in turn; `k`
    // continues across them.
    for (int p = 0; p < 4; ++p) {
        const unsigned len = lc.slen[p];
        for (int i = 0; i < counts[p] && k < n; ++i, ++k) {
            sf[slots[k]] = static_cast<uint8_t>(br.read(len));
            // The largest value that fits the length marks "no intensity": with 3 bits the limit
            // is 7, so positions 0 to 6 are valid. Length 0 gives limit 0 and no valid position.
            if (intensityRight) c.intensityLimit[slots[k]] = static_cast<uint8_t>((1u << len) - 1);
        }
    }
}

// Reads the big-values pairs and count1 quadruples of one granule and channel into c.values;
// returns the end of the decoded lines, or -1 when the data ran past the channel's part.
int readHuffman(_DMP3CONTEXT& c, DMp3BitReader& br, const DMp3GranuleInfo& g, size_t end) {
    int32_t* v = c.values;
    const int limit = c.lineLimit;
    // bigValues counts pairs and can reach 511, or 1022 lines, so it is cut to the line limit.
    // Bits left unread by the cut do no harm, because decodeChannel seeks to the start of each
    // part.
    const int bigEnd = std::min(limit, g.bigValues * 2);
    int regionEnd[3];
    regionEnd[0] = c.longBand[std::min(g.region0Count + 1, 22)];
    // region0_count + region1_count + 2 can reach 24; the table ends at boundary 22 (line 576).
    regionEnd[1] = c.longBand[std::min(g.region0Count + g.region1Count + 2, 22)];
    regionEnd[2] = 576;
    int i = 0;
    for (int r = 0; r < 3; ++r) {
        // Taking the larger of the boundary and `i` keeps a region that ends before the current
        // line from moving backwards; it is simply empty.
        const int stop = std::min(std::max(regionEnd[r], i), bigEnd);
        const int t = g.tableSelect[r];
        if (c.huffRoot[t] < 0) {
            // Table 0, and 4 and 14 which the standard does not define: zeros, no bits.
            for (; i < stop; ++i) v[i] = 0;
            continue;
        }
        const unsigned linbits = static_cast<unsigned>(c.huffLinbits[t]);
        for (; i < stop; i += 2) {
            const uint32_t w = br.peek32();
            int len;
            const int xy = DMp3HuffDecode(c, t, w, len);
            // The decoded byte holds x in the high four bits and y in the low four: 0x2F is x = 2,
            // y = 15.
            int x = xy >> 4, y = xy & 15;
            // Without escape bits, the code and both signs are taken from the 32 bits already
            // peeked, and the reader moves once. A 15 is an escape only if the table has linbits;
            // otherwise it is an ordinary value.
            if (linbits == 0 || (x != 15 && y != 15)) {
                uint32_t rest = w << len;
                if (x) {
                    if (rest & 0x80000000u) x = -x;
                    rest <<= 1;
                    ++len;
                }
                if (y) {
                    if (rest & 0x80000000u) y = -y;
                    ++len;
                }
                br.skip(static_cast<size_t>(len));
            } else {
                br.skip(static_cast<size_t>(len));
                // The order is fixed: x's extra bits, x's sign, then the same for y. With 4
                // linbits, x = 15, extra 5 and sign 1 give -20. A zero has no sign bit.
                if (x == 15) x += static_cast<int>(br.read(linbits));
                if (x && br.read1()) x = -x;
                if (y == 15) y += static_cast<int>(br.read(linbits));
                if (y && br.read1()) y = -y;
            }
            v[i] = x;
            v[i + 1] = y;
        }
    }
    if (br.position() > end) return -1;
    const int quad = 32 + g.count1Table;
    // The number of quadruples is not transmitted; they run until the channel's bits are used up
    // or no four lines are left.
    while (i + 4 <= limit && i + 4 <= 576 && br.position() < end) {
        const uint32_t w = br.peek32();
        int len;
        const int q = DMp3HuffDecode(c, quad, w, len);
        uint32_t rest = w << len;
        int out[4];
        for (int k = 0; k < 4; ++k) {
            // The highest of the four bits belongs to the first line: 1010 makes lines i and i + 2
            // nonzero, and their two sign bits follow the code in that order.
            int val = (q >> (3 - k)) & 1;
            if (val) {
                if (rest & 0x80000000u) val = -1;
                rest <<= 1;
                ++len;
            }
            out[k] = val;
        }
        br.skip(static_cast<size_t>(len));
        if (br.position() > end) break; // a quadruple past the part's end counts as zeros
        for (int k = 0; k < 4; ++k) v[i + k] = out[k];
        i += 4;
    }
    // Lines from here up still hold values of an earlier decode, so the caller must not read
    // c.values past this count.
    return i;
}

// Signed x^(4/3), computed as x times its cube root, with a table for magnitudes below 32: 64
// gives 64 x 4 = 256, and -8 gives -16.
float pow43(const _DMP3CONTEXT& c, int x) {
    if (x >= 0) return x < 32 ? c.pow43Small[x] : static_cast<float>(x) * std::cbrt(static_cast<float>(x));
    const int a = -x;
    return -(a < 32 ? c.pow43Small[a] : static_cast<float>(a) * std::cbrt(static_cast<float>(a)));
}

// Requantises c.values (lines below `end`) into the channel's spectrum; sets its extent.
void requantise(_DMP3CONTEXT& c, const DMp3GranuleInfo& g, int ch, int end) {
    float* xr = c.spectrum[ch];
    const uint8_t* sf = c.scalefac[ch];
    int count;
    const DMp3Band* bands = layoutOf(c, g, count);
    // The index stays in the table: the gain runs from -2 (0 less the mid/side 2) to 255, giving 4
    // to 261. A gain of 210 gives 2^((216 - 156) / 4) = 32768, which brings the 16-bit scale in
    // here.
    const float gain = c.gainPow[std::clamp(g.globalGain + 6, 0, 261)];
    const float* sfPow = c.scalefacPow[g.scalefacScale];
    int extent = 0;
    for (int k = 0; k < count; ++k) {
        const DMp3Band& b = bands[k];
        // Bands are listed by rising start line, so the first one at or past `end` finishes the
        // loop.
        if (b.start >= end) break;
        float m;
        if (b.window < 0) {
            const int idx = sf[b.slot] + (g.preflag ? kPretab[b.slot] : 0);
            m = gain * sfPow[idx];
        } else {
            // Each subblock gain step divides the window by 4, so a gain of 3 scales it by 1/64.
            // The pretab addition applies to long bands only.
            m = gain * sfPow[sf[b.slot]] * c.subblockPow[g.subblockGain[b.window]];
        }
        const int stop = std::min<int>(b.start + b.width, end);
        for (int i = b.start; i < stop; ++i) {
            const int x = c.values[i];
            if (x) {
                xr[i] = pow43(c, x) * m;
                // Ends up one past the last nonzero line, so stereo and the filter bank can skip
                // the silent top.
                extent = i + 1;
            } else {
                xr[i] = 0.0f;
            }
        }
    }
    // Clears what the previous granule left above the decoded lines; stereo and the IMDCT read
    // beyond `end`.
    for (int i = std::max(0, std::min(end, 576)); i < 576; ++i) xr[i] = 0.0f;
    c.extent[ch] = extent;
}

void decodeChannel(_DMP3CONTEXT& c, const DMp3Header& h, DMp3BitReader& br, DMp3GranuleInfo& g, int gr,
                   int ch, size_t part2Start) {
    // Seeking to an absolute position makes each channel independent of how many bits the previous
    // one really used. part23Length covers scalefactors and Huffman data together, so `end` is
    // counted from before the scalefactors.
    br.seek(part2Start);
    const size_t end = part2Start + static_cast<size_t>(g.part23Length);
    if (h.version == 1) readScalefactorsMpeg1(c, br, g, gr, ch);
    else readScalefactorsLsf(c, h, br, g, ch);
    int decoded = readHuffman(c, br, g, end);
    if (decoded < 0) {
        // Huffman data that overran its part: the channel is silent in this granule.
        std::memset(c.spectrum[ch], 0, sizeof(float) * 576);
        c.extent[ch] = 0;
        return;
    }
    const int blockLimit = (g.windowSwitching && g.blockType == 2) ? c.shortLineLimit : c.lineLimit;
    // The minimum can only shorten the decoded range, so stale entries of c.values are never
    // requantised.
    requantise(c, g, ch, std::min(decoded, blockLimit));
}

void midSideLines(float* l, float* r, int from, int to) {
    for (int i = from; i < to; ++i) {
        const float m = l[i], s = r[i];
        l[i] = m + s;
        r[i] = m - s;
    }
}

void stereo(_DMP3CONTEXT& c, const DMp3Header& h, const DMp3GranuleInfo& right) {
    float* l = c.spectrum[0];
    float* r = c.spectrum[1];
    // Lines above the larger extent are zero in both channels and need no work.
    const int n = std::max(c.extent[0], c.extent[1]);
    if (!c.intensity) {
        if (c.midSide) midSideLines(l, r, 0, n);
        // Either channel can now be nonzero up to n, so both take the larger extent.
        c.extent[0] = c.extent[1] = n;
        return;
    }
    int count;
    const DMp3Band* bands = layoutOf(c, right, count);
    // A band is intensity-coded when it and every band above it in its window are zero in the
    // right channel; long bands need all bands above them zero.
    bool zeroAbove[4] = {true, true, true, true};
    bool coded[40];
    // Going from the top band down means that the zeroAbove flags already describe all higher
    // bands when a band is tested.
    for (int k = count - 1; k >= 0; --k) {
        const DMp3Band& b = bands[k];
        bool nz = false;
        for (int i = b.start; i < b.start + b.width && !nz; ++i) nz = r[i] != 0.0f;
        // Groups 0 to 2 are the short windows and 3 is the long bands. In a mixed block a nonzero
        // line in one window thus ends intensity coding for that window and for the long bands
        // below, but not for the other windows.
        const int grp = b.window < 0 ? 3 : b.window;
        if (nz) {
            zeroAbove[grp] = false;
            if (grp == 3) zeroAbove[0] = zeroAbove[1] = zeroAbove[2] = false;
        }
        coded[k] = b.window < 0 ? (zeroAbove[0] && zeroAbove[1] && zeroAbove[2] && zeroAbove[3])
                                : zeroAbove[grp];
    }
    // An intensity band skips the mid/side sum, so the factor 1/sqrt(2) that readSideInfo put into
    // the gain has to be undone here.
    const float boost = c.midSide ? static_cast<float>(M_SQRT2) : 1.0f;
    const uint8_t* sf = c.scalefac[1];
    for (int k = 0; k < count; ++k) {
        const DMp3Band& b = bands[k];
        if (b.start >= n) continue;
        const int stop = std::min<int>(b.start + b.width, n);
        // In an intensity-coded band the right channel's scalefactor is the stereo position, not a
        // level.
        const int pos = sf[b.slot];
        bool valid;
        const float* ratio = nullptr;
        if (h.version == 1) {
            // Positions 7 (not intensity-coded) and above (past the table) keep the band as it is.
            valid = pos < 7;
            if (valid) ratio = kIntensityRatio1[pos];
        } else {
            // The limit comes from the field's bit length, as set in readScalefactorsLsf; the test
            // against 32 keeps the table index in range.
            valid = pos < c.intensityLimit[b.slot] && pos < 32;
            if (valid) ratio = kIntensityRatio2[c.intensityScale][pos];
        }
        if (coded[k] && !b.last && valid) {
            const float kl = ratio[0] * boost, kr = ratio[1] * boost;
            for (int i = b.start; i < stop; ++i) {
                // The left channel carries the shared signal. It is saved first because l[i] is
                // overwritten before r[i] is computed from it.
                const float x = l[i];
                l[i] = x * kl;
                r[i] = x * kr;
            }
        } else if (c.midSide) {
            // With both modes on, the choice is made band by band: what is not intensity-coded is
            // still mid/side.
            midSideLines(l, r, b.start, stop);
        }
    }
    c.extent[0] = c.extent[1] = n;
}

} // namespace

void DMp3InitLayer3Tables(_DMP3CONTEXT& c) {
    // Entry i stands for a global gain of i - 6; requantise adds the 6.
    for (int i = 0; i < 262; ++i) c.gainPow[i] = static_cast<float>(std::pow(2.0, (i - 156) / 4.0));
    // Each scalefactor step divides by sqrt(2) for scale 0 and by 2 for scale 1: a factor of 4
    // gives 1/4 or 1/16.
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 64; ++k)
            c.scalefacPow[s][k] = static_cast<float>(std::pow(2.0, -0.5 * (1 + s) * k));
    for (int g = 0; g < 8; ++g) c.subblockPow[g] = static_cast<float>(std::pow(2.0, -2.0 * g));
    for (int x = 0; x < 32; ++x) c.pow43Small[x] = static_cast<float>(std::pow(double(x), 4.0 / 3.0));
    DMp3InitHybrid(c);
    DMp3BuildHuffman(c);
}

bool DMp3StartLayer3(_DMP3CONTEXT& c, const DMp3Header& h) {
    const int32_t limit = DMp3SubbandLimit(c);
    const int row = rateRow(h);
    c.rateTable = row;
    for (int i = 0; i < 23; ++i) c.longBand[i] = kLongBand[row][i];
    for (int i = 0; i < 14; ++i) c.shortBand[i] = kShortBand[row][i];
    const int top = h.version == 1 ? c.longBand[22] : c.longBand[21];
    // Bounds all later work by the band table and by the output's subband limit: with top = 576
    // and 32 subbands it is min(584, 576) = 576.
    c.lineLimit = std::min(top + 8, limit * 18);
    const int shortTop = 3 * (h.version == 1 ? c.shortBand[13] : c.shortBand[12]);
    c.shortLineLimit = std::min(shortTop, c.lineLimit);
    c.mixedLongBands = h.version == 1 ? 8 : 6;
    // Rounded up, so a partly used subband is still transformed: 300 lines need 17 subbands.
    c.activeSubbands = (c.lineLimit + 17) / 18;
    c.subbandLimit = limit;
    // Must follow the copies of longBand and shortBand above.
    buildLayouts(c);
    // From here on, everything that carries over between frames is reset; otherwise old reservoir
    // bytes or overlap would leak into the new stream. prevSubbands has to be zeroed along with
    // the overlap it describes.
    c.reservoirFill = 0;
    c.granuleToggle = 0;
    std::memset(c.reservoir, 0, sizeof(c.reservoir));
    std::memset(c.overlap, 0, sizeof(c.overlap));
    std::memset(c.spectrum, 0, sizeof(c.spectrum));
    std::memset(c.scalefac, 0, sizeof(c.scalefac));
    std::memset(c.intensityLimit, 0, sizeof(c.intensityLimit));
    c.prevSubbands[0] = c.prevSubbands[1] = 0;
    c.extent[0] = c.extent[1] = 0;
    // Decoding needs the Huffman nodes made by DMp3InitLayer3Tables, so the start is refused when
    // there are none.
    return c.huffNodeCount > 0;
}

void DMp3FrameLayer3(_DMP3CONTEXT& c, const DMp3Header& h, const uint8_t* frame, int32_t length,
                     int16_t* out) {
    const int nch = channelsOf(h);
    // Both flags can change from frame to frame and must be set before readSideInfo, which lowers
    // the gain for mid/side.
    c.midSide = h.mode == 1 && (h.modeExtension & 2);
    c.intensity = h.mode == 1 && (h.modeExtension & 1);
    const int32_t headerBytes = 4 + (h.protection ? 2 : 0);
    const int32_t sideBytes = DMp3SideInfoBytes(h);
    DMp3BitReader side(frame, static_cast<size_t>(length), static_cast<size_t>(headerBytes) * 8);
    int32_t mainDataBegin;
    readSideInfo(c, h, side, mainDataBegin);

    // Reservoir: keep what the next frames may refer back to, then append this frame's main data.
    if (c.reservoirFill > kMp3ReservoirKeep) {
        // Only the bytes this frame refers back to are kept. With 3000 bytes stored and
        // mainDataBegin = 200, the last 200 move to the front and `start` becomes 0. The ranges
        // can overlap, hence memmove.
        const int32_t keep = std::min(mainDataBegin, c.reservoirFill);
        std::memmove(c.reservoir, c.reservoir + c.reservoirFill - keep, static_cast<size_t>(keep));
        c.reservoirFill = keep;
    }
    // Has to be computed before this frame's bytes are added, since mainDataBegin counts back from
    // the end of the older data. With 100 bytes stored and 300 asked for, it is -200 and the frame
    // cannot be decoded.
    const int32_t start = c.reservoirFill - mainDataBegin;
    int32_t mainBytes = std::max(0, length - headerBytes - sideBytes);
    mainBytes = std::min(mainBytes, kMp3ReservoirSize - c.reservoirFill);
    std::memcpy(c.reservoir + c.reservoirFill, frame + headerBytes + sideBytes, static_cast<size_t>(mainBytes));
    // The data is stored even if this frame turns out silent, so that later frames can refer back
    // to it.
    c.reservoirFill += mainBytes;

    const int granules = h.version == 1 ? 2 : 1;
    if (start < 0) {
        // The main data begins in frames this decoder has not seen.
        std::memset(out, 0, static_cast<size_t>(c.pcmPerFrame));
        return;
    }
    DMp3BitReader br(c.reservoir, static_cast<size_t>(c.reservoirFill));
    size_t pos = static_cast<size_t>(start) * 8;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            DMp3GranuleInfo& g = c.side[gr][ch];
            decodeChannel(c, h, br, g, gr, ch, pos);
            // Advances by the declared length, not by the bits consumed, so a damaged channel does
            // not shift the next one.
            pos += static_cast<size_t>(g.part23Length);
        }
        // Needs both spectra complete and must come before the filter bank, which turns them into
        // samples.
        if (nch == 2) stereo(c, h, c.side[gr][1]);
        // Each granule gives 576 samples per channel, so the second one of a stereo frame starts
        // at out + 1152.
        int16_t* pcm = out + gr * 576 * nch;
        for (int ch = 0; ch < nch; ++ch) DMp3HybridOutput(c, c.side[gr][ch], ch, pcm + ch, nch);
    }
    if (h.version != 1) c.granuleToggle ^= 1;
}

} // namespace noxl
