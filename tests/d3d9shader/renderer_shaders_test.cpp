// The renderer's fifty vertex shaders: each one valid, translated and matching the
// interpreter on Mesa; what two of them compute for a known vertex; and the archive the tool
// writes holding them as the renderer reads it.
#include "tools/csamake/renderer_shaders.h"

#include "base/DData.h"
#include "base/DMFile.h"
#include "os/d3d9shader/shader_bytecode.h"
#include "tests/d3d9shader/oracle.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace d3d9shader_test {
namespace {

using namespace os::d3d9shader;

constexpr int kSoftwareConstants = 1024;

// Seeded vertices as the renderer's vertex buffer gives them: float3 positions (w = 1),
// weights that sum to 1, bone index bytes as the packed colour presents them.
VertexInputs rendererVertices(Lcg& rng) {
    VertexInputs in;
    in.vertices.resize(12);
    for (size_t k = 0; k < in.vertices.size(); ++k) {
        auto& reg = in.vertices[k];
        for (Float4& f : reg) f = rng.vec();
        reg[0][3] = 1.0f;
        const float w0 = rng.next(0.0f, 1.0f), w1 = rng.next(0.0f, 1.0f - w0), w2 = rng.next(0.0f, 1.0f - w0 - w1);
        reg[1] = {w0, w1, w2, 1.0f - w0 - w1 - w2};
        uint8_t bytes[4];
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next(0.0f, 40.0f));
        reg[2] = {bytes[2] / 255.0f, bytes[1] / 255.0f, bytes[0] / 255.0f, bytes[3] / 255.0f};
        reg[4] = rng.vec(0.0f, 1.0f);
    }
    in.constants.resize(kSoftwareConstants);
    for (Float4& cst : in.constants) cst = rng.vec(-1.0f, 1.0f);
    return in;
}

TEST(RendererShaders, EveryShaderValidatesAndMatchesTheInterpreter) {
    Lcg rng(0xA5A5u);
    for (int kind = 0; kind < csamake::kShaderKinds; ++kind) {
        for (int variant = 0; variant < csamake::kBoneVariants; ++variant) {
            SCOPED_TRACE(csamake::shaderEntryName(kind, variant));
            const std::vector<uint32_t> tokens = csamake::buildRendererShader(kind, variant);
            ShaderInfo info;
            std::string error;
            ASSERT_TRUE(validate(tokens.data(), tokens.size(), &info, &error)) << error;
            EXPECT_EQ(info.major, 1);
            EXPECT_EQ(info.relativeAddressing, variant > 0);
            VertexInputs in = rendererVertices(rng);
            in.constants[0][3] = 765.01f;  // skinned passes: F.w scales index bytes to registers
            expectTranslationMatches(tokens, in, kSoftwareConstants);
        }
    }
}

void setRows(VertexInputs& in, int first, const std::vector<Float4>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) in.constants[static_cast<size_t>(first) + i] = rows[i];
}

const std::vector<Float4> kIdentity4 = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

TEST(RendererShaders, SkinnedNormalBlendsBonesLightsAndFogs) {
    // normal_b2: c0 F, c1 L, c2 A, c3 B, c4-c7 VP, matrix base 8.
    VertexInputs in;
    in.constants.assign(kSoftwareConstants, Float4{0, 0, 0, 0});
    in.constants[0] = {1.0f, -0.01f, 0.5f, 765.01f};  // fog inside 0..1, where nothing clamps it
    in.constants[1] = {0, 0, 1, 0};
    in.constants[2] = {1.0f, 0.5f, 0.25f, 1.0f};
    in.constants[3] = {0.1f, 0.1f, 0.1f, 1.0f};
    setRows(in, 4, kIdentity4);
    setRows(in, 8, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}});    // M0
    setRows(in, 11, {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}});  // palette slot 1: x + 10
    std::array<Float4, 16> vert = {};
    vert[0] = {1, 2, 3, 1};
    vert[1] = {0.75f, 0.25f, 0, 0};
    vert[2] = {0, 0, 1 / 255.0f, 0};  // index bytes (1, 0, 0, 0)
    vert[3] = {0, 0, 2, 1};
    vert[4] = {1, 1, 1, 1};
    vert[5] = {0.25f, 0.75f, 0, 1};
    in.vertices = {vert};
    const InterpOutput out = interpretVertex(csamake::buildRendererShader(0, 2), in, 0);
    expectClose(out.pos, {8.5f, 2, 3, 1}, "position");
    expectClose(out.d[0], {1.0f, 0.5f, 0.25f, 1.0f}, "colour");  // facing the light: colour A
    expectClose(out.t[0], {0.25f, 0.75f, 0, 1}, "texture coordinate");
    EXPECT_FLOAT_EQ(out.fog, 0.49f);

    in.constants[1] = {0, 0, -1, 0};  // lit from behind: colour B
    expectClose(interpretVertex(csamake::buildRendererShader(0, 2), in, 0).d[0], {0.1f, 0.1f, 0.1f, 1.0f}, "unlit colour");
}

