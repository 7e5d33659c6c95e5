/*
 * Checks translated vertex shaders by running the same tokens on the GPU and in the interpreter.
 * expectTranslationMatches validates and translates the tokens, draws all vertices in one GlRunner
 * call, then interprets them one at a time and compares the outputs. interpretVertex gives the
 * interpreter's side alone. Both feed the interpreter through interpInput, so it sees the same
 * registers and constants as the GPU.
 */
#include "tests/d3d9shader/oracle.h"

#include "os/d3d9shader/shader_bytecode.h"

namespace d3d9shader_test {

using namespace os::d3d9shader;

namespace {

InterpInput interpInput(const VertexInputs& in, size_t vertex) {
    InterpInput ii;
    for (int r = 0; r < 16; ++r) ii.v[r] = in.vertices[vertex][r];
    ii.c = in.constants;
    for (int n = 0; n < 16; ++n) {
        ii.i[n] = in.ints[n];
        ii.b[n] = in.bools[n];
    }
    return ii;
}

}  // namespace

// Uses EXPECT because gtest's ASSERT needs a void function; after a failure the test is marked
// failed and out is still returned.
InterpOutput interpretVertex(const std::vector<uint32_t>& tokens, const VertexInputs& in, size_t vertex) {
    Interpreter interp;
    std::string error;
    InterpOutput out;
    EXPECT_TRUE(interp.load(tokens.data(), tokens.size(), &error)) << error;
    EXPECT_TRUE(interp.run(interpInput(in, vertex), &out, &error)) << error;
    return out;
}

void expectTranslationMatches(const std::vector<uint32_t>& tokens, const VertexInputs& in, int constCount) {
    ShaderInfo info;
    std::string error;
    ASSERT_TRUE(validate(tokens.data(), tokens.size(), &info, &error)) << error;
    const std::string glsl = translate(info, tokens.data(), tokens.size(), TranslateOptions{constCount});
    ASSERT_FALSE(glsl.empty());

    GlRunner* gl = GlRunner::instance(&error);
    ASSERT_NE(gl, nullptr) << error;
    std::vector<VertexResult> gpu;
    ASSERT_TRUE(gl->runVertex(glsl, in, &gpu, &error)) << error;

    Interpreter interp;
    ASSERT_TRUE(interp.load(tokens.data(), tokens.size(), &error)) << error;
    for (size_t k = 0; k < in.vertices.size(); ++k) {
        InterpOutput cpu;
        ASSERT_TRUE(interp.run(interpInput(in, k), &cpu, &error)) << error;
        const Float4& p = cpu.pos;
        const Float4& fix = in.posFixup;
        // The interpreter yields the Direct3D position, so the fixup and the change of depth range
        // from 0..w to -w..w are applied here. With the default fixup, {1, 2, 0.5, 1} becomes {1,
        // 2, 0, 1}.
        const Float4 expectedPos = {p[0] + fix[0] * p[3], (p[1] + fix[1] * p[3]) * fix[2], p[2] * 2.0f - p[3], p[3]};
        const std::string at = "vertex " + std::to_string(k) + " ";
        expectClose(gpu[k].position, expectedPos, at + "position");
        for (int d = 0; d < 2; ++d) expectClose(gpu[k].d[d], cpu.d[d], at + "oD" + std::to_string(d));
        for (int t = 0; t < 8; ++t) expectClose(gpu[k].t[t], cpu.t[t], at + "oT" + std::to_string(t));
        EXPECT_TRUE(closeEnough(gpu[k].fog, cpu.fog)) << at << "fog: GPU " << gpu[k].fog << ", interpreter " << cpu.fog;
    }
}

}  // namespace d3d9shader_test
