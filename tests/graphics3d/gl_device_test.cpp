// The device over the OpenGL back end (headless, through EGL on Mesa): creation, the cache's
// defaults accepted by a real device, a DXT texture from stored data, a vertex shader from a
// scrambled file, and one draw through all of them. Skipped without OpenGL 3.3.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/LMessage.h"
#include "graphics3d/L3DAdapter.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DRendererVertex.h"
#include "graphics3d/L3DTexture.h"
#include "graphics3d/L3DVShader.h"
#include "graphics3d/headless/HeadlessDevice.h"
#include "os/d3d9/gl_device.h"
#include "os/d3d9shader/shader_builder.h"
#include "os/msgbox/recording.h"
#include "tests/support/byte_writer.h"

using namespace os::d3d9;
namespace sb = os::d3d9shader;
using noxl::rcptr;

namespace {

constexpr uint32_t kW = 320, kH = 240;

using Vertex = L3D_RENDERER_VERTEX;

void openBytes(noxl::DData& s, const char* name, const std::vector<uint8_t>& bytes) {
    rcptr<unsigned char> block;
    block.Allocate(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    ASSERT_TRUE(s.OpenMemory(name, block, static_cast<int64_t>(bytes.size()), noxl::DData::kMemRead));
}

class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        lSetMessageMode(kLMessageBox);
        if (!gl.Open(kW, kH, kL3DWantCompress | kL3DWantMipmap)) GTEST_SKIP() << "no OpenGL 3.3";
    }
    void TearDown() override { gl.Close(); }
    os::RecordingMessageBox rec;
    l3d::HeadlessDevice gl;
    L3DDevice& device = gl.device;
};

TEST_F(GlDeviceTest, CreationAndTheCacheDefaults) {
    ASSERT_NE(device.device, nullptr);
    EXPECT_FALSE(device.windowed);
    EXPECT_TRUE(device.capabilities & kL3DCapFullscreen);
    EXPECT_TRUE(device.capabilities & kL3DCapCompress);
    EXPECT_TRUE(device.capabilities & kL3DCapVertexShader);
    EXPECT_EQ(device.colorTextureFormat, FMT_X8R8G8B8); // R8G8B8 is not offered for textures
    EXPECT_EQ(device.alphaTextureFormat, FMT_A8R8G8B8);
    EXPECT_TRUE(device.CheckDevice(false));
    // Every cached state reached the device and reads back as the engine's default.
    for (const auto& c : device.renderStates.cells) {
        if (!(c.flags & l3d::kCellKnown)) continue;
        uint32_t v = 0xDEADBEEF;
        ASSERT_TRUE(succeeded(device.device->getRenderState(c.type, &v))) << c.type;
        EXPECT_EQ(v, c.def) << "render state " << c.type;
    }
    for (const auto& c : device.stageStates.cells) {
        if (!(c.flags & l3d::kCellKnown)) continue;
        uint32_t v = 0xDEADBEEF;
        ASSERT_TRUE(succeeded(device.device->getTextureStageState(c.unit, c.type, &v)));
        EXPECT_EQ(v, c.def) << "stage " << c.unit << " state " << c.type;
    }
    uint32_t bias = 0;
    device.device->getSamplerState(3, SAMP_MIPMAPLODBIAS, &bias);
    EXPECT_EQ(bias, floatBits(-1.5f));
}

