// Vertex buffers of the device: managed buffers filled once or refilled per frame, and
// dynamic (default-pool) buffers rebuilt empty after a device reset.
#pragma once
#include <cstdint>

#include "os/d3d9/d3d9.h"

class L3DDevice;

// Buffer kinds.
inline constexpr uint32_t kL3DBufferManaged = 0;
inline constexpr uint32_t kL3DBufferDynamic = 1;

struct L3DVBuffer {
    L3DVBuffer() = default;
    ~L3DVBuffer();
    L3DVBuffer(const L3DVBuffer&) = delete;
    L3DVBuffer& operator=(const L3DVBuffer&) = delete;

    // Copies min(n, length) bytes to the start of the buffer; nothing when the lock fails.
    void Fill(const void* data, uint32_t n);
    // Rebuilds a dynamic buffer after a device reset; a managed one is left alone.
    void _Reset();
    void _Release();

    L3DDevice* owner = nullptr;
    os::d3d9::VertexBuffer* buffer = nullptr;
    uint32_t kind = kL3DBufferManaged;
    uint32_t length = 0; // bytes
    uint32_t fvf = 0;
    bool contentsLost = false;
};
