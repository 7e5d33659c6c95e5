/*
 * Checks an xwd header, then unpacks each pixel through the dump's colour masks into RGB samples
 * for writePng. The checks come before any pixel is read, since the loops index the dump without
 * further tests; `png` is set only on success.
 */
#include "tests/support/xwd_reader.h"

#include "tests/support/image_writers.h"

namespace testsupport {

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Position of the mask's lowest set bit: 0x00FF0000 gives 16. A zero mask gives 0 instead of
// looping forever.
int shiftOf(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

} // namespace

bool xwdToPng(const std::vector<uint8_t>& xwd, std::vector<uint8_t>& png, std::string& error) {
    // The header: 25 big-endian words, then the window's name up to header_size.
    if (xwd.size() < 100) return error = "shorter than an xwd header", false;
    auto field = [&](int i) { return be32(xwd, 4 * static_cast<size_t>(i)); };
    const uint32_t headerSize = field(0), version = field(1), format = field(2);
    const uint32_t width = field(4), height = field(5), byteOrder = field(7), bpp = field(11);
    const uint32_t bytesPerLine = field(12), visualClass = field(13);
    const uint32_t red = field(14), green = field(15), blue = field(16), colours = field(19);
    if (version != 7 || format != 2) return error = "not a version 7 ZPixmap dump", false;
    if (visualClass != 4 || (bpp != 32 && bpp != 24)) return error = "not a true-colour dump of 24 or 32 bits", false;
    // The limit of 8192 also keeps width * (bpp / 8) at 32768 or less, so the product cannot wrap.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || bytesPerLine < width * (bpp / 8))
        return error = "impossible size", false;
    // The pixels follow the header and a colour map of 12 bytes per entry; 64-bit sums keep large
    // header values from wrapping past the size check.
    const uint64_t pixels = uint64_t(headerSize) + uint64_t(colours) * 12;
    if (headerSize < 100 || pixels + uint64_t(bytesPerLine) * height > xwd.size()) return error = "cut short", false;
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = 2;
    spec.samples.reserve(size_t(width) * height * 3);
    const int rs = shiftOf(red), gs = shiftOf(green), bs = shiftOf(blue);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Rows advance by bytesPerLine, which may exceed the pixels' own bytes, so padding at
            // the row ends is skipped.
            const size_t at = size_t(pixels) + size_t(y) * bytesPerLine + size_t(x) * (bpp / 8);
            uint32_t p = 0;
            for (uint32_t k = 0; k < bpp / 8; ++k) {
                const uint32_t byte = xwd[at + k];
                // Order 0 puts the lowest byte first: the bytes 11 22 33 at 24 bits give 0x332211,
                // otherwise 0x112233.
                p |= byteOrder == 0 ? byte << (8 * k) : byte << (8 * (bpp / 8 - 1 - k));
            }
            spec.samples.push_back(static_cast<uint16_t>((p & red) >> rs));
            spec.samples.push_back(static_cast<uint16_t>((p & green) >> gs));
            spec.samples.push_back(static_cast<uint16_t>((p & blue) >> bs));
        }
    }
    png = writePng(spec);
    return true;
}

} // namespace testsupport
