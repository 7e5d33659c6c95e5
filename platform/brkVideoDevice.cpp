// Creation of the video object, device set-up after creation and after a reset, and the end.
#include <algorithm>
#include <new>

#include "os/window/window.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "platform/brkVideoObject.h"

using namespace os::d3d9;

namespace {

// Fills the %ls in each message that fail() logs.
const char16_t* const kCreate = u"brkMswVideoCreate";
// Direct3D's present flag: the depth buffer's contents need not survive a present.
constexpr uint32_t kPresentFlagDiscardDepthStencil = 0x2;

const char16_t* onOff(bool on) { return on ? u"Enable" : u"Disable"; }

// Runs last in creation, because it reports results of the earlier steps, such as whether a
// built-in pixel shader exists.
void logCreated(BRENK_VIDEO* v) {
    AdapterIdentifier id;
    Direct3D9* d3d = brkMswDirect3D();
    // An unreadable identifier is replaced by a default one, so the rest of the report is still
    // written.
    if (!d3d || !d3d->getAdapterIdentifier(v->adapter, &id)) id = AdapterIdentifier{};
    brkLog(BRENK_LOG_INFO, u"Direct3Dデバイスを作成しました。");
    brkLogf(BRENK_LOG_INFO, u"Driver: \"%ls\" \"%ls\" \"%ls\" (%d.%d.%d.%d)", _brkMswUtf16(id.driver).c_str(),
            _brkMswUtf16(id.description).c_str(), _brkMswUtf16(id.deviceName).c_str(), id.driverVersionPart(0),
            id.driverVersionPart(1), id.driverVersionPart(2), id.driverVersionPart(3));
    const PresentParameters& p = v->present;
    brkLogf(BRENK_LOG_INFO, u"Render format: %ls", _brkMswVideoFormatName(p.backBufferFormat));
    brkLogf(BRENK_LOG_INFO, u"Depth format: %ls", _brkMswVideoFormatName(p.autoDepthStencilFormat));
    brkLogf(BRENK_LOG_INFO, u"Res: %ux%u (%ls)", p.backBufferWidth, p.backBufferHeight,
            p.windowed ? u"Windowed" : u"Fullscreen");
    brkLogf(BRENK_LOG_INFO, u"Color Texture format: %ls", _brkMswVideoFormatName(v->colorTextureFormat));
    brkLogf(BRENK_LOG_INFO, u"Alpha Texture format: %ls", _brkMswVideoFormatName(v->alphaTextureFormat));
    brkLogf(BRENK_LOG_INFO, u"Max texture size: %ux%u", v->caps.maxTextureWidth, v->caps.maxTextureHeight);
    brkLogf(BRENK_LOG_INFO, u"Square texture: %ls", onOff(v->caps.textureCaps & PTEXTURECAPS_SQUAREONLY));
    brkLogf(BRENK_LOG_INFO, u"Power texture: %ls", onOff(v->caps.textureCaps & PTEXTURECAPS_POW2));
    brkLogf(BRENK_LOG_INFO, u"Texture compress: DXT1(%ls) DXT5(%ls)", onOff(v->flags & BRENK_VIDEO_DXT1),
            onOff(v->flags & BRENK_VIDEO_DXT5));
    brkLogf(BRENK_LOG_INFO, u"Video memory: %u bytes", v->caps.availableTextureMemory);
    brkLogf(BRENK_LOG_INFO, u"Flip: %ls",
            p.presentationInterval == PRESENT_INTERVAL_IMMEDIATE ? u"Immidiate" : u"Default");
    brkLogf(BRENK_LOG_INFO, u"Vertex Shader: %ls",
            _brkMswVideoVertexShaderSupported(v->caps) ? u"Hardware" : u"Software");
    brkLogf(BRENK_LOG_INFO, u"Pixel Shader: %ls", onOff(v->pixelShader != nullptr));
    brkLogf(BRENK_LOG_INFO, u"Compatible: %ls", onOff(v->flags & BRENK_VIDEO_COMPATIBILITY));
}

// Common exit of brkMswVideoCreate. The message is a format string with one %ls. v may be null,
// before the object exists, or partly built, since brkMswVideoDestroy copes with both.
BRENK_VIDEO* fail(BRENK_VIDEO* v, const char16_t* message) {
    brkLogf(BRENK_LOG_WARN, message, kCreate);
    brkMswVideoDestroy(v);
    return nullptr;
}

// Sends the cached states to the device again after a reset has put it back to its defaults.
// Entries never set are skipped and keep those defaults. On a new video object the cache is
// zeroed, so nothing is sent.
void applyCache(BRENK_VIDEO* v) {
    Device* d = v->device;
    BRENK_VIDEO_CACHE& c = v->cache;
    for (uint32_t s = 0; s < kRenderStateCount; ++s)
        if (c.render[s].set) d->setRenderState(s, c.render[s].value);
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage)
        for (uint32_t t = 0; t < kTextureStageStateCount; ++t)
            if (c.stage[stage][t].set) d->setTextureStageState(stage, t, c.stage[stage][t].value);
    for (uint32_t sampler = 0; sampler < kSamplerCount; ++sampler)
        for (uint32_t t = 0; t < kSamplerStateCount; ++t)
            if (c.sampler[sampler][t].set) d->setSamplerState(sampler, t, c.sampler[sampler][t].value);
    // A bit, not the pointer, tells whether a sampler was set, so a texture deliberately set to
    // null is replayed too. A textureSet of 0x5 sends samplers 0 and 2.
    for (uint32_t s = 0; s < kSamplerCount; ++s)
        if (c.textureSet & (1u << s)) d->setTexture(s, c.texture[s]);
    // In Direct3D 9 a vertex format and a declaration replace each other, so just one is sent, and
    // the declaration has priority.
    if (c.shaderSet & 4) d->setVertexDeclaration(c.declaration);
    else if (c.fvf.set) d->setFVF(c.fvf.value);
    // The bits work as for textures: a set bit with a null pointer turns that shader stage off.
    if (c.shaderSet & 1) d->setVertexShader(c.vertexShader);
    if (c.shaderSet & 2) d->setPixelShader(c.pixelShader);
    for (uint32_t s = 0; s < 16; ++s)
        if (c.stream[s].set) d->setStreamSource(s, c.stream[s].buffer, c.stream[s].offset, c.stream[s].stride);
    if (c.indicesSet) d->setIndices(c.indices);
}

} // namespace

