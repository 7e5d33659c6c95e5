// A CPU interpreter of the shader bytecode the validator accepts, with Direct3D 9's results.
// The tests run it beside the GLSL translation as the translation's oracle.
#pragma once
#include "os/d3d9shader/shader_bytecode.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace os::d3d9shader {

using Float4 = std::array<float, 4>;

struct InterpInput {
    Float4 v[16] = {};                // vertex inputs; pixel shaders: v0, v1 (colours)
    Float4 t[8] = {};                 // pixel shaders: texture coordinates
    std::vector<Float4> c;            // float constants as set on the device (reads past the end give 0)
    std::array<int32_t, 4> i[16] = {};
    bool b[16] = {};
    // Pixel shaders: the texel of a sampler at a coordinate (texld's control says how it was formed).
    std::function<Float4(int sampler, const Float4& coord, uint32_t control)> sample;
};

struct InterpOutput {
    // Vertex shaders: oPos as written (no position fix-up), the colours, texture coordinates,
    // fog and point size, with the translation's defaults for what is not written.
    Float4 pos = {0, 0, 0, 0};
    Float4 d[2] = {};
    Float4 t[8] = {};
    float fog = 1;
    float pointSize = 0;
    // Pixel shaders.
    Float4 color = {0, 0, 0, 0};
    float depth = 0;
    bool depthWritten = false;
    bool killed = false;
};

class Interpreter {
public:
    Interpreter();
    ~Interpreter();
    // Decodes the stream once; false with a reason when it is refused.
    bool load(const uint32_t* tokens, size_t count, std::string* error);
    // Runs the loaded shader on one vertex or pixel.
    bool run(const InterpInput& in, InterpOutput* out, std::string* error) const;

    struct Impl;  // the decoded program

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace os::d3d9shader
