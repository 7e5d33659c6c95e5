// A test image plug-in, built several times with different settings:
//   SPI_VERSION   text GetPluginInfo(0) writes (SPI_VERSION_ZERO: returns 0)
//   SPI_MAGIC     four bytes its pictures start with
//   SPI_TAG       XORed into the first byte of the bits it returns
//   SPI_NO_GET_PICTURE, SPI_NO_PLUGIN_INFO, SPI_GET_PICTURE_FAILS
// Picture format: magic, total length (u32), info size (u32), the bitmap info block,
// then the bits. IsSupported also checks that the host zero-pads short heads.
#include <cstring>

#include "os/plugin/spi.h"

namespace {
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
} // namespace

extern "C" {

#ifndef SPI_NO_PLUGIN_INFO
__attribute__((visibility("default"))) int GetPluginInfo(int infoNo, char* buffer, int length) {
#ifdef SPI_VERSION_ZERO
    (void)infoNo, (void)buffer, (void)length;
    return 0;
#else
    if (infoNo != 0 || length < 5) return 0;
    std::strcpy(buffer, SPI_VERSION);
    return static_cast<int>(std::strlen(SPI_VERSION));
#endif
}
#endif

__attribute__((visibility("default"))) int IsSupported(const char*, const void* head) {
    const unsigned char* h = static_cast<const unsigned char*>(head);
    if (std::memcmp(h, SPI_MAGIC, 4) != 0) return 0;
    const uint32_t total = le32(h + 4);
    for (uint32_t i = total; i < 2048; ++i)
        if (h[i] != 0) return 0;
    return 1;
}

__attribute__((visibility("default"))) int GetPictureInfo(const char*, int32_t, unsigned int, SpiPictureInfo*) {
    return 1;
}

#ifndef SPI_NO_GET_PICTURE
__attribute__((visibility("default"))) int GetPicture(const char* buffer, int32_t length, unsigned int flag,
                                                      SpiHandle* info, SpiHandle* bits, SpiProgressCallback, int32_t) {
#ifdef SPI_GET_PICTURE_FAILS
    (void)buffer, (void)length, (void)flag, (void)info, (void)bits;
    return 1;
#else
    const unsigned char* b = reinterpret_cast<const unsigned char*>(buffer);
    if (flag != 1 || length < 12 || std::memcmp(b, SPI_MAGIC, 4) != 0) return 2;
    const uint32_t total = le32(b + 4), infoSize = le32(b + 8);
    if (total != static_cast<uint32_t>(length) || infoSize > total - 12) return 3;
    const uint32_t bitsSize = total - 12 - infoSize;
    *info = spiLocalAlloc(infoSize);
    *bits = spiLocalAlloc(bitsSize);
    std::memcpy(spiLocalData(*info), b + 12, infoSize);
    std::memcpy(spiLocalData(*bits), b + 12 + infoSize, bitsSize);
    if (bitsSize) static_cast<unsigned char*>(spiLocalData(*bits))[0] ^= SPI_TAG;
    return 0;
#endif
}
#endif

} // extern "C"
