// Shader passes on the recording device: the constant registers of each style, the style
// chosen by the number of texture stages, software processing when a pass's registers do not
// fit, and the opaque, outline and blended loops.
#include <cstring>

#include "graphics3d/L3DVShader.h"
#include "tests/graphics3d_instances/instance_env.h"

using noxl::rcptr;
using insttest::InstanceTest;
using insttest::onePart;

namespace {

const float kA[4] = {0.1f, 0.2f, 0.3f, 0.4f};
const float kB[4] = {0.5f, 0.6f, 0.7f, 0.8f};

// Three vertices each bound to its own bone: one weight, a palette of three.
const char kThreeBones[] = "  bone b1 weightmap w1 at 0 0 0\n  bone b2 weightmap w2 at 1 0 0\n"
                           "  bone b3 weightmap w3 at 0 1 0\n"
                           "  weightmap w1\n    weight 0 0 1\n  weightmap w2\n    weight 0 1 1\n"
                           "  weightmap w3\n    weight 0 2 1\n";

class PassesTest : public InstanceTest {
protected:
    void make(const std::string& partLines, uint32_t stages = 8, uint32_t constants = 256) {
        createDevice([&](os::d3d9::FakeDirect3D9::Adapter& a) {
            a.caps.maxSimultaneousTextures = stages;
            a.caps.maxVertexShaderConst = constants;
        });
        createRenderer();
        instanceOf(onePart(partLines, ""));
        LMat view, proj;
        D3DXMatrixTranslation(&view, 0, 0, -5);
        D3DXMatrixScaling(&proj, 0.5f, 0.5f, 0.1f);
        renderer->SetViewProjection(view, proj);
        renderer->fogScale = 0.25f;
        renderer->fogOffset = 0.75f;
        renderer->lightDirection[0] = 0;
        renderer->lightDirection[1] = 0;
        renderer->lightDirection[2] = -1;
        recording()->beginScene();
        recording()->clearCalls();
        recording()->draws.clear();
    }
    // Back to no device, for another make().
    void restart() {
        instance.Release();
        model.Release();
        renderer->Release();
        device.Destroy();
        l3dTerm();
        fake.adapters.clear();
    }
    L3D_PARTINST_MAT& material() { return instance->parts.GetHead()->materials[0]; }
    void draw() { renderer->DrawObjectInstance(kA, kB, *instance); }
    std::vector<float> reg(uint32_t r) {
        std::vector<float> v(4);
        recording()->getVertexShaderConstantF(r, v.data(), 1);
        return v;
    }
    bool shaderIs(int kind, int variant) {
        return device.lastVertexShader == renderer->GetVShader(kind, variant)->shader;
    }
};

std::vector<float> v4(float x, float y, float z, float w) { return {x, y, z, w}; }
std::vector<float> v4(const float* c) { return {c[0], c[1], c[2], c[3]}; }

TEST_F(PassesTest, RigidNormalPass) {
    make("");
    draw();
    ASSERT_EQ(recording()->draws.size(), 1u);
    EXPECT_TRUE(shaderIs(0, 0));
    EXPECT_EQ(reg(0), v4(0, 0, -1, reg(0)[3])); // the light in the part's space
    EXPECT_EQ(reg(1), v4(kA));
    EXPECT_EQ(reg(2), v4(kB));
    EXPECT_EQ(reg(3), v4(0.25f, 0.75f, 0, reg(3)[3]));
    // WVP, transposed: the part sits at the origin, so it is the view-projection.
    EXPECT_EQ(reg(4), v4(0.5f, 0, 0, 0));
    EXPECT_FLOAT_EQ(reg(6)[3], -0.5f);
    EXPECT_FALSE(recording()->draws[0].softwareProcessing);
    EXPECT_FALSE(recording()->draws[0].fromUserMemory);
}

TEST_F(PassesTest, SkinnedNormalPassUploadsM0AndThePalette) {
    make(kThreeBones);
    EXPECT_EQ(material().maxWeights, 1);
    ASSERT_EQ(material().runtime->paletteCount, 3);
    instance->transform.position = {2, 0, 0};
    instance->ForwardAnimFrame();
    draw();
    EXPECT_TRUE(shaderIs(0, 1));
    EXPECT_EQ(reg(0), v4(1.0f, 0.25f, 0.75f, 765.01f));
    EXPECT_EQ(reg(1), v4(0, 0, -1, reg(1)[3]));
    EXPECT_EQ(reg(2), v4(kA));
    EXPECT_EQ(reg(3), v4(kB));
    ASSERT_EQ(renderer->matrixBase[0], 8);
    // M0 at c8 (x translation in the fourth column of the transposed rows), palette slot i
    // at c8 + 3 (i + 1).
    EXPECT_EQ(reg(8), v4(1, 0, 0, 2));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reg(11 + 3 * i)[3], 2.0f) << i;
    ASSERT_FALSE(recording()->draws.empty());
    EXPECT_FALSE(recording()->draws.back().softwareProcessing);
}

