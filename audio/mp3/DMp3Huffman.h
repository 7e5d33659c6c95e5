// Layer III Huffman look-up: node words are leaves (value, code bits used at this level) or
// branches (index and width of the next-level table).
#pragma once
#include <cstdint>

#include "audio/mp3/DMp3Context.h"

namespace noxl {

constexpr uint32_t kHuffBranch = 0x80000000u;

constexpr uint32_t DMp3HuffLeaf(int value, int length) {
    return static_cast<uint32_t>(value) | static_cast<uint32_t>(length) << 8;
}
constexpr uint32_t DMp3HuffBranch(int node, int width) {
    return kHuffBranch | static_cast<uint32_t>(width) << 24 | static_cast<uint32_t>(node);
}

// False when the node store is too small (a build fault, not a data fault).
bool DMp3BuildHuffman(_DMP3CONTEXT& c);

// Decodes one code of table `t` from the 32 bits `w` (first bit most significant); returns the
// value and sets `length` to the code's length.
inline int DMp3HuffDecode(const _DMP3CONTEXT& c, int t, uint32_t w, int& length) {
    int consumed = 0;
    int width = c.huffRootBits[t];
    uint32_t e = c.huffNodes[c.huffRoot[t] + (w >> (32 - width))];
    while (e & kHuffBranch) {
        consumed += width;
        width = static_cast<int>((e >> 24) & 0x1F);
        e = c.huffNodes[(e & 0xFFFFFF) + ((w << consumed) >> (32 - width))];
    }
    length = consumed + static_cast<int>((e >> 8) & 0x1F);
    return static_cast<int>(e & 0xFF);
}

} // namespace noxl
