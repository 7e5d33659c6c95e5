// The OpenGL device in a real SDL window (needs an X display: run under xvfb-run).
#include "os/d3d9/d3d9.h"
#include "os/d3d9/gl_device.h"
#include "os/d3d9shader/shader_builder.h"
#include "os/sync/sync.h"
#include "os/window/window.h"
#include "present_params.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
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

// A device in the window at its client size, and a headless one of 16x16.
void createWindowAndHeadlessDevices(Direct3D9& d3d, os::window::Window* window, Device** inWindow, Device** headless) {
    PresentParameters wp = windowedParams(0, 0), hp = windowedParams(16, 16);
    ASSERT_EQ(d3d.createDevice(0, window, CREATE_MIXED_VERTEXPROCESSING, &wp, inWindow), D3D_OK);
    ASSERT_EQ(d3d.createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING, &hp, headless), D3D_OK);
}

// The process's threads by id.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(entry.path().filename());
    return ids;
}

// How many processors the thread may run on; 0 when it is gone.
int allowedProcessors(const std::string& id) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(std::stoi(id), sizeof mask, &mask) != 0) return 0;
    return CPU_COUNT(&mask);
}

} // namespace

// The game's main thread is pinned to one processor; the driver it starts (the window made for
// OpenGL, the headless display, the contexts) still counts and uses the process's processors,
// so a software renderer's threads do not all share the pinned one. The pin stays.
TEST(GlWindow, ADriverStartedFromAPinnedThreadGetsTheProcessorsOfTheProcess) {
    cpu_set_t start;
    CPU_ZERO(&start);
    ASSERT_EQ(sched_getaffinity(0, sizeof start, &start), 0);
    if (CPU_COUNT(&start) < 2) GTEST_SKIP() << "the process has one processor";
    const std::set<std::string> before = threadIds();
    os::pinToFirstStartProcessor();
    os::window::Window* window = openGlWindow(32, 32);
    if (!window) {
        os::restoreStartAffinity();
        GTEST_SKIP() << "no X display with OpenGL windows";
    }
    std::unique_ptr<Direct3D9> d3d = createGlBackend();
    ASSERT_TRUE(d3d);
    Device* inWindow = nullptr;
    Device* headless = nullptr;
    ASSERT_NO_FATAL_FAILURE(createWindowAndHeadlessDevices(*d3d, window, &inWindow, &headless));
    for (Device* dev : {inWindow, headless}) {
        dev->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
        EXPECT_EQ(dev->present(), D3D_OK);
    }
    EXPECT_EQ(allowedProcessors(std::to_string(gettid())), 1) << "the main thread's pin";
    int started = 0;
    for (const std::string& id : threadIds()) {
        if (before.count(id)) continue;
        const int allowed = allowedProcessors(id);
        if (allowed == 0) continue;
        ++started;
        EXPECT_EQ(allowed, CPU_COUNT(&start)) << "thread " << id << " started by the driver or SDL";
    }
    // The software renderer makes a rasteriser thread for each processor it may use, and none
    // where it counted one.
    AdapterIdentifier id;
    ASSERT_TRUE(d3d->getAdapterIdentifier(0, &id));
    if (id.description.find("llvmpipe") != std::string::npos) {
        EXPECT_GE(started, CPU_COUNT(&start)) << "the rasteriser's threads";
    }
    EXPECT_EQ(headless->release(), 0u);
    EXPECT_EQ(inWindow->release(), 0u);
    os::window::destroy(window);
    os::restoreStartAffinity();
}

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

// A window device whose context is no EGL one (SDL's X11 driver binds GLX) has nothing for
// workers to share: a prepared batch is then made at each creation, as without it.
TEST(GlWindow, ShadersPreparedOnAWindowDeviceAreMadeAtTheirCreation) {
    os::window::Window* window = openGlWindow(32, 32);
    if (!window) GTEST_SKIP() << "no X display with OpenGL windows";
    std::unique_ptr<Direct3D9> d3d = createGlBackend();
    ASSERT_TRUE(d3d);
    PresentParameters pp = windowedParams(0, 0);
    Device* dev = nullptr;
    ASSERT_EQ(d3d->createDevice(0, window, CREATE_MIXED_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    namespace sb = os::d3d9shader;
    std::vector<std::vector<uint32_t>> batch;
    for (int n = 0; n < 3; ++n) {
        sb::ShaderBuilder b = sb::ShaderBuilder::vertex(1, 1);
        b.dcl(sb::kUsagePosition, 0, sb::v(0));
        b.op(sb::Op::Mov, sb::oPos(), sb::v(0));
        b.op(sb::Op::Mov, sb::oD(0), sb::c(n));
        batch.push_back(b.finish());
    }
    const uint64_t compiles = vertexShaderCompiles(), ahead = vertexShadersMadeAhead();
    prepareVertexShaders(dev, batch);
    for (const std::vector<uint32_t>& t : batch) {
        VertexShader* s = nullptr;
        ASSERT_EQ(dev->createVertexShader(t.data(), t.size(), &s), D3D_OK);
        s->release();
    }
    const uint64_t madeAhead = vertexShadersMadeAhead() - ahead;
    EXPECT_EQ(vertexShaderCompiles() - compiles, 6u) << "both constant ranges of each, made once";
    if (madeAhead) std::printf("the window's context is an EGL one: %u made ahead\n", unsigned(madeAhead));
    dev->clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(dev->present(), D3D_OK);
    EXPECT_EQ(dev->release(), 0u);
    os::window::destroy(window);
}

// A device in the window and a headless one, used in turn: each call reaches its own context.
TEST(GlWindow, AWindowDeviceAndAHeadlessOneInTurn) {
    os::window::Window* window = openGlWindow(32, 32);
    if (!window) GTEST_SKIP() << "no X display with OpenGL windows";
    std::unique_ptr<Direct3D9> d3d = createGlBackend();
    ASSERT_TRUE(d3d);
    Device* inWindow = nullptr;
    Device* headless = nullptr;
    ASSERT_NO_FATAL_FAILURE(createWindowAndHeadlessDevices(*d3d, window, &inWindow, &headless));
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
