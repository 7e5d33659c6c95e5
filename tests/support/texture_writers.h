// Writers of texture-data containers: "DMF " archives with the entries "spec" (tag and
// square size), "compress" (a DXT mip chain) and "raw" (a picture file).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr uint32_t kDgtTagDxt1 = 0x43435444; // "DTCC"
inline constexpr uint32_t kDgtTagDxt3 = 0x41435444; // "DTCA"

struct DgtSpec {
    std::optional<std::vector<uint8_t>> spec;     // the raw "spec" entry; unset: no entry
    std::optional<std::vector<uint8_t>> compress; // unset: no entry
    std::optional<std::vector<uint8_t>> raw;      // unset: no entry
};
std::vector<uint8_t> writeDgt(const DgtSpec& spec);

// The 8-byte "spec" entry.
std::vector<uint8_t> dgtSpecEntry(uint32_t tag, uint32_t size);

// A DXT chain of the given levels for a square size (size, size/2, ... while at least 4):
// every byte of level i is (i + 1) * 16 + (offset & 15), so tests can tell levels apart.
std::vector<uint8_t> dxtChain(uint32_t size, uint32_t levels, bool dxt1);

} // namespace testsupport
