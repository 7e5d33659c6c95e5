/*
 * Turns optional entry bodies into a "DMF " archive through buildDmf, and makes the bodies that go
 * into it.
 */
#include "tests/support/texture_writers.h"

#include "tests/support/byte_writer.h"

namespace testsupport {

std::vector<uint8_t> writeDgt(const DgtSpec& spec) {
    std::vector<DmfEntry> entries;
    // An optional holding an empty vector still adds an entry; only an unset one is left out.
    if (spec.spec) entries.push_back({"spec", *spec.spec});
    if (spec.compress) entries.push_back({"compress", *spec.compress});
    if (spec.raw) entries.push_back({"raw", *spec.raw});
    return buildDmf(entries);
}

std::vector<uint8_t> dgtSpecEntry(uint32_t tag, uint32_t size) { return ByteWriter().u32(tag).u32(size).take(); }

std::vector<uint8_t> dxtChain(uint32_t size, uint32_t levels, bool dxt1) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0, s = size; i < levels; ++i, s /= 2) {
        // DXT1 takes half a byte per pixel, otherwise one: size 8 gives 32 or 64 bytes.
        const size_t n = dxt1 ? size_t(s) * s / 2 : size_t(s) * s;
        for (size_t k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>((i + 1) * 16 + (k & 15)));
    }
    return out;
}

} // namespace testsupport
