#include "graphics3d/L3DRadixSort.h"

#include <cstring>

#include "base/DBuffer.h"

namespace {

noxl::DBuffer<uint32_t, 256>& buffer(int i) {
    static noxl::DBuffer<uint32_t, 256> b[2];
    return b[i];
}

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The radix order as one unsigned key: positive patterns above negative ones, negative
// patterns reversed.
uint32_t orderKey(float f) {
    const uint32_t u = bitsOf(f);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// Few keys (a model part's triangles): an insertion sort that gives exactly the radix
// passes' order, without their 256-entry tables. Equal negative keys come out in reverse
// source order there, as the reversing top-byte pass leaves them.
constexpr uint32_t kSmallSort = 32;

const uint32_t* smallSort(uint32_t* order, uint32_t count, const float* keys) {
    uint32_t k[kSmallSort];
    for (uint32_t i = 0; i < count; ++i) k[i] = orderKey(keys[i]);
    auto before = [&](uint32_t a, uint32_t b) {  // a strictly before b
        if (k[a] != k[b]) return k[a] < k[b];
        return (k[a] & 0x80000000u) ? a < b : a > b;
    };
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t v = order[i];
        uint32_t j = i;
        for (; j > 0 && before(v, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = v;
    }
    return order;
}

} // namespace

const uint32_t* L3DRadixSort(uint32_t count, const float* keys) {
    noxl::DBuffer<uint32_t, 256>& a = buffer(0);
    noxl::DBuffer<uint32_t, 256>& b = buffer(1);
    a.GrowDiscard(count);
    b.GrowDiscard(count);
    uint32_t* src = a.GetData();
    uint32_t* dst = b.GetData();
    for (uint32_t i = 0; i < count; ++i) src[i] = i;
    if (count < 2) return src;

    bool sorted = true;
    for (uint32_t i = 1; i < count && sorted; ++i) sorted = !(keys[i] < keys[i - 1]);
    if (sorted) return src;
    if (count <= kSmallSort) return smallSort(src, count, keys);

    uint32_t histogram[4][256] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t u = bitsOf(keys[i]);
        for (int byte = 0; byte < 4; ++byte) ++histogram[byte][(u >> (8 * byte)) & 0xFF];
    }

    const uint32_t first = bitsOf(keys[0]);
    for (int byte = 0; byte < 3; ++byte) {
        const uint32_t* h = histogram[byte];
        if (h[(first >> (8 * byte)) & 0xFF] == count) continue;  // the same byte in every key
        uint32_t offset[256];
        uint32_t sum = 0;
        for (int v = 0; v < 256; ++v) offset[v] = sum, sum += h[v];
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t k = src[i];
            dst[offset[(bitsOf(keys[k]) >> (8 * byte)) & 0xFF]++] = k;
        }
        uint32_t* t = src;
        src = dst;
        dst = t;
    }

    // The top byte holds the sign: negative keys first, the larger bit pattern (the more
    // negative value) first, each negative bucket filled from its end so that the ascending
    // order of the lower bytes becomes descending; then the positive keys in byte order.
    const uint32_t* h = histogram[3];
    const uint32_t top = first >> 24;
    if (h[top] == count) {
        if (top < 128) return src;
        for (uint32_t i = 0; i < count; ++i) dst[i] = src[count - 1 - i];
        return dst;
    }
    uint32_t negatives = 0;
    for (int v = 128; v < 256; ++v) negatives += h[v];
    uint32_t offset[256];
    uint32_t sum = negatives;
    for (int v = 0; v < 128; ++v) offset[v] = sum, sum += h[v];
    // For a negative bucket, offset is one past its last slot; filled downwards.
    sum = 0;
    for (int v = 255; v >= 128; --v) sum += h[v], offset[v] = sum;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = src[i];
        const uint32_t v = bitsOf(keys[k]) >> 24;
        if (v < 128) dst[offset[v]++] = k;
        else dst[--offset[v]] = k;
    }
    return dst;
}
