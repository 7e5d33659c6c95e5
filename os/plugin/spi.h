// The image plug-in interface: shared objects with the extension ".spi" that export
// GetPluginInfo, IsSupported, GetPictureInfo and GetPicture with C linkage, in the
// published parameter order. Plug-ins include this header; it needs nothing else.
//
// GetPicture returns two memory handles made with spiLocalAlloc: a device-independent
// bitmap header (SpiBitmapInfoHeader, then masks or palette) and the pixel bits.
// The host locks, sizes and frees them (os/plugin/plugin.h).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

// A movable memory block in place of a Windows local-memory handle.
typedef struct SpiLocalBlock {
    uint32_t magic;      // kSpiLocalMagic while the block is live
    uint32_t lockCount;
    uint64_t size;       // bytes after the header
    uint64_t reserved;   // keeps the data 16-byte aligned
    uint64_t reserved2;
} SpiLocalBlock;
typedef SpiLocalBlock* SpiHandle;

#define SPI_LOCAL_MAGIC 0x4C495053u /* "SPIL" */

static inline SpiHandle spiLocalAlloc(size_t size) {
    SpiLocalBlock* b = (SpiLocalBlock*)malloc(sizeof(SpiLocalBlock) + (size ? size : 1));
    if (!b) return NULL;
    b->magic = SPI_LOCAL_MAGIC;
    b->lockCount = 0;
    b->size = size;
    b->reserved = 0;
    b->reserved2 = 0;
    return b;
}
static inline void* spiLocalData(SpiHandle h) { return (void*)(h + 1); }

// The 40-byte bitmap information header, little-endian, packed as stored.
#pragma pack(push, 1)
typedef struct SpiBitmapInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // positive: bottom-up lines; negative: top-down
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;  // 0 plain, 3 channel masks
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
} SpiBitmapInfoHeader;
typedef struct SpiRgbQuad {
    uint8_t blue, green, red, reserved;
} SpiRgbQuad;
typedef struct SpiPictureInfo {
    int32_t left, top;
    int32_t width, height;
    uint16_t xDensity, yDensity;
    int16_t colorDepth;
    void* hInfo;
} SpiPictureInfo;
#pragma pack(pop)

typedef int (*SpiProgressCallback)(int num, int denom, int32_t data);

// infoNo 0 asks for the interface version ("00IN"); result: characters written.
typedef int (*SpiGetPluginInfoFn)(int infoNo, char* buffer, int bufferLength);
// head: the start of the file (at least 2048 bytes, zero-padded). Non-zero: readable.
typedef int (*SpiIsSupportedFn)(const char* fileName, const void* head);
typedef int (*SpiGetPictureInfoFn)(const char* buffer, int32_t length, unsigned int flag, SpiPictureInfo* info);
// flag 1: buffer holds the file in memory. 0 on success.
typedef int (*SpiGetPictureFn)(const char* buffer, int32_t length, unsigned int flag, SpiHandle* info,
                               SpiHandle* bits, SpiProgressCallback progress, int32_t data);

#ifdef __cplusplus
}
#endif
