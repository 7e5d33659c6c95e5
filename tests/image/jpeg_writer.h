// Baseline JPEG files for tests, written with libjpeg's compressor, and the reference decode.
#pragma once
#include <cstdint>
#include <vector>

namespace imgtest {

// pixels: R, G, B (or one grey byte with grey = true) per pixel, row-major.
std::vector<uint8_t> writeJpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels, int quality,
                               bool grey = false, bool progressive = false);

// The whole picture as libjpeg decodes it with the settings the reader uses (RGB output,
// floating-point DCT, defaults otherwise): R, G, B per pixel, row-major.
std::vector<uint8_t> decodeJpegReference(const std::vector<uint8_t>& jpeg, uint32_t* width, uint32_t* height);

} // namespace imgtest