// Shared by creation and reset. A false return leaves the object for the caller to deal with:
// creation destroys it, while a reset keeps it so that it can be tried again.
bool _brkMswVideoDeviceSetup(BRENK_VIDEO* v) {
    Device* d = v->device;
    if (failed(d->evictManagedResources())) return false;
    applyCache(v);
    // The getters below write a new reference into these slots, so an old one must be given up
    // first or it would leak.
    _brkMswVideoRelease(v->renderTarget);
    _brkMswVideoRelease(v->depthSurface);
    if (failed(d->getBackBuffer(&v->renderTarget))) return false;
    if (v->present.enableAutoDepthStencil && failed(d->getDepthStencilSurface(&v->depthSurface))) return false;
    // The target textures come back only after the cache replay, so the replay cannot bind them; a
    // caller that used one has to set it again.
    _brkMswVideoTextureOnReset(v);
    if (failed(d->setRenderTarget(0, v->renderTarget))) return false;
    if (failed(d->setDepthStencilSurface(v->depthSurface))) return false;
    // Set last, because binding render target 0 in Direct3D 9 changes the viewport. It covers the
    // whole back buffer with the full depth range.
    Viewport vp{0, 0, v->present.backBufferWidth, v->present.backBufferHeight, 0.0f, 1.0f};
    return succeeded(d->setViewport(vp));
}

