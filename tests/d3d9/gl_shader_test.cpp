// Vertex shaders from bytecode on the OpenGL device: pixel placement of clip-space positions,
// culling, the engine's vertex layout as shader inputs, and the constant ranges of the two
// vertex-processing modes.
#include "os/d3d9/d3d9.h"
#include "os/d3d9/gl_device.h"
#include "os/d3d9shader/shader_builder.h"
#include "gl_paths.h"
#include "present_params.h"
#include "tools/csamake/renderer_shaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace os::d3d9;
namespace sb = os::d3d9shader;

namespace {

struct EngineVertex {
    float pos[3];
    float weight[4];
    uint8_t bone[4];
    float normal[3];
    uint32_t diffuse;
    float uv[2];
};
static_assert(sizeof(EngineVertex) == 56);

struct GlShaders : ::testing::TestWithParam<GlPath> {
    std::unique_ptr<Direct3D9> d3d;
    Device* dev = nullptr;
    PresentParameters pp = windowedParams(64, 48);

    void SetUp() override {
        GetParam().use();
        d3d = createGlBackend();
        if (!d3d) GTEST_SKIP() << "no OpenGL 3.3";
        ASSERT_EQ(d3d->createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING, &pp, &dev), D3D_OK);
        startScene();
    }
    void startScene() {
        dev->setFVF(FVF_ENGINE_VERTEX);
        dev->setRenderState(RS_CULLMODE, CULL_NONE);
        dev->setRenderState(RS_ZENABLE, ZB_FALSE);
        dev->setTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        dev->setTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
        dev->clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(dev->beginScene(), D3D_OK);
    }
    void TearDown() override {
        GlPath::useDefault();
        if (!dev) return;
        dev->endScene();
        dev->setVertexShader(nullptr);
        EXPECT_EQ(dev->release(), 0u);
    }
    VertexShader* make(const sb::ShaderBuilder& b) {
        std::vector<uint32_t> t = b.finish();
        VertexShader* s = nullptr;
        EXPECT_EQ(dev->createVertexShader(t.data(), t.size(), &s), D3D_OK);
        return s;
    }
    // A rectangle in screen pixels, given to the shader as clip-space positions (w = 1).
    std::vector<EngineVertex> rect(float l, float t, float r, float b, uint32_t diffuse, uint8_t bone = 0) {
        auto nx = [&](float x) { return x * 2.0f / float(pp.backBufferWidth) - 1.0f; };
        auto ny = [&](float y) { return 1.0f - y * 2.0f / float(pp.backBufferHeight); };
        std::vector<EngineVertex> v;
        const float xy[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        for (const auto& p : xy) v.push_back({{nx(p[0]), ny(p[1]), 0.5f}, {1, 0, 0, 0}, {bone, 0, 0, 0}, {0, 0, 1}, diffuse, {0, 0}});
        return v;
    }
    HResult draw(const std::vector<EngineVertex>& v) {
        return dev->drawPrimitiveUP(PT_TRIANGLELIST, uint32_t(v.size() / 3), v.data(), sizeof(EngineVertex));
    }
    uint32_t at(int x, int y) {
        std::vector<uint32_t> px;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(readBackBuffer(dev, &px, &w, &h));
        return px[size_t(y) * w + x] & 0xFFFFFF;
    }
};

// mov oPos, v0 with w = 1; mov oD0, v4 (the vertex's diffuse colour).
sb::ShaderBuilder passThrough() {
    using namespace sb;
    ShaderBuilder b = ShaderBuilder::vertex(1, 1);
    b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageColor, 0, v(4));
    b.op(Op::Mov, oPos().mask("xyz"), v(0));
    b.op(Op::Mov, oPos().mask("w"), c(0).swz("xxxx"));
    b.op(Op::Mov, oD(0), v(4));
    return b;
}

