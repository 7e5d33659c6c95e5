/*
 * Serialises picture descriptions into file bytes, keeping the values of the description even
 * where a reader would refuse them. The bitmap writer emits header, masks, palette and padded
 * lines in one pass. The PNG writer first collects filtered scan lines, wraps them in a zlib
 * stream and frames each part as a chunk with its checksum. pngToDgi then works on such a finished
 * PNG, changing the first eight bytes and, if asked, masking the rest.
 */
#include "tests/support/image_writers.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
void put32be(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

} // namespace

std::vector<uint8_t> writeBmp(const BmpSpec& s) {
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, 0);  // file size (unused by readers)
    put32(out, 0);
    put32(out, 0);  // pixel offset
    put32(out, s.headerSize);
    put32(out, static_cast<uint32_t>(s.width));
    // The cast keeps the bit pattern, so a height of -2 is stored as FE FF FF FF, the form that
    // marks top-down lines.
    put32(out, static_cast<uint32_t>(s.height));
    put16(out, 1);
    put16(out, s.bitCount);
    put32(out, s.compression);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, s.coloursUsed);
    put32(out, 0);
    // Larger headers are padded with zeros; absurd sizes are written as the field alone.
    for (uint32_t i = 40; i < s.headerSize && s.headerSize <= 4096; ++i) out.push_back(0);
    if (s.writeMasks) {
        put32(out, 0x00FF0000);
        put32(out, 0x0000FF00);
        put32(out, 0x000000FF);
    }
    if (s.bitCount == 8) {
        // An explicit paletteEntries wins, so the table can be shorter or longer than coloursUsed
        // says. Entries the palette does not cover are filled with zeros, four bytes each.
        uint32_t entries = s.paletteEntries ? s.paletteEntries
                                            : (s.coloursUsed == 0 || s.coloursUsed > 256 ? 256 : s.coloursUsed);
        for (uint32_t i = 0; i < entries * 4; ++i) out.push_back(i < s.palette.size() ? s.palette[i] : 0);
    }
    for (const auto& line : s.lines) {
        out.insert(out.end(), line.begin(), line.end());
        // Lines are padded to a multiple of four: three 24-bit pixels take 9 bytes and get 3
        // zeros. Lines of 32 bits are written exactly as given, so a deliberately short one stays
        // short.
        for (size_t pad = line.size(); s.bitCount != 32 && pad % 4; ++pad) out.push_back(0);
    }
    out.insert(out.end(), s.trailing, 0);
    return out;
}

// The value is inverted on entry and on return, so a sum can be continued: passing the result for
// one block as crc with the next block gives the checksum of both together.
uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Bits are taken lowest first, hence the right shift and the bit-reversed form of the
            // polynomial.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

