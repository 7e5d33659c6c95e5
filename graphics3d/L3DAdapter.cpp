/*
 * Owns the engine's access to Direct3D and answers which adapters and formats can be used. l3dInit
 * must run first: it fixes the Direct3D object and fills a list with the adapters that pass the
 * capability test. Callers then name adapters by their index in that list, and each check
 * translates it to the Direct3D ordinal kept in the caps. Format searches walk one static table
 * from the top, and the depth and compression checks start from the display format found that way.
 */
#include "graphics3d/L3DAdapter.h"
#include "os/d3d9/d3d9_log.h"

#include <memory>

#include "base/LMessage.h"
#include "base/l3dStatic.h"
#include "graphics3d/L3DMessages.h"

using namespace os::d3d9;

// Row order is the order of preference, since searches stop at the first row that fits. For 32-bit
// display modes X8R8G8B8 is tried before X8B8G8R8, and the rows with alpha are passed over because
// their display field is false.
const L3D_FORMATINFO g_l3dFormatTable[] = {
    {FMT_R5G6B5, 16, 0, 0, true, "R5G6B5"},
    {FMT_X1R5G5B5, 16, 0, 0, true, "X1R5G5B5"},
    {FMT_A1R5G5B5, 16, 0, 0, false, "A1R5G5B5"},
    {FMT_X4R4G4B4, 16, 0, 0, true, "X4R4G4B4"},
    {FMT_A4R4G4B4, 16, 0, 0, false, "A4R4G4B4"},
    {FMT_X8R8G8B8, 32, 0, 0, true, "X8R8G8B8"},
    {FMT_A8R8G8B8, 32, 0, 0, false, "A8R8G8B8"},
    {FMT_X8B8G8R8, 32, 0, 0, true, "X8B8G8R8"},
    {FMT_A8B8G8R8, 32, 0, 0, false, "A8B8G8R8"},
    {FMT_R8G8B8, 24, 0, 0, true, "R8G8B8"},
    {FMT_DXT1, 0, 0, 0, false, "DXT1"},
    {FMT_DXT3, 0, 0, 0, false, "DXT3"},
    {FMT_D15S1, 0, 15, 1, false, "D15S1"},
    {FMT_D16, 0, 16, 0, false, "D16"},
    {FMT_D24X8, 0, 24, 0, false, "D24X8"},
    {FMT_D24X4S4, 0, 24, 4, false, "D24X4S4"},
    {FMT_D24S8, 0, 24, 8, false, "D24S8"},
    {FMT_D32, 0, 32, 0, false, "D32"},
    {FMT_UNKNOWN, 0, 0, 0, false, ""},
};

namespace {

// The engine's Direct3D object: the one given to l3dInit (owned by the platform layer, which
// keeps it until after the engine's shutdown), or one the engine created and owns.
Direct3D9* g_direct3D = nullptr;
std::unique_ptr<Direct3D9> g_ownDirect3D;
noxl::rcptr<L3D_ADAPTERLIST> g_adapterList;

// Registered as a hook by l3dInit, so that the list can be released without access to the handle
// above.
void releaseAdapterList() { g_adapterList.Release(); }

template <class F>
void forEachRow(F&& f) {
    // The callback returns true to stop. The walk ends before the row with the empty name, so
    // FMT_UNKNOWN is never handed to a callback.
    for (const L3D_FORMATINFO* row = g_l3dFormatTable; row->name[0]; ++row)
        if (f(*row)) return;
}

// Every bit of both masks must be present, hence the comparison with the whole mask and not with
// zero.
bool adapterAccepted(const Caps& c) {
    const uint32_t dev = DEVCAPS_HWRASTERIZATION | DEVCAPS_DRAWPRIMTLVERTEX;
    const uint32_t misc = PMISCCAPS_MASKZ | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW | PMISCCAPS_CULLCCW;
    return (c.devCaps & dev) == dev && (c.primitiveMiscCaps & misc) == misc && c.maxTextureWidth >= 1024 &&
           c.maxTextureHeight >= 1024 && c.maxSimultaneousTextures >= 1;
}

} // namespace

void l3dInit(Direct3D9* direct3D) {
    // The layer's own lines (draws it refuses, shaders the driver does not take) go to the log.
    os::d3d9::setLogSink([](const char* line) { lLog(0, "%s", line); });
    if (direct3D) {
        // If the caller passes the very object the engine owns, it must survive; resetting it
        // would destroy the object about to be used.
        if (direct3D != g_ownDirect3D.get()) g_ownDirect3D.reset();
        g_direct3D = direct3D;
    } else {
        g_ownDirect3D = direct3DCreate9();
        g_direct3D = g_ownDirect3D.get();
        if (!g_direct3D) lFatalError("%s", l3d::msg::NoDirect3D());
    }
    l3dSetReleaseAdapterListHook(&releaseAdapterList);
    // A repeated l3dInit starts from a new list, with the count back at 0.
    g_adapterList.Release();
    g_adapterList.Create();
    const uint32_t n = g_direct3D->getAdapterCount();
    L3D_ADAPTERINFO* entries = g_adapterList->entries.Create(n);
    int& count = g_adapterList->count;
    for (uint32_t i = 0; i < n; ++i) {
        // The slot is kept only when count advances, so a rejected adapter's data is overwritten
        // by the next one. If ordinal 1 of 0, 1, 2 is rejected, entries 0 and 1 hold ordinals 0
        // and 2.
        L3D_ADAPTERINFO& e = entries[count];
        if (!g_direct3D->getDeviceCaps(i, &e.caps) || !adapterAccepted(e.caps)) continue;
        if (!g_direct3D->getAdapterIdentifier(i, &e.identifier)) continue;
        ++count;
    }
    if (count == 0) lFatalError("%s", l3d::msg::NoAdapter());
}

