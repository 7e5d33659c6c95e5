// The vertex of all 3D geometry (flexible vertex format 0x815E: position, four weights with
// the bone indices as the fifth blend value, normal, diffuse colour, one texture coordinate).
// Identical in model files and in memory.
#pragma once
#include <cstdint>

inline constexpr uint32_t L3D_RENDERER_FVF = 0x815E;

struct L3D_RENDERER_VERTEX {
    float position[3];
    float weight[4];
    uint8_t bone[4]; // palette slot + 1; 0 = the part's own matrix
    float normal[3];
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(L3D_RENDERER_VERTEX) == 56, "the stored vertex is 56 bytes");