TEST_P(GlShaders, ClipSpacePositionsLandOnDirect3DPixelCentres) {
    VertexShader* s = make(passThrough());
    dev->setVertexShader(s);
    const float one[4] = {1, 1, 1, 1};
    dev->setVertexShaderConstantF(0, one, 1);
    ASSERT_EQ(draw(rect(0, 0, 2, 2, 0xFFFF0000)), D3D_OK);
    ASSERT_EQ(draw(rect(10.5f, 10.5f, 12.5f, 12.5f, 0xFF00FF40)), D3D_OK);
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    EXPECT_EQ(at(1, 1), 0xFF0000u);
    EXPECT_EQ(at(2, 1), 0u);
    EXPECT_EQ(at(1, 2), 0u);
    EXPECT_EQ(at(10, 10), 0u);
    EXPECT_EQ(at(11, 11), 0x00FF40u);  // D3DCOLOR bytes arrive as red, green, blue
    EXPECT_EQ(at(12, 12), 0x00FF40u);
    EXPECT_EQ(at(13, 12), 0u);
    s->release();
}

TEST_P(GlShaders, CullingOfShadedTrianglesFollowsTheScreen) {
    VertexShader* s = make(passThrough());
    dev->setVertexShader(s);
    const float one[4] = {1, 1, 1, 1};
    dev->setVertexShaderConstantF(0, one, 1);
    std::vector<EngineVertex> q = rect(0, 0, 8, 8, 0xFFFFFFFF);
    std::vector<EngineVertex> cw(q.begin(), q.begin() + 3);  // (0,0) (8,0) (0,8): clockwise on the screen
    dev->setRenderState(RS_CULLMODE, CULL_CW);
    EXPECT_EQ(draw(cw), D3D_OK);
    EXPECT_EQ(at(1, 1), 0u);
    dev->setRenderState(RS_CULLMODE, CULL_CCW);
    EXPECT_EQ(draw(cw), D3D_OK);
    EXPECT_EQ(at(1, 1), 0xFFFFFFu);
    s->release();
}

// oD0 = c[a0.x + 0] with a0.x from the first bone byte times 765.01 (three registers a bone).
sb::ShaderBuilder paletteRead() {
    using namespace sb;
    ShaderBuilder b = ShaderBuilder::vertex(1, 1);
    b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageBlendIndices, 0, v(2));
    b.op(Op::Mov, oPos().mask("xyz"), v(0));
    b.op(Op::Mov, oPos().mask("w"), c(0).swz("xxxx"));
    b.op(Op::Mul, r(0), v(2).swz("zyxw"), c(0).swz("wwww"));
    b.op(Op::Mov, a0().mask("x"), r(0).swz("xxxx"));
    b.op(Op::Mov, oD(0), c(1).rel());
    return b;
}

TEST_P(GlShaders, SoftwareModeReachesTheUpperConstants) {
    VertexShader* s = make(paletteRead());
    dev->setVertexShader(s);
    const float c0[4] = {1, 0, 0, 765.01f};
    const float green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    ASSERT_EQ(dev->setVertexShaderConstantF(0, c0, 1), D3D_OK);
    // Bone 5 reads c16 in both modes; bone 255 reads c766, only in software mode.
    ASSERT_EQ(dev->setVertexShaderConstantF(16, green, 1), D3D_OK);
    EXPECT_EQ(dev->setVertexShaderConstantF(766, blue, 1), ERR_INVALIDCALL);
    ASSERT_EQ(draw(rect(0, 0, 4, 4, 0, 5)), D3D_OK);
    EXPECT_EQ(at(1, 1), 0x00FF00u);
    ASSERT_EQ(dev->setSoftwareVertexProcessing(true), D3D_OK);
    ASSERT_EQ(dev->setVertexShaderConstantF(766, blue, 1), D3D_OK);
    ASSERT_EQ(draw(rect(8, 0, 12, 4, 0, 255)), D3D_OK);
    ASSERT_EQ(draw(rect(16, 0, 20, 4, 0, 5)), D3D_OK);
    EXPECT_EQ(at(9, 1), 0x0000FFu);
    EXPECT_EQ(at(17, 1), 0x00FF00u);
    // Back in hardware mode the relative read past 256 registers gives zero.
    ASSERT_EQ(dev->setSoftwareVertexProcessing(false), D3D_OK);
    ASSERT_EQ(draw(rect(24, 0, 28, 4, 0, 255)), D3D_OK);
    EXPECT_EQ(at(25, 1), 0u);
    s->release();
}

