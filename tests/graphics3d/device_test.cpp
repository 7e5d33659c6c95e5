/*
 * Checks what device creation settles on (full screen or window, mixed or software processing,
 * texture formats, capabilities) and which failures are fatal. A test first shapes the fake
 * through the adapter edit, the refuse hook or createDeviceResults, then creates the device and
 * reads the outcome from its fields, the fake's createCalls and the log. Results in
 * createDeviceResults are used in order, and creation succeeds once they run out. A second
 * createDevice in one test needs Destroy, l3dTerm and an emptied adapter list first, since
 * createDevice adds an adapter and starts the engine every time.
 */
#include <algorithm>

#include "graphics3d/L3DTexture.h"
#include "tests/graphics3d/g3d_env.h"

using namespace os::d3d9;
using Adapter = FakeDirect3D9::Adapter;

namespace g3dtest {
namespace {

class DeviceTest : public G3dTest {
protected:
    // The creation report without carriage returns.
    std::string report() {
        std::string s = logText();
        s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
        // The underscore in [L3DDevice::_CreateTextureManager] keeps that heading from matching
        // here. The text kept runs to the end of the log, so comparing it whole in BothModesReport
        // also checks that nothing is logged after the report.
        const size_t start = s.find("[L3DDevice::Create]");
        return start == std::string::npos ? std::string() : s.substr(start);
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(DeviceTest, BothModesReport) {
    createDevice([](Adapter&) {}, 32, 800, 600, kL3DWantCompress | kL3DWantMipmap);
    EXPECT_FALSE(device.windowed); // full screen is preferred without the window request
    EXPECT_EQ(device.capabilities, kL3DCapFullscreen | kL3DCapWindow | kL3DCapCompress | kL3DCapVertexShader |
                                       kL3DCapPixelShader | kL3DCapMipmap);
    EXPECT_EQ(device.colorBits, 32u);
    EXPECT_EQ(device.colorTextureFormat, FMT_X8R8G8B8); // R8G8B8 is asked first and refused
    const auto& q = fake.textureQueries;
    // find gives end() for a format that was not asked, so this also fails if R8G8B8 was skipped,
    // not just if it came late.
    EXPECT_LT(std::find(q.begin(), q.end(), FMT_R8G8B8), std::find(q.begin(), q.end(), FMT_X8R8G8B8));
    EXPECT_EQ(device.colorTextureKind, noxl::DIMG_BGRA8888);
    EXPECT_EQ(device.alphaTextureFormat, FMT_A8R8G8B8);
    EXPECT_EQ(report(),
              "[L3DDevice::Create] Using a D3D Adapter is Fake GPU(fake.so v1.2.3.4).\n"
              "\tFullscreen:\n\t\tBackbuffer: 800x600x32(X8R8G8B8)\n\t\tDepth: D24S8\n"
              "\tWindow:\n\t\tBackbuffer: 640x480x32(X8R8G8B8)\n\t\tDepth: D24S8\n"
              "\tStencil: disable\n\tTexture Compress: enable\n\tVertex Shader: enable\n"
              "\tVertex Shader Const: 256\n\tVertex Shader Matrix: 256\n\tPixel Shader: enable\n"
              "\tTexture mipmap: enable\n\n"); // the log ends the text with a line of its own
    EXPECT_TRUE(has(logText(), "[L3DDevice::_CreateTextureManager]\r\n\tColor texture format: X8R8G8B8\r\n"
                               "\tAlpha texture format: A8R8G8B8\r\n"));
    ASSERT_EQ(fake.createCalls.size(), 1u);
    // 0x84 is the mixed-processing attempt; the software attempt after a refusal uses 0x24.
    EXPECT_EQ(fake.createCalls[0].behaviorFlags, 0x84u);
}

TEST_F(DeviceTest, WindowRequestNeverTriesFullScreen) {
    fake.createDeviceResults = {ERR_NOTAVAILABLE, ERR_NOTAVAILABLE};
    EXPECT_EQ(fatal([&] { createDevice(); }), "[L3DDevice::Create] D3Dデバイスが作成できません");
    ASSERT_EQ(fake.createCalls.size(), 2u);
    EXPECT_EQ(fake.createCalls[0].behaviorFlags, 0x84u);
    EXPECT_EQ(fake.createCalls[1].behaviorFlags, 0x24u);
    // Both attempts, mixed then software, are spent on the window, and no full-screen one follows.
    EXPECT_TRUE(fake.createCalls[0].windowed && fake.createCalls[1].windowed);
    EXPECT_EQ(device.device, nullptr);
}

TEST_F(DeviceTest, WindowModeReport) {
    createDevice();
    EXPECT_TRUE(device.windowed);
    EXPECT_EQ(device.capabilities & (kL3DCapFullscreen | kL3DCapWindow), kL3DCapWindow);
    // No size was asked for, so the back buffer takes the 640x480 of the window made in SetUp.
    EXPECT_EQ(device.windowParams.backBufferWidth, 640u);
    EXPECT_EQ(device.windowParams.backBufferHeight, 480u);
    EXPECT_EQ(device.windowParams.presentationInterval, PRESENT_INTERVAL_IMMEDIATE);
    EXPECT_TRUE(has(report(), "\tCan't use in fullscreen mode.\n\tWindow:\n"));
}

TEST_F(DeviceTest, UnlistedFullScreenSizeStartsInAWindow) {
    // The adapter lists 640x480 and 800x600. Full screen is dropped before a device is tried in
    // it, which is why a single windowed creation is recorded.
    createDevice([](Adapter&) {}, 32, 1024, 768, 0);
    EXPECT_TRUE(device.windowed);
    EXPECT_EQ(device.capabilities & (kL3DCapFullscreen | kL3DCapWindow), kL3DCapWindow);
    ASSERT_EQ(fake.createCalls.size(), 1u);
    EXPECT_TRUE(fake.createCalls[0].windowed);
}

TEST_F(DeviceTest, FullScreenDepthSearchWithoutBits) {
    // Desktop at 32 bits, 640x480 listed only at 16: bits 0 finds the 16-bit mode.
    createDevice([](Adapter& a) { a.modes = {{640, 480, 60, FMT_R5G6B5}}; }, 0, 640, 480, 0);
    EXPECT_FALSE(device.windowed);
    EXPECT_EQ(device.fullscreenParams.backBufferFormat, FMT_R5G6B5);
    EXPECT_EQ(device.colorBits, 32u); // the larger of full screen and desktop
    EXPECT_TRUE(has(report(), "Backbuffer: 640x480x16(R5G6B5)"));
}

TEST_F(DeviceTest, DesktopOutsideTheTableDisablesWindowMode) {
    auto tenBitDesktop = [](Adapter& a) {
        a.current.format = FMT_A2R10G10B10;
        // The display itself offers the format, so what rules window mode out is the engine's own
        // format table.
        a.displayFormats.push_back(FMT_A2R10G10B10);
    };
    // A window is requested, but with no usable window mode the device goes full screen, and the
    // desktop's depth plays no part in colorBits.
    createDevice(tenBitDesktop, 16, 640, 480, kL3DWantWindow);
    EXPECT_FALSE(device.windowed);
    EXPECT_EQ(device.capabilities & (kL3DCapFullscreen | kL3DCapWindow), kL3DCapFullscreen);
    EXPECT_EQ(device.colorBits, 16u);
    EXPECT_EQ(device.colorTextureFormat, FMT_R5G6B5);
    EXPECT_EQ(device.colorTextureKind, noxl::DIMG_RGB565);
    EXPECT_EQ(device.alphaTextureFormat, FMT_A4R4G4B4);
    EXPECT_TRUE(has(report(), "\tCan't use in window mode.\n"));
    device.Destroy();
    l3dTerm();
    fake.adapters.clear();
    // Without a size there is no full-screen mode either, so neither way is left.
    EXPECT_EQ(fatal([&] { createDevice(tenBitDesktop); }), "[L3DDevice::Create] D3D機能が利用できませんでした(Fake GPU/fake.so)");
}

TEST_F(DeviceTest, SoftwareFallbackClearsVertexShaders) {
    fake.createDeviceResults = {ERR_NOTAVAILABLE};
    createDevice();
    ASSERT_EQ(fake.createCalls.size(), 2u);
    EXPECT_EQ(fake.createCalls[1].behaviorFlags, 0x24u);
    EXPECT_FALSE(device.capabilities & kL3DCapVertexShader);
    EXPECT_TRUE(has(report(), "\tVertex Shader: disable\n"));
}

TEST_F(DeviceTest, FailedFullScreenFallsBackToTheWindow) {
    fake.createDeviceResults = {ERR_NOTAVAILABLE, ERR_NOTAVAILABLE};
    // Full screen is tried with mixed and then software processing; the third creation, with the
    // results used up, opens the window though the request did not ask for one.
    createDevice([](Adapter&) {}, 32, 800, 600, 0);
    ASSERT_EQ(fake.createCalls.size(), 3u);
    EXPECT_FALSE(fake.createCalls[0].windowed);
    EXPECT_FALSE(fake.createCalls[1].windowed);
    EXPECT_TRUE(fake.createCalls[2].windowed);
    EXPECT_TRUE(device.windowed);
}

TEST_F(DeviceTest, CompressionMustWorkInEveryUsableMode) {
    // DXT fails only over a 32-bit display. Full screen at 16 bits could compress, but the window
    // on the 32-bit desktop could not, so the capability is cleared for both.
    fake.refuse = [](Format display, Format f) { return display == FMT_X8R8G8B8 && (f == FMT_DXT1 || f == FMT_DXT3); };
    createDevice([](Adapter&) {}, 16, 640, 480, kL3DWantCompress);
    EXPECT_EQ(device.capabilities & (kL3DCapFullscreen | kL3DCapWindow), kL3DCapFullscreen | kL3DCapWindow);
    EXPECT_FALSE(device.capabilities & kL3DCapCompress);
    EXPECT_TRUE(has(report(), "\tTexture Compress: disable\n"));
    // Mip maps are off without the request.
    EXPECT_FALSE(device.capabilities & kL3DCapMipmap);
}

TEST_F(DeviceTest, SixteenBitColourFormats) {
    // A 16-bit desktop: R5G6B5 first, and the alpha format falls back when A4R4G4B4 is refused.
    fake.refuse = [](Format, Format f) { return f == FMT_A4R4G4B4; };
    createDevice([](Adapter& a) { a.current.format = FMT_R5G6B5; });
    EXPECT_EQ(device.colorBits, 16u);
    EXPECT_EQ(device.colorTextureFormat, FMT_R5G6B5);
    // A 16-bit device otherwise takes A4R4G4B4; the fallback has 32 bits although colour stays at
    // 16.
    EXPECT_EQ(device.alphaTextureFormat, FMT_A8R8G8B8);
    EXPECT_EQ(device.alphaTextureKind, noxl::DIMG_BGRA8888);
}

TEST_F(DeviceTest, MissingTextureFormatsAreFatal) {
    fake.refuse = [](Format, Format f) { return f == FMT_A8R8G8B8 || f == FMT_A8B8G8R8 || f == FMT_A4R4G4B4; };
    EXPECT_EQ(fatal([&] { createDevice(); }), "[L3DDevice::_CreateTexture] アルファテクスチャフォーマットが見つかりません");
    device.Destroy();
    l3dTerm();
    fake.adapters.clear();
    // The uncompressed formats are all refused now, alpha ones included, yet the message names
    // colour: colour is searched first.
    fake.refuse = [](Format, Format f) { return f != FMT_DXT1 && f != FMT_DXT3; };
    EXPECT_EQ(fatal([&] { createDevice(); }), "[L3DDevice::_CreateTexture] カラーテクスチャフォーマットが見つかりません");
}

TEST_F(DeviceTest, CreateTwiceOrOnAMissingAdapterIsFatal) {
    L3DDevice never;
    never.Destroy(); // nothing to do
    fake.adapters.push_back(capableAdapter());
    initEngine();
    // One adapter exists, so 3 is out of range; the refusal leaves the object fit for the Create
    // that follows.
    EXPECT_EQ(fatal([&] { device.Create(window, 3, 0, 0, 0, kL3DWantWindow); }),
              "[L3DDevice::Create] 指定されたアダプタ番号(3)は存在しない");
    device.Create(window, 0, 0, 0, 0, kL3DWantWindow);
    EXPECT_EQ(fatal([&] { device.Create(window, 0, 0, 0, 0, kL3DWantWindow); }),
              "[L3DDevice::Create] すでに作成されている");
    // Neither refused call got as far as creating a device.
    EXPECT_EQ(fake.createCalls.size(), 1u);
}

} // namespace
} // namespace g3dtest
