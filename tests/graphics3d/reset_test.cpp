/*
 * Exercises CheckDevice against a fake Direct3D 9 device that records calls as text. A test
 * creates a device, changes something the check compares (window size, desktop format, cooperative
 * level, windowed or full screen), calls CheckDevice and reads the recorded "reset ..." lines. The
 * remaining assertions cover what must hold afterwards: window parameters that match the new back
 * buffer, a state cache back at its defaults, managed resources with their contents, and
 * default-pool resources that were rebuilt and flagged as having lost theirs.
 */
#include <SDL.h>

#include <cstring>

#include "graphics3d/L3DTexture.h"
#include "graphics3d/L3DVBuffer.h"
#include "tests/graphics3d/g3d_env.h"

using namespace os::d3d9;
using Adapter = FakeDirect3D9::Adapter;
using noxl::rcptr;

namespace g3dtest {
namespace {

class ResetTest : public G3dTest {
protected:
    size_t resets() { return recording()->count("reset "); }
    void resize(int w, int h) { SDL_SetWindowSize(os::window::sdlWindow(window), w, h); }
    // Wanted and applied must both equal the default: a cell with only one of them there would
    // make the next flush skip a needed call or send a useless one. Cells without kCellKnown are
    // passed over. Of the stage textures only the changed list is looked at.
    bool cacheAtDefaults() {
        for (const auto& c : device.renderStates.cells)
            if ((c.flags & l3d::kCellKnown) && (c.wanted != c.def || c.applied != c.def)) return false;
        return !device.renderStates.dirty && !device.renderStates.changed && !device.stageTextures.changed;
    }
};

TEST_F(ResetTest, ResizedWindowResetsWithTheNewSize) {
    createDevice();
    rcptr<L3DTexture> managed = device.CreateAlphaTexture(8, 8);
    uint32_t pitch = 0;
    std::memset(managed->Lock(8, 8, &pitch), 0x42, 4);
    managed->texture->unlockRect(0);
    rcptr<L3DVBuffer> vb;
    const uint8_t bytes[56] = {9};
    device.CreateVBuffer(vb, bytes, 56);
    // Moves a render state, a texture stage and the stream source away from their defaults and
    // flushes, so the reset has something to undo. Without this the checks for defaults below
    // would pass on an untouched device.
    device.SetStateRender(RS_CULLMODE, CULL_NONE);
    device.SetStateTexture(0, managed->texture);
    device.FlushState();
    // Set by hand next to the recorded call, so the cached pointer and the device agree until the
    // reset clears the pointer.
    device.lastStreamSource = vb->buffer;
    recording()->setStreamSource(0, vb->buffer, 0, 56);

    EXPECT_TRUE(device.CheckDevice(true));
    EXPECT_EQ(resets(), 0u); // nothing changed
    resize(800, 600);
    ASSERT_TRUE(device.CheckDevice(true));
    EXPECT_FALSE(device.lost);
    EXPECT_EQ(recording()->count("reset 800x600 fmt=22 windowed=1"), 1u);
    EXPECT_EQ(device.windowParams.backBufferWidth, 800u);
    EXPECT_EQ(device.windowParams.backBufferHeight, 600u);
    EXPECT_TRUE(cacheAtDefaults());
    EXPECT_EQ(recording()->state().render[RS_CULLMODE], CULL_CW);
    EXPECT_EQ(recording()->state().texture[0], nullptr);
    EXPECT_EQ(device.lastStreamSource, nullptr);
    // Managed resources are still there, with their contents.
    LockedRect r;
    ASSERT_TRUE(succeeded(managed->texture->lockRect(0, &r, nullptr, LOCK_READONLY)));
    EXPECT_EQ(*static_cast<uint8_t*>(r.bits), 0x42);
    managed->texture->unlockRect(0);
    EXPECT_NE(vb->buffer, nullptr);
    EXPECT_FALSE(vb->contentsLost);
    // Drops the reset's own calls, since the next check compares the complete list and not a
    // count.
    recording()->clearCalls();
    device.SetViewportClient();
    EXPECT_EQ(recording()->calls(), std::vector<std::string>{"setViewport 0 0 800 600 0 1"});
    EXPECT_TRUE(device.CheckDevice(true));
    EXPECT_EQ(resets(), 0u); // the new size is the device's now
}

TEST_F(ResetTest, EmptyClientAreaCountsAsOnePixel) {
    createDevice();
    device.window = nullptr; // no client area at all
    ASSERT_TRUE(device.CheckDevice(true));
    EXPECT_EQ(recording()->count("reset 1x1 fmt=22 windowed=1"), 1u);
    device.SetViewportClient();
    EXPECT_EQ(recording()->count("setViewport 0 0 1 1 0 1"), 1u);
}

TEST_F(ResetTest, DesktopFormatChangeResets) {
    createDevice();
    // The window keeps its size of 640x480, so the format alone has to trigger the reset.
    fake.adapters[0].current.format = FMT_R5G6B5;
    ASSERT_TRUE(device.CheckDevice(true));
    EXPECT_EQ(recording()->count("reset 640x480 fmt=23 windowed=1"), 1u);
    EXPECT_EQ(device.windowParams.backBufferFormat, FMT_R5G6B5);
}

TEST_F(ResetTest, FullScreenDeviceNotResetUsesItsCreationParameters) {
    // With 0 as the last argument, the device comes up full screen at 800x600, as the next
    // assertion confirms.
    createDevice([](Adapter&) {}, 32, 800, 600, 0);
    ASSERT_FALSE(device.windowed);
    recording()->setCooperativeLevel(D3D_OK);
    EXPECT_TRUE(device.CheckDevice(false));
    EXPECT_EQ(resets(), 0u);
    // Neither size nor mode has changed; the cooperative level by itself asks for this reset, and
    // the stored 800x600 is used, not the window's 640x480.
    recording()->setCooperativeLevel(ERR_DEVICENOTRESET);
    ASSERT_TRUE(device.CheckDevice(false));
    EXPECT_EQ(recording()->count("reset 800x600 fmt=22 windowed=0"), 1u);
    EXPECT_FALSE(device.windowed);
    // Asking for the window from full screen resets into it.
    recording()->setCooperativeLevel(D3D_OK);
    ASSERT_TRUE(device.CheckDevice(true));
    EXPECT_EQ(recording()->count("reset 640x480 fmt=22 windowed=1"), 1u);
    EXPECT_TRUE(device.windowed);
}

TEST_F(ResetTest, LostDeviceNeverResets) {
    createDevice([](Adapter&) {}, 32, 800, 600, kL3DWantWindow);
    recording()->setCooperativeLevel(ERR_DEVICELOST);
    // Alternates the requested mode to show that a differing mode does not cause a reset while the
    // device is lost.
    for (bool window : {true, false, true}) {
        EXPECT_FALSE(device.CheckDevice(window));
        EXPECT_TRUE(device.lost);
    }
    EXPECT_EQ(resets(), 0u);
    // A failed reset leaves the device lost; the next check tries again.
    recording()->setCooperativeLevel(ERR_DEVICENOTRESET);
    // Makes one reset fail. The failed call is recorded as well, which is why the count at the end
    // is 2: one refused, one accepted.
    recording()->failNext("reset", ERR_DEVICELOST);
    EXPECT_FALSE(device.CheckDevice(true));
    EXPECT_TRUE(device.lost);
    EXPECT_TRUE(device.CheckDevice(true));
    EXPECT_FALSE(device.lost);
    EXPECT_EQ(resets(), 2u);
}

TEST_F(ResetTest, UnusableModesAndMissingDevices) {
    // A device on which nothing was created reports failure and marks itself lost.
    L3DDevice never;
    EXPECT_FALSE(never.CheckDevice(true));
    EXPECT_TRUE(never.lost);
    createDevice(); // window mode only
    EXPECT_FALSE(device.CheckDevice(false));
    EXPECT_TRUE(device.lost);
    EXPECT_EQ(resets(), 0u);
    fake.adapters[0].capsFail = true; // the display mode query is what fails here
    fake.adapters[0].current.format = FMT_UNKNOWN;
    device.caps.adapterOrdinal = 5;
    EXPECT_FALSE(device.CheckDevice(true));
    EXPECT_TRUE(device.lost);
}

TEST_F(ResetTest, DefaultPoolResourcesAreRebuilt) {
    createDevice();
    rcptr<L3DVBuffer> dynamic;
    device._CreateVBuffer(dynamic, 112);
    // The buffer is made first and its kind changed by hand afterwards, so the creation call
    // expected below, with pool=0, can come only from the rebuild. The texture's type is switched
    // in the same way.
    dynamic->kind = kL3DBufferDynamic;
    rcptr<L3DTexture> target;
    device.CreateTexture(target, "", 32, 16, false, false);
    target->type = kL3DTextureRenderTarget;
    resize(320, 200);
    ASSERT_TRUE(device.CheckDevice(true));
    EXPECT_EQ(recording()->count("createVertexBuffer 112 usage=0x208 fvf=0x815e pool=0"), 1u);
    EXPECT_EQ(recording()->count("createTexture 32x16 levels=1 usage=0x1 fmt=22 pool=0"), 1u);
    EXPECT_TRUE(dynamic->contentsLost);
    EXPECT_TRUE(target->contentsLost);
    EXPECT_NE(target->texture, nullptr);
    // The next reset releases them first, or the device would refuse it.
    resize(330, 200);
    ASSERT_TRUE(device.CheckDevice(true));
    EXPECT_EQ(recording()->count("reset 330x200"), 1u);
    resize(340, 200);
    recording()->failNext("createTexture", ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(fatal([&] { device.CheckDevice(true); }), "[L3DTexture::_Reset] テクスチャが復元できませんでした。");
    // Releases the render target, so the next reset has no texture to rebuild and the failure
    // reached is the vertex buffer's.
    target = nullptr;
    resize(350, 200);
    recording()->failNext("createVertexBuffer", ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(fatal([&] { device.CheckDevice(true); }), "[L3DVBuffer::_Reset] ビデオメモリが不足しています");
}

} // namespace
} // namespace g3dtest