TEST_P(GlShaders, FogFactorFromTheShaderMixesTheFogColour) {
    using namespace sb;
    ShaderBuilder b = passThrough();
    b.op(Op::Mov, oFog().mask("x"), c(1).swz("xxxx"));
    VertexShader* s = make(b);
    dev->setVertexShader(s);
    dev->setRenderState(RS_FOGENABLE, 1);
    dev->setRenderState(RS_FOGCOLOR, 0x000000FF);
    const float one[4] = {1, 1, 1, 1};
    dev->setVertexShaderConstantF(0, one, 1);
    const float factors[3] = {1.0f, 0.0f, -2.0f};  // none, all fog, all fog (clamped)
    for (int i = 0; i < 3; ++i) {
        const float c1[4] = {factors[i], 0, 0, 0};
        dev->setVertexShaderConstantF(1, c1, 1);
        ASSERT_EQ(draw(rect(float(i * 5), 0, float(i * 5 + 4), 4, 0xFFFF0000)), D3D_OK);
    }
    EXPECT_EQ(at(1, 1), 0xFF0000u);
    EXPECT_EQ(at(6, 1), 0x0000FFu);
    EXPECT_EQ(at(11, 1), 0x0000FFu);
    dev->setRenderState(RS_FOGENABLE, 0);
    ASSERT_EQ(draw(rect(20, 0, 24, 4, 0xFFFF0000)), D3D_OK);
    EXPECT_EQ(at(21, 1), 0xFF0000u);
    s->release();
}

// Colour and fog outputs are clamped to 0..1 at each vertex, before they are interpolated and
// before the texture stages see them.
TEST_P(GlShaders, ColourAndFogOutputsAreClampedAtTheVertex) {
    using namespace sb;
    ShaderBuilder b = ShaderBuilder::vertex(1, 1);
    b.dcl(kUsagePosition, 0, v(0));
    b.op(Op::Mov, oPos().mask("xyz"), v(0));
    b.op(Op::Mov, oPos().mask("w"), c(0).swz("xxxx"));
    b.op(Op::Mov, oD(0), c(1));
    b.op(Op::Mad, oFog().mask("x"), v(0).swz("yyyy"), c(2).swz("xxxx"), c(2).swz("yyyy"));  // 2y + 1
    VertexShader* s = make(b);
    dev->setVertexShader(s);
    const float consts[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 1}, {2, 1, 0, 0}};
    dev->setVertexShaderConstantF(0, consts[0], 3);
    // Texture factor times a diffuse of 2: the diffuse counts as 1.
    dev->setRenderState(RS_TEXTUREFACTOR, 0xFF808080);
    dev->setTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    dev->setTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    dev->setTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    ASSERT_EQ(draw(rect(0, 0, 4, 4, 0)), D3D_OK);
    EXPECT_EQ(at(1, 1), 0x808080u);
    // The fog factor runs from 3 at the top row to -1 at the bottom: clamped first, it is 1 and
    // 0 there, so the middle row is half fogged (unclamped, it would be fog-free there).
    dev->setTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    dev->setTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    dev->setRenderState(RS_TEXTUREFACTOR, 0xFF000000);
    dev->setRenderState(RS_FOGENABLE, 1);
    dev->setRenderState(RS_FOGCOLOR, 0x000000FF);
    ASSERT_EQ(draw(rect(8, 0, 12, 48, 0)), D3D_OK);
    const uint32_t middle = at(9, 23) & 0xFF;
    EXPECT_GT(middle, 0x60u);
    EXPECT_LT(middle, 0xA0u);
    s->release();
}