// A shared object is merely forgotten here; only one the engine created is destroyed.
void l3dTerm() {
    g_adapterList.Release();
    g_direct3D = nullptr;
    g_ownDirect3D.reset();
}

Direct3D9* l3dGetDirect3D() { return g_direct3D; }
const noxl::rcptr<L3D_ADAPTERLIST>& l3dGetAdapterList() { return g_adapterList; }

// Takes an index into the list, not a Direct3D ordinal. Slots past count may hold leftovers of
// rejected adapters and are refused.
const L3D_ADAPTERINFO* l3dGetAdapter(uint32_t adapter) {
    if (!g_adapterList || adapter >= static_cast<uint32_t>(g_adapterList->count)) return nullptr;
    return &g_adapterList->entries[adapter];
}

// R8G8B8 matches 24 bits but not 32. Depth formats have 0 colour bits in the table, so D24S8 does
// not match 24.
bool _l3dIsFormatBits(uint32_t bits, Format format) {
    bool found = false;
    forEachRow([&](const L3D_FORMATINFO& r) { return found = r.format == format && r.colorBits == bits; });
    return found;
}

// Asks whether the adapter can render in a window with the desktop format as both display and back
// buffer.
bool _l3dCanRenderWindowed(const L3D_ADAPTERINFO& entry) {
    DisplayMode desktop;
    const uint32_t ordinal = entry.caps.adapterOrdinal;
    if (!g_direct3D || !g_direct3D->getAdapterDisplayMode(ordinal, &desktop)) return false;
    return g_direct3D->checkDeviceType(ordinal, desktop.format, desktop.format, true);
}

bool _l3dFindDisplayFormat(uint32_t adapter, Format* out, uint32_t bits, uint32_t width, uint32_t height) {
    const L3D_ADAPTERINFO* entry = l3dGetAdapter(adapter);
    if (!entry || !g_direct3D) return false;
    const uint32_t ordinal = entry->caps.adapterOrdinal;
    if (bits == 0) {
        DisplayMode desktop;
        if (!_l3dCanRenderWindowed(*entry) || !g_direct3D->getAdapterDisplayMode(ordinal, &desktop)) return false;
        *out = desktop.format;
        return true;
    }
    bool found = false;
    // For 16 bits this tries R5G6B5, X1R5G5B5, then X4R4G4B4. A row wins when it has a mode of
    // exactly the wanted size and the device accepts it full screen; otherwise out is left
    // untouched.
    forEachRow([&](const L3D_FORMATINFO& r) {
        if (!r.display || r.colorBits != bits) return false;
        const uint32_t modes = g_direct3D->getAdapterModeCount(ordinal, r.format);
        for (uint32_t j = 0; j < modes; ++j) {
            DisplayMode m;
            if (!g_direct3D->enumAdapterModes(ordinal, r.format, j, &m)) continue;
            if (m.width != width || m.height != height) continue;
            if (g_direct3D->checkDeviceType(ordinal, r.format, r.format, false)) {
                *out = r.format;
                return found = true;
            }
        }
        return false;
    });
    return found;
}

bool _l3dCheckTextureCompression(uint32_t adapter, uint32_t bits, uint32_t width, uint32_t height) {
    Format display;
    if (!_l3dFindDisplayFormat(adapter, &display, bits, width, height)) return false;
    // The entry cannot be null here, because finding the display format already required it.
    const uint32_t ordinal = l3dGetAdapter(adapter)->caps.adapterOrdinal;
    return g_direct3D->checkDeviceFormat(ordinal, display, USAGE_NONE, RTYPE_TEXTURE, FMT_DXT1) &&
           g_direct3D->checkDeviceFormat(ordinal, display, USAGE_NONE, RTYPE_TEXTURE, FMT_DXT3);
}

bool _l3dFindDepthFormat(uint32_t adapter, Format* out, uint32_t bits, uint32_t width, uint32_t height) {
    Format display;
    if (!_l3dFindDisplayFormat(adapter, &display, bits, width, height)) return false;
    const uint32_t ordinal = l3dGetAdapter(adapter)->caps.adapterOrdinal;
    bool found = false;
    forEachRow([&](const L3D_FORMATINFO& r) {
        // Depth below 24 bits is refused. The remaining order is D24X8, D24X4S4, D24S8, D32, so a
        // format with stencil is taken only when D24X8 fails one of the two checks.
        if (r.depthBits < 24) return false;
        if (g_direct3D->checkDeviceFormat(ordinal, display, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, r.format) &&
            g_direct3D->checkDepthStencilMatch(ordinal, display, display, r.format)) {
            *out = r.format;
            found = true;
        }
        return found;
    });
    return found;
}

// The result points to static text, so the caller frees nothing; a format without a named row
// gives "unknown".
const char* _l3dGetFormatName(Format format) {
    const char* name = "unknown";
    forEachRow([&](const L3D_FORMATINFO& r) {
        if (r.format != format) return false;
        name = r.name;
        return true;
    });
    return name;
}