TEST_F(PassesTest, RegistersBeyondTheRangeFallBackToSoftwareProcessing) {
    // Normal skinned: 8 + 3 x (1 + 3) = 20 registers; the device has 16. (8 + 3 x the
    // single weight would have fitted.)
    make(kThreeBones, 8, 16);
    draw();
    ASSERT_EQ(recording()->draws.size(), 1u);
    EXPECT_TRUE(recording()->draws[0].softwareProcessing);
    EXPECT_TRUE(recording()->draws[0].fromUserMemory);
    // One bone fits: 8 + 6 = 14.
    restart();
    make("  bone b1 weightmap w1 at 0 0 0\n  weightmap w1\n    weight 0 0 1\n    weight 0 1 1\n    weight 0 2 1\n", 8,
         16);
    draw();
    EXPECT_FALSE(recording()->draws.back().softwareProcessing);
}

TEST_F(PassesTest, LargestPaletteFitsTheConstantBlock) {
    // 255 palette bones: 9 + 3 x 256 registers for the highlight style.
    make("");
    L3D_PARTINST_MAT& m = material();
    rcptr<uint32_t> palette;
    palette.Allocate(255);
    for (int i = 0; i < 255; ++i) palette[i] = 0;
    L3D_PARTDATA_RUNTIME& rt = *m.runtime;
    rcptr<uint32_t> saved = rt.palette;
    const int32_t savedCount = rt.paletteCount;
    rt.palette = palette;
    rt.paletteCount = 255;
    m.maxWeights = 1;
    draw();
    EXPECT_TRUE(recording()->draws.back().softwareProcessing);
    rt.palette = saved;
    rt.paletteCount = savedCount;
}

struct StyleCase {
    const char* shader;
    uint32_t stages;
    int kind;
    std::vector<float> c1; // rigid register 1
};

TEST_F(PassesTest, StyleByTextureStages) {
    const float one[4] = {1, 1, 1, 1};
    const StyleCase cases[] = {
        {"shader texhighlight value 0.5 value2 0.25", 2, 3, {0.5f, 0.25f, 0.75f, 0}},
        {"shader texhighlight value 0.5 value2 0.25", 1, 0, v4(one)},
        {"shader texlight value 0.5", 8, 3, {0.5f, 0.25f, 0.75f, 0}},
        {"shader highlight value 0.5", 1, 0, v4(one)}, // the option's colour A (dgomake writes white)
        {"shader texfurlight value 0.5 value2 0.25", 8, 5, {0, 0, 0, 0.5f}},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(std::string(c.shader) + " stages " + std::to_string(c.stages));
        make(std::string("  ") + c.shader, c.stages);
        draw();
        EXPECT_TRUE(shaderIs(c.kind, 0));
        std::vector<float> got = reg(1);
        if (c.kind == 5) got = {0, 0, 0, got[3]}; // half of a direction: only w is fixed
        EXPECT_EQ(got, c.c1);
        restart();
    }
}

