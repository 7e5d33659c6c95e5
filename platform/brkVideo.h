// The framework video layer: the video setting and display-mode records, the format helpers
// the configuration window shares with it, the video object with its device, state cache and
// resources, and the layer's global resource lists. The game draws through the 3D engine's own
// device; its main window never asks for a video object.
#pragma once
#include <cstddef>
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
struct BRENK_VIDEO_TEXTURE;
struct BRENK_VIDEO_BUFCACHE;
struct BRENK_VIDEO_WIPE;
struct BRENK_VIDEO_SHADER;
struct BRENK_VIDEO_FONT;
namespace os::d3d9 { class Device; }

// The device over the window, or null after a level-1 warning. A null setting is windowed
// and valid.
BRENK_VIDEO* brkMswVideoCreate(void* window, const BRENK_VIDEO_SETTING* setting);
// Destroys every resource left (one debug line each), the declarations, the device, the block.
void brkMswVideoDestroy(BRENK_VIDEO* video);
// Resets the device (0 keeps a size) and sets it up again; false when it is not usable.
bool brkMswVideoReset(BRENK_VIDEO* video, uint32_t width, uint32_t height);
os::d3d9::Device* brkMswVideoDevice(BRENK_VIDEO* video);
uint32_t brkMswVideoFlags(const BRENK_VIDEO* video);

// The state cache: a value equal to the cached one is not sent again; every state set is sent
// again after a reset.
void brkMswVideoSetRenderState(BRENK_VIDEO* video, uint32_t state, uint32_t value);
void brkMswVideoSetTextureStageState(BRENK_VIDEO* video, uint32_t stage, uint32_t type, uint32_t value);
void brkMswVideoSetSamplerState(BRENK_VIDEO* video, uint32_t sampler, uint32_t type, uint32_t value);
void brkMswVideoSetTexture(BRENK_VIDEO* video, uint32_t sampler, BRENK_VIDEO_TEXTURE* texture);
void brkMswVideoSetFVF(BRENK_VIDEO* video, uint32_t fvf);
// One of the five multi-stream declarations (0 .. 4).
void brkMswVideoSetDeclaration(BRENK_VIDEO* video, uint32_t index);
// The built-in shaders (the pixel shader is not set in compatibility mode); false turns them off.
void brkMswVideoSetBuiltinShaders(BRENK_VIDEO* video, bool on);
void brkMswVideoSetStream(BRENK_VIDEO* video, uint32_t stream, BRENK_VIDEO_BUFCACHE* cache, uint32_t stride);
void brkMswVideoSetIndices(BRENK_VIDEO* video, BRENK_VIDEO_BUFCACHE* cache);

// Resources; each left at destruction is destroyed there with a debug line.
constexpr uint32_t BRENK_VIDEO_TEXTURE_ALPHA = 0x2;
// flags: BRENK_VIDEO_TEXTURE_RENDER_TARGET (back-buffer format, recreated after a reset) or
// BRENK_VIDEO_TEXTURE_ALPHA (the alpha texture format, else the colour one). name may be null.
BRENK_VIDEO_TEXTURE* brkMswVideoTextureCreate(BRENK_VIDEO* video, const char16_t* name, uint32_t width,
                                              uint32_t height, uint32_t levels, uint32_t flags);
BRENK_VIDEO_TEXTURE* brkMswVideoTextureFind(BRENK_VIDEO* video, const char16_t* name);
void brkMswVideoTextureDestroy(BRENK_VIDEO* video, BRENK_VIDEO_TEXTURE* texture);
BRENK_VIDEO_BUFCACHE* brkMswVideoBufcacheCreate(BRENK_VIDEO* video, uint32_t kind, uint32_t bytes);
void brkMswVideoBufcacheDestroy(BRENK_VIDEO* video, BRENK_VIDEO_BUFCACHE* cache);
BRENK_VIDEO_WIPE* brkMswVideoWipeCreate(BRENK_VIDEO* video, const char16_t* name, uint32_t width, uint32_t height);
void brkMswVideoWipeDestroy(BRENK_VIDEO* video, BRENK_VIDEO_WIPE* wipe);
// Either stream may be null; the tokens are checked by the device.
BRENK_VIDEO_SHADER* brkMswVideoShaderCreate(BRENK_VIDEO* video, const uint32_t* vertexTokens, size_t vertexCount,
                                            const uint32_t* pixelTokens, size_t pixelCount);
void brkMswVideoShaderDestroy(BRENK_VIDEO* video, BRENK_VIDEO_SHADER* shader);
BRENK_VIDEO_FONT* brkMswVideoFontCreate(BRENK_VIDEO* video, uint32_t size);
void brkMswVideoFontDestroy(BRENK_VIDEO* video, BRENK_VIDEO_FONT* font);

void _brkMswVideoListsInit();
void _brkMswVideoListsRelease();
bool _brkMswVideoListsReady();
