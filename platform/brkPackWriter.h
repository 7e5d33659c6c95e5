// Writes packs in the "res.dat" format: big-endian header "RQZV", 0, 8 reserved bytes, the
// entry count, then per entry the name length in UTF-16 units, the name (big-endian units)
// and the data size; the data follows back to back. Every byte is stored XORed with the low
// 8 bits of its offset in the file. Shared by the pack builder and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brkpack {

struct Entry {
    std::u16string name;  // relative path with '/' separators
    std::vector<uint8_t> data;
};

// The unscrambled bytes of a pack.
std::vector<uint8_t> buildPlain(const std::vector<Entry>& entries);
// XOR with the low byte of each byte's absolute offset (its own inverse).
void scramble(std::vector<uint8_t>& bytes, uint64_t startOffset = 0);
// The file as stored.
std::vector<uint8_t> build(const std::vector<Entry>& entries);

} // namespace brkpack