TEST_P(GlShaders, VertexAndIndexBuffersFeedTheShader) {
    VertexShader* s = make(passThrough());
    dev->setVertexShader(s);
    const float one[4] = {1, 1, 1, 1};
    dev->setVertexShaderConstantF(0, one, 1);
    std::vector<EngineVertex> q = rect(4, 4, 8, 8, 0xFF8040C0);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(dev->createVertexBuffer(uint32_t(q.size() * 56), USAGE_WRITEONLY, FVF_ENGINE_VERTEX, POOL_MANAGED, &vb),
              D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, q.data(), q.size() * 56);
    vb->unlock();
    dev->setStreamSource(0, vb, 0, 56);
    EXPECT_EQ(dev->drawPrimitive(PT_TRIANGLELIST, 0, 2), D3D_OK);
    EXPECT_EQ(at(5, 5), 0x8040C0u);
    dev->setStreamSource(0, nullptr, 0, 0);
    vb->release();
    s->release();
}

TEST_P(GlShaders, TheRenderersShadersDrawInBothModes) {
    // Every kind and bone variant links with the generated pixel stages and reads the engine's
    // vertex with hardware vertex processing; the four-bone variants also in software mode,
    // the renderer's fall-back for large palettes.
    std::vector<float> constants(1024 * 4, 0.5f);
    std::vector<EngineVertex> q = rect(0, 0, 8, 8, 0xFFFFFFFF, 1);
    dev->setRenderState(RS_FOGENABLE, 1);
    for (int kind = 0; kind < csamake::kShaderKinds; ++kind) {
        for (int variant = 0; variant < csamake::kBoneVariants; ++variant) {
            std::vector<uint32_t> t = csamake::buildRendererShader(kind, variant);
            VertexShader* s = nullptr;
            ASSERT_EQ(dev->createVertexShader(t.data(), t.size(), &s), D3D_OK) << csamake::shaderEntryName(kind, variant);
            dev->setVertexShader(s);
            for (bool software : {false, true}) {
                if (software && variant != csamake::kBoneVariants - 1) continue;
                dev->setSoftwareVertexProcessing(software);
                dev->setVertexShaderConstantF(0, constants.data(), software ? 1024 : 256);
                EXPECT_EQ(draw(q), D3D_OK) << csamake::shaderEntryName(kind, variant) << (software ? " software" : "");
            }
            dev->setVertexShader(nullptr);
            s->release();
        }
    }
}

// Shaders made from the same bytecode share one GL compile of each constant range on a device,
// also after the first is gone (a renderer built again); other bytecode or a new device
// compiles anew, and a reset keeps what was compiled.
TEST_P(GlShaders, EachBytecodeIsCompiledOncePerDevice) {
    const float one[4] = {1, 1, 1, 1};
    auto drawWith = [&](const sb::ShaderBuilder& b, uint32_t colour) {
        VertexShader* s = make(b);
        dev->setVertexShader(s);
        dev->setVertexShaderConstantF(0, one, 1);
        EXPECT_EQ(draw(rect(0, 0, 4, 4, colour)), D3D_OK);
        EXPECT_EQ(at(1, 1), colour & 0xFFFFFF);
        dev->setVertexShader(nullptr);
        s->release();
    };
    // mov oPos, v0 (w = 1); mov oD0, c0 * v4: another bytecode drawing the same colours.
    sb::ShaderBuilder scaled = [] {
        using namespace sb;
        ShaderBuilder b = ShaderBuilder::vertex(1, 1);
        b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageColor, 0, v(4));
        b.op(Op::Mov, oPos().mask("xyz"), v(0));
        b.op(Op::Mov, oPos().mask("w"), c(0).swz("xxxx"));
        b.op(Op::Mul, oD(0), c(0), v(4));
        return b;
    }();
    uint64_t before = vertexShaderCompiles();
    VertexShader* first = make(passThrough());
    VertexShader* second = make(passThrough());
    ASSERT_TRUE(first && second);
    for (VertexShader* s : {first, second}) {
        dev->setVertexShader(s);
        dev->setVertexShaderConstantF(0, one, 1);
        EXPECT_EQ(draw(rect(0, 0, 4, 4, 0xFF2080C0)), D3D_OK);
        EXPECT_EQ(at(1, 1), 0x2080C0u);
    }
    EXPECT_EQ(vertexShaderCompiles() - before, 2u);  // both constant ranges of the mixed device
    dev->setVertexShader(nullptr);
    first->release();
    second->release();
    drawWith(passThrough(), 0xFF40FF00);
    EXPECT_EQ(vertexShaderCompiles() - before, 2u) << "the same bytecode after its shaders are gone";
    drawWith(scaled, 0xFF0040FF);
    EXPECT_EQ(vertexShaderCompiles() - before, 4u) << "other bytecode";

    dev->setSoftwareVertexProcessing(true);  // the 1024-constant translation, made with the shader
    drawWith(passThrough(), 0xFFFF8000);
    EXPECT_EQ(vertexShaderCompiles() - before, 4u);
    dev->setSoftwareVertexProcessing(false);

    dev->endScene();
    ASSERT_EQ(dev->reset(&pp), D3D_OK);
    startScene();
    drawWith(passThrough(), 0xFF00FFFF);
    drawWith(scaled, 0xFFFF00FF);
    EXPECT_EQ(vertexShaderCompiles() - before, 4u) << "after a reset";

    // A new device has a context of its own: a shader made before the old device went stays
    // usable on nothing but its own device, and the new one compiles for itself and draws.
    dev->endScene();
    EXPECT_EQ(dev->release(), 0u);
    dev = nullptr;
    ASSERT_EQ(d3d->createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    startScene();
    drawWith(passThrough(), 0xFF8040FF);
    drawWith(passThrough(), 0xFF10C020);
    EXPECT_EQ(vertexShaderCompiles() - before, 6u) << "a new device";
}

