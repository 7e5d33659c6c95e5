// Software decoding of DXT1, DXT3 and DXT5 blocks, for drivers without S3TC.
#pragma once
#include "os/d3d9/d3d9_enum.h"

#include <cstdint>

namespace os::d3d9 {

// Decodes one level of width x height from Direct3D's block layout (pitch bytes per block row)
// into 32-bit pixels in memory order B, G, R, A (A8R8G8B8), width x height, tightly packed.
// DXT1 blocks with colour 0 <= colour 1 give transparent black for index 3.
void decodeDxt(Format format, const uint8_t* blocks, uint32_t pitch, uint32_t width, uint32_t height, uint8_t* out);

} // namespace os::d3d9
