// Writers of small picture files for tests: Windows bitmaps, PNG (any colour type and
// depth, palette, tRNS, Adam7 interlace; stored zlib blocks) and the DGI container.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct BmpSpec {
    int32_t width = 1;
    int32_t height = 1;       // positive: lines stored bottom-up
    uint16_t bitCount = 24;   // 8, 24 or 32 (other values are written as given)
    uint32_t compression = 0;
    uint32_t headerSize = 40;  // extra header bytes are zero
    uint32_t coloursUsed = 0;
    uint32_t paletteEntries = 0;   // entries written for 8 bits (0: as many as coloursUsed, or 256)
    bool writeMasks = false;       // 12 mask bytes after the header
    std::vector<uint8_t> palette;  // B, G, R, reserved per entry
    // Pixels as file lines in file order, before padding: indices, B G R or B G R A.
    std::vector<std::vector<uint8_t>> lines;
    uint32_t trailing = 0;  // extra zero bytes after the pixels
};
std::vector<uint8_t> writeBmp(const BmpSpec& spec);

struct PngSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    uint8_t bitDepth = 8;
    uint8_t colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    bool interlaced = false;
    // Samples row-major, channels per pixel by colour type, each below 2^bitDepth.
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;  // R, G, B per entry (PLTE)
    std::vector<uint8_t> trns;     // tRNS chunk body as stored
    // Extra chunks inserted after IHDR: four-letter type and body.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extraChunks;
    // Turns the filtered scan lines into the IDAT body; unset: stored zlib blocks.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> compress;
};
std::vector<uint8_t> writePng(const PngSpec& spec);

// A DGI file from a PNG file: the 8-byte header replaces the signature; the scrambled
// form stores every byte from offset 8 on XORed with its offset mod 256.
std::vector<uint8_t> pngToDgi(const std::vector<uint8_t>& png, bool scrambled);

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

} // namespace testsupport