TEST_F(GlDeviceTest, DxtTextureAndShaderDrawThroughTheCache) {
    // An 8 x 8 DXT1 chain of solid red blocks: 32 bytes, then 8 for the 4 x 4 level.
    std::vector<uint8_t> chain;
    for (int block = 0; block < 5; ++block) chain.insert(chain.end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    noxl::DData data;
    openBytes(data, "red.dgt | compress", chain);
    rcptr<L3DTexture> red;
    device.CreateTextureDXTn(red, "red", data, 8, false, true);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->levelCount, 2u);

    using sb::Op;
    sb::ShaderBuilder b = sb::ShaderBuilder::vertex(1, 1);
    b.dcl(sb::kUsagePosition, 0, sb::v(0)).dcl(sb::kUsageColor, 0, sb::v(1)).dcl(sb::kUsageTexCoord, 0, sb::v(2));
    b.op(Op::Mov, sb::oPos(), sb::v(0));
    b.op(Op::Mov, sb::oD(0), sb::v(1));
    b.op(Op::Mov, sb::oT(0).mask("xy"), sb::v(2));
    noxl::DData file;
    openBytes(file, "shader/flat_b0", testsupport::positionKeyed(b.finishBytes()));
    rcptr<L3DVShader> shader;
    device.CreateVShader(shader, file);
    ASSERT_TRUE(shader);

    const Vertex corner[4] = {{{-1, -1, 0.5f}, {1}, {0}, {0, 0, 1}, 0xFFFFFFFFu, {0, 1}},
                              {{1, -1, 0.5f}, {1}, {0}, {0, 0, 1}, 0xFFFFFFFFu, {1, 1}},
                              {{1, 1, 0.5f}, {1}, {0}, {0, 0, 1}, 0xFFFFFFFFu, {1, 0}},
                              {{-1, 1, 0.5f}, {1}, {0}, {0, 0, 1}, 0xFFFFFFFFu, {0, 0}}};
    const Vertex tris[6] = {corner[0], corner[1], corner[2], corner[0], corner[2], corner[3]};
    Device* d = device.device;
    Viewport vp;
    vp.width = kW;
    vp.height = kH;
    d->setViewport(vp);
    d->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    ASSERT_TRUE(succeeded(d->beginScene()));
    device.ResetState();
    device.SetStateRender(RS_CULLMODE, CULL_NONE);
    device.SetStateTexture(0, red->texture);
    device.lastVertexShader = shader->shader;
    d->setVertexShader(shader->shader);
    device.FlushState();
    EXPECT_TRUE(succeeded(d->drawPrimitiveUP(PT_TRIANGLELIST, 2, tris, sizeof(Vertex))));
    device.lastStreamSource = nullptr; // the draw from user memory unbinds stream 0
    d->endScene();
    std::vector<uint32_t> px;
    ASSERT_TRUE(gl.ReadBackBuffer(px));
    EXPECT_EQ(px[(kH / 2) * kW + kW / 2] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[5 * kW + 5] & 0xFFFFFF, 0xFF0000u);

    // A draw the pixel stages cannot make is refused, and the engine's log says why.
    rec.clear();
    ASSERT_TRUE(succeeded(d->beginScene()));
    device.SetStateTexStage(0, TSS_COLOROP, TOP_BUMPENVMAP);
    device.FlushState();
    EXPECT_FALSE(succeeded(d->drawPrimitiveUP(PT_TRIANGLELIST, 2, tris, sizeof(Vertex))));
    device.lastStreamSource = nullptr;
    d->endScene();
    EXPECT_NE(rec.debugText().find("d3d9: draw refused: texture stage 0: colour operation"), std::string::npos)
        << rec.debugText();
}

// The headless set-up offers the wanted size as a full-screen mode through the public
// enumeration, on top of the display's own modes, and can be made again at another size.
TEST(HeadlessDevice, OffersItsSizeAndOpensAgain) {
    os::RecordingMessageBox rec;
    lSetMessageMode(kLMessageBox);
    l3d::HeadlessDevice gl;
    struct Row {
        uint32_t width, height;
    };
    for (const Row r : {Row{64, 48}, Row{200, 100}}) {
        SCOPED_TRACE(r.width);
        if (!gl.Open(r.width, r.height, kL3DWantMipmap)) GTEST_SKIP() << "no OpenGL 3.3";
        ASSERT_TRUE(gl.IsOpen());
        EXPECT_FALSE(gl.device.windowed);
        EXPECT_EQ(gl.device.fullscreenParams.backBufferWidth, r.width);
        Direct3D9* d3d = l3dGetDirect3D();
        ASSERT_NE(d3d, nullptr);
        const uint32_t n = d3d->getAdapterModeCount(0, FMT_X8R8G8B8);
        ASSERT_GE(n, 1u);
        DisplayMode last;
        ASSERT_TRUE(d3d->enumAdapterModes(0, FMT_X8R8G8B8, n - 1, &last));
        EXPECT_EQ(last.width, r.width);
        EXPECT_EQ(last.height, r.height);
        EXPECT_FALSE(d3d->enumAdapterModes(0, FMT_X8R8G8B8, n, &last));
        Device* d = gl.device.device;
        d->clear(0, nullptr, CLEAR_TARGET, 0xFF336699u, 1.0f, 0);
        std::vector<uint32_t> px;
        ASSERT_TRUE(gl.ReadBackBuffer(px));
        ASSERT_EQ(px.size(), size_t(r.width) * r.height);
        EXPECT_EQ(px[px.size() / 2] & 0xFFFFFF, 0x336699u);
        EXPECT_TRUE(rec.boxes().empty());
    }
    gl.Close();
    EXPECT_EQ(l3dGetDirect3D(), nullptr);
    EXPECT_FALSE(gl.IsOpen());
}

} // namespace