// Formats and capabilities are settled before the device exists, since they decide the
// presentation parameters and the creation flags. After that the device is set up, then
// declarations and shaders are made on it.
BRENK_VIDEO* brkMswVideoCreate(void* window, const BRENK_VIDEO_SETTING* setting) {
    // Adapter 0 with kind 2, which counts as windowed; the zero size is not used, because windowed
    // sizes come from the window.
    static const BRENK_VIDEO_SETTING kWindowed{BRENK_VIDEO_VALID, 0, 2, 0, 0, 0};
    if (!setting) setting = &kWindowed;
    if (!(setting->flags & BRENK_VIDEO_VALID))
        return fail(nullptr, u"Warning: [%ls] 有効なビデオ作成情報が指定されていません");
    Direct3D9* d3d = brkMswDirect3D();
    if (!d3d) return fail(nullptr, u"Warning: [%ls] 有効なDirect3D9が見つかりません");

    auto* v = new (std::nothrow) BRENK_VIDEO();
    if (!v) return fail(nullptr, u"Warning: [%ls] デバイスの作成に失敗しました");
    // Must come before the first fail(v): destruction drains these lists and destroys the name
    // table.
    _brkMswVideoListsSetup(v);
    v->window = static_cast<os::window::Window*>(window);
    v->adapter = setting->adapter;
    v->modeExtra = setting->extra;
    PresentParameters& p = v->present;
    p.windowed = brkVideoKindWindowed(setting->colorKind);
    if (p.windowed) {
        int w = 0, h = 0;
        if (v->window) os::window::clientSize(v->window, &w, &h);
        // A missing window or an empty client area still gives at least one pixel each way: 640 x
        // 0 becomes 640 x 1.
        p.backBufferWidth = uint32_t(std::max(w, 1));
        p.backBufferHeight = uint32_t(std::max(h, 1));
    } else {
        p.backBufferWidth = setting->width;
        p.backBufferHeight = setting->height;
    }
    p.backBufferCount = 1;
    p.multiSampleType = MULTISAMPLE_NONE;
    // With this swap effect the back buffer's contents are undefined after a present, so a frame
    // cannot build on the previous one.
    p.swapEffect = SWAPEFFECT_DISCARD;
    p.deviceWindow = v->window;
    p.backBufferFormat = _brkMswVideoDisplayFormat(d3d, v->adapter, setting->colorKind);
    if (p.backBufferFormat == FMT_UNKNOWN) return fail(v, u"Warning: [%ls] 有効なレンダリングフォーマットが見つかりません");
    p.autoDepthStencilFormat = _brkMswVideoDepthFormat(d3d, v->adapter, p.backBufferFormat);
    if (p.autoDepthStencilFormat == FMT_UNKNOWN) return fail(v, u"Warning: [%ls] 有効な深度フォーマットが見つかりません");
    p.enableAutoDepthStencil = true;
    p.flags = kPresentFlagDiscardDepthStencil;
    p.presentationInterval = (setting->flags & BRENK_VIDEO_NO_FLIP) ? PRESENT_INTERVAL_IMMEDIATE : PRESENT_INTERVAL_DEFAULT;

    if (!d3d->getDeviceCaps(v->adapter, &v->caps)) return fail(v, u"Warning: [%ls] デバイス性能の取得に失敗しました");
    // Compatibility mode is either asked for or forced by weak pixel shader support. The setting
    // and the video object number their flags differently: 0x4 is BRENK_VIDEO_NO_FLIP in the
    // setting but BRENK_VIDEO_COMPATIBILITY in v->flags, so the bits are translated, never copied.
    if ((setting->flags & BRENK_VIDEO_COMPATIBLE) || !_brkMswVideoPixelShaderSupported(v->caps))
        v->flags |= BRENK_VIDEO_COMPATIBILITY;
    v->colorTextureFormat = _brkMswVideoTextureFormat(d3d, v->adapter, p.backBufferFormat);
    if (v->colorTextureFormat == FMT_UNKNOWN)
        return fail(v, u"Warning: [%ls] 有効なアルファなしテクスチャフォーマットが見つかりません");
    v->alphaTextureFormat = _brkMswVideoAlphaTextureFormat(d3d, v->adapter, p.backBufferFormat);
    if (v->alphaTextureFormat == FMT_UNKNOWN)
        return fail(v, u"Warning: [%ls] 有効なアルファありテクスチャフォーマットが見つかりません");
    // Each compressed format is probed separately, so v->flags may gain one, both or neither. A
    // device limited to square textures gets neither.
    if (!(setting->flags & BRENK_VIDEO_NO_COMPRESS) && !(v->caps.textureCaps & PTEXTURECAPS_SQUAREONLY)) {
        if (d3d->checkDeviceFormat(v->adapter, p.backBufferFormat, USAGE_NONE, RTYPE_TEXTURE, FMT_DXT1))
            v->flags |= BRENK_VIDEO_DXT1;
        if (d3d->checkDeviceFormat(v->adapter, p.backBufferFormat, USAGE_NONE, RTYPE_TEXTURE, FMT_DXT5))
            v->flags |= BRENK_VIDEO_DXT5;
    }

    // A pure device cannot be asked for its current states, which is why the replay after a reset
    // relies on the values kept in BRENK_VIDEO_CACHE.
    uint32_t behavior = _brkMswVideoVertexShaderSupported(v->caps)
                            ? CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE
                            : CREATE_SOFTWARE_VERTEXPROCESSING;
    if (failed(d3d->createDevice(v->adapter, v->window, behavior, &p, &v->device)) || !v->device) {
        // Keeps brkMswVideoDestroy from making calls on whatever a failed creation left in the
        // slot.
        v->device = nullptr;
        return fail(v, u"Warning: [%ls] デバイスの作成に失敗しました");
    }
    if (!_brkMswVideoDeviceSetup(v)) return fail(v, u"Warning: [%ls] デバイスの初期化に失敗しました");
    if (!_brkMswVideoCreateDeclarations(v)) return fail(v, u"Warning: [%ls] 頂点宣言の作成に失敗しました");
    if (!_brkMswVideoCreateShaders(v)) return fail(v, u"Warning: [%ls] シェーダの作成に失敗しました");
    logCreated(v);
    return v;
}

