// The OpenGL device sends only what changed since its last draw. Every state the engine's cache
// hands on is changed between draws in the orders the cache can produce (set and drawn, set
// back and drawn, set and set back before a draw, two states set and set back in either
// order), and every frame must equal the one drawn after the device was told to send
// everything again. Each state must also change the picture, or the comparison proves nothing.
// The device's other ways of drawing (linked programs, the constant block) run the same.
#include "os/d3d9/d3d9.h"
#include "os/d3d9/gl_device.h"
#include "os/d3d9shader/shader_builder.h"

#include "gl_paths.h"
#include "present_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace os::d3d9;
namespace sb = os::d3d9shader;

namespace {

constexpr uint32_t kSize = 32;

struct Vertex {
    float x, y, z;
    uint32_t diffuse;
    float u, v;
};
constexpr uint32_t kFvf = FVF_XYZ | FVF_DIFFUSE | FVF_TEX1;

// The whole screen: u running to 2 so that addressing shows, depth and alpha across it so that
// depth and alpha tests keep a part, the first triangle clockwise on the screen and the second
// counter-clockwise.
void screenQuad(Vertex out[6], uint32_t rgb) {
    const Vertex corners[4] = {{-1, 1, 0.2f, 0x00000000u | rgb, 0, 0}, {1, 1, 0.4f, 0x40000000u | rgb, 2, 0},
                               {-1, -1, 0.6f, 0xC0000000u | rgb, 0, 1}, {1, -1, 0.9f, 0xFF000000u | rgb, 2, 1}};
    const int order[6] = {0, 1, 2, 2, 3, 1};
    for (int i = 0; i < 6; ++i) out[i] = corners[order[i]];
}

class GlStateOrder : public ::testing::TestWithParam<GlPath> {
protected:
    std::unique_ptr<GlDirect3D9> d3d;
    Device* dev = nullptr;
    VertexBuffer* buffers[2] = {};
    VertexShader* shaders[2] = {};
    Texture* textures[2] = {};
    Surface* depth = nullptr;

