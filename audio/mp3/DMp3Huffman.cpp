// Layer III Huffman lookup tables, built once per context from the standard's code lists: a
// first-level table indexed by the next bits, nested tables for longer codes.
#include <cstring>

#include "audio/mp3/DMp3Huffman.h"
#include "audio/mp3/DMp3Tables.h"

namespace noxl {

using namespace mp3;

namespace {

struct Code {
    uint32_t bits; // the code's remaining bits, right-aligned
    int length;    // remaining length
    int value;
};

constexpr int kRootBits = 8;
constexpr int kSubBits = 6;

// Returns the node index of a table of 2^width entries for `codes`, or -1 when the node store
// is full.
int build(_DMP3CONTEXT& c, const Code* codes, int n, int width) {
    const int base = c.huffNodeCount;
    if (base + (1 << width) > kMp3HuffNodes) return -1;
    c.huffNodeCount += 1 << width;
    for (int i = 0; i < (1 << width); ++i) c.huffNodes[base + i] = DMp3HuffLeaf(0, width);
    bool done[1 << kRootBits] = {};
    for (int i = 0; i < n; ++i) {
        const Code& k = codes[i];
        if (k.length <= width) {
            const uint32_t first = k.bits << (width - k.length);
            for (uint32_t j = 0; j < (1u << (width - k.length)); ++j)
                c.huffNodes[base + first + j] = DMp3HuffLeaf(k.value, k.length);
            continue;
        }
        const uint32_t prefix = k.bits >> (k.length - width);
        if (done[prefix]) continue;
        done[prefix] = true;
        Code sub[256];
        int m = 0, longest = 0;
        for (int j = i; j < n; ++j) {
            const Code& o = codes[j];
            if (o.length <= width || (o.bits >> (o.length - width)) != prefix) continue;
            const int rest = o.length - width;
            sub[m++] = {o.bits & ((1u << rest) - 1), rest, o.value};
            if (rest > longest) longest = rest;
        }
        const int subWidth = longest < kSubBits ? longest : kSubBits;
        const int node = build(c, sub, m, subWidth);
        if (node < 0) return -1;
        c.huffNodes[base + prefix] = DMp3HuffBranch(node, subWidth);
    }
    return base;
}

} // namespace

bool DMp3BuildHuffman(_DMP3CONTEXT& c) {
    c.huffNodeCount = 0;
    for (int t = 0; t < 34; ++t) {
        const HuffTableSource& src = kHuffTable[t];
        c.huffLinbits[t] = src.linbits;
        c.huffRoot[t] = -1;
        c.huffRootBits[t] = 0;
        if (src.count == 0) continue;
        // Tables 17-23 and 25-31 repeat the codes of 16 and 24 with other linbits.
        bool shared = false;
        for (int o = 0; o < t && !shared; ++o) {
            const HuffTableSource& other = kHuffTable[o];
            if (other.count == src.count && c.huffRoot[o] >= 0 &&
                std::memcmp(&kHuffCode[other.first], &kHuffCode[src.first], sizeof(HuffCode) * src.count) == 0) {
                c.huffRoot[t] = c.huffRoot[o];
                c.huffRootBits[t] = c.huffRootBits[o];
                shared = true;
            }
        }
        if (shared) continue;
        Code codes[256];
        int longest = 0;
        for (int i = 0; i < src.count; ++i) {
            const HuffCode& h = kHuffCode[src.first + i];
            codes[i] = {h.code, h.length, h.value};
            if (h.length > longest) longest = h.length;
        }
        const int width = longest < kRootBits ? longest : kRootBits;
        const int root = build(c, codes, src.count, width);
        if (root < 0) return false;
        c.huffRoot[t] = root;
        c.huffRootBits[t] = width;
    }
    return true;
}

} // namespace noxl
