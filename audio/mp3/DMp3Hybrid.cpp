// Layer III hybrid filter bank. The 36- and 12-point IMDCTs are computed through DCT-IV
// matrices of 18 and 6 points and the output symmetry of the IMDCT.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/mp3/DMp3Hybrid.h"
#include "audio/mp3/DMp3Tables.h"

namespace noxl {

using namespace mp3;

namespace {

// Short-block lines go from transmission order (band by band, each window's lines together) to
// subband order (for each line, the three windows next to each other).
void reorder(_DMP3CONTEXT& c, const DMp3GranuleInfo& g, int ch) {
    const DMp3Band* bands = g.mixedBlock ? c.bandsMixed : c.bandsShort;
    const int count = g.mixedBlock ? c.countMixed : c.countShort;
    float* xr = c.spectrum[ch];
    float tmp[576];
    int lo = 576, hi = 0;
    for (int k = 0; k < count; ++k) {
        const DMp3Band& b = bands[k];
        if (b.window < 0) continue;
        for (int f = 0; f < b.width; ++f) tmp[3 * (b.windowStart + f) + b.window] = xr[b.start + f];
        lo = std::min<int>(lo, b.start);
        hi = std::max<int>(hi, b.start + b.width);
    }
    if (hi > lo) std::memcpy(xr + lo, tmp + lo, sizeof(float) * static_cast<size_t>(hi - lo));
    int extent = std::max(c.extent[ch], hi);
    while (extent > 0 && xr[extent - 1] == 0.0f) --extent;
    c.extent[ch] = extent;
}

void aliasReduce(_DMP3CONTEXT& c, const DMp3GranuleInfo& g, int ch) {
    float* xr = c.spectrum[ch];
    const int boundaries = g.mixedBlock && g.blockType == 2 && g.windowSwitching
                               ? 1
                               : std::min((c.extent[ch] + 7) / 18, 31);
    for (int sb = 1; sb <= boundaries; ++sb) {
        float* a = xr + 18 * sb - 1;
        float* b = xr + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            const float lo = a[-i], up = b[i];
            a[-i] = lo * kAliasCs[i] - up * kAliasCa[i];
            b[i] = up * kAliasCs[i] + lo * kAliasCa[i];
        }
    }
    if (boundaries > 0) c.extent[ch] = std::max(c.extent[ch], 18 * boundaries + 8);
}

// 36-point IMDCT of one subband, windowed, added to the overlap; writes 18 time slots.
void imdctLong(const _DMP3CONTEXT& c, const float* x, const float* win, float* overlap, float* out) {
    float t[20];
    for (int n = 0; n < 20; ++n) t[n] = 0.0f;
    for (int k = 0; k < 18; ++k) {
        const float xk = x[k];
        if (xk == 0.0f) continue; // high subbands are mostly zeros
        const float* row = c.imdct36[k];
        for (int n = 0; n < 20; ++n) t[n] += xk * row[n];
    }
    // The output symmetry of the IMDCT, unrolled into stores at fixed offsets.
    float y[36];
#pragma GCC unroll 18
    for (int i = 0; i < 9; ++i) y[i] = t[i + 9];
#pragma GCC unroll 18
    for (int i = 9; i < 27; ++i) y[i] = -t[26 - i];
#pragma GCC unroll 18
    for (int i = 27; i < 36; ++i) y[i] = -t[i - 27];
#pragma GCC unroll 18
    for (int i = 0; i < 18; ++i) {
        out[i * 32] = overlap[i] + y[i] * win[i];
        overlap[i] = y[i + 18] * win[i + 18];
    }
}

// Three 12-point IMDCTs of one subband's short windows.
void imdctShort(const _DMP3CONTEXT& c, const float* x, float* overlap, float* out) {
    float z[36] = {};
    const float* win = kImdctWindow[2];
    for (int w = 0; w < 3; ++w) {
        float t[6] = {};
        for (int k = 0; k < 6; ++k) {
            const float xk = x[3 * k + w];
            for (int n = 0; n < 6; ++n) t[n] += xk * c.imdct12[k][n];
        }
        float y[12];
        for (int i = 0; i < 3; ++i) y[i] = t[i + 3];
        for (int i = 3; i < 9; ++i) y[i] = -t[8 - i];
        for (int i = 9; i < 12; ++i) y[i] = -t[i - 9];
        for (int i = 0; i < 12; ++i) z[6 + 6 * w + i] += y[i] * win[i];
    }
    for (int i = 0; i < 18; ++i) {
        out[i * 32] = overlap[i] + z[i];
        overlap[i] = z[i + 18];
    }
}

} // namespace

void DMp3InitHybrid(_DMP3CONTEXT& c) {
    for (int k = 0; k < 18; ++k)
        for (int n = 0; n < 20; ++n)
            c.imdct36[k][n] = n < 18 ? static_cast<float>(std::cos(M_PI / 18 * (n + 0.5) * (k + 0.5))) : 0.0f;
    for (int k = 0; k < 6; ++k)
        for (int n = 0; n < 6; ++n)
            c.imdct12[k][n] = static_cast<float>(std::cos(M_PI / 6 * (n + 0.5) * (k + 0.5)));
}

void DMp3HybridOutput(_DMP3CONTEXT& c, const DMp3GranuleInfo& g, int ch, int16_t* pcm, int stride) {
    const bool shortBlocks = g.windowSwitching && g.blockType == 2;
    if (shortBlocks) reorder(c, g, ch);
    if (!shortBlocks || g.mixedBlock) aliasReduce(c, g, ch);
    const int active = c.activeSubbands;
    const int used = std::min((c.extent[ch] + 17) / 18, active);
    const int prev = std::min(c.prevSubbands[ch], active);
    const float* xr = c.spectrum[ch];
    for (int sb = 0; sb < used; ++sb) {
        float* overlap = c.overlap[ch][sb];
        float* out = &c.hybrid[0][sb];
        const bool longHere = !shortBlocks || (g.mixedBlock && sb < 2);
        if (longHere) {
            const int type = shortBlocks ? 0 : g.blockType;
            imdctLong(c, xr + 18 * sb, kImdctWindow[type], overlap, out);
        } else {
            imdctShort(c, xr + 18 * sb, overlap, out);
        }
    }
    // Subbands silent now but not before: only the previous overlap is left to play out.
    for (int sb = used; sb < prev; ++sb) {
        float* overlap = c.overlap[ch][sb];
        for (int i = 0; i < 18; ++i) {
            c.hybrid[i][sb] = overlap[i];
            overlap[i] = 0.0f;
        }
    }
    const int top = std::max(used, prev);
    for (int i = 0; i < 18; ++i)
        for (int sb = top; sb < 32; ++sb) c.hybrid[i][sb] = 0.0f;
    c.prevSubbands[ch] = used;
    // Frequency inversion: odd time slots of odd subbands.
    for (int i = 1; i < 18; i += 2)
        for (int sb = 1; sb < top; sb += 2) c.hybrid[i][sb] = -c.hybrid[i][sb];
    DMp3Synthesis(c, ch, c.hybrid[0], 32, 18, pcm, stride);
}

} // namespace noxl
