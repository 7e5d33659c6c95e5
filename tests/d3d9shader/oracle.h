// Shared pieces of the translation tests: seeded inputs and the comparison of the GPU's
// results with the interpreter's.
#pragma once
#include "tests/d3d9shader/shader_interp.h"
#include "tests/d3d9shader/gl_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace d3d9shader_test {

// A small deterministic generator of floats in [lo, hi).
class Lcg {
public:
    explicit Lcg(uint32_t seed) : s_(seed) {}
    float next(float lo = -2.0f, float hi = 2.0f) {
        s_ = s_ * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(s_ >> 8) / 16777216.0f;
    }
    os::d3d9shader::Float4 vec(float lo = -2.0f, float hi = 2.0f) { return {next(lo, hi), next(lo, hi), next(lo, hi), next(lo, hi)}; }

private:
    uint32_t s_;
};

// GPU transcendental functions are approximations: a relative tolerance, absolute below 1.
inline bool closeEnough(float gpu, float cpu, float tolerance = 2e-4f) {
    if (std::isnan(gpu) || std::isnan(cpu)) return std::isnan(gpu) && std::isnan(cpu);
    if (std::isinf(gpu) || std::isinf(cpu)) return gpu == cpu;
    const float scale = std::fmax(1.0f, std::fmax(std::fabs(gpu), std::fabs(cpu)));
    return std::fabs(gpu - cpu) <= tolerance * scale;
}

inline void expectClose(const os::d3d9shader::Float4& gpu, const os::d3d9shader::Float4& cpu, const std::string& what) {
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(closeEnough(gpu[i], cpu[i])) << what << "." << "xyzw"[i] << ": GPU " << gpu[i] << ", interpreter " << cpu[i];
}

// Validates and translates a vertex shader, runs it on Mesa over the inputs and expects every
// output of every vertex to match the interpreter's.
void expectTranslationMatches(const std::vector<uint32_t>& tokens, const VertexInputs& in, int constCount);

// The interpreter's outputs for one vertex of the inputs.
os::d3d9shader::InterpOutput interpretVertex(const std::vector<uint32_t>& tokens, const VertexInputs& in, size_t vertex);

}  // namespace d3d9shader_test
