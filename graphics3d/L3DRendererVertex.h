// The 56-byte vertex of all 3D geometry and of the sprite quads (flexible vertex format
// 0x815E): bone indices are palette slot + 1, 0 meaning the part's own matrix, stored as the
// bytes of a D3DCOLOR.
#pragma once
#include <cstdint>

struct L3D_RENDERER_VERTEX {
    float pos[3];
    float weight[4];
    uint8_t bone[4];
    float normal[3];
    uint32_t diffuse; // D3DCOLOR
    float uv[2];
};
static_assert(sizeof(L3D_RENDERER_VERTEX) == 56);
