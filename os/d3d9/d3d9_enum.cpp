#include "os/d3d9/d3d9_enum.h"

#include "os/d3d9/d3d9.h"
#include "os/d3d9/recording_device.h"

#include <algorithm>

namespace os::d3d9 {
namespace {

Direct3D9* gInstalled = nullptr;
bool gUnavailable = false;

class Forwarder : public Direct3D9 {
public:
    explicit Forwarder(Direct3D9* to) : t(to) {}
    uint32_t getAdapterCount() override { return t->getAdapterCount(); }
    bool getAdapterIdentifier(uint32_t a, AdapterIdentifier* o) override { return t->getAdapterIdentifier(a, o); }
    bool getDeviceCaps(uint32_t a, Caps* o) override { return t->getDeviceCaps(a, o); }
    bool getAdapterDisplayMode(uint32_t a, DisplayMode* o) override { return t->getAdapterDisplayMode(a, o); }
    uint32_t getAdapterModeCount(uint32_t a, Format f) override { return t->getAdapterModeCount(a, f); }
    bool enumAdapterModes(uint32_t a, Format f, uint32_t i, DisplayMode* o) override {
        return t->enumAdapterModes(a, f, i, o);
    }
    bool checkDeviceType(uint32_t a, Format d, Format b, bool w) override { return t->checkDeviceType(a, d, b, w); }
    bool checkDeviceFormat(uint32_t a, Format af, uint32_t u, ResourceType r, Format f) override {
        return t->checkDeviceFormat(a, af, u, r, f);
    }
    bool checkDepthStencilMatch(uint32_t a, Format af, Format rt, Format d) override {
        return t->checkDepthStencilMatch(a, af, rt, d);
    }
    int32_t createDevice(uint32_t a, os::window::Window* w, uint32_t b, PresentParameters* p, Device** o) override {
        return t->createDevice(a, w, b, p, o);
    }

private:
    Direct3D9* t;
};

bool contains(const std::vector<Format>& v, Format f) { return std::find(v.begin(), v.end(), f) != v.end(); }

} // namespace

int32_t Direct3D9::createDevice(uint32_t, os::window::Window*, uint32_t, PresentParameters*, Device** out) {
    if (out) *out = nullptr;
    return ERR_NOTAVAILABLE;
}

void installBackend(Direct3D9* backend) {
    gInstalled = backend;
    gUnavailable = false;
}

void installUnavailable() {
    gInstalled = nullptr;
    gUnavailable = true;
}

std::unique_ptr<Direct3D9> direct3DCreate9() {
    if (gUnavailable) return nullptr;
    if (gInstalled) return std::make_unique<Forwarder>(gInstalled);
    return createGlBackend();
}

FakeDirect3D9::Adapter FakeDirect3D9::capable(const std::string& description, uint32_t guidSeed,
                                              const std::vector<std::pair<uint32_t, uint32_t>>& sizes) {
    Adapter a;
    a.id.description = description;
    a.id.driver = "fake.so";
    a.id.deviceName = "display0";
    a.id.driverVersion = (1ull << 48) | (2ull << 32) | (3ull << 16) | 4ull;
    a.id.deviceIdentifier[0] = guidSeed;
    a.id.deviceIdentifier[1] = 0xABCD0000u | guidSeed;
    a.id.deviceIdentifier[2] = 0x12345678u;
    a.id.deviceIdentifier[3] = 0x9ABCDEF0u;
    a.caps.devCaps = DEVCAPS_HWRASTERIZATION | DEVCAPS_DRAWPRIMTLVERTEX;
    a.caps.primitiveMiscCaps = PMISCCAPS_MASKZ | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW | PMISCCAPS_CULLCCW;
    a.caps.maxTextureWidth = a.caps.maxTextureHeight = 4096;
    a.caps.vertexShaderVersion = VS_VERSION_2_0;
    a.caps.maxStreams = 16;
    a.caps.pixelShaderVersion = PS_VERSION_2_0;
    a.caps.maxTextureBlendStages = 8;
    a.caps.maxSimultaneousTextures = 8;
    a.caps.maxVertexShaderConst = kHardwareFloatConstants;
    a.caps.textureCaps = PTEXTURECAPS_MIPMAP;
    a.caps.availableTextureMemory = 256u << 20;
    a.current = {1280, 1024, 60, FMT_X8R8G8B8};
    for (auto [w, h] : sizes) {
        a.modes.push_back({w, h, 60, FMT_X8R8G8B8});
        a.modes.push_back({w, h, 60, FMT_R5G6B5});
    }
    a.displayFormats = {FMT_X8R8G8B8, FMT_R5G6B5};
    a.textureFormats = {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5, FMT_A1R5G5B5, FMT_A4R4G4B4,
                        FMT_DXT1, FMT_DXT3, FMT_DXT5, FMT_D24S8, FMT_D16};
    return a;
}

uint32_t FakeDirect3D9::getAdapterCount() { return static_cast<uint32_t>(adapters.size()); }

bool FakeDirect3D9::getAdapterIdentifier(uint32_t a, AdapterIdentifier* out) {
    if (a >= adapters.size() || adapters[a].identifierFails) return false;
    *out = adapters[a].id;
    return true;
}

bool FakeDirect3D9::getDeviceCaps(uint32_t a, Caps* out) {
    if (a >= adapters.size() || adapters[a].capsFail) return false;
    *out = adapters[a].caps;
    out->adapterOrdinal = a;
    return true;
}

bool FakeDirect3D9::getAdapterDisplayMode(uint32_t a, DisplayMode* out) {
    if (a >= adapters.size()) return false;
    *out = adapters[a].current;
    return true;
}

uint32_t FakeDirect3D9::getAdapterModeCount(uint32_t a, Format f) {
    if (a >= adapters.size()) return 0;
    uint32_t n = 0;
    for (const DisplayMode& m : adapters[a].modes) n += m.format == f;
    return n;
}

bool FakeDirect3D9::enumAdapterModes(uint32_t a, Format f, uint32_t index, DisplayMode* out) {
    if (a >= adapters.size()) return false;
    for (const DisplayMode& m : adapters[a].modes) {
        if (m.format != f) continue;
        if (index-- == 0) {
            *out = m;
            return true;
        }
    }
    return false;
}

bool FakeDirect3D9::checkDeviceType(uint32_t a, Format display, Format backBuffer, bool windowed) {
    if (a >= adapters.size() || display != backBuffer) return false;
    if (windowed && display != adapters[a].current.format) return false;
    return contains(adapters[a].displayFormats, display);
}

bool FakeDirect3D9::checkDeviceFormat(uint32_t a, Format, uint32_t, ResourceType, Format f) {
    return a < adapters.size() && contains(adapters[a].textureFormats, f);
}

bool FakeDirect3D9::checkDepthStencilMatch(uint32_t a, Format, Format, Format depth) {
    return a < adapters.size() && contains(adapters[a].textureFormats, depth);
}

int32_t FakeDirect3D9::createDevice(uint32_t a, os::window::Window* focus, uint32_t behavior,
                                    PresentParameters* params, Device** out) {
    if (!out || !params) return ERR_INVALIDCALL;
    *out = nullptr;
    createCalls.push_back({a, behavior, params->windowed, params->backBufferWidth, params->backBufferHeight,
                           params->backBufferFormat});
    if (!createDeviceResults.empty()) {
        int32_t hr = createDeviceResults.front();
        createDeviceResults.erase(createDeviceResults.begin());
        if (failed(hr)) return hr;
    }
    if (a >= adapters.size()) return ERR_INVALIDCALL;
    Caps caps;
    getDeviceCaps(a, &caps);
    auto* device = new RecordingDevice(caps, CreationParameters{a, DEVTYPE_HAL, focus, behavior}, *params);
    lastDevice = device;
    *out = device;
    return D3D_OK;
}

} // namespace os::d3d9
