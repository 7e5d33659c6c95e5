// The framework video layer: the video setting and display-mode records, the format helpers
// the configuration window shares with it, and the layer's global resource lists. The device
// itself belongs to the 3D engine in this program; the main window never asks for one here.
#pragma once
#include <cstdint>

#include "os/d3d9/d3d9_enum.h"

struct BRENK_DISPLAY_MODE {
    int32_t colorKind;  // 0 full screen 32-bit, 1 full screen 16-bit, anything else windowed
    uint32_t width;
    uint32_t height;
    uint32_t extra;     // copied into the setting with the mode, not interpreted here
};

constexpr uint32_t BRENK_VIDEO_VALID = 0x1;
constexpr uint32_t BRENK_VIDEO_NO_COMPRESS = 0x2;
constexpr uint32_t BRENK_VIDEO_NO_FLIP = 0x4;
constexpr uint32_t BRENK_VIDEO_COMPATIBLE = 0x8;

struct BRENK_VIDEO_SETTING {
    uint32_t flags;
    uint32_t adapter;  // adapter ordinal
    int32_t colorKind;
    uint32_t width;
    uint32_t height;
    uint32_t extra;
};

inline bool brkVideoKindWindowed(int32_t kind) { return kind != 0 && kind != 1; }

using os::d3d9::Format;

// Display format for a colour kind on an adapter, FMT_UNKNOWN when it has none.
Format _brkMswVideoDisplayFormat(os::d3d9::Direct3D9* d3d, uint32_t adapter, int32_t colorKind);
bool _brkMswVideoIs16Bit(Format display);
Format _brkMswVideoTextureFormat(os::d3d9::Direct3D9* d3d, uint32_t adapter, Format display);
Format _brkMswVideoAlphaTextureFormat(os::d3d9::Direct3D9* d3d, uint32_t adapter, Format display);
bool _brkMswVideoCompressSupported(os::d3d9::Direct3D9* d3d, uint32_t adapter, Format display);
bool _brkMswVideoVertexShaderSupported(const os::d3d9::Caps& caps);
bool _brkMswVideoPixelShaderSupported(const os::d3d9::Caps& caps);
Format _brkMswVideoDepthFormat(os::d3d9::Direct3D9* d3d, uint32_t adapter, Format display);
const char16_t* _brkMswVideoFormatName(Format format);

struct BRENK_VIDEO;
// Checks the setting and the formats it needs; the device is the 3D engine's, so creation
// reports that no device could be made here.
BRENK_VIDEO* brkMswVideoCreate(void* window, const BRENK_VIDEO_SETTING* setting);
void brkMswVideoDestroy(BRENK_VIDEO* video);

void _brkMswVideoListsInit();
void _brkMswVideoListsRelease();
bool _brkMswVideoListsReady();
