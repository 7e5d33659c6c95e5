/*
 * Fills a 521-word state from a linear congruential stream, then hands its words out in turn. Two
 * callers stay in step when they use the same non-zero seed and make the same number of draws.
 * Drawing changes the block without a lock.
 */
#include "platform/brkRand.h"

#include <cstdlib>
#include <ctime>

#include "platform/brkCore.h"

namespace {
constexpr uint32_t kWords = 521;
constexpr uint32_t kTap = 489;
} // namespace

BRENK_RAND* brkRandCreate(uint32_t seed) {
    if (seed == 0) seed = static_cast<uint32_t>(std::time(nullptr));
    uint32_t t[kWords];
    uint32_t s = seed;
    for (uint32_t n = 0; n <= 16; ++n) {
        s = s * 214013u + 2531011u;
        s = s * 214013u + 2531011u;
        uint32_t s2 = s;
        s = s * 214013u + 2531011u;
        uint32_t s3 = s;
        t[n] = ((s2 >> 10) & 0x1FFC00u) | ((s3 >> 21) & 0x3FFu);
    }
    t[16] = ((t[0] >> 9) ^ t[15]) | (t[16] << 23);
    for (uint32_t n = 17; n < kWords; ++n) t[n] = ((t[n - 17] << 23) | (t[n - 16] >> 9)) ^ t[n - 1];

    auto* g = static_cast<BRENK_RAND*>(brkMemCheck(std::malloc(sizeof(BRENK_RAND))));
    if (!g) return nullptr;
    // Each word is copied before its 16 warm-up steps, so the first value is the first word
    // of the linear congruential fill.
    uint32_t b = 0;
    for (uint32_t c = 0; c < kWords; ++c) {
        g->w[c] = t[b];
        for (int step = 0; step < 16; ++step) {
            t[b] = t[(b + kTap) % kWords] ^ t[b];
            b = (b + 1) % kWords;
        }
    }
    g->i = 0;
    g->j = kTap;
    g->k = 0;
    return g;
}

uint32_t brkRandNext(BRENK_RAND* g) {
    uint32_t v = g->w[g->i];
    // i and k start at 0 and step together, so the word just used becomes itself xor the word 489
    // places on, as in the warm-up. At i = 40, j is 529 % 521 = 8.
    g->w[g->i] = g->w[g->j] ^ g->w[g->k];
    g->i = (g->i + 1) % kWords;
    g->j = (g->j + 1) % kWords;
    g->k = (g->k + 1) % kWords;
    return v;
}