// A shader is compiled when it is made, for each vertex-processing mode the device can draw it
// in (a mixed device switches between the two constant ranges), so that one GL refuses fails
// there and no draw compiles; a shader whose matrix rows run past the temporaries never
// reaches GL.
TEST_P(GlShaders, ShadersAreCompiledAtCreation) {
    uint64_t before = vertexShaderCompiles();
    sb::ShaderBuilder b = passThrough();
    b.op(sb::Op::Mov, sb::oT(0), sb::c(7));  // bytecode no other test compiles
    VertexShader* s = make(b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vertexShaderCompiles() - before, 2u);
    dev->setVertexShader(s);
    const float one[4] = {1, 1, 1, 1};
    for (bool software : {false, true}) {
        dev->setSoftwareVertexProcessing(software);
        dev->setVertexShaderConstantF(0, one, 1);
        EXPECT_EQ(draw(rect(0, 0, 4, 4, 0xFF204080)), D3D_OK);
        EXPECT_EQ(at(1, 1), 0x204080u);
    }
    dev->setSoftwareVertexProcessing(false);
    EXPECT_EQ(vertexShaderCompiles() - before, 2u) << "a draw compiled";
    dev->setVertexShader(nullptr);
    s->release();

    sb::ShaderBuilder rows = passThrough();
    rows.op(sb::Op::M4x4, sb::oT(0), sb::v(0), sb::r(9));
    std::vector<uint32_t> t = rows.finish();
    VertexShader* refused = nullptr;
    EXPECT_EQ(dev->createVertexShader(t.data(), t.size(), &refused), ERR_INVALIDCALL);
    EXPECT_EQ(refused, nullptr);
}

