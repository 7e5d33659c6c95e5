// The framework video object over the recording device: creation with its log, each refusal,
// the compatibility and compression bits, the state cache, forced clean-up of what is left, and
// a reset that restores render-target textures. One creation on Mesa clears and presents.
#include <algorithm>
#include <functional>
#include <sstream>

#include "os/d3d9/gl_device.h"
#include "os/d3d9/fake_direct3d9.h"
#include "os/d3d9shader/shader_builder.h"
#include "platform/brkMsw.h"
#include "platform/brkMswWindow.h"
#include "platform/brkVideoObject.h"
#include "tests/platform_desktop/desktop_env.h"

namespace {

using desktoptest::DesktopTest;
using namespace os::d3d9;
namespace sb = os::d3d9shader;

// Colour kind of a 32-bit full-screen setting. The tests below use 1 for 16-bit full screen and 2
// for windowed.
constexpr uint32_t kFullscreen32 = 0;

// Fixture of the tests on the recording device. It prepares one capable adapter and a valid
// setting but does not start the platform: each test calls start() or brkMswInit() itself, after
// it has changed the adapter, the backend or the setting. Checks then read either the log file or
// the calls the newest device recorded.
class Video : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // Must be written before the platform starts. The clean-up tests look for [Debug] lines,
        // which need the debug level, and the log is read back while the platform still runs,
        // which needs the flush.
        writeIni("[debug]\r\nlevel=debug\r\nfileFlush=1\r\n");
        d3d.adapters.push_back(FakeDirect3D9::capable("GPU", 3, {{800, 600}, {1024, 768}}));
    }
    FakeDirect3D9::Adapter& adapter() { return d3d.adapters[0]; }
    // The log file's lines after the byte-order mark, without the line breaks.
    std::vector<std::string> logLines() const {
        std::string text = readText(logPath());
        // rfind with position 0 tests for a prefix without searching further. If the mark stayed,
        // the first line would not begin with "[Info]" and every prefix search would miss it.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        std::vector<std::string> lines;
        // For "a\r\nb" the first pass takes "a" and moves to 3; the second finds no break, takes
        // "b" up to the end at 4 and moves to 6, which ends the loop. A break at the very end of
        // the text therefore adds no empty line.
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
    // The log lines that start with the prefix.
    std::vector<std::string> logLines(const std::string& prefix) const {
        // Reads the file anew on each call, so the result holds what was logged up to now, in file
        // order.
        std::vector<std::string> all = logLines(), out;
        std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return out;
    }
    // Compares whole lines, so the caller must pass the level prefix as well, as in "[Info] Res:
    // 1x1 (Windowed)".
    bool logged(const std::string& line) const {
        std::vector<std::string> all = logLines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // The device created last. A later creation replaces it, and a test that wants to look at it
    // after brkMswVideoDestroy() must hold a reference of its own.
    RecordingDevice* device() const { return d3d.lastDevice; }
    // Position of the first recorded call at or after from that starts with the prefix, or npos.
    // Passing the position of an earlier call as from checks order as well as presence; if that
    // position is itself npos, the loop does not run and the result is npos again.
    size_t callIndex(const std::string& prefix, size_t from = 0) const {
        const auto& calls = device()->calls();
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) return i;
        return std::string::npos;
    }
    BRENK_VIDEO_SETTING setting{BRENK_VIDEO_VALID, 0, kFullscreen32, 800, 600, 0};
};

