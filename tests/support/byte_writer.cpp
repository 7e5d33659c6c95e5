/*
 * Builds byte vectors for fixtures by appending to one growing buffer. Each write method returns
 * the writer, so a record reads as one chain in file order, and take() moves the buffer out at the
 * end. The two archive builders share this path: one computes the index fields from the entries,
 * the other stores the values it is given.
 */
#include "tests/support/byte_writer.h"

#include <cstring>

namespace testsupport {

ByteWriter& ByteWriter::u8(uint8_t v) {
    out_.push_back(v);
    return *this;
}

ByteWriter& ByteWriter::u32(uint32_t v) {
    // Lowest byte first whatever the host order: 0x20464D44 is appended as 44 4D 46 20.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

ByteWriter& ByteWriter::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return u32(bits);
}

ByteWriter& ByteWriter::bytes(const std::vector<uint8_t>& b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}

ByteWriter& ByteWriter::text(const std::string& s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
}

std::vector<uint8_t> positionKeyed(const std::vector<uint8_t>& bytes, uint32_t start) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < out.size(); ++i) out[i] ^= static_cast<uint8_t>((start + i) & 0xFF);
    return out;
}

std::vector<uint8_t> buildDmf(const std::vector<DmfEntry>& entries) {
    // Data offsets count from the start of the file, so the index size must be known before the
    // first record is written. One entry named "a.txt" gives 8 + 12 + 5 = 25, the offset of its
    // data.
    size_t indexSize = 8;
    for (const auto& e : entries) indexSize += 12 + e.name.size();
    ByteWriter w;
    w.u32(0x20464D44).u32(static_cast<uint32_t>(entries.size()));
    uint32_t offset = static_cast<uint32_t>(indexSize);
    for (const auto& e : entries) {
        w.u32(static_cast<uint32_t>(e.name.size())).text(e.name).u32(offset).u32(static_cast<uint32_t>(e.data.size()));
        offset += static_cast<uint32_t>(e.data.size());
    }
    for (const auto& e : entries) w.bytes(e.data);
    return w.take();
}

std::vector<uint8_t> buildDmfRaw(uint32_t magic, uint32_t count, const std::vector<DmfRawEntry>& records,
                                 const std::vector<uint8_t>& payload) {
    ByteWriter w;
    w.u32(magic).u32(count);
    for (const auto& r : records) w.u32(r.nameLength).text(r.name).u32(r.offset).u32(r.size);
    w.bytes(payload);
    return w.take();
}

} // namespace testsupport