    void SetUp() override {
        GetParam().use();
        d3d = createGlBackend();
        if (!d3d) GTEST_SKIP() << "no OpenGL 3.3";
        PresentParameters pp = windowedParams(kSize, kSize);
        ASSERT_EQ(d3d->createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING, &pp, &dev), D3D_OK);
        const uint32_t colours[2] = {0xFF4020, 0x20C040};
        for (int k = 0; k < 2; ++k) {
            Vertex q[6];
            screenQuad(q, colours[k]);
            void* p = nullptr;
            ASSERT_EQ(dev->createVertexBuffer(sizeof q, USAGE_WRITEONLY, kFvf, POOL_MANAGED, &buffers[k]), D3D_OK);
            ASSERT_EQ(buffers[k]->lock(0, 0, &p, 0), D3D_OK);
            std::memcpy(p, q, sizeof q);
            buffers[k]->unlock();
        }
        // A: the position through the matrix in c0..c3, the colour scaled by c4, the fog
        // factor from c5. B: the colour's channels swapped.
        for (int k = 0; k < 2; ++k) {
            sb::ShaderBuilder b = sb::ShaderBuilder::vertex(1, 1);
            b.dcl(sb::kUsagePosition, 0, sb::v(0)).dcl(sb::kUsageColor, 0, sb::v(1)).dcl(sb::kUsageTexCoord, 0, sb::v(2));
            b.op(sb::Op::M4x4, sb::oPos(), sb::v(0), sb::c(0));
            if (k == 0) b.op(sb::Op::Mul, sb::oD(0), sb::v(1), sb::c(4));
            else b.op(sb::Op::Mov, sb::oD(0), sb::v(1).swz("zyxw"));
            b.op(sb::Op::Mov, sb::oT(0), sb::v(2));
            b.op(sb::Op::Mov, sb::oFog().mask("x"), sb::c(5).swz("x"));
            std::vector<uint32_t> t = b.finish();
            ASSERT_EQ(dev->createVertexShader(t.data(), t.size(), &shaders[k]), D3D_OK);
        }
        const uint32_t texels[2][4] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
                                       {0xFF808080, 0xFF202020, 0xFFC0C000, 0xFF00C0C0}};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(dev->createTexture(2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &textures[k]), D3D_OK);
            LockedRect lr;
            ASSERT_EQ(textures[k]->lockRect(0, &lr, nullptr, 0), D3D_OK);
            for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, texels[k] + 2 * y, 8);
            textures[k]->unlockRect(0);
        }
        ASSERT_EQ(dev->getDepthStencilSurface(&depth), D3D_OK);
    }

    void TearDown() override {
        GlPath::useDefault();
        if (!dev) return;
        base();
        dev->setVertexShader(nullptr);
        dev->setStreamSource(0, nullptr, 0, 0);
        dev->setTexture(0, nullptr);
        dev->setTexture(3, nullptr);
        for (auto* b : buffers)
            if (b) b->release();
        for (auto* s : shaders)
            if (s) s->release();
        for (auto* t : textures)
            if (t) t->release();
        if (depth) depth->release();
        EXPECT_EQ(dev->release(), 0u);
    }

    // The state every case starts from and returns to.
    void base() {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float one[4] = {1, 1, 1, 1}, fog[4] = {0.25f, 0, 0, 0};
        dev->setVertexShaderConstantF(0, identity, 4);
        dev->setVertexShaderConstantF(4, one, 1);
        dev->setVertexShaderConstantF(5, fog, 1);
        dev->setFVF(kFvf);
        dev->setStreamSource(0, buffers[0], 0, sizeof(Vertex));
        dev->setVertexShader(shaders[0]);
        dev->setTexture(0, textures[0]);
        dev->setDepthStencilSurface(depth);
        dev->setViewport(Viewport{0, 0, kSize, kSize, 0, 1});
        const std::pair<uint32_t, uint32_t> render[] = {
            {RS_ZENABLE, ZB_TRUE}, {RS_ZFUNC, CMP_LESS}, {RS_ZWRITEENABLE, 0}, {RS_CULLMODE, CULL_NONE},
            {RS_ALPHABLENDENABLE, 0}, {RS_SRCBLEND, BLEND_ONE}, {RS_DESTBLEND, BLEND_ONE},
            {RS_COLORWRITEENABLE, 0xF}, {RS_ALPHATESTENABLE, 0}, {RS_ALPHAFUNC, CMP_LESS}, {RS_ALPHAREF, 0x10},
            {RS_FOGENABLE, 0}, {RS_FOGCOLOR, 0x0000FF00}, {RS_TEXTUREFACTOR, 0}, {RS_STENCILENABLE, 0},
            {RS_STENCILFUNC, CMP_NEVER}, {RS_FILLMODE, FILL_SOLID}, {RS_LIGHTING, 0}};
        for (auto [state, value] : render) dev->setRenderState(state, value);
        dev->setSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
        dev->setSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
        dev->setSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
        // Stage 0 modulates the texture; stages 1 and 2 add the texture factor and stage 2's
        // constant, both black here; stage 3 modulates by its texture, none here (white).
        const uint32_t stages[][3] = {{0, TSS_COLOROP, TOP_MODULATE}, {0, TSS_COLORARG1, TA_TEXTURE},
                                      {0, TSS_COLORARG2, TA_DIFFUSE},  {1, TSS_COLOROP, TOP_ADD},
                                      {1, TSS_COLORARG1, TA_TFACTOR},  {1, TSS_COLORARG2, TA_CURRENT},
                                      {2, TSS_COLOROP, TOP_ADD},       {2, TSS_COLORARG1, TA_CONSTANT},
                                      {2, TSS_COLORARG2, TA_CURRENT},  {2, TSS_CONSTANT, 0},
                                      {3, TSS_COLOROP, TOP_MODULATE},  {3, TSS_COLORARG1, TA_TEXTURE},
                                      {3, TSS_COLORARG2, TA_CURRENT},  {3, TSS_TEXCOORDINDEX, 0}};
        dev->setTexture(3, nullptr);
        for (auto& s : stages) dev->setTextureStageState(s[0], s[1], s[2]);
    }

    struct Change {
        const char* name;
        std::function<void()> on, off;
    };
    std::vector<Change> changes() {
        auto render = [this](const char* name, uint32_t state, uint32_t on, uint32_t off) {
            return Change{name, [=, this] { dev->setRenderState(state, on); }, [=, this] { dev->setRenderState(state, off); }};
        };
        auto stage = [this](const char* name, uint32_t s, uint32_t type, uint32_t on, uint32_t off) {
            return Change{name, [=, this] { dev->setTextureStageState(s, type, on); },
                          [=, this] { dev->setTextureStageState(s, type, off); }};
        };
        auto sampler = [this](const char* name, uint32_t type, uint32_t on, uint32_t off) {
            return Change{name, [=, this] { dev->setSamplerState(0, type, on); },
                          [=, this] { dev->setSamplerState(0, type, off); }};
        };
        const float half[4] = {0.5f, 1, 0.25f, 1}, one[4] = {1, 1, 1, 1};
        return {
            render("depth function", RS_ZFUNC, CMP_GREATER, CMP_LESS),
            render("depth test", RS_ZENABLE, ZB_FALSE, ZB_TRUE),
            render("culling", RS_CULLMODE, CULL_CW, CULL_NONE),
            render("culling the other way", RS_CULLMODE, CULL_CCW, CULL_NONE),
            render("blending", RS_ALPHABLENDENABLE, 1, 0),
            render("colour writes", RS_COLORWRITEENABLE, 0x3, 0xF),
            render("alpha test", RS_ALPHATESTENABLE, 1, 0),
            {"alpha test at another reference",
             [this] {
                 dev->setRenderState(RS_ALPHATESTENABLE, 1);
                 dev->setRenderState(RS_ALPHAREF, 0x90);
             },
             [this] {
                 dev->setRenderState(RS_ALPHAREF, 0x10);
                 dev->setRenderState(RS_ALPHATESTENABLE, 0);
             }},
            render("fog", RS_FOGENABLE, 1, 0),
            render("texture factor", RS_TEXTUREFACTOR, 0x00402000, 0),
            render("stencil test", RS_STENCILENABLE, 1, 0),
            render("wireframe", RS_FILLMODE, FILL_WIREFRAME, FILL_SOLID),
            stage("colour operation", 0, TSS_COLOROP, TOP_SELECTARG2, TOP_MODULATE),
            stage("colour argument", 0, TSS_COLORARG1, TA_DIFFUSE | TA_COMPLEMENT, TA_TEXTURE),
            stage("stage constant", 2, TSS_CONSTANT, 0x00400040, 0),
            sampler("magnification filter", SAMP_MAGFILTER, TEXF_LINEAR, TEXF_POINT),
            sampler("addressing", SAMP_ADDRESSU, TADDRESS_WRAP, TADDRESS_CLAMP),
            {"texture", [this] { dev->setTexture(0, textures[1]); }, [this] { dev->setTexture(0, textures[0]); }},
            {"no texture", [this] { dev->setTexture(0, nullptr); }, [this] { dev->setTexture(0, textures[0]); }},
            {"a texture on the last stage", [this] { dev->setTexture(3, textures[1]); },
             [this] { dev->setTexture(3, nullptr); }},
            {"vertex shader", [this] { dev->setVertexShader(shaders[1]); }, [this] { dev->setVertexShader(shaders[0]); }},
            {"vertex buffer", [this] { dev->setStreamSource(0, buffers[1], 0, sizeof(Vertex)); },
             [this] { dev->setStreamSource(0, buffers[0], 0, sizeof(Vertex)); }},
            {"vertex constant", [=, this] { dev->setVertexShaderConstantF(4, half, 1); },
             [=, this] { dev->setVertexShaderConstantF(4, one, 1); }},
            {"viewport", [this] { dev->setViewport(Viewport{0, 0, kSize / 2, kSize, 0, 1}); },
             [this] { dev->setViewport(Viewport{0, 0, kSize, kSize, 0, 1}); }},
            {"no depth surface", [this] { dev->setDepthStencilSurface(nullptr); },
             [this] { dev->setDepthStencilSurface(depth); }},
        };
    }

    // Clears, draws the quad and gives the frame; `fresh` makes the device send everything.
    std::vector<uint32_t> draw(bool fresh) {
        dev->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF404040, 0.5f, 0);
        if (fresh) forgetGlState(dev);
        EXPECT_EQ(dev->beginScene(), D3D_OK);
        EXPECT_EQ(dev->drawPrimitive(PT_TRIANGLELIST, 0, 2), D3D_OK);
        dev->endScene();
        std::vector<uint32_t> px;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(readBackBuffer(dev, &px, &w, &h));
        return px;
    }

    // The frames of one pass over every order; what each frame shows is named in `labels`.
    std::vector<std::vector<uint32_t>> pass(bool fresh, std::vector<std::string>* labels) {
        std::vector<std::vector<uint32_t>> frames;
        auto shot = [&](const std::string& label) {
            frames.push_back(draw(fresh));
            if (labels) labels->push_back(label);
        };
        base();
        const std::vector<Change> all = changes();
        for (const Change& c : all) {
            shot(std::string(c.name) + ": base");
            c.on();
            shot(std::string(c.name) + ": set");
            c.off();
            shot(std::string(c.name) + ": set back");
            c.on();
            c.off();
            shot(std::string(c.name) + ": set and set back before the draw");
            c.off();
            c.on();
            shot(std::string(c.name) + ": set again");
            c.off();
        }
        for (const Change& a : all) {
            for (const Change& b : all) {
                if (&a == &b) continue;
                const std::string both = std::string(a.name) + " then " + b.name;
                a.on();
                b.on();
                shot(both + ": both set");
                a.off();
                shot(both + ": the first set back");
                b.off();
                shot(both + ": both set back");
            }
        }
        return frames;
    }
};