TEST_F(Video, FullScreenCreationLogsTheDevice) {
    start();
    BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(brkMswVideoFlags(v), BRENK_VIDEO_DXT1 | BRENK_VIDEO_DXT5);
    EXPECT_TRUE(boxes->boxes().empty());
    // The complete list in its exact order, so adding, dropping or rewording an Info line during
    // creation fails here. The video memory is 256 MiB: 256 * 1024 * 1024 = 268435456.
    const std::vector<std::string> expected = {
        "[Info] Direct3Dデバイスを作成しました。",
        "[Info] Driver: \"fake.so\" \"GPU\" \"display0\" (1.2.3.4)",
        "[Info] Render format: X8R8G8B8",
        "[Info] Depth format: D24S8",
        "[Info] Res: 800x600 (Fullscreen)",
        "[Info] Color Texture format: A8R8G8B8",
        "[Info] Alpha Texture format: A8R8G8B8",
        "[Info] Max texture size: 4096x4096",
        "[Info] Square texture: Disable",
        "[Info] Power texture: Disable",
        "[Info] Texture compress: DXT1(Enable) DXT5(Enable)",
        "[Info] Video memory: 268435456 bytes",
        "[Info] Flip: Default",
        "[Info] Vertex Shader: Hardware",
        "[Info] Pixel Shader: Enable",
        "[Info] Compatible: Disable",
    };
    EXPECT_EQ(logLines("[Info]"), expected);

    ASSERT_EQ(d3d.createCalls.size(), 1u);
    // A pure device goes together with hardware vertex processing; the software cases of the
    // compatibility test expect neither flag.
    EXPECT_EQ(d3d.createCalls[0].behaviorFlags, CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE);
    EXPECT_FALSE(d3d.createCalls[0].windowed);
    const PresentParameters& p = device()->presentParameters();
    EXPECT_EQ(p.backBufferWidth, 800u);
    EXPECT_EQ(p.backBufferHeight, 600u);
    EXPECT_EQ(p.backBufferFormat, FMT_X8R8G8B8);
    EXPECT_EQ(p.backBufferCount, 1u);
    EXPECT_EQ(p.swapEffect, SWAPEFFECT_DISCARD);
    EXPECT_TRUE(p.enableAutoDepthStencil);
    EXPECT_EQ(p.autoDepthStencilFormat, FMT_D24S8);
    EXPECT_EQ(p.flags, 0x2u);  // discard the depth buffer
    EXPECT_EQ(p.multiSampleType, MULTISAMPLE_NONE);
    EXPECT_EQ(p.presentationInterval, PRESENT_INTERVAL_DEFAULT);
    // Set-up in order, then the declarations and the shaders.
    size_t evict = callIndex("evictManagedResources");
    size_t target = callIndex("setRenderTarget 0 backbuffer");
    size_t depth = callIndex("setDepthStencilSurface depth");
    size_t viewport = callIndex("setViewport 0 0 800 600 0 1");
    // callIndex() gives npos, the largest value, for a call that is missing, so a "less than"
    // check alone could pass on a missing right-hand side. With the viewport call known to exist,
    // the chain of comparisons below proves that the three calls before it exist too.
    ASSERT_NE(viewport, std::string::npos);
    EXPECT_LT(evict, target);
    EXPECT_LT(target, depth);
    EXPECT_LT(depth, viewport);
    EXPECT_EQ(device()->count("createVertexDeclaration"), 5u);
    // The search starts at the viewport call, so this passes only when a shader is created after
    // the set-up.
    EXPECT_NE(callIndex("createVertexShader", viewport), std::string::npos);
    EXPECT_NE(callIndex("createPixelShader", viewport), std::string::npos);
    // The recorder notes refused shaders under a name of their own; a count of zero means the
    // built-in shaders were accepted at the first try.
    EXPECT_EQ(device()->count("createVertexShader refused"), 0u);
    EXPECT_EQ(device()->count("createPixelShader refused"), 0u);
    brkMswVideoDestroy(v);
}

TEST_F(Video, DeclarationsSpreadOverStreamsZeroToEight) {
    start();
    BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    uint32_t streams = 0;  // bit per stream used by any declaration
    for (VertexDeclaration* d : v->declarations) {
        ASSERT_NE(d, nullptr);
        VertexElement e[32];
        uint32_t n = 0;
        // With no array the call only reports the number of elements. That number is checked
        // against the local array before the second call fills it.
        ASSERT_TRUE(succeeded(d->getDeclaration(nullptr, &n)));
        ASSERT_LE(n, 32u);
        d->getDeclaration(e, &n);
        // The count includes the closing element, which i + 1 < n leaves out. Its stream number is
        // a marker, 0xFF in Direct3D 9, and shifting a 32-bit value by that much would be
        // undefined.
        for (uint32_t i = 0; i + 1 < n; ++i) streams |= 1u << e[i].stream;
    }
    // Stream 3 is not used, yet the highest index is 8, so a device has to offer nine streams. The
    // "eight streams" case further down sets maxStreams to 8 and expects software vertex
    // processing.
    EXPECT_EQ(streams, 0x1F7u);  // 0, 1, 2, 4, 5, 6, 7, 8
    brkMswVideoSetDeclaration(v, 4);
    EXPECT_EQ(device()->state().declaration, v->declarations[4]);
    brkMswVideoDestroy(v);
}

