// Polyphase synthesis: 32 subband samples to 32 PCM samples per block, through a fast 32-point
// DCT (Lee's factorisation) into the vector V and the standard's window D.
#include <cmath>
#include <cstring>

#include "audio/mp3/DMp3Context.h"
#include "audio/mp3/DMp3Tables.h"

namespace noxl {

namespace {

// 1 / (2 cos((2k + 1) pi / (2N))) for the N-point stage.
template <int N>
struct LeeCosines {
    float v[N / 2];
    LeeCosines() {
        for (int k = 0; k < N / 2; ++k)
            v[k] = static_cast<float>(0.5 / std::cos((2 * k + 1) * M_PI / (2 * N)));
    }
};

template <int N>
const LeeCosines<N> kLee;

// y[k] = sum x[n] cos(pi (2n + 1) k / (2N)).
template <int N>
inline void dct2(const float* x, float* y) {
    if constexpr (N == 1) {
        y[0] = x[0];
    } else {
        constexpr int H = N / 2;
        float a[H], b[H], ya[H], yb[H];
        const float* c = kLee<N>.v;
#pragma GCC unroll 16
        for (int n = 0; n < H; ++n) {
            a[n] = x[n] + x[N - 1 - n];
            b[n] = (x[n] - x[N - 1 - n]) * c[n];
        }
        dct2<H>(a, ya);
        dct2<H>(b, yb);
#pragma GCC unroll 16
        for (int k = 0; k < H - 1; ++k) {
            y[2 * k] = ya[k];
            y[2 * k + 1] = yb[k] + yb[k + 1];
        }
        y[N - 2] = ya[H - 1];
        y[N - 1] = yb[H - 1];
    }
}

} // namespace

void DMp3ClearSynthesis(_DMP3CONTEXT& c) {
    std::memset(c.ring, 0, sizeof(c.ring));
    c.ringPos[0] = c.ringPos[1] = 0;
}

void DMp3Synthesis(_DMP3CONTEXT& c, int ch, const float* in, int inStride, int blocks, int16_t* out,
                   int outStride) {
    const float* d = mp3::kSynthWindow;
    for (int blk = 0; blk < blocks; ++blk, in += inStride, out += 32 * outStride) {
        float y[32];
        dct2<32>(in, y);
        const int pos = c.ringPos[ch] = (c.ringPos[ch] + 15) & 15;
        float* v = c.ring[ch][pos];
        // V[i] = sum N[i][k] S[k] with N[i][k] = cos((16 + i)(2k + 1) pi / 64), from the DCT.
        // Unrolled: the reversed halves become plain stores at fixed offsets.
#pragma GCC unroll 32
        for (int j = 0; j < 16; ++j) v[j] = y[16 + j];
        v[16] = 0.0f;
#pragma GCC unroll 32
        for (int j = 17; j < 32; ++j) v[j] = -y[48 - j];
#pragma GCC unroll 32
        for (int j = 0; j <= 16; ++j) v[32 + j] = -y[16 - j];
#pragma GCC unroll 32
        for (int j = 17; j < 32; ++j) v[32 + j] = -y[j - 16];
        // Sample j sums D[64i + j] V_(t-2i)[j] + D[64i + 32 + j] V_(t-2i-1)[32 + j], i = 0..7.
        float acc[32];
        for (int j = 0; j < 32; ++j) acc[j] = 0.0f;
        for (int i = 0; i < 8; ++i) {
            const float* even = c.ring[ch][(pos + 2 * i) & 15];
            const float* odd = c.ring[ch][(pos + 2 * i + 1) & 15] + 32;
            const float* d0 = d + 64 * i;
            const float* d1 = d0 + 32;
            for (int j = 0; j < 32; ++j) acc[j] += d0[j] * even[j] + d1[j] * odd[j];
        }
        // Clipped in a loop of its own, which runs four lanes wide, then truncated.
        for (int j = 0; j < 32; ++j) acc[j] = DMp3Clip(acc[j]);
        for (int j = 0; j < 32; ++j) out[j * outStride] = static_cast<int16_t>(acc[j]);
    }
}

} // namespace noxl
