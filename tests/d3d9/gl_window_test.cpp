// The OpenGL device in a real SDL window (needs an X display: run under xvfb-run).
#include "os/d3d9/d3d9.h"
#include "os/d3d9/gl_device.h"
#include "os/window/window.h"
#include "present_params.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace os::d3d9;

namespace {

// A window made for OpenGL on the X display; null (the test skips) without one.
os::window::Window* openGlWindow(int width, int height) {
    // The test environment selects SDL's dummy driver; these tests want the X display.
    if (!std::getenv("DISPLAY")) return nullptr;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    os::window::CreateInfo info;
    info.titleUtf8 = "d3d9 window test";
    info.width = width;
    info.height = height;
    os::window::Window* window = os::window::create(info);
    if (window && !(SDL_GetWindowFlags(os::window::sdlWindow(window)) & SDL_WINDOW_OPENGL)) {
        os::window::destroy(window);
        window = nullptr;
    }
    return window;
}

} // namespace

TEST(GlWindow, PresentsIntoTheWindowAndFollowsItsSize) {
    os::window::Window* window = openGlWindow(96, 64);
    if (!window) GTEST_SKIP() << "no X display with OpenGL windows";
    std::unique_ptr<Direct3D9> d3d = createGlBackend();
    ASSERT_TRUE(d3d);
    PresentParameters pp = windowedParams(0, 0);  // the window's client size
    Device* dev = nullptr;
    ASSERT_EQ(d3d->createDevice(0, window, CREATE_MIXED_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    EXPECT_EQ(pp.backBufferWidth, 96u);
    EXPECT_EQ(pp.backBufferHeight, 64u);
    EXPECT_EQ(dev->testCooperativeLevel(), D3D_OK);
    dev->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
    EXPECT_EQ(dev->present(), D3D_OK);
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(readBackBuffer(dev, &px, &w, &h));
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);
    // After the window grows, a reset with the new client size gives a back buffer of that size.
    SDL_SetWindowSize(os::window::sdlWindow(window), 120, 80);
    os::window::pump();
    int cw = 0, ch = 0;
    os::window::clientSize(window, &cw, &ch);
    pp.backBufferWidth = uint32_t(cw);
    pp.backBufferHeight = uint32_t(ch);
    ASSERT_EQ(dev->reset(&pp), D3D_OK);
    dev->clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(dev->present(), D3D_OK);
    ASSERT_TRUE(readBackBuffer(dev, &px, &w, &h));
    EXPECT_EQ(w, uint32_t(cw));
    EXPECT_EQ(px.back() & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(dev->release(), 0u);
    os::window::destroy(window);
}

// A device in the window and a headless one, used in turn: each call reaches its own context.
TEST(GlWindow, AWindowDeviceAndAHeadlessOneInTurn) {
    os::window::Window* window = openGlWindow(32, 32);
    if (!window) GTEST_SKIP() << "no X display with OpenGL windows";
    std::unique_ptr<Direct3D9> d3d = createGlBackend();
    ASSERT_TRUE(d3d);
    PresentParameters wp = windowedParams(0, 0), hp = windowedParams(16, 16);
    Device* inWindow = nullptr;
    Device* headless = nullptr;
    ASSERT_EQ(d3d->createDevice(0, window, CREATE_MIXED_VERTEXPROCESSING, &wp, &inWindow), D3D_OK);
    ASSERT_EQ(d3d->createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING, &hp, &headless), D3D_OK);
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(inWindow->clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
        EXPECT_EQ(headless->clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
        EXPECT_EQ(inWindow->present(), D3D_OK);
        ASSERT_TRUE(readBackBuffer(inWindow, &px, &w, &h));
        EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u) << round;
        ASSERT_TRUE(readBackBuffer(headless, &px, &w, &h));
        EXPECT_EQ(px[0] & 0xFFFFFF, 0x0000FFu) << round;
    }
    EXPECT_EQ(headless->release(), 0u);
    EXPECT_EQ(inWindow->release(), 0u);
    os::window::destroy(window);
}
