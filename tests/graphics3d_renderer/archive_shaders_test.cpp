// The fifty shaders of the built archive, as the renderer loaded them onto the device: each
// one valid, translated, and run by the CPU interpreter on a known vertex with its
// constants placed as the renderer's passes place them.
#include <string>
#include <vector>

#include "graphics3d/L3DVShader.h"
#include "os/d3d9shader/shader_bytecode.h"
#include "tests/d3d9shader/shader_interp.h"
#include "tests/graphics3d_renderer/renderer_env.h"

namespace rendertest {
namespace {

using os::d3d9shader::Float4;

// Where each kind reads the matrices and the fog: skinned passes have F = (1, scale, offset,
// 765.01) in c0, the view-projection at `viewProjection` and the matrix block at the kind's
// base; rigid passes the world-view-projection at `wvp` and the fog scale and offset in
// components `scale` and `scale + 1` of register `fog`.
struct Contract {
    const char* name;
    int viewProjection, base;
    int wvp, fog, scale;
};
constexpr Contract kContracts[] = {
    {"normal", 4, 8, 4, 3, 0},      {"highlight", 5, 9, 5, 4, 0}, {"furlight", 5, 9, 5, 4, 0},
    {"texlight", 3, 7, 2, 1, 1},    {"texhighlight", 4, 8, 4, 3, 0}, {"texfurlight", 4, 8, 3, 2, 2},
    {"edge", 3, 7, 3, 2, 0},        {"line", 1, 5, 1, 0, 0},    {"linecolor", 2, 6, 2, 1, 0},
    {"nolight", 1, 5, 1, 0, 0},
};

constexpr float kScale = -0.01f, kOffset = 0.5f;  // a fog factor inside 0..1, where nothing clamps it

// A camera as row vectors: clip = (2x + 0.5, 3y + 0.25, z, z + 2).
const float kCamera[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 1}, {0.5f, 0.25f, 0, 2}};

void putTransposed(std::vector<Float4>& c, int first) {
    for (int col = 0; col < 4; ++col) c[first + col] = {kCamera[0][col], kCamera[1][col], kCamera[2][col], kCamera[3][col]};
}
Float4 cameraOf(const float p[3]) {
    Float4 out;
    for (int col = 0; col < 4; ++col)
        out[col] = p[0] * kCamera[0][col] + p[1] * kCamera[1][col] + p[2] * kCamera[2][col] + kCamera[3][col];
    return out;
}

TEST_F(RendererTest, EveryArchiveShaderRunsOnAKnownVertex) {
    createRenderer();
    // Bone k of the palette moves by (10 k, 100 k, 0); the vertex blends bones 1 to 4 (and
    // matrix 0 for the first index byte) by the weights below.
    const float position[3] = {1, 2, 3};
    const float weight[4] = {0.4f, 0.3f, 0.2f, 0.1f};
    const uint8_t bone[4] = {0, 2, 3, 4};
    for (const Contract& k : kContracts) {
        for (int variant = 0; variant < L3DRenderer::kBoneVariants; ++variant) {
            const int kind = static_cast<int>(&k - kContracts);
            SCOPED_TRACE(std::string(k.name) + "_b" + std::to_string(variant));
            os::d3d9::VertexShader* shader = renderer->GetVShader(kind, variant)->shader;
            ASSERT_NE(shader, nullptr);
            uint32_t bytes = 0;
            ASSERT_EQ(shader->getFunction(nullptr, &bytes), os::d3d9::D3D_OK);
            std::vector<uint32_t> tokens(bytes / 4);
            ASSERT_EQ(shader->getFunction(tokens.data(), &bytes), os::d3d9::D3D_OK);

            os::d3d9shader::ShaderInfo info;
            std::string error;
            ASSERT_TRUE(os::d3d9shader::validate(tokens.data(), tokens.size(), &info, &error)) << error;
            EXPECT_EQ(info.relativeAddressing, variant > 0);
            const std::string glsl = os::d3d9shader::translate(info, tokens.data(), tokens.size(), {});
            EXPECT_NE(glsl.find("void main"), std::string::npos);

            os::d3d9shader::InterpInput in;
            in.c.assign(256, Float4{0, 0, 0, 0});
            float world[3] = {position[0], position[1], position[2]};
            if (variant == 0) {
                putTransposed(in.c, k.wvp);
                in.c[k.fog][k.scale] = kScale;
                in.c[k.fog][k.scale + 1] = kOffset;
            } else {
                in.c[0] = {1.0f, kScale, kOffset, 765.01f};
                putTransposed(in.c, k.viewProjection);
                for (int m = 0; m <= 4; ++m) {  // matrix 0, then palette slots 0 to 3
                    const int r = k.base + 3 * m;
                    in.c[r] = {1, 0, 0, 10.0f * m};
                    in.c[r + 1] = {0, 1, 0, 100.0f * m};
                    in.c[r + 2] = {0, 0, 1, 0};
                }
                world[0] = world[1] = world[2] = 0;
                for (int i = 0; i < variant; ++i) {
                    world[0] += weight[i] * (position[0] + 10.0f * bone[i]);
                    world[1] += weight[i] * (position[1] + 100.0f * bone[i]);
                    world[2] += weight[i] * position[2];
                }
            }
            in.v[0] = {position[0], position[1], position[2], 1};
            in.v[1] = {weight[0], weight[1], weight[2], weight[3]};
            in.v[2] = {bone[2] / 255.0f, bone[1] / 255.0f, bone[0] / 255.0f, bone[3] / 255.0f};  // as a D3DCOLOR
            in.v[3] = {0, 0, 1, 0};
            in.v[4] = {0.5f, 0.25f, 1, 1};
            in.v[5] = {0.125f, 0.75f, 0, 1};

            os::d3d9shader::Interpreter interp;
            ASSERT_TRUE(interp.load(tokens.data(), tokens.size(), &error)) << error;
            os::d3d9shader::InterpOutput out;
            ASSERT_TRUE(interp.run(in, &out, &error)) << error;
            // The outline's width is 0 here, so every kind lands on the camera's point.
            const Float4 clip = cameraOf(world);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(out.pos[i], clip[i], 1e-3f) << "position " << i;
            EXPECT_NEAR(out.fog, clip[3] * kScale + kOffset, 1e-4f);
        }
    }
}

} // namespace
} // namespace rendertest