TEST_P(GlStateOrder, OnlyChangesAreSentAndNoneIsLost) {
    std::vector<std::string> labels;
    const auto incremental = pass(false, &labels);
    const auto fresh = pass(true, nullptr);
    ASSERT_EQ(incremental.size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (incremental[i] == fresh[i]) continue;
        size_t at = 0;
        while (at < fresh[i].size() && at < incremental[i].size() && incremental[i][at] == fresh[i][at]) ++at;
        ADD_FAILURE() << labels[i] << ": pixel " << at % kSize << "," << at / kSize << " differs from the frame drawn "
                      << "with every state sent";
    }
    // Every change shows: its frame differs from the base frame before it.
    for (size_t i = 0; i + 1 < fresh.size(); i += 5) {
        if (labels[i].find(": base") == std::string::npos) break;
        EXPECT_TRUE(fresh[i] != fresh[i + 1]) << labels[i + 1] << " changes nothing in the picture";
    }
}

// A stage without a texture reads white: the frame equals the one drawn with a white texture
// set, on the first stage and on a last stage that only modulates.
TEST_P(GlStateOrder, AStageWithoutATextureDrawsAsAWhiteOne) {
    Texture* white = nullptr;
    ASSERT_EQ(dev->createTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &white), D3D_OK);
    LockedRect lr;
    ASSERT_EQ(white->lockRect(0, &lr, nullptr, 0), D3D_OK);
    *static_cast<uint32_t*>(lr.bits) = 0xFFFFFFFF;
    white->unlockRect(0);
    base();
    for (uint32_t stage : {0u, 3u}) {
        dev->setTexture(stage, white);
        const std::vector<uint32_t> textured = draw(false);
        dev->setTexture(stage, nullptr);
        EXPECT_EQ(draw(false), textured) << "stage " << stage;
        dev->setTexture(stage, stage == 0 ? textures[0] : nullptr);
    }
    white->release();
}

