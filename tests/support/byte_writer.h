// Little-endian byte builders for fixture files: "DMF " archives and position-keyed data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class ByteWriter {
public:
    ByteWriter& u8(uint8_t v);
    ByteWriter& u32(uint32_t v);
    ByteWriter& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    ByteWriter& f32(float v);
    ByteWriter& bytes(const std::vector<uint8_t>& b);
    ByteWriter& text(const std::string& s); // the bytes, no terminator
    size_t size() const { return out_.size(); }
    const std::vector<uint8_t>& data() const { return out_; }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
};

// Each byte XORed with the low 8 bits of its position (start + index): the engine's
// position-keyed data files. Applying it twice gives the input back.
std::vector<uint8_t> positionKeyed(const std::vector<uint8_t>& bytes, uint32_t start = 0);

struct DmfEntry {
    std::string name;
    std::vector<uint8_t> data;
};

// A well-formed archive: the index, then every entry's data back to back.
std::vector<uint8_t> buildDmf(const std::vector<DmfEntry>& entries);

// One index record with explicit fields, for broken archives.
struct DmfRawEntry {
    std::string name;
    uint32_t nameLength; // as stored (may disagree with the name)
    uint32_t offset;
    uint32_t size;
};
// The magic (or another), the count (or another), the records, then the payload.
std::vector<uint8_t> buildDmfRaw(uint32_t magic, uint32_t count, const std::vector<DmfRawEntry>& records,
                                 const std::vector<uint8_t>& payload);

} // namespace testsupport
