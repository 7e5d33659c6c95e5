// Texture files: texture-data containers ("DMF " archives, usually "dgt", with the entries
// "spec", "compress" and "raw") and picture files with an optional "_a" alpha companion.
#pragma once
#include <cstdint>

#include "base/DData.h"
#include "image/DImage.h"

// Tags of the "spec" entry.
inline constexpr uint32_t kL3DTagDxt1 = 0x43435444; // "DTCC": DXT1, no alpha
inline constexpr uint32_t kL3DTagDxt3 = 0x41435444; // "DTCA": DXT3, with alpha

// False when the stream is not a container. Otherwise reads "spec" (size, alpha) and opens
// "compress" (compressed) or "raw" into data; a broken container is fatal.
bool l3dGetTextureData(noxl::DData& stream, noxl::DData& data, uint32_t* size, bool* alpha, bool compressed);
// Loads the picture and its "_a" companion (whose green gives the alpha) into a BGRA8888
// image; alpha tells whether a companion was found. Failures are fatal.
void l3dLoadTextureImage(uint32_t pack, noxl::DImage& image, bool* alpha, const char* file);

// Levels of a DXT mip chain of a square texture: with mip maps, 1 plus the number of halvings
// that stay at least 4 wide.
uint32_t l3dDxtLevelCount(uint32_t size, bool mip);
// Bytes of one stored DXT level: width x height, halved for DXT1.
uint64_t l3dDxtLevelBytes(uint32_t width, uint32_t height, bool dxt1);
