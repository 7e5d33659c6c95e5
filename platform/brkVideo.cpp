/*
 * Chooses Direct3D 9 formats by probing candidates in a fixed order of preference, and owns the
 * five global pools that video resource records come from. The display format is settled first,
 * since the texture, compression and depth queries take it as input; FMT_UNKNOWN means that no
 * candidate passed. The pools share one ready flag: taking a record needs it, while freeing also
 * works after the release, so a video object that outlives the pools' shutdown can still return
 * its records.
 */
#include "platform/brkVideo.h"

#include <cstring>

#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "platform/brkVideoObject.h"

using namespace os::d3d9;

namespace {
bool gListsReady = false;
}

Format _brkMswVideoDisplayFormat(Direct3D9* d3d, uint32_t a, int32_t kind) {
    if (!d3d) return FMT_UNKNOWN;
    if (kind == 0) {
        // Both candidates are 32 bits a pixel; the one with 10 bits per colour channel wins where
        // the adapter can show it.
        if (d3d->checkDeviceType(a, FMT_A2R10G10B10, FMT_A2R10G10B10, false)) return FMT_A2R10G10B10;
        return d3d->checkDeviceType(a, FMT_X8R8G8B8, FMT_X8R8G8B8, false) ? FMT_X8R8G8B8 : FMT_UNKNOWN;
    }
    if (kind == 1) {
        if (d3d->checkDeviceType(a, FMT_R5G6B5, FMT_R5G6B5, false)) return FMT_R5G6B5;
        return d3d->checkDeviceType(a, FMT_X1R5G5B5, FMT_X1R5G5B5, false) ? FMT_X1R5G5B5 : FMT_UNKNOWN;
    }
    DisplayMode current;
    if (!d3d->getAdapterDisplayMode(a, &current)) return FMT_UNKNOWN;
    // Windowed kinds cannot choose: the back buffer takes the desktop's current format, and the
    // adapter only confirms that it renders to it in a window.
    return d3d->checkDeviceType(a, current.format, current.format, true) ? current.format : FMT_UNKNOWN;
}

bool _brkMswVideoIs16Bit(Format f) { return f == FMT_R5G6B5 || f == FMT_X1R5G5B5 || f == FMT_A1R5G5B5; }

Format _brkMswVideoTextureFormat(Direct3D9* d3d, uint32_t a, Format display) {
    if (!d3d || display == FMT_UNKNOWN) return FMT_UNKNOWN;
    if (!_brkMswVideoIs16Bit(display))
        return d3d->checkDeviceFormat(a, display, USAGE_NONE, RTYPE_TEXTURE, FMT_A8R8G8B8) ? FMT_A8R8G8B8 : FMT_UNKNOWN;
    // The first two keep five or six bits per colour; A4R4G4B4 comes last because it drops to
    // four.
    for (Format f : {FMT_R5G6B5, FMT_A1R5G5B5, FMT_A4R4G4B4})
        if (d3d->checkDeviceFormat(a, display, USAGE_NONE, RTYPE_TEXTURE, f)) return f;
    return FMT_UNKNOWN;
}

Format _brkMswVideoAlphaTextureFormat(Direct3D9* d3d, uint32_t a, Format display) {
    if (!d3d || display == FMT_UNKNOWN) return FMT_UNKNOWN;
    // A1R5G5B5 is not considered here, as its single alpha bit allows no partial transparency.
    Format f = _brkMswVideoIs16Bit(display) ? FMT_A4R4G4B4 : FMT_A8R8G8B8;
    return d3d->checkDeviceFormat(a, display, USAGE_NONE, RTYPE_TEXTURE, f) ? f : FMT_UNKNOWN;
}

bool _brkMswVideoCompressSupported(Direct3D9* d3d, uint32_t a, Format display) {
    if (!d3d || display == FMT_UNKNOWN) return false;
    return d3d->checkDeviceFormat(a, display, USAGE_NONE, RTYPE_TEXTURE, FMT_DXT1) ||
           d3d->checkDeviceFormat(a, display, USAGE_NONE, RTYPE_TEXTURE, FMT_DXT5);
}

bool _brkMswVideoVertexShaderSupported(const Caps& c) {
    return c.vertexShaderVersion >= VS_VERSION_2_0 && c.maxStreams >= 16;
}