// The length field counts the body alone, while the checksum covers the four type letters and the
// body. That is why the two are joined in typed first.
void chunk(std::vector<uint8_t>& out, const std::string& type, const std::vector<uint8_t>& body) {
    put32be(out, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type.begin(), type.end());
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32be(out, crc32(typed.data(), typed.size()));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& data) {
    // The two header bytes, read as one big-endian number, must divide by 31: 0x7801 is 30721 = 31
    // * 991.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // The body runs at least once, so empty data still gets the one final block a deflate stream
    // needs. 70000 bytes become a block of 65535 and a last one of 4465.
    do {
        const size_t n = std::min<size_t>(65535, data.size() - pos);
        const bool last = pos + n == data.size();
        z.push_back(last ? 1 : 0);
        put16(z, static_cast<uint32_t>(n));
        // A stored block repeats its length as a complement, which decoders compare with the
        // length itself.
        put16(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.insert(z.end(), data.begin() + static_cast<ptrdiff_t>(pos), data.begin() + static_cast<ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < data.size());
    // Adler-32 of the uncompressed data. Unlike the block lengths above, it is stored with the
    // high byte first.
    uint32_t a = 1, b = 0;
    for (uint8_t c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, (b << 16) | a);
    return z;
}

int channelsOf(uint8_t colourType) {
    switch (colourType) {
    case 0: case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: throw std::invalid_argument("colour type");
    }
}

// Filter-type-0 scan lines of the pixels (x0 + k dx, y0 + j dy).
void appendScanlines(std::vector<uint8_t>& raw, const PngSpec& s, uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) {
    const int ch = channelsOf(s.colourType);
    for (uint32_t y = y0; y < s.height; y += dy) {
        // A pass without columns must add nothing, not even filter bytes. In a 1 x 1 interlaced
        // picture the second pass starts at x = 4 and is left out here.
        if (x0 >= s.width) return;
        raw.push_back(0);
        uint32_t acc = 0, bits = 0;
        for (uint32_t x = x0; x < s.width; x += dx) {
            for (int c = 0; c < ch; ++c) {
                // at() throws when samples holds fewer values than width * height * channels.
                const uint16_t v = s.samples.at((static_cast<size_t>(y) * s.width + x) * ch + c);
                if (s.bitDepth == 16) {
                    raw.push_back(static_cast<uint8_t>(v >> 8));
                    raw.push_back(static_cast<uint8_t>(v));
                } else if (s.bitDepth == 8) {
                    raw.push_back(static_cast<uint8_t>(v));
                } else {
                    // Small samples are packed from the high bits down. The value is not masked,
                    // so one that exceeds the bit depth would spill into its left neighbour.
                    // Depths 1, 2 and 4 divide 8, so a byte fills up exactly.
                    acc = (acc << s.bitDepth) | v;
                    bits += s.bitDepth;
                    if (bits == 8) {
                        raw.push_back(static_cast<uint8_t>(acc));
                        acc = bits = 0;
                    }
                }
            }
        }
        // Each line starts on a new byte, so a partial one is shifted up: the 1-bit samples 1, 0,
        // 1 give 101 and are stored as 0xA0.
        if (bits) raw.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    }
}

} // namespace

std::vector<uint8_t> writePng(const PngSpec& s) {
    std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> ihdr;
    put32be(ihdr, s.width);
    put32be(ihdr, s.height);
    ihdr.push_back(s.bitDepth);
    ihdr.push_back(s.colourType);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(s.interlaced ? 1 : 0);
    chunk(out, "IHDR", ihdr);
    // Extra chunks precede PLTE, tRNS and IDAT. The palette has to come before the transparency
    // that refers to it, and both before the image data.
    for (const auto& [type, body] : s.extraChunks) chunk(out, type, body);
    if (!s.palette.empty()) chunk(out, "PLTE", s.palette);
    if (!s.trns.empty()) chunk(out, "tRNS", s.trns);
    std::vector<uint8_t> raw;
    if (!s.interlaced) {
        appendScanlines(raw, s, 0, 0, 1, 1);
    } else {
        // Each row holds x start, y start, x step and y step of one pass. Together the seven
        // passes visit each pixel once.
        static const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) appendScanlines(raw, s, p[0], p[1], p[2], p[3]);
    }
    chunk(out, "IDAT", s.compress ? s.compress(raw) : zlibStored(raw));
    chunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> pngToDgi(const std::vector<uint8_t>& png, bool scrambled) {
    std::vector<uint8_t> out = scrambled ? std::vector<uint8_t>{'D', 'C', 'I', 0xCC, 0xBB, 0xAA, 0x99, 0x88}
                                         : std::vector<uint8_t>{'D', 'C', 'I', 0x88, 0x99, 0xAA, 0xBB, 0xCC};
    // Header and PNG signature are both 8 bytes long, so i is the offset in the input and in the
    // output alike. The first masked byte is XORed with 8, and the byte at offset 256 with 0.
    for (size_t i = 8; i < png.size(); ++i)
        out.push_back(scrambled ? static_cast<uint8_t>(png[i] ^ (i & 0xFF)) : png[i]);
    return out;
}

} // namespace testsupport