TEST(RendererShaders, RigidTexlightGivesTheRampCoordinate) {
    // texlight_b0: c0 half(Lo), c1 (v, fog scale, fog offset), c2-c5 WVP.
    VertexInputs in;
    in.constants.assign(256, Float4{0, 0, 0, 0});
    in.constants[0] = {0, 0.5f, 0, 0.5f};
    in.constants[1] = {0.3f, -0.01f, 0.5f, 0};
    setRows(in, 2, kIdentity4);
    std::array<Float4, 16> vert = {};
    vert[0] = {1, 2, 3, 1};
    vert[3] = {0, 0, 1, 1};
    vert[4] = {0.5f, 0.5f, 0.5f, 1};
    vert[5] = {0.25f, 0.75f, 0, 1};
    in.vertices = {vert};
    vert[3] = {0, 4, 0, 1};  // towards the light after normalising
    in.vertices.push_back(vert);
    const std::vector<uint32_t> tokens = csamake::buildRendererShader(3, 0);
    const InterpOutput side = interpretVertex(tokens, in, 0), lit = interpretVertex(tokens, in, 1);
    expectClose(side.pos, {1, 2, 3, 1}, "position");
    expectClose(side.d[0], {0.5f, 0.5f, 0.5f, 1}, "colour");
    EXPECT_FLOAT_EQ(side.t[1][0], 0.5f);
    EXPECT_FLOAT_EQ(side.t[1][1], 0.3f);
    EXPECT_FLOAT_EQ(lit.t[1][0], 1.0f);
    EXPECT_FLOAT_EQ(side.fog, 0.49f);
}

TEST(RendererShaders, ToolWritesTheArchiveAsTheRendererReadsIt) {
    testsupport::TempDir dir;
    const std::string out = dir.file("renderer.csa");
    ASSERT_EQ(std::system((std::string("\"") + CSAMAKE_EXE + "\" \"" + out + "\"").c_str()), 0);
    noxl::DData stream;
    ASSERT_TRUE(stream.Open(out.c_str()));
    noxl::DMFile archive;
    ASSERT_TRUE(archive.Open(stream));
    EXPECT_EQ(archive.GetEntryCount(), csamake::kShaderKinds * csamake::kBoneVariants);
    for (int kind = 0; kind < csamake::kShaderKinds; ++kind) {
        for (int variant = 0; variant < csamake::kBoneVariants; ++variant) {
            const std::string name = csamake::shaderEntryName(kind, variant);
            noxl::DData entry;
            ASSERT_TRUE(archive.OpenEntry(entry, name.c_str())) << name;
            const int64_t size = entry.GetSize();
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            ASSERT_EQ(entry.Read(size, bytes.data()), size) << name;
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= static_cast<uint8_t>(i & 0xFF);  // the position key
            std::vector<uint32_t> tokens;
            std::string error;
            ASSERT_TRUE(validateBytes(bytes.data(), bytes.size(), &tokens, nullptr, &error)) << name << ": " << error;
            EXPECT_EQ(tokens, csamake::buildRendererShader(kind, variant)) << name;
        }
    }
    EXPECT_NE(archive.Find("edge_b4"), nullptr);
    EXPECT_EQ(std::string(csamake::shaderEntryName(9, 0)), "nolight_b0");
}

}  // namespace
}  // namespace d3d9shader_test
