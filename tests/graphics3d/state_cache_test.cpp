/*
 * Tests the cache that sits between the SetState calls and the Direct3D device. A set call stores
 * the wanted value and queues the cell when it differs from what the device has; FlushState sends
 * what is queued, and ResetState asks for the defaults again. The fixture starts each test with an
 * empty call record, so the tests can compare exact calls and their order, and can check that the
 * lists of pending and non-default cells are empty when nothing is outstanding.
 */
#include <functional>

#include "graphics3d/L3DTexture.h"
#include "tests/graphics3d/g3d_env.h"

using namespace os::d3d9;

namespace g3dtest {
namespace {

class StateCacheTest : public G3dTest {
protected:
    void SetUp() override {
        G3dTest::SetUp();
        createDevice();
        // Creating the device makes calls of its own; they are dropped so the counts belong to the
        // test body.
        recording()->clearCalls();
    }
    size_t count(const std::string& prefix) { return recording()->count(prefix); }
    const std::vector<std::string>& calls() { return recording()->calls(); }
    // Looks at both lists of all four caches: dirty holds what still has to be sent, changed what
    // differs from the default. Both are empty only when the device is at its defaults and nothing
    // is pending.
    bool listsEmpty() {
        return !device.renderStates.dirty && !device.renderStates.changed && !device.samplerStates.dirty &&
               !device.samplerStates.changed && !device.stageStates.dirty && !device.stageStates.changed &&
               !device.stageTextures.dirty && !device.stageTextures.changed;
    }
};

TEST_F(StateCacheTest, DefaultsReachTheDeviceOnceEach) {
    device._ApplyDefaultState();
    EXPECT_TRUE(listsEmpty());
    EXPECT_EQ(count("setRenderState "), 101u);
    EXPECT_EQ(count("setRenderState 154 "), 0u); // point size is not cached
    // Four texture stages with 13 sampler states make 52 calls; the next line expects 4 times 18,
    // or 72.
    EXPECT_EQ(count("setSamplerState "), 4u * 13);
    EXPECT_EQ(count("setTextureStageState "), 4u * 18);
    EXPECT_EQ(count("setTexture "), 4u);
    EXPECT_EQ(count("setFVF 0x815e"), 1u);
    // Settings outside the four caches; applying the defaults must send these exactly once too.
    for (const char* c : {"setVertexShader null", "setSoftwareVertexProcessing 0", "setPixelShader null",
                          "setStreamSource 0 null 0 0", "setIndices null"})
        EXPECT_EQ(count(c), 1u) << c;
    const auto& st = recording()->state();
    // The final device values, spot-checked. Float states travel as their bit pattern in a 32-bit
    // integer, hence floatBits.
    struct Row {
        uint32_t got, want;
        const char* what;
    } rows[] = {
        {st.render[RS_ZENABLE], ZB_TRUE, "z enable"},
        {st.render[RS_CULLMODE], CULL_CW, "cull"},
        {st.render[RS_LIGHTING], 0, "lighting"},
        {st.render[RS_POINTSIZE_MAX], floatBits(64.0f), "point size max"},
        {st.render[RS_TEXTUREFACTOR], 0xFFFFFFFFu, "texture factor"},
        {st.render[RS_STENCILWRITEMASK], 0xFFFFFFFFu, "stencil write mask"},
        {st.render[RS_COLORWRITEENABLE3], 0x0Fu, "colour write 3"},
        {st.render[RS_FOGDENSITY], floatBits(1.0f), "fog density"},
        {st.render[RS_ADAPTIVETESS_Z], floatBits(1.0f), "adaptive z"},
        {st.render[RS_SRCBLEND], BLEND_ONE, "source blend"},
        {st.render[RS_ZFUNC], CMP_LESSEQUAL, "z function"},
        {st.sampler[2][SAMP_ADDRESSV], TADDRESS_CLAMP, "address v"},
        {st.sampler[3][SAMP_MIPFILTER], TEXF_LINEAR, "mip filter"},
        {st.sampler[0][SAMP_MIPMAPLODBIAS], floatBits(-1.5f), "mip bias"},
        {st.sampler[1][SAMP_MAXANISOTROPY], 1u, "anisotropy"},
        {st.stage[0][TSS_COLOROP], TOP_MODULATE, "stage 0 colour"},
        {st.stage[0][TSS_ALPHAOP], TOP_MODULATE, "stage 0 alpha"},
        {st.stage[1][TSS_ALPHAOP], TOP_DISABLE, "stage 1 alpha"},
        {st.stage[3][TSS_TEXCOORDINDEX], 3u, "stage 3 coordinates"},
        {st.stage[2][TSS_RESULTARG], TA_CURRENT, "stage 2 result"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST_F(StateCacheTest, OnlyRealChangesAreSent) {
    device.SetStateRender(RS_CULLMODE, CULL_CW); // already the default
    device.SetStateRender(RS_ZFUNC, CMP_LESS);
    // Returning to the value the device already has must take the cell off the lists at once, not
    // at the flush; listsEmpty is checked before FlushState runs.
    device.SetStateRender(RS_ZFUNC, CMP_LESSEQUAL); // back before the flush
    device.SetStateSampler(1, SAMP_ADDRESSU, TADDRESS_WRAP);
    device.SetStateSampler(1, SAMP_ADDRESSU, TADDRESS_CLAMP);
    EXPECT_TRUE(listsEmpty());
    device.FlushState();
    EXPECT_TRUE(calls().empty());
}

TEST_F(StateCacheTest, FlushSendsTheNewestFirstAndResetReturnsTheDefaultsOnce) {
    device.SetStateRender(RS_ZFUNC, CMP_ALWAYS);
    device.SetStateRender(RS_CULLMODE, CULL_NONE);
    device.SetStateTexStage(2, TSS_COLOROP, TOP_ADD);
    device.SetStateSampler(3, SAMP_MAGFILTER, TEXF_POINT);
    device.wantedFVF = FVF_XYZ | FVF_DIFFUSE;
    device.FlushState();
    // Within a cache the latest change goes first: cull mode (22) was set after the z function
    // (23) but is sent before it. Between caches the order is fixed: render states, samplers,
    // texture stages, then the vertex format.
    EXPECT_EQ(calls(), (std::vector<std::string>{"setRenderState 22 1", "setRenderState 23 8",
                                                 "setSamplerState 3 5 1", "setTextureStageState 2 1 7",
                                                 "setFVF 0x42"}));
    // A flush empties the dirty list but not the changed one, because ResetState needs to know
    // which cells to return to their defaults.
    EXPECT_EQ(device.renderStates.CountList(false), 2u); // both still differ from the defaults
    recording()->clearCalls();
    device.FlushState();
    EXPECT_TRUE(calls().empty());
    device.ResetState();
    device.FlushState();
    EXPECT_EQ(count("setRenderState 22 2"), 1u);
    EXPECT_EQ(count("setRenderState 23 4"), 1u);
    EXPECT_EQ(count("setSamplerState 3 5 2"), 1u);
    EXPECT_EQ(count("setTextureStageState 2 1 1"), 1u);
    EXPECT_EQ(count("setFVF 0x815e"), 1u);
    // Two render states, one sampler state, one stage state and the vertex format: nothing that
    // was still at its default is sent again.
    EXPECT_EQ(calls().size(), 5u);
    EXPECT_TRUE(listsEmpty());
}

TEST_F(StateCacheTest, ResetBeforeFlushCancelsPendingChanges) {
    device.SetStateRender(RS_ALPHABLENDENABLE, 1);
    // The address is made up and points at no texture. That works because the reset withdraws the
    // change before a flush could hand the pointer to the device.
    device.SetStateTexture(1, reinterpret_cast<BaseTexture*>(0x10));
    device.ResetState();
    EXPECT_TRUE(listsEmpty());
    device.FlushState();
    EXPECT_TRUE(calls().empty());
}

TEST_F(StateCacheTest, StageTexturesAreCached) {
    noxl::rcptr<L3DTexture> t = device.CreateAlphaTexture(16, 16);
    recording()->clearCalls();
    device.SetStateTexture(2, t->texture);
    device.FlushState();
    // Binding the same texture a second time must not add a call, so the list below holds a single
    // setTexture.
    device.SetStateTexture(2, t->texture);
    device.FlushState();
    EXPECT_EQ(calls(), std::vector<std::string>{"setTexture 2 texture"});
    EXPECT_EQ(recording()->state().texture[2] != nullptr, true);
    // Goes past the pending lists: the texture is gone from the device without a FlushState.
    device._UnbindAll();
    EXPECT_EQ(recording()->state().texture[2], nullptr);
}

// Two kinds of refusal are told apart by their message. Render state 210 and the wrapped -1 get
// the plain text, while 0 and the point size get the one ending in 2. Stage numbers stop at 3, so
// 4 is refused for samplers, stages and textures alike.
TEST_F(StateCacheTest, NumbersOutsideTheCacheAreFatal) {
    struct Case {
        std::function<void(L3DDevice&)> call;
        const char* message;
    } cases[] = {
        {[](L3DDevice& d) { d.SetStateRender(210, 0); }, "[L3DDevice::SetStateRender] サポート外のレンダーステート"},
        {[](L3DDevice& d) { d.SetStateRender(uint32_t(-1), 0); }, "[L3DDevice::SetStateRender] サポート外のレンダーステート"},
        {[](L3DDevice& d) { d.SetStateRender(RS_POINTSIZE, 0); }, "[L3DDevice::SetStateRender] サポート外のレンダーステート2"},
        {[](L3DDevice& d) { d.SetStateRender(RS_DEBUGMONITORTOKEN, 0); }, "[L3DDevice::SetStateRender] サポート外のレンダーステート2"},
        {[](L3DDevice& d) { d.SetStateRender(0, 0); }, "[L3DDevice::SetStateRender] サポート外のレンダーステート2"},
        {[](L3DDevice& d) { d.SetStateSampler(4, SAMP_ADDRESSU, 0); }, "[L3DDevice::SetStateSampler] サポート外のテクスチャ番号"},
        {[](L3DDevice& d) { d.SetStateSampler(0, 14, 0); }, "[L3DDevice::SetStateSampler] サポート外のサンプラーステート"},
        {[](L3DDevice& d) { d.SetStateSampler(0, 0, 0); }, "[L3DDevice::SetStateSampler] サポート外のサンプラーステート2"},
        {[](L3DDevice& d) { d.SetStateTexStage(4, TSS_COLOROP, 0); }, "[L3DDevice::SetStateTexStage] サポート外のテクスチャ番号"},
        {[](L3DDevice& d) { d.SetStateTexStage(0, 33, 0); }, "[L3DDevice::SetStateTexStage] サポート外のテクスチャステージステート"},
        {[](L3DDevice& d) { d.SetStateTexStage(0, 12, 0); }, "[L3DDevice::SetStateTexStage] サポート外のテクスチャステージステート2"},
        {[](L3DDevice& d) { d.SetStateTexStage(1, 25, 0); }, "[L3DDevice::SetStateTexStage] サポート外のテクスチャステージステート2"},
        {[](L3DDevice& d) { d.SetStateTexture(4, nullptr); }, "[L3DDevice::SetStateTexture] 不正なテクスチャ番号"},
    };
    for (const Case& c : cases) EXPECT_EQ(fatal([&] { c.call(device); }), c.message);
    // A refused number must not leave a half-queued cell behind.
    EXPECT_TRUE(listsEmpty());
}

} // namespace
} // namespace g3dtest
