// The per-frame device check with the reset after a loss or a change of window size,
// desktop format or mode, and the viewport over the window's client area.
#include "base/LMessage.h"
#include "graphics3d/L3DAdapter.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DIBuffer.h"
#include "graphics3d/L3DTexture.h"
#include "graphics3d/L3DVBuffer.h"
#include "os/window/window.h"

using namespace os::d3d9;

namespace {

// The window's client size; an empty client area (minimised) counts as 1 x 1.
void clientSize(os::window::Window* window, uint32_t* w, uint32_t* h) {
    // Both start at zero, so a size that the call leaves unwritten also comes out as 1 x 1.
    int cw = 0, ch = 0;
    os::window::clientSize(window, &cw, &ch);
    *w = cw > 1 ? static_cast<uint32_t>(cw) : 1;
    *h = ch > 1 ? static_cast<uint32_t>(ch) : 1;
}

// The step to the next node happens after f has run, so f may change a record but must not take it
// out of the list.
template <class R, class F>
void forEachRecord(noxl::DList<R>& list, F&& f) {
    for (auto it = list.Begin(); !list.IsEnd(it); it = it->next) f(*static_cast<R*>(it->value));
}

template <class F>
void forEachTexture(noxl::DList<noxl::rcptr_holder>& list, F&& f) {
    forEachRecord(list, [&](noxl::rcptr_holder& h) { f(*h.Get<L3DTexture>()); });
}

// The test used when the mode, size or format has changed: a working device may be reset as well
// as one that reports it is ready for it. A device that is still lost gives false.
bool resetNeeded(HResult hr) { return succeeded(hr) || hr == ERR_DEVICENOTRESET; }

} // namespace

// Decides first whether a reset is needed and possible, then releases what would block it, resets,
// and rebuilds in that order. A false return is not final: the caller tries again with the next
// frame.
bool L3DDevice::CheckDevice(bool wantWindow) {
    auto unusable = [this] {
        lost = true;
        return false;
    };
    if (!device) return unusable();
    lost = false;
    uint32_t w = 1, h = 1;
    Format desktopFormat = FMT_UNKNOWN;
    if (wantWindow) {
        clientSize(window, &w, &h);
        Direct3D9* d3d = l3dGetDirect3D();
        DisplayMode desktop;
        if (!d3d || !d3d->getAdapterDisplayMode(caps.adapterOrdinal, &desktop)) return unusable();
        desktopFormat = desktop.format;
        const HResult hr = device->testCooperativeLevel();
        // A window dragged from 800 x 600 to 1024 x 768 makes this false, so the device is reset
        // even though it still works.
        const bool same = windowed && windowParams.backBufferWidth == w && windowParams.backBufferHeight == h &&
                          windowParams.backBufferFormat == desktopFormat;
        if (same && succeeded(hr)) return true;
        // With unchanged settings only a device waiting for its reset goes on. One that is still
        // lost cannot be reset yet.
        if (same ? hr != ERR_DEVICENOTRESET : !resetNeeded(hr)) return unusable();
    } else {
        const HResult hr = device->testCooperativeLevel();
        if (!windowed && succeeded(hr)) return true;
        if (!windowed ? hr != ERR_DEVICENOTRESET : !resetNeeded(hr)) return unusable();
    }

    // Direct3D 9 refuses a reset while default-pool resources are alive. The device itself holds
    // references to what is bound, so unbinding comes before the releases.
    _UnbindAll();
    forEachTexture(textures, [](L3DTexture& t) {
        if (t.type != kL3DTextureRenderTarget) return;
        if (t.texture) t.texture->release();
        // The record stays in the list with a null texture, and its _Reset is called after the
        // device reset.
        t.texture = nullptr;
    });
    forEachRecord(vertexBuffers, [](L3DVBuffer& b) {
        if (b.kind == kL3DBufferDynamic) b._Release();
    });
    forEachRecord(indexBuffers, [](L3DIBuffer& b) {
        if (b.kind == kL3DBufferDynamic) b._Release();
    });

    if (wantWindow && (capabilities & kL3DCapWindow)) {
        // A copy is passed because Direct3D may write to the parameters. It is stored only on
        // success, so after a failure the next check still compares with the last mode that
        // worked.
        PresentParameters p = windowParams;
        p.backBufferWidth = w;
        p.backBufferHeight = h;
        p.backBufferFormat = desktopFormat;
        if (failed(device->reset(&p))) return unusable();
        windowed = true;
        windowParams = p;
    } else {
        // The full-screen parameters stay as creation prepared them.
        PresentParameters p = fullscreenParams;
        if (!(capabilities & kL3DCapFullscreen) || failed(device->reset(&p))) return unusable();
        windowed = false;
    }

    _UnbindAll();
    forEachTexture(textures, [](L3DTexture& t) {
        if (t.type == kL3DTextureRenderTarget) t._Reset();
    });
    // A reset puts the device back to Direct3D's own defaults, so the cache no longer matches it
    // and the engine's defaults have to be sent again.
    _ApplyDefaultState();
    forEachRecord(vertexBuffers, [](L3DVBuffer& b) { b._Reset(); });
    forEachRecord(indexBuffers, [](L3DIBuffer& b) { b._Reset(); });
    return true;
}

// Setting the textures goes through the cache, so the flush is needed to make it real, and it also
// sends whatever other states were pending. The vertex declaration has no remembered value here
// and is cleared each time. The device must exist.
void L3DDevice::_UnbindAll() {
    for (uint32_t stage = 0; stage < kL3DStateStages; ++stage) SetStateTexture(stage, nullptr);
    FlushState();
    if (lastVertexShader) {
        lastVertexShader = nullptr;
        device->setVertexShader(nullptr);
    }
    if (lastPixelShader) {
        lastPixelShader = nullptr;
        device->setPixelShader(nullptr);
    }
    if (lastStreamSource) {
        lastStreamSource = nullptr;
        device->setStreamSource(0, nullptr, 0, 0);
    }
    if (lastIndices) {
        lastIndices = nullptr;
        device->setIndices(nullptr);
    }
    device->setVertexDeclaration(nullptr);
    device->evictManagedResources();
}

void L3DDevice::SetViewportClient() {
    Viewport v;
    clientSize(window, &v.width, &v.height);
    v.minZ = 0.0f;
    v.maxZ = 1.0f;
    device->setViewport(v);
}
