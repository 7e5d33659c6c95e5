// Runs translated shaders on Mesa through an EGL surfaceless OpenGL 3.3 core context:
// vertex shaders with transform feedback, pixel shaders by drawing points into a float target.
#pragma once
#include "tests/d3d9shader/shader_interp.h"

#include <array>
#include <string>
#include <vector>

namespace d3d9shader_test {

using os::d3d9shader::Float4;

struct VertexInputs {
    std::vector<std::array<Float4, 16>> vertices;  // v0..v15 of each vertex
    std::vector<Float4> constants;                 // the constant block (its size is the shader's N)
    std::array<int32_t, 4> ints[16] = {};
    bool bools[16] = {};
    Float4 posFixup = {0, 0, 1, 0};
};

// What transform feedback captures of one vertex.
struct VertexResult {
    Float4 position;
    Float4 d[2];
    Float4 t[8];
    float fog;
};

struct PixelInputs {
    std::vector<std::array<Float4, 10>> pixels;  // vD0, vD1, vT0..vT7 of each pixel
    std::vector<Float4> constants;               // 32 registers
    std::vector<float> fog;                      // vFog of each pixel (none: 1)
    Float4 fogColor = {0, 0, 0, 0};              // uFogColor (rgb)
    // One RGBA8 2D texture per sampler unit (nearest filtering, repeat), width x height.
    int texWidth = 0, texHeight = 0;
    std::vector<std::vector<uint8_t>> textures;
};

struct PixelResult {
    Float4 color;
    bool drawn;  // false when the pixel was discarded
};

class GlRunner {
public:
    // The process's one context; null with a reason when none can be made.
    static GlRunner* instance(std::string* error);

    bool runVertex(const std::string& glsl, const VertexInputs& in, std::vector<VertexResult>* out, std::string* error);
    bool runPixel(const std::string& glsl, const PixelInputs& in, std::vector<PixelResult>* out, std::string* error);

private:
    GlRunner() = default;
    bool init(std::string* error);
    unsigned idleFramebuffer_ = 0;  // bound between runs
};

}  // namespace d3d9shader_test
