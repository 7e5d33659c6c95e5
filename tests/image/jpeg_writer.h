// Baseline JPEG files for tests, written with libjpeg's compressor.
#pragma once
#include <cstdint>
#include <vector>

namespace imgtest {

// pixels: R, G, B (or one grey byte with grey = true) per pixel, row-major.
std::vector<uint8_t> writeJpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels, int quality,
                               bool grey = false, bool progressive = false);

} // namespace imgtest