// A program declares only the coordinates its textures are read with; each still reads its own:
// stage 1 samples with the second set while the first stage, without a texture, reads none.
TEST_P(GlStateOrder, AStageReadsItsOwnCoordinatesWhenEarlierOnesAreNotRead) {
    sb::ShaderBuilder b = sb::ShaderBuilder::vertex(1, 1);
    b.dcl(sb::kUsagePosition, 0, sb::v(0)).dcl(sb::kUsageColor, 0, sb::v(1));
    b.op(sb::Op::M4x4, sb::oPos(), sb::v(0), sb::c(0));
    b.op(sb::Op::Mov, sb::oD(0), sb::v(1));
    b.op(sb::Op::Mov, sb::oT(0), sb::c(6));
    b.op(sb::Op::Mov, sb::oT(1), sb::c(7));
    std::vector<uint32_t> tokens = b.finish();
    VertexShader* twoSets = nullptr;
    ASSERT_EQ(dev->createVertexShader(tokens.data(), tokens.size(), &twoSets), D3D_OK);
    base();
    // The first set points at the blue texel (0, 1) of texture 0, the second at the green (1, 0).
    const float first[4] = {0.25f, 0.75f, 0, 1}, second[4] = {0.75f, 0.25f, 0, 1};
    dev->setVertexShaderConstantF(6, first, 1);
    dev->setVertexShaderConstantF(7, second, 1);
    dev->setVertexShader(twoSets);
    dev->setRenderState(RS_ZENABLE, ZB_FALSE);
    const uint32_t stages[][3] = {{1, TSS_COLOROP, TOP_SELECTARG1}, {1, TSS_COLORARG1, TA_TEXTURE},
                                  {1, TSS_TEXCOORDINDEX, 1}, {2, TSS_COLOROP, TOP_DISABLE}};
    for (auto& st : stages) dev->setTextureStageState(st[0], st[1], st[2]);
    dev->setTexture(1, textures[0]);
    for (Texture* onFirst : {static_cast<Texture*>(nullptr), textures[1]}) {
        dev->setTexture(0, onFirst);
        const std::vector<uint32_t> frame = draw(false);
        ASSERT_FALSE(frame.empty());
        for (size_t i = 0; i < frame.size(); ++i)
            ASSERT_EQ(frame[i] & 0xFFFFFF, 0x00FF00u) << "pixel " << i << (onFirst ? ", a texture on stage 0" : "");
    }
    dev->setTexture(1, nullptr);
    dev->setVertexShader(shaders[0]);
    twoSets->release();
}

INSTANTIATE_TEST_SUITE_P(Paths, GlStateOrder, glPaths(), glPathName);

} // namespace
