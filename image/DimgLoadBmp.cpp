// Windows bitmaps: 8-bit palette, 24-bit and 32-bit, bottom-up or top-down, into
// RGBA8888 (alpha 255, or the file's for 32 bits).
#include <climits>
#include <cstdint>
#include <vector>

#include "os/bytes/byte_cursor.h"
#include "image/DimgLoad.h"

namespace noxl {

namespace {

constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionBitfields = 3;

struct BmpHeader {
    uint16_t type;
    uint32_t headerSize;
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t coloursUsed;
};

bool readHeaders(DData& stream, BmpHeader& h) {
    uint8_t raw[54];
    try {
        if (stream.Read(14, raw) != 14) return false;
        if (stream.Read(40, raw + 14) != 40) return false;
    } catch (const DExceptFile&) {
        return false;
    }
    os::ByteCursor c(raw, sizeof raw);
    h.type = c.U16();
    c.Skip(12);  // file size, reserved words and pixel offset are not used
    h.headerSize = c.U32();
    h.width = c.I32();
    h.height = c.I32();
    c.Skip(2);  // planes
    h.bitCount = c.U16();
    h.compression = c.U32();
    c.Skip(12);  // image size, resolutions
    h.coloursUsed = c.U32();
    return c.ok();
}

// Converts one file line of BGR(A) or palette indices into an RGBA line.
void convertLine(const BmpHeader& h, const uint8_t* in, uint8_t* out, const uint8_t (*palette)[4]) {
    const uint32_t w = static_cast<uint32_t>(h.width);
    for (uint32_t x = 0; x < w; ++x, out += 4) {
        const uint8_t* bgr = h.bitCount == 8 ? palette[in[x]] : in + x * (h.bitCount / 8);
        out[0] = bgr[2];
        out[1] = bgr[1];
        out[2] = bgr[0];
        out[3] = h.bitCount == 32 ? bgr[3] : 255;
    }
}

} // namespace

bool _DimgLoadBmp(DImage& image, DData& stream) {
    stream.Seek(0, kDSeekBegin);
    BmpHeader h;
    if (!readHeaders(stream, h)) return false;
    if (h.type != 0x4D42) return false;
    if (h.compression != kCompressionRgb && h.compression != kCompressionBitfields) return false;
    if (h.bitCount != 8 && h.bitCount != 24 && h.bitCount != 32) return false;
    // Sizes a bitmap cannot have: they would wrap when taken as unsigned.
    if (h.headerSize < 40 || h.width <= 0 || h.height == 0 || h.height == INT_MIN) return false;

    const uint32_t width = static_cast<uint32_t>(h.width);
    const uint32_t height = static_cast<uint32_t>(h.height < 0 ? -static_cast<int64_t>(h.height) : h.height);
    const uint64_t lineBytes = h.bitCount == 8    ? (static_cast<uint64_t>(width) + 3) & ~uint64_t{3}
                               : h.bitCount == 24 ? (3 * static_cast<uint64_t>(width) + 3) & ~uint64_t{3}
                                                  : 4 * static_cast<uint64_t>(width);
    const uint32_t paletteSize = h.coloursUsed == 0 || h.coloursUsed > 256 ? 256 : h.coloursUsed;
    // The channel masks sit after a 40-byte header only when the compression says so;
    // ordinary 32-bit files have their pixels right after the header.
    const uint64_t masks = h.bitCount == 32 && h.compression == kCompressionBitfields && h.headerSize == 40 ? 12 : 0;
    const uint64_t dataStart = 14 + static_cast<uint64_t>(h.headerSize);
    const uint64_t prefix = dataStart + masks + (h.bitCount == 8 ? 4 * static_cast<uint64_t>(paletteSize) : 0);
    size_t pixelBytes = 0, needed = 0;
    if (!os::checkedMul(static_cast<size_t>(lineBytes), height, pixelBytes) ||
        !os::checkedAdd(pixelBytes, static_cast<size_t>(prefix), needed))
        return false;
    // A file too short for the pixels it claims is refused before anything is allocated.
    const int64_t size = stream.GetSize();
    if (size >= 0 && needed > static_cast<uint64_t>(size)) return false;

    if (!stream.Seek(static_cast<int64_t>(dataStart), kDSeekBegin)) return false;
    if (masks) {
        uint8_t skipped[12];
        if (stream.Read(12, skipped) != 12) return false;
    }
    if (!image.Create(width, height, DIMG_RGBA8888)) return false;
    image.LockWrite();
    auto fail = [&image] {
        image.Unlock();
        image.Release();
        return false;
    };

    uint8_t palette[256][4] = {};
    for (auto& entry : palette) entry[3] = 255;
    if (h.bitCount == 8) {
        const int64_t n = 4 * static_cast<int64_t>(paletteSize);
        if (stream.Read(n, palette) != n) return fail();
    }
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    for (uint32_t i = 0; i < height; ++i) {
        if (stream.Read(static_cast<int64_t>(lineBytes), line.data()) != static_cast<int64_t>(lineBytes)) return fail();
        const uint32_t y = h.height > 0 ? height - 1 - i : i;
        convertLine(h, line.data(), image.GetPixelPtr(0, y), palette);
    }
    image.Unlock();
    return true;
}

} // namespace noxl
