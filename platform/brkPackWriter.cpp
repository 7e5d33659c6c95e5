/*
 * Builds a pack in memory: buildPlain lays out header, index and data, then scramble XORs the
 * bytes in place, which has to come last because the key depends on each byte's final position.
 */
#include "platform/brkPackWriter.h"

namespace brkpack {

namespace {
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void putU64(std::vector<uint8_t>& out, uint64_t v) {
    putU32(out, static_cast<uint32_t>(v >> 32));
    putU32(out, static_cast<uint32_t>(v));
}
} // namespace

std::vector<uint8_t> buildPlain(const std::vector<Entry>& entries) {
    std::vector<uint8_t> out;
    putU32(out, 0x52515A56);  // "RQZV"
    putU32(out, 0);
    putU64(out, 0);
    putU32(out, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        // With a one-unit name this index entry takes 4 + 2 + 8 = 14 bytes, so a pack of one such
        // file has its data at 20 + 14 = 34.
        putU32(out, static_cast<uint32_t>(e.name.size()));
        for (char16_t u : e.name) {
            out.push_back(static_cast<uint8_t>(u >> 8));
            out.push_back(static_cast<uint8_t>(u));
        }
        putU64(out, e.data.size());
    }
    for (const Entry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

void scramble(std::vector<uint8_t>& bytes, uint64_t startOffset) {
    // The key repeats every 256 bytes: offset 0x105 uses 0x05.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= static_cast<uint8_t>((startOffset + i) & 0xFF);
}

std::vector<uint8_t> build(const std::vector<Entry>& entries) {
    std::vector<uint8_t> out = buildPlain(entries);
    scramble(out);
    return out;
}

} // namespace brkpack