TEST_F(PassesTest, OutlinesBlendingAndHiddenParts) {
    make("  shader normal blend 4");
    L3D_RENDERER_SHADEROPT& o = *material().current->option;
    // Blended: nothing at once; the surface comes with the sorted flush.
    draw();
    EXPECT_EQ(recording()->draws.size(), 0u);
    EXPECT_EQ(renderer->GetZsdGroupCount(), 1u);
    recording()->clearCalls();
    renderer->FlushZsd();
    ASSERT_EQ(recording()->draws.size(), 1u);
    EXPECT_EQ(recording()->count("setRenderState 19 9"), 1u); // SRCBLEND DESTCOLOR
    EXPECT_EQ(device.renderStates.cells[os::d3d9::RS_DESTBLEND].applied, 1u); // ZERO
    EXPECT_EQ(recording()->count("setRenderState 14 0"), 1u); // no depth writes
    // With an outline: the outline at once, with CCW culling.
    o.edgeWidth = 0.05f;
    recording()->draws.clear();
    draw();
    ASSERT_EQ(recording()->draws.size(), 1u);
    EXPECT_EQ(recording()->draws[0].cullMode, 3u);
    EXPECT_TRUE(shaderIs(6, 0));
    renderer->FlushZsd();
    EXPECT_EQ(recording()->draws.size(), 2u);
    // Opaque with an outline: twice, the second culled the other way.
    o.blend = 0;
    recording()->draws.clear();
    draw();
    ASSERT_EQ(recording()->draws.size(), 2u);
    EXPECT_NE(recording()->draws[0].cullMode, 3u);
    EXPECT_EQ(recording()->draws[1].cullMode, 3u);
    // Hidden: nothing at all.
    instance->parts.GetHead()->node.keyFlags = L3D_ANIMKEY_HIDDEN;
    recording()->draws.clear();
    draw();
    EXPECT_EQ(recording()->draws.size(), 0u);
    EXPECT_EQ(renderer->GetZsdGroupCount(), 0u);
    o.blend = 4;
    o.edgeWidth = 0;
}

TEST_F(PassesTest, AlphaRecordsComeInBlocksAndAreReused) {
    make("  shader normal blend 1");
    for (int i = 0; i < 129; ++i) draw();
    EXPECT_EQ(renderer->alphaShaderAllocated, 256u);
    renderer->FlushZsd();
    for (int i = 0; i < 129; ++i) draw();
    EXPECT_EQ(renderer->alphaShaderAllocated, 256u);
    renderer->FlushZsd();
}

} // namespace

namespace {

TEST_F(PassesTest, OptionListsAndNameFilters) {
    // The model's own list applies when the part's has nothing for the material.
    createRenderer();
    instanceOf("model m\nshader texlight value 0.5\n" + onePart("  shader highlight material other", "").substr(10));
    EXPECT_EQ(material().current->option->kind, L3D_SHADEROPT_TEXLIGHT);
    // The part's list wins when both apply; a part filter of another part does not apply.
    instanceOf("model m\nshader texlight value 0.5\n" +
               onePart("  shader furlight part other\n  shader highlight part p", "").substr(10));
    EXPECT_EQ(material().current->option->kind, L3D_SHADEROPT_HIGHLIGHT);
    // Nothing applies: the renderer's default option.
    instanceOf(onePart("  shader highlight material other", ""));
    EXPECT_EQ(material().current->option.get(), renderer->GetDefaultOption().get());
}

TEST_F(PassesTest, WithoutHardwareShadersMaterialsHaveNoBuffers) {
    createDevice([](os::d3d9::FakeDirect3D9::Adapter& a) { a.caps.vertexShaderVersion = 0; });
    createRenderer();
    instanceOf(onePart("", ""));
    EXPECT_FALSE(device.capabilities & kL3DCapVertexShader);
    EXPECT_FALSE(material().vertexBuffer);
    EXPECT_FALSE(material().indexBuffer);
}

TEST_F(PassesTest, BlendedStripsAreRefused) {
    make("  shader normal blend 1");
    L3D_PARTDATA_RUNTIME& rt = *material().runtime;
    rt.primType = os::d3d9::PT_TRIANGLESTRIP;
    EXPECT_EQ(fatal([&] { draw(); }), "[L3DRenderer::_DrawAnimMotionInstance] alphaはこの形式に対応していない");
    rt.primType = os::d3d9::PT_TRIANGLELIST;
}

} // namespace