bool _brkMswVideoPixelShaderSupported(const Caps& c) {
    return c.pixelShaderVersion >= PS_VERSION_2_0 && c.maxTextureBlendStages >= 8;
}

Format _brkMswVideoDepthFormat(Direct3D9* d3d, uint32_t a, Format display) {
    if (!d3d) return FMT_UNKNOWN;
    // Deepest first. A format must exist as a depth surface and also pair with a render target of
    // the display format; passing one test alone is not enough.
    for (Format f : {FMT_D32, FMT_D24S8, FMT_D24X4S4, FMT_D24X8, FMT_D16})
        if (d3d->checkDeviceFormat(a, display, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, f) &&
            d3d->checkDepthStencilMatch(a, display, display, f))
            return f;
    return FMT_UNKNOWN;
}

const char16_t* _brkMswVideoFormatName(Format f) {
    switch (f) {
    case FMT_X8R8G8B8: return u"X8R8G8B8";
    case FMT_A8R8G8B8: return u"A8R8G8B8";
    case FMT_A2R10G10B10: return u"A2R10G10B10";
    case FMT_X1R5G5B5: return u"X1R5G5B5";
    case FMT_A1R5G5B5: return u"A1R5G5B5";
    case FMT_R5G6B5: return u"R5G6B5";
    case FMT_A4R4G4B4: return u"A4R4G4B4";
    case FMT_D32: return u"D32";
    case FMT_D24S8: return u"D24S8";
    case FMT_D24X4S4: return u"D24X4S4";
    case FMT_D24X8: return u"D24X8";
    case FMT_D16: return u"D16";
    case FMT_DXT1: return u"DXT1";
    case FMT_DXT5: return u"DXT5";
    default: return u"UNKNOWN";
    }
}

// ---- Global resource pools ----------------------------------------------------------------

namespace {
struct PoolShape {
    uint32_t itemSize, perBlock;
};
// Indexed by BRENK_VIDEO_POOL, so the rows must keep the enum's order: itemSize is also the number
// of bytes cleared for each record taken.
const PoolShape kPoolShapes[BRENK_VIDEO_POOL_COUNT] = {
    {sizeof(BRENK_VIDEO_WIPE), 64},
    {sizeof(BRENK_VIDEO_BUFCACHE), 128},
    {sizeof(BRENK_VIDEO_TEXTURE), 128},
    {sizeof(BRENK_VIDEO_SHADER), 64},
    {sizeof(BRENK_VIDEO_FONT), 64},
};
BRENK_POOL gPools[BRENK_VIDEO_POOL_COUNT];
} // namespace

void _brkMswVideoListsInit() {
    if (gListsReady) return;
    for (uint32_t i = 0; i < BRENK_VIDEO_POOL_COUNT; ++i) {
        if (gPools[i].used != 0) continue;  // kept from before with records still out
        gPools[i] = BRENK_POOL{};
        brkPoolSetup(&gPools[i], kPoolShapes[i].itemSize, 0, kPoolShapes[i].perBlock, nullptr);
    }
    gListsReady = true;
}

void _brkMswVideoListsRelease() {
    if (!gListsReady) return;
    // A pool with records still handed out (a video object not destroyed) stays until they go.
    for (BRENK_POOL& p : gPools)
        if (p.used == 0) brkPoolDestroy(&p);
    // Cleared even when some pools stay, so that no new record is taken and the last free can
    // destroy its pool.
    gListsReady = false;
}

bool _brkMswVideoListsReady() { return gListsReady; }

void* _brkMswVideoPoolTake(BRENK_VIDEO_POOL pool) {
    if (!gListsReady || pool >= BRENK_VIDEO_POOL_COUNT) return nullptr;
    void* item = brkPoolTake(&gPools[pool]);
    // A reused record still holds its old pointers. The creators count on null slots, for instance
    // when a half-built shader is released.
    if (item) std::memset(item, 0, kPoolShapes[pool].itemSize);
    return item;
}

void _brkMswVideoPoolFree(BRENK_VIDEO_POOL pool, void* item) {
    if (!item || pool >= BRENK_VIDEO_POOL_COUNT) return;
    BRENK_POOL& p = gPools[pool];
    brkPoolFree(&p, item);
    // Finishes a release that had to wait: with two records out, the first free leaves the pool
    // alone and the second destroys it.
    if (!gListsReady && p.used == 0) brkPoolDestroy(&p);
}
