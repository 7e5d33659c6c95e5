// The engine's texture: a device texture with the name the device knows it by and what is
// needed to rebuild it. Shared through rcptr handles; the device lists it without keeping it
// alive, and its destructor takes it off the list.
#pragma once
#include <cstdint>

#include "os/d3d9/d3d9.h"

class L3DDevice;

// L3DTexture::type
inline constexpr uint32_t kL3DTexturePlain = 0;
inline constexpr uint32_t kL3DTextureCompressed = 1;
inline constexpr uint32_t kL3DTextureRenderTarget = 2; // default pool, rebuilt after a reset

struct L3DTexture {
    L3DTexture() = default;
    ~L3DTexture();
    L3DTexture(const L3DTexture&) = delete;
    L3DTexture& operator=(const L3DTexture&) = delete;

    // Locks (0, 0)-(width, height) of level 0 of a plain single-level texture; the caller
    // unlocks level 0 on the device texture. Fatal for other textures and failed locks.
    void* Lock(uint32_t width, uint32_t height, uint32_t* pitch);
    // Rebuilds a render target after a reset (its contents are lost).
    void _Reset();

    L3DDevice* owner = nullptr;          // null once the device has detached it
    os::d3d9::Texture* texture = nullptr; // null when the device released it
    char name[264] = {0};                // Shift-JIS, empty for unnamed textures
    uint32_t kind = 0;                   // pixel kind of the format; compressed: 1 DXT1, 0 DXT3
    uint32_t width = 0, height = 0;
    bool alpha = false;
    uint32_t levelCount = 0;
    uint32_t type = kL3DTexturePlain;
    bool contentsLost = false;
};
