/*
 * Chooses which back end direct3DCreate9 hands out and answers adapter queries from AdapterDesc
 * records. The install functions set two file-wide variables that direct3DCreate9 reads when
 * called, so an object handed out earlier keeps the back end it was made with. The AdapterTable
 * queries fetch their record through adapterAt and give false or zero when it is null, leaving any
 * output unwritten.
 */
#include "os/d3d9/d3d9_enum.h"

#include "os/d3d9/d3d9.h"

#include <algorithm>

namespace os::d3d9 {
namespace {

Direct3D9* gInstalled = nullptr;
bool gUnavailable = false;

// Lets direct3DCreate9 return an owning pointer to a back end it does not own: deleting the
// wrapper leaves the installed object alive. That object must outlive every wrapper made for it.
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

// Also lifts an earlier installUnavailable. Passing null therefore brings back the OpenGL path.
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

// adapterOrdinal stays 0 here; getDeviceCaps fills it in on the caller's copy.
Caps layerCaps(uint32_t maxTextureSize) {
    Caps c;
    c.devCaps = DEVCAPS_HWRASTERIZATION | DEVCAPS_DRAWPRIMTLVERTEX;
    c.primitiveMiscCaps = PMISCCAPS_MASKZ | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW | PMISCCAPS_CULLCCW;
    c.maxTextureWidth = c.maxTextureHeight = maxTextureSize;
    c.vertexShaderVersion = VS_VERSION_2_0;
    c.maxStreams = 16;
    c.pixelShaderVersion = PS_VERSION_2_0;
    c.maxTextureBlendStages = 8;
    c.maxSimultaneousTextures = 8;
    c.maxVertexShaderConst = kHardwareFloatConstants;
    c.textureCaps = PTEXTURECAPS_MIPMAP;  // any size, not only squares
    // A fixed 268,435,456 bytes (256 MiB), not a measurement of the adapter's memory.
    c.availableTextureMemory = 256u << 20;
    return c;
}

bool AdapterTable::getAdapterIdentifier(uint32_t a, AdapterIdentifier* out) {
    const AdapterDesc* d = adapterAt(a);
    if (!d) return false;
    *out = d->id;
    return true;
}

bool AdapterTable::getDeviceCaps(uint32_t a, Caps* out) {
    const AdapterDesc* d = adapterAt(a);
    if (!d) return false;
    *out = d->caps;
    out->adapterOrdinal = a;
    return true;
}

bool AdapterTable::getAdapterDisplayMode(uint32_t a, DisplayMode* out) {
    const AdapterDesc* d = adapterAt(a);
    if (!d) return false;
    *out = d->current;
    return true;
}

uint32_t AdapterTable::getAdapterModeCount(uint32_t a, Format f) {
    const AdapterDesc* d = adapterAt(a);
    if (!d) return 0;
    uint32_t n = 0;
    for (const DisplayMode& m : d->modes) n += m.format == f;
    return n;
}

// The index counts only modes of the asked format, in table order. With modes X8R8G8B8, R5G6B5,
// X8R8G8B8, index 1 for X8R8G8B8 gives the third entry. Valid indices run from 0 to
// getAdapterModeCount minus 1 for the same format; past that the result is false.
bool AdapterTable::enumAdapterModes(uint32_t a, Format f, uint32_t index, DisplayMode* out) {
    const AdapterDesc* d = adapterAt(a);
    if (!d) return false;
    for (const DisplayMode& m : d->modes) {
        if (m.format != f) continue;
        if (index-- == 0) {
            *out = m;
            return true;
        }
    }
    return false;
}

bool AdapterTable::checkDeviceType(uint32_t a, Format display, Format backBuffer, bool windowed) {
    const AdapterDesc* d = adapterAt(a);
    // The two formats must be identical: an A8R8G8B8 back buffer on an X8R8G8B8 display is
    // refused, although they differ only in alpha.
    if (!d || display != backBuffer) return false;
    // A window shares the desktop, so its format has to be the current mode's; full screen may use
    // any listed display format.
    if (windowed && display != d->current.format) return false;
    return contains(d->displayFormats, display);
}

bool AdapterTable::checkDeviceFormat(uint32_t a, Format, uint32_t, ResourceType, Format f) {
    const AdapterDesc* d = adapterAt(a);
    return d && contains(d->textureFormats, f);
}

// Looks in the same list as checkDeviceFormat, so an adapter's textureFormats must name its depth
// formats too for this to succeed.
bool AdapterTable::checkDepthStencilMatch(uint32_t a, Format, Format, Format depth) {
    const AdapterDesc* d = adapterAt(a);
    return d && contains(d->textureFormats, depth);
}

} // namespace os::d3d9
