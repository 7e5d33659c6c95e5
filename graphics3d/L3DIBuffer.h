// 16-bit index buffers of the device (kinds as vertex buffers).
#pragma once
#include <cstdint>

#include "graphics3d/L3DVBuffer.h"
#include "os/d3d9/d3d9.h"

struct L3DIBuffer {
    L3DIBuffer() = default;
    ~L3DIBuffer();
    L3DIBuffer(const L3DIBuffer&) = delete;
    L3DIBuffer& operator=(const L3DIBuffer&) = delete;

    void Fill(const void* data, uint32_t n);
    void _Reset();
    void _Release();

    L3DDevice* owner = nullptr;
    os::d3d9::IndexBuffer* buffer = nullptr;
    uint32_t kind = kL3DBufferManaged;
    uint32_t length = 0; // bytes
    bool contentsLost = false;
};