TEST_F(Video, NullSettingIsWindowedAtTheClientSize) {
    start();
    // Without BRENK_WINDOW_NO_VIDEO the window would make a video object of its own, as the next
    // test shows; here the test makes it on the window's handle.
    BRENK_WINDOW_INFO info{BRENK_WINDOW_NO_VIDEO | BRENK_WINDOW_NO_INPUT, 0, u"t", nullptr, nullptr};
    BRENK_WINDOW* w = brkMswWindowCreate(&info);
    ASSERT_NE(w, nullptr);
    BRENK_VIDEO* v = brkMswVideoCreate(w->handle, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(logged("[Info] Res: 320x240 (Windowed)"));
    EXPECT_TRUE(d3d.createCalls.at(0).windowed);
    // The video object goes before the window whose handle it was created on.
    brkMswVideoDestroy(v);
    // Without a window the back buffer is one pixel.
    v = brkMswVideoCreate(nullptr, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(logged("[Info] Res: 1x1 (Windowed)"));
    brkMswVideoDestroy(v);
    brkMswWindowDestroy(w);
}

TEST_F(Video, MainWindowOwnsTheVideoObjectWhenAsked) {
    start();
    // The window information only points to this setting, so it has to live until the second
    // creation below, which uses the same info again.
    BRENK_VIDEO_SETTING windowed{BRENK_VIDEO_VALID, 0, 2, 640, 480, 0};
    BRENK_WINDOW_INFO info{BRENK_WINDOW_NO_INPUT, 0, u"t", &windowed, nullptr};
    BRENK_WINDOW* w = brkMswWindowCreate(&info);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->video, nullptr);
    EXPECT_TRUE(logged("[Info] Res: 640x480 (Windowed)"));
    // No brkMswVideoDestroy() here: the window owns w->video and destroys it with itself.
    brkMswWindowDestroy(w);
    // A video object that cannot be made takes the window with it.
    d3d.createDeviceResults = {ERR_NOTAVAILABLE};
    // The queued result makes the device creation fail. The window itself could be made, but the
    // caller gets null and has nothing to destroy.
    EXPECT_EQ(brkMswWindowCreate(&info), nullptr);
    EXPECT_TRUE(logged("[Info] ウインドウの作成に失敗しました。"));
}

// Each case starts from a set-up that works and spoils one thing in it, so the warning that
// appears names the step that noticed it. The result must be null, with exactly one box and no
// device summary in the log.
TEST_F(Video, EachRefusalWarnsAndBuildsNothing) {
    const struct {
        const char* name;
        // Receives the fake Direct3D, a copy of the setting and the fixture's withD3d flag, all by
        // reference. It runs before start(), since the platform looks for Direct3D when it starts.
        std::function<void(FakeDirect3D9&, BRENK_VIDEO_SETTING&, bool&)> prepare;
        const char* warning;
    } cases[] = {
        {"invalid setting", [](auto&, auto& s, auto&) { s.flags = 0; }, "有効なビデオ作成情報が指定されていません"},
        {"no Direct3D", [](auto&, auto&, bool& withD3d) { withD3d = false; }, "有効なDirect3D9が見つかりません"},
        {"no display format", [](auto& d, auto&, auto&) { d.adapters[0].displayFormats.clear(); },
         "有効なレンダリングフォーマットが見つかりません"},
        {"no depth format",
         [](auto& d, auto&, auto&) {
             auto& f = d.adapters[0].textureFormats;
             // Both depth formats are taken out, because either one left in the list could still
             // be chosen. The fake keeps depth formats in the same list as texture formats.
             f.erase(std::remove_if(f.begin(), f.end(), [](Format x) { return x == FMT_D24S8 || x == FMT_D16; }),
                     f.end());
         },
         "有効な深度フォーマットが見つかりません"},
        {"caps", [](auto& d, auto&, auto&) { d.adapters[0].capsFail = true; }, "デバイス性能の取得に失敗しました"},
        {"colour texture",
         [](auto& d, auto&, auto&) {
             auto& f = d.adapters[0].textureFormats;
             // erase() needs a valid position, so the format must be in the list that capable()
             // fills. With 32-bit colour the plain and the alpha textures both use A8R8G8B8; the
             // warning expected is the one for textures without alpha, which shows that this kind
             // is looked up first.
             f.erase(std::find(f.begin(), f.end(), FMT_A8R8G8B8));
         },
         "有効なアルファなしテクスチャフォーマットが見つかりません"},
        {"alpha texture (16-bit)",
         [](auto& d, auto& s, auto&) {
             // Only the 16-bit kind can reach the alpha refusal alone: it uses R5G6B5 for plain
             // textures and A4R4G4B4 for alpha, so removing the latter leaves the earlier lookup
             // intact.
             s.colorKind = 1;
             auto& f = d.adapters[0].textureFormats;
             f.erase(std::find(f.begin(), f.end(), FMT_A4R4G4B4));
         },
         "有効なアルファありテクスチャフォーマットが見つかりません"},
        {"device", [](auto& d, auto&, auto&) { d.createDeviceResults = {ERR_NOTAVAILABLE}; },
         "デバイスの作成に失敗しました"},
        {"set-up (empty back buffer)", [](auto&, auto& s, auto&) { s.width = s.height = 0; },
         "デバイスの初期化に失敗しました"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before changed: a new adapter list, no queued results, a fresh copy
        // of the setting and Direct3D present again. Without this the first spoiled item would
        // decide all later cases.
        d3d.adapters = {FakeDirect3D9::capable("GPU", 3, {{800, 600}})};
        d3d.createDeviceResults.clear();
        BRENK_VIDEO_SETTING s = setting;
        withD3d = true;
        c.prepare(d3d, s, withD3d);
        // The box of the case before would otherwise be counted too, and the check for exactly one
        // box would fail.
        boxes->clear();
        start();
        EXPECT_EQ(brkMswVideoCreate(nullptr, &s), nullptr);
        auto shown = boxes->boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, std::string("Warning: [brkMswVideoCreate] ") + c.warning);
        // Holds for the late failures too, such as the set-up case: the device summary is written
        // only once creation has succeeded.
        EXPECT_TRUE(logLines("[Info]").empty());
        // Ends the platform so that the next case can start it with its own adapter.
        brkMswExit();
    }
}

// Adapters whose new devices fail one method once, to reach refusals after creation.
class FailingAdapters : public FakeDirect3D9 {
public:
    // Name of the device method to fail, spelled as the recording device knows it.
    std::string method;
    int32_t createDevice(uint32_t adapter, os::window::Window* focus, uint32_t behavior, PresentParameters* params,
                         Device** out) override {
        int32_t hr = FakeDirect3D9::createDevice(adapter, focus, behavior, params, out);
        // The failure can only be set once the device exists, and lastDevice is the new one only
        // after a successful creation. It applies to the next call of the method and is then used
        // up.
        if (succeeded(hr)) lastDevice->failNext(method, ERR_OUTOFVIDEOMEMORY);
        return hr;
    }
};

TEST_F(Video, ShaderRefusalsAfterCreationWarn) {
    for (const char* method : {"createVertexShader", "createPixelShader"}) {
        SCOPED_TRACE(method);
        // A new object for each method. The platform works with it through a pointer, so
        // brkMswExit() and installBackend(nullptr) below must both run before it goes out of
        // scope.
        FailingAdapters failing;
        failing.adapters = {FakeDirect3D9::capable("GPU", 3, {{800, 600}})};
        failing.method = method;
        os::d3d9::installBackend(&failing);
        brkMswInit();
        boxes->clear();
        EXPECT_EQ(brkMswVideoCreate(nullptr, &setting), nullptr);
        auto shown = boxes->boxes();
        ASSERT_EQ(shown.size(), 1u);
        // Vertex and pixel shader failures share one warning text; the trace name tells which of
        // the two was being tested.
        EXPECT_EQ(shown[0].text, "Warning: [brkMswVideoCreate] シェーダの作成に失敗しました");
        brkMswExit();
        os::d3d9::installBackend(nullptr);
    }
}

TEST_F(Video, CompatibilityCompressionFlipAndVertexProcessing) {
    // Flags holds the complete expected result of brkMswVideoFlags(), not only the bits a case is
    // about. Compatibility follows from the setting, from pixel shader 1.1 or from four blend
    // stages; the DXT bits follow from the formats on offer and vanish together for square-only
    // textures or BRENK_VIDEO_NO_COMPRESS. Weak vertex hardware changes the behaviour flags alone.
    // The setting's BRENK_VIDEO_COMPATIBLE is a request, while BRENK_VIDEO_COMPATIBILITY is the
    // reported outcome.
    const struct {
        const char* name;
        std::function<void(FakeDirect3D9::Adapter&, BRENK_VIDEO_SETTING&)> prepare;
        uint32_t flags;
        uint32_t behavior;
        std::vector<std::string> lines;
    } cases[] = {
        {"capable", [](auto&, auto&) {}, BRENK_VIDEO_DXT1 | BRENK_VIDEO_DXT5,
         CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE, {"Pixel Shader: Enable", "Compatible: Disable"}},
        {"compatible setting", [](auto&, auto& s) { s.flags |= BRENK_VIDEO_COMPATIBLE; },
         BRENK_VIDEO_DXT1 | BRENK_VIDEO_DXT5 | BRENK_VIDEO_COMPATIBILITY,
         CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE, {"Pixel Shader: Disable", "Compatible: Enable"}},
        {"pixel shader 1.1", [](auto& a, auto&) { a.caps.pixelShaderVersion = PS_VERSION_1_1; },
         BRENK_VIDEO_DXT1 | BRENK_VIDEO_DXT5 | BRENK_VIDEO_COMPATIBILITY,
         CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE, {"Compatible: Enable"}},
        {"four blend stages", [](auto& a, auto&) { a.caps.maxTextureBlendStages = 4; },
         BRENK_VIDEO_DXT1 | BRENK_VIDEO_DXT5 | BRENK_VIDEO_COMPATIBILITY,
         CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE, {"Compatible: Enable"}},
        {"no compression", [](auto&, auto& s) { s.flags |= BRENK_VIDEO_NO_COMPRESS; }, 0,
         CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE, {"Texture compress: DXT1(Disable) DXT5(Disable)"}},
        {"square textures only", [](auto& a, auto&) { a.caps.textureCaps |= PTEXTURECAPS_SQUAREONLY; }, 0,
         CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE, {"Square texture: Enable"}},
        {"DXT1 only",
         [](auto& a, auto&) {
             auto& f = a.textureFormats;
             f.erase(std::find(f.begin(), f.end(), FMT_DXT5));
         },
         BRENK_VIDEO_DXT1, CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE,
         {"Texture compress: DXT1(Enable) DXT5(Disable)"}},
        {"no flip", [](auto&, auto& s) { s.flags |= BRENK_VIDEO_NO_FLIP; }, BRENK_VIDEO_DXT1 | BRENK_VIDEO_DXT5,
         CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE, {"Flip: Immidiate"}},
        {"vertex shader 1.1", [](auto& a, auto&) { a.caps.vertexShaderVersion = VS_VERSION_1_1; },
         BRENK_VIDEO_DXT1 | BRENK_VIDEO_DXT5, CREATE_SOFTWARE_VERTEXPROCESSING, {"Vertex Shader: Software"}},
        {"eight streams", [](auto& a, auto&) { a.caps.maxStreams = 8; }, BRENK_VIDEO_DXT1 | BRENK_VIDEO_DXT5,
         CREATE_SOFTWARE_VERTEXPROCESSING, {"Vertex Shader: Software"}},
        {"16-bit", [](auto&, auto& s) { s.colorKind = 1; }, BRENK_VIDEO_DXT1 | BRENK_VIDEO_DXT5,
         CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE,
         {"Render format: R5G6B5", "Depth format: D24S8", "Color Texture format: R5G6B5",
          "Alpha Texture format: A4R4G4B4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d3d.adapters = {FakeDirect3D9::capable("GPU", 3, {{800, 600}})};
        // createCalls grows over the whole test; emptied here, its entry 0 belongs to this case.
        d3d.createCalls.clear();
        BRENK_VIDEO_SETTING s = setting;
        c.prepare(d3d.adapters[0], s);
        start();
        BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &s);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(brkMswVideoFlags(v), c.flags);
        EXPECT_EQ(d3d.createCalls.at(0).behaviorFlags, c.behavior);
        // The built-in pixel shader exists exactly when compatibility is off, whichever of the
        // reasons switched it on.
        EXPECT_EQ(v->pixelShader != nullptr, !(c.flags & BRENK_VIDEO_COMPATIBILITY));
        EXPECT_EQ(device()->presentParameters().presentationInterval,
                  (s.flags & BRENK_VIDEO_NO_FLIP) ? PRESENT_INTERVAL_IMMEDIATE : PRESENT_INTERVAL_DEFAULT);
        for (const std::string& line : c.lines) EXPECT_TRUE(logged("[Info] " + line)) << line;
        brkMswVideoDestroy(v);
        brkMswExit();
    }
}

TEST_F(Video, StateCacheSendsChangesOnly) {
    start();
    BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    // Drops the calls made during creation, so the counts below cover only this test's own calls.
    device()->clearCalls();
    brkMswVideoSetRenderState(v, RS_CULLMODE, CULL_NONE);
    brkMswVideoSetRenderState(v, RS_CULLMODE, CULL_NONE);
    brkMswVideoSetRenderState(v, RS_CULLMODE, CULL_CW);
    brkMswVideoSetRenderState(v, 3, 1);  // no state: never sent
    brkMswVideoSetTextureStageState(v, 1, TSS_COLOROP, TOP_MODULATE);
    brkMswVideoSetTextureStageState(v, 1, TSS_COLOROP, TOP_MODULATE);
    brkMswVideoSetSamplerState(v, 2, SAMP_MINFILTER, TEXF_LINEAR);
    brkMswVideoSetSamplerState(v, 2, SAMP_MINFILTER, TEXF_LINEAR);
    brkMswVideoSetBuiltinShaders(v, true);
    brkMswVideoSetBuiltinShaders(v, true);
    // Three calls but two sent: CULL_NONE, its repetition held back, then CULL_CW. The blank after
    // the number ends it, so that "3 " in the next check does not match states such as 30.
    EXPECT_EQ(device()->count("setRenderState 22 "), 2u);
    EXPECT_EQ(device()->count("setRenderState 3 "), 0u);
    // The numbers are stage 1, TSS_COLOROP (1) and TOP_MODULATE (4); in the line below they are
    // sampler 2, SAMP_MINFILTER (6) and TEXF_LINEAR (2).
    EXPECT_EQ(device()->count("setTextureStageState 1 1 4"), 1u);
    EXPECT_EQ(device()->count("setSamplerState 2 6 2"), 1u);
    EXPECT_EQ(device()->count("setVertexShader shader"), 1u);
    EXPECT_EQ(device()->count("setPixelShader shader"), 1u);
    EXPECT_EQ(device()->state().render[RS_CULLMODE], uint32_t(CULL_CW));
    brkMswVideoDestroy(v);
}

// A minimal pixel shader for version 2.0 that copies the interpolated input v0 to the colour
// output. The test needs valid tokens but never draws with them.
std::vector<uint32_t> pixelShaderTokens() {
    sb::ShaderBuilder b = sb::ShaderBuilder::pixel(2, 0);
    b.dclInput(sb::v(0));
    b.op(sb::Op::Mov, sb::oC(0), sb::v(0));
    return b.finish();
}

// Leaves at least one object of each resource type behind and expects destruction to free and
// report every one of them. Objects destroyed in time and creations that were refused must leave
// no line.
TEST_F(Video, DestructionForcesEveryLeftoverWithOneLineEach) {
    start();
    BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    BRENK_VIDEO_TEXTURE* named = brkMswVideoTextureCreate(v, u"stage/floor", 64, 64, 0, 0);
    ASSERT_NE(named, nullptr);
    // A texture may have no name; it then appears in the clean-up as "(no name)".
    ASSERT_NE(brkMswVideoTextureCreate(v, nullptr, 32, 32, 1, BRENK_VIDEO_TEXTURE_ALPHA), nullptr);
    BRENK_VIDEO_TEXTURE* gone = brkMswVideoTextureCreate(v, u"gone", 16, 16, 1, 0);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(brkMswVideoTextureFind(v, u"stage/floor"), named);
    brkMswVideoTextureDestroy(v, gone);  // destroyed in time: no line
    EXPECT_EQ(brkMswVideoTextureFind(v, u"gone"), nullptr);
    // Relies on the buffer kinds being consecutive values, from vertex coordinates to the index
    // buffer: five in all, as the expected lines show.
    for (uint32_t kind = BRENK_VIDEO_VERTEX_COORD; kind <= BRENK_VIDEO_INDEX; ++kind)
        ASSERT_NE(brkMswVideoBufcacheCreate(v, kind, 1024), nullptr) << kind;
    // Created after the index buffer, yet its line comes second, directly after the other
    // coordinate buffer. This shows that clean-up goes kind by kind and not in order of creation.
    BRENK_VIDEO_BUFCACHE* coords = brkMswVideoBufcacheCreate(v, BRENK_VIDEO_VERTEX_COORD, 512);
    ASSERT_NE(brkMswVideoWipeCreate(v, u"fade", 64, 64), nullptr);
    std::vector<uint32_t> ps = pixelShaderTokens();
    BRENK_VIDEO_SHADER* shader = brkMswVideoShaderCreate(v, nullptr, 0, ps.data(), ps.size());
    ASSERT_NE(shader, nullptr);
    // Vertex shader tokens passed as a pixel shader are refused. The refused attempt leaves no
    // record, so the list below has a single shader line.
    std::vector<uint32_t> notPixel = sb::ShaderBuilder::vertex(1, 1).finish();
    EXPECT_EQ(brkMswVideoShaderCreate(v, nullptr, 0, notPixel.data(), notPixel.size()), nullptr);
    ASSERT_NE(brkMswVideoFontCreate(v, 16), nullptr);
    // Bound resources are let go before they are destroyed.
    brkMswVideoSetTexture(v, 0, named);
    brkMswVideoSetStream(v, 0, coords, 12);
    RecordingDevice* d = device();
    d->addRef();  // kept past the video object to see what it left bound
    brkMswVideoDestroy(v);
    EXPECT_EQ(d->state().texture[0], nullptr);
    EXPECT_EQ(d->state().streams[0].buffer, nullptr);
    d->release();

    // The types go in a fixed order: wipes, buffers, textures, shaders, fonts. The wipe comes
    // first although the textures and buffers were made before it. Within the textures the order
    // of creation holds, and "gone" is absent.
    const std::vector<std::string> expected = {
        "[Debug] Debug: [_brkMswVideoWipeDestroyAll] force destroy(fade)",
        "[Debug] Debug: [_brkMswVideoBufcacheDestroyAll] force destroy vertex coord",
        "[Debug] Debug: [_brkMswVideoBufcacheDestroyAll] force destroy vertex coord",
        "[Debug] Debug: [_brkMswVideoBufcacheDestroyAll] force destroy vertex blend",
        "[Debug] Debug: [_brkMswVideoBufcacheDestroyAll] force destroy vertex color",
        "[Debug] Debug: [_brkMswVideoBufcacheDestroyAll] force destroy vertex texcoord",
        "[Debug] Debug: [_brkMswVideoBufcacheDestroyAll] force destroy index",
        "[Debug] Debug: [_brkMswVideoTextureDestroyAll] force destroy(stage/floor)",
        "[Debug] Debug: [_brkMswVideoTextureDestroyAll] force destroy(no name)",
        "[Debug] Debug: [_brkMswVideoShaderDestroyDevice] force destroy",
        "[Debug] Debug: [_brkMswVideoFontDestroyAll] force destroy",
    };
    EXPECT_EQ(logLines("[Debug]"), expected);
}

// Counterpart of the test above: when the caller has destroyed what it made, the log stays silent,
// so the resources the video object makes for itself are not reported as leftovers.
TEST_F(Video, NothingLeftMeansNoCleanUpLines) {
    start();
    BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    brkMswVideoFontDestroy(v, brkMswVideoFontCreate(v, 8));
    brkMswVideoWipeDestroy(v, brkMswVideoWipeCreate(v, u"w", 8, 8));
    brkMswVideoBufcacheDestroy(v, brkMswVideoBufcacheCreate(v, BRENK_VIDEO_INDEX, 64));
    brkMswVideoDestroy(v);
    EXPECT_TRUE(logLines("[Debug]").empty());
}

TEST_F(Video, ResetRestoresRenderTargetTexturesAndCachedStates) {
    start();
    BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    BRENK_VIDEO_TEXTURE* target = brkMswVideoTextureCreate(v, u"mirror", 128, 64, 1, BRENK_VIDEO_TEXTURE_RENDER_TARGET);
    BRENK_VIDEO_TEXTURE* plain = brkMswVideoTextureCreate(v, u"plain", 64, 64, 0, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(plain, nullptr);
    // Only the render-target texture lives in the default pool, which a device has to empty before
    // a reset. The plain texture is managed and survives with its contents.
    EXPECT_EQ(device()->liveDefaultPoolResources(), 1);
    brkMswVideoSetRenderState(v, RS_CULLMODE, CULL_NONE);
    brkMswVideoSetTexture(v, 0, plain);
    brkMswVideoSetTexture(v, 1, target);
    brkMswVideoSetBuiltinShaders(v, true);
    device()->clearCalls();
    Surface* before = nullptr;
    // The extra reference keeps the old surface valid, so that it can still be passed to the
    // device after the reset.
    ASSERT_TRUE(succeeded(device()->getBackBuffer(&before)));

    ASSERT_TRUE(brkMswVideoReset(v, 1024, 768));
    // The back buffer of before the reset is no target any more; the video's own is.
    EXPECT_EQ(device()->setRenderTarget(0, before), ERR_INVALIDCALL);
    before->release();
    SurfaceDesc desc;
    ASSERT_TRUE(succeeded(v->renderTarget->getDesc(&desc)));
    EXPECT_EQ(desc.width, 1024u);
    EXPECT_EQ(desc.height, 768u);
    // The searches below start at this position, so a call made before the reset cannot satisfy
    // them.
    size_t reset = callIndex("reset 1024x768");
    ASSERT_NE(reset, std::string::npos);
    EXPECT_NE(callIndex("evictManagedResources", reset), std::string::npos);
    // State 22 is RS_CULLMODE and 1 is CULL_NONE: the cache sends the value set before the reset
    // again, because the device has lost it.
    EXPECT_NE(callIndex("setRenderState 22 1", reset), std::string::npos);
    // The record of the texture keeps its size, level count and usage, from which the reset makes
    // a new, empty texture.
    EXPECT_NE(callIndex("createTexture 128x64 levels=1 usage=0x1 fmt=22 pool=0", reset), std::string::npos);
    EXPECT_NE(callIndex("setRenderTarget 0 backbuffer", reset), std::string::npos);
    EXPECT_NE(callIndex("setViewport 0 0 1024 768 0 1", reset), std::string::npos);
    const DeviceBase::State& st = device()->state();
    EXPECT_EQ(st.render[RS_CULLMODE], uint32_t(CULL_NONE));
    EXPECT_NE(st.texture[0], nullptr);  // the managed texture is bound again
    EXPECT_EQ(st.texture[1], nullptr);  // the old render target is gone; nothing stale is bound
    EXPECT_NE(st.vertexShader, nullptr);
    EXPECT_NE(st.pixelShader, nullptr);
    EXPECT_EQ(st.viewport.width, 1024u);
    EXPECT_NE(target->texture, nullptr);
    // One and not two: the old texture was really released, and the new one took its place.
    EXPECT_EQ(device()->liveDefaultPoolResources(), 1);
    // The restored texture is a render target of the device.
    Surface* level = nullptr;
    ASSERT_TRUE(succeeded(target->texture->getSurfaceLevel(0, &level)));
    EXPECT_TRUE(succeeded(device()->setRenderTarget(0, level)));
    level->release();
    // Puts the video object's own target back, so that the device no longer holds the texture's
    // surface when the resets below release it.
    ASSERT_TRUE(succeeded(device()->setRenderTarget(0, v->renderTarget)));
    EXPECT_TRUE(logLines("[Debug]").size() == 0);

    // A restore that fails is logged and stops there.
    BRENK_VIDEO_TEXTURE* second = brkMswVideoTextureCreate(v, u"second", 32, 32, 1, BRENK_VIDEO_TEXTURE_RENDER_TARGET);
    ASSERT_NE(second, nullptr);
    // Only the next createTexture fails, which is the restore of the first target. The second
    // would have succeeded, yet it must stay null below, as the restoring ends at the first
    // failure.
    device()->failNext("createTexture", ERR_OUTOFVIDEOMEMORY);
    // The reset still reports success when a texture cannot be restored, so code that uses
    // render-target textures has to check their pointer afterwards.
    ASSERT_TRUE(brkMswVideoReset(v, 0, 0));
    EXPECT_EQ(logLines("[Debug]"),
              std::vector<std::string>{"[Debug] Debug: [_brkMswVideoTextureOnReset] can't restore"});
    EXPECT_EQ(target->texture, nullptr);
    EXPECT_EQ(second->texture, nullptr);
    // The next reset tries again.
    ASSERT_TRUE(brkMswVideoReset(v, 0, 0));
    // The records of both textures outlived the failed restore, so the caller's pointers stay
    // usable and nothing has to be created anew by hand.
    EXPECT_NE(target->texture, nullptr);
    EXPECT_NE(second->texture, nullptr);
    brkMswVideoDestroy(v);
}

TEST_F(Video, ResetWhileATargetTextureIsTheRenderTarget) {
    start();
    BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    BRENK_VIDEO_TEXTURE* target = brkMswVideoTextureCreate(v, u"mirror", 128, 64, 1, BRENK_VIDEO_TEXTURE_RENDER_TARGET);
    ASSERT_NE(target, nullptr);
    Surface* level = nullptr;
    ASSERT_TRUE(succeeded(target->texture->getSurfaceLevel(0, &level)));
    ASSERT_TRUE(succeeded(device()->setRenderTarget(0, level)));
    // From here the device's binding is what still holds the surface besides the texture itself.
    // The reset must unbind it first, or the old texture would stay alive in the default pool and
    // the count below would be 2.
    level->release();

    ASSERT_TRUE(brkMswVideoReset(v, 1024, 768));
    EXPECT_NE(target->texture, nullptr);
    EXPECT_EQ(device()->liveDefaultPoolResources(), 1);
    EXPECT_EQ(device()->state().viewport.width, 1024u);
    brkMswVideoDestroy(v);
}

// Two textures may share a name. The search returns the older one, and destroying it must remove
// only its own record: if the name were dropped with it, the second texture could no longer be
// found.
TEST_F(Video, TextureNameFindsTheOtherOfTwoWhenOneGoes) {
    start();
    BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    BRENK_VIDEO_TEXTURE* first = brkMswVideoTextureCreate(v, u"stage/floor", 16, 16, 1, 0);
    BRENK_VIDEO_TEXTURE* second = brkMswVideoTextureCreate(v, u"stage/floor", 32, 32, 1, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(brkMswVideoTextureFind(v, u"stage/floor"), first);
    brkMswVideoTextureDestroy(v, first);
    EXPECT_EQ(brkMswVideoTextureFind(v, u"stage/floor"), second);
    brkMswVideoTextureDestroy(v, second);
    EXPECT_EQ(brkMswVideoTextureFind(v, u"stage/floor"), nullptr);
    brkMswVideoDestroy(v);
}

TEST_F(Video, ResourceListsFollowPlatformStartAndExit) {
    EXPECT_FALSE(_brkMswVideoListsReady());
    start();
    EXPECT_TRUE(_brkMswVideoListsReady());
    BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(brkMswVideoFontCreate(v, 8), nullptr);
    // The font left behind is freed here with the video object, before the platform ends, which is
    // the usual order.
    brkMswVideoDestroy(v);
    brkMswExit();
    EXPECT_FALSE(_brkMswVideoListsReady());

    // A video object that outlives the platform keeps its records until it is destroyed.
    start();
    v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    BRENK_VIDEO_FONT* font = brkMswVideoFontCreate(v, 8);
    ASSERT_NE(font, nullptr);
    brkMswExit();
    // Reads the record after the platform has ended; its memory must still belong to the living
    // video object.
    EXPECT_EQ(font->size, 8u);
    EXPECT_EQ(brkMswVideoFontCreate(v, 8), nullptr);  // no new records without the lists
    brkMswVideoDestroy(v);

    // Nor does a new start take them away (the sanitizer build sees a lost pool).
    start();
    v = brkMswVideoCreate(nullptr, &setting);
    ASSERT_NE(v, nullptr);
    font = brkMswVideoFontCreate(v, 8);
    ASSERT_NE(font, nullptr);
    brkMswExit();
    // The new start sets up lists of its own while the old video object still has its records. The
    // font must stay readable, and destroying the old object must free its records without harming
    // the new lists.
    start();
    EXPECT_EQ(font->size, 8u);
    brkMswVideoDestroy(v);
    brkMswExit();
    EXPECT_FALSE(_brkMswVideoListsReady());
}

// Mesa through EGL: the device of the real back end clears and presents a frame.
class VideoGl : public DesktopTest {};

TEST_F(VideoGl, ClearsAndPresentsAFrame) {
    // Replaces the fixture's fake with the real back end. This has to come before brkMswInit(),
    // which looks for Direct3D.
    os::d3d9::installBackend(nullptr);
    brkMswInit();
    if (!brkMswDirect3D()) GTEST_SKIP() << "no OpenGL 3.3";
    BRENK_VIDEO_SETTING s{BRENK_VIDEO_VALID, 0, kFullscreen32, 64, 48, 0};
    BRENK_VIDEO* v = brkMswVideoCreate(nullptr, &s);
    ASSERT_NE(v, nullptr);
    Device* d = brkMswVideoDevice(v);
    ASSERT_TRUE(succeeded(d->beginScene()));
    ASSERT_TRUE(succeeded(d->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF2080C0u, 1.0f, 0)));
    ASSERT_TRUE(succeeded(d->endScene()));
    ASSERT_TRUE(succeeded(d->present()));
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(readBackBuffer(d, &pixels, &w, &h));
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 48u);
    // The mask drops the top byte, which carries no colour in an X8R8G8B8 back buffer, and leaves
    // the red, green and blue of the clear colour.
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x2080C0u);
    // The last pixel: row 47 of 64 columns plus column 63 gives 3071, which is 64 * 48 - 1.
    // Together with pixel 0 it shows that the clear reached opposite corners.
    EXPECT_EQ(pixels[size_t(47) * 64 + 63] & 0xFFFFFFu, 0x2080C0u);
    EXPECT_TRUE(boxes->boxes().empty());
    EXPECT_NE(v->pixelShader, nullptr);  // the built-in ps_2_0 passed the validator
    // This device draws into its back buffer only, with the fixed pixel stage.
    BRENK_VIDEO_TEXTURE* target = brkMswVideoTextureCreate(v, u"rt", 32, 32, 1, BRENK_VIDEO_TEXTURE_RENDER_TARGET);
    ASSERT_NE(target, nullptr);
    Surface* level = nullptr;
    ASSERT_TRUE(succeeded(target->texture->getSurfaceLevel(0, &level)));
    // Creating a render-target texture succeeds on this device, but binding it is refused, unlike
    // on the recording device.
    EXPECT_EQ(d->setRenderTarget(0, level), ERR_NOTAVAILABLE);
    level->release();
    // Destroyed before the reset, so the reset has no render-target texture to restore and tests
    // the change of size alone.
    brkMswVideoTextureDestroy(v, target);
    ASSERT_TRUE(brkMswVideoReset(v, 32, 32));
    ASSERT_TRUE(readBackBuffer(d, &pixels, &w, &h));
    EXPECT_EQ(w, 32u);
    brkMswVideoDestroy(v);
}

} // namespace
