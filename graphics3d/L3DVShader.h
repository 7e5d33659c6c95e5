// Vertex shaders of the device (made from vertex-shader files), and the pixel-shader record
// whose list the device keeps although nothing creates one. Shaders survive device resets.
#pragma once
#include "os/d3d9/d3d9.h"

class L3DDevice;

// Largest vertex-shader file taken (bytes); the engine's shaders are a few kilobytes.
inline constexpr int64_t kL3DMaxShaderBytes = 256 * 1024;

struct L3DVShader {
    L3DVShader() = default;
    ~L3DVShader();
    L3DVShader(const L3DVShader&) = delete;
    L3DVShader& operator=(const L3DVShader&) = delete;
    void _Release();

    L3DDevice* owner = nullptr;
    os::d3d9::VertexShader* shader = nullptr;
};

struct L3DPShader {
    L3DPShader() = default;
    ~L3DPShader();
    L3DPShader(const L3DPShader&) = delete;
    L3DPShader& operator=(const L3DPShader&) = delete;
    void _Release();

    L3DDevice* owner = nullptr;
    os::d3d9::PixelShader* shader = nullptr;
};
