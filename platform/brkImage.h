// The framework image module: PNG pictures read through the platform file system, with an
// optional side-car text file of image properties (the image's path with extension "ait").
#pragma once
#include <cstdint>

#include "platform/brkCore.h"
#include "platform/brkFile.h"

constexpr uint32_t BRENK_IMAGE_ALPHA = 0x1;
constexpr uint32_t BRENK_IMAGE_CELL_WIDTH_POW2 = 0x2;
constexpr uint32_t BRENK_IMAGE_CELL_HEIGHT_POW2 = 0x4;
constexpr uint32_t BRENK_IMAGE_SQUARE_CELLS = 0x8;

// Blend modes of the side-car's "blend".
enum : uint32_t {
    BRENK_BLEND_NONE,
    BRENK_BLEND_TEST,
    BRENK_BLEND_ALPHA,
    BRENK_BLEND_ADD,
    BRENK_BLEND_ADDALPHA,
    BRENK_BLEND_MUL,
    BRENK_BLEND_RMUL
};

struct BRENK_IMAGE_INFO {
    uint32_t width;
    uint32_t height;
    uint32_t flags;  // initial 7
    uint32_t cellWidth;
    uint32_t cellHeight;
    uint32_t cellsAcross;  // initial 1
    uint32_t cellsDown;  // initial 1
    uint32_t blend;  // initial BRENK_BLEND_ALPHA
};

// Pixel layouts: 0 bytes B, G, R, A; 1 16-bit A4 R4 G4 B4; 5 16-bit A1 R5 G5 B5; 6 16-bit R5 G6 B5.
typedef BRENK_RESULT (*BRENK_IMAGE_INFO_LOADER)(uint32_t imageType, BRENK_FILE* file, const char16_t* path,
                                                BRENK_IMAGE_INFO* info);
typedef BRENK_RESULT (*BRENK_IMAGE_PIXEL_LOADER)(const BRENK_IMAGE_INFO* info, BRENK_FILE* file, uint32_t layout,
                                                 void* destination, uint32_t pitch, uint32_t rows);

int brkImageInit();
void brkImageExit();
BRENK_IMAGE_INFO_LOADER brkImageInfoLoader();
BRENK_IMAGE_PIXEL_LOADER brkImagePixelLoader();

// The PNG loaders the slots hold.
BRENK_RESULT _brkImageLoadPngInfo(uint32_t imageType, BRENK_FILE* file, const char16_t* path, BRENK_IMAGE_INFO* info);
BRENK_RESULT _brkImageLoadPngPixels(const BRENK_IMAGE_INFO* info, BRENK_FILE* file, uint32_t layout, void* destination,
                                    uint32_t pitch, uint32_t rows);
// Defaults, then the side-car of the image at path (a missing side-car keeps the defaults).
void _brkImageLoadCommonInfo(BRENK_IMAGE_INFO* info, const char16_t* path);