// The vertex shaders of a batch made ahead (on worker threads where the device has separate
// stages and a context to share, else nothing is made ahead) are the ones created afterwards:
// the same compiles and the same pixels as made one by one, a shader the translator refuses
// still fails at its creation, one outside the batch is made on the spot, and a prepared one
// never created goes with the device. The renderer prepares its whole set this way.
TEST_P(GlShaders, ShadersPreparedAheadAreTheOnesCreated) {
    const float one[4] = {1, 1, 1, 1};
    // Bytecode no other test compiles: mov oT0, cN for each N.
    auto coloured = [](int n) {
        sb::ShaderBuilder b = passThrough();
        b.op(sb::Op::Mov, sb::oT(0), sb::c(20 + n));
        return b.finish();
    };
    sb::ShaderBuilder rows = passThrough();
    rows.op(sb::Op::M4x4, sb::oT(0), sb::v(0), sb::r(9));
    const std::vector<uint32_t> refused = rows.finish();
    for (bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "made on the device's thread" : "made ahead where the device can");
        // A device of its own for each way: the shaders are compiled again on it.
        dev->endScene();
        dev->setVertexShader(nullptr);
        ASSERT_EQ(dev->release(), 0u);
        dev = nullptr;
        forceSerialVertexShaders(serial);
        ASSERT_EQ(d3d->createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING, &pp, &dev), D3D_OK);
        forceSerialVertexShaders(false);
        startScene();
        std::vector<std::vector<uint32_t>> batch;
        for (int n = 0; n < 6; ++n) batch.push_back(coloured(n));
        batch.push_back(refused);
        batch.push_back({0xFFFE0101u, 0x12345678u});  // no shader at all
        const uint64_t compiles = vertexShaderCompiles(), ahead = vertexShadersMadeAhead();
        prepareVertexShaders(dev, batch);
        // Created in another order than prepared; the last prepared one never.
        for (int n : {3, 0, 4, 1, 2}) {
            const std::vector<uint32_t> t = coloured(n);
            VertexShader* s = nullptr;
            ASSERT_EQ(dev->createVertexShader(t.data(), t.size(), &s), D3D_OK) << n;
            dev->setVertexShader(s);
            for (bool software : {false, true}) {
                dev->setSoftwareVertexProcessing(software);
                dev->setVertexShaderConstantF(0, one, 1);
                const uint32_t colour = 0xFF102030u + uint32_t(n) * 0x101010u;
                EXPECT_EQ(draw(rect(0, 0, 4, 4, colour)), D3D_OK);
                EXPECT_EQ(at(1, 1), colour & 0xFFFFFF) << n << (software ? " software" : "");
            }
            dev->setSoftwareVertexProcessing(false);
            dev->setVertexShader(nullptr);
            s->release();
        }
        VertexShader* s = nullptr;
        EXPECT_EQ(dev->createVertexShader(refused.data(), refused.size(), &s), ERR_INVALIDCALL);
        EXPECT_EQ(s, nullptr);
        const std::vector<uint32_t> outside = coloured(9);
        EXPECT_EQ(dev->createVertexShader(outside.data(), outside.size(), &s), D3D_OK);
        ASSERT_NE(s, nullptr);
        s->release();
        // Both constant ranges of the mixed device: made ahead for all six of the batch where
        // there are workers (the headless context shares with theirs), of which five were
        // taken; else for the five created; and for the one outside.
        const uint64_t madeAhead = vertexShadersMadeAhead() - ahead;
        if (serial || GetParam().linked) {
            EXPECT_EQ(madeAhead, 0u);
            EXPECT_EQ(vertexShaderCompiles() - compiles, 12u);
        } else {
            EXPECT_EQ(madeAhead, 10u);
            EXPECT_EQ(vertexShaderCompiles() - compiles, 14u);
        }
    }
}

// A shader still held while its device is released keeps the context alive until it goes
// (it holds the back end), and it is refused by another device.
TEST_P(GlShaders, AShaderOutlivingItsDeviceStaysWithItsOwnContext) {
    const float one[4] = {1, 1, 1, 1};
    VertexShader* kept = make(passThrough());
    dev->setVertexShader(kept);
    dev->setVertexShaderConstantF(0, one, 1);
    ASSERT_EQ(draw(rect(0, 0, 4, 4, 0xFFFFFFFF)), D3D_OK);
    dev->setVertexShader(nullptr);
    dev->endScene();
    EXPECT_EQ(dev->release(), 0u);
    dev = nullptr;
    ASSERT_EQ(d3d->createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    startScene();
    EXPECT_EQ(dev->setVertexShader(kept), ERR_INVALIDCALL);
    kept->release();
    VertexShader* fresh = make(passThrough());
    dev->setVertexShader(fresh);
    dev->setVertexShaderConstantF(0, one, 1);
    ASSERT_EQ(draw(rect(0, 0, 4, 4, 0xFF804020)), D3D_OK);
    EXPECT_EQ(at(1, 1), 0x804020u);
    dev->setVertexShader(nullptr);
    fresh->release();
}

INSTANTIATE_TEST_SUITE_P(Paths, GlShaders, glPaths(), glPathName);

} // namespace