// A new size is stored before the reset is tried and stays stored if it fails, so a later call
// with 0, 0 retries it. From 1280 x 720, a call with 0, 1080 asks for 1280 x 1080.
bool brkMswVideoReset(BRENK_VIDEO* v, uint32_t width, uint32_t height) {
    if (!v || !v->device) return false;
    if (width) v->present.backBufferWidth = width;
    if (height) v->present.backBufferHeight = height;
    // A target texture the device still draws into would outlive its release and refuse the reset.
    if (v->renderTarget) v->device->setRenderTarget(0, v->renderTarget);
    // Direct3D 9 refuses a reset while default-pool resources or references to the back buffer and
    // depth surface remain. Managed textures and buffers may stay.
    _brkMswVideoTextureOnLost(v);
    _brkMswVideoRelease(v->renderTarget);
    _brkMswVideoRelease(v->depthSurface);
    // After a failure both surface slots and the target textures are null; the null check above
    // lets the next attempt pass.
    if (failed(v->device->reset(&v->present))) return false;
    return _brkMswVideoDeviceSetup(v);
}

// Also takes objects whose creation stopped halfway: without a device the unbinding is skipped,
// and empty lists and slots are passed over.
void brkMswVideoDestroy(BRENK_VIDEO* v) {
    if (!v) return;
    if (v->device) {
        // Nothing stays bound to what is destroyed below.
        v->device->setVertexShader(nullptr);
        v->device->setPixelShader(nullptr);
        v->device->setVertexDeclaration(nullptr);
        v->device->setIndices(nullptr);
        for (uint32_t s = 0; s < 16; ++s) v->device->setStreamSource(s, nullptr, 0, 0);
        for (uint32_t s = 0; s < kSamplerCount; ++s) v->device->setTexture(s, nullptr);
    }
    v->cache = BRENK_VIDEO_CACHE{};
    // The resource lists go first, while the device that made their objects is still held.
    _brkMswVideoWipeDestroyAll(v);
    _brkMswVideoBufcacheDestroyAll(v);
    _brkMswVideoTextureDestroyAll(v);
    _brkMswVideoShaderDestroyDevice(v);
    _brkMswVideoFontDestroyAll(v);
    _brkMswVideoReleaseShaders(v);
    for (VertexDeclaration*& d : v->declarations) _brkMswVideoRelease(d);
    _brkMswVideoRelease(v->renderTarget);
    _brkMswVideoRelease(v->depthSurface);
    _brkMswVideoRelease(v->device);
    // Has to follow the texture clean-up, which still looks names up in this table.
    brkHashDestroy(&v->textureNames);
    delete v;
}

Device* brkMswVideoDevice(BRENK_VIDEO* v) { return v ? v->device : nullptr; }
// These are the object's own bits, BRENK_VIDEO_DXT1 and the like, not the flags of the setting.
uint32_t brkMswVideoFlags(const BRENK_VIDEO* v) { return v ? v->flags : 0; }
