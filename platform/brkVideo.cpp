#include "platform/brkVideo.h"

#include "platform/brkLog.h"
#include "platform/brkMsw.h"

using namespace os::d3d9;

namespace {
bool gListsReady = false;
}

struct BRENK_VIDEO {
    uint32_t flags;
};

Format _brkMswVideoDisplayFormat(Direct3D9* d3d, uint32_t a, int32_t kind) {
    if (!d3d) return FMT_UNKNOWN;
    if (kind == 0) {
        if (d3d->checkDeviceType(a, FMT_A2R10G10B10, FMT_A2R10G10B10, false)) return FMT_A2R10G10B10;
        return d3d->checkDeviceType(a, FMT_X8R8G8B8, FMT_X8R8G8B8, false) ? FMT_X8R8G8B8 : FMT_UNKNOWN;
    }
    if (kind == 1) {
        if (d3d->checkDeviceType(a, FMT_R5G6B5, FMT_R5G6B5, false)) return FMT_R5G6B5;
        return d3d->checkDeviceType(a, FMT_X1R5G5B5, FMT_X1R5G5B5, false) ? FMT_X1R5G5B5 : FMT_UNKNOWN;
    }
    DisplayMode current;
    if (!d3d->getAdapterDisplayMode(a, &current)) return FMT_UNKNOWN;
    return d3d->checkDeviceType(a, current.format, current.format, true) ? current.format : FMT_UNKNOWN;
}

bool _brkMswVideoIs16Bit(Format f) { return f == FMT_R5G6B5 || f == FMT_X1R5G5B5 || f == FMT_A1R5G5B5; }

Format _brkMswVideoTextureFormat(Direct3D9* d3d, uint32_t a, Format display) {
    if (!d3d || display == FMT_UNKNOWN) return FMT_UNKNOWN;
    if (!_brkMswVideoIs16Bit(display))
        return d3d->checkDeviceFormat(a, display, USAGE_NONE, RTYPE_TEXTURE, FMT_A8R8G8B8) ? FMT_A8R8G8B8 : FMT_UNKNOWN;
    for (Format f : {FMT_R5G6B5, FMT_A1R5G5B5, FMT_A4R4G4B4})
        if (d3d->checkDeviceFormat(a, display, USAGE_NONE, RTYPE_TEXTURE, f)) return f;
    return FMT_UNKNOWN;
}

Format _brkMswVideoAlphaTextureFormat(Direct3D9* d3d, uint32_t a, Format display) {
    if (!d3d || display == FMT_UNKNOWN) return FMT_UNKNOWN;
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

BRENK_VIDEO* brkMswVideoCreate(void*, const BRENK_VIDEO_SETTING* setting) {
    static const char16_t* const kName = u"brkMswVideoCreate";
    Direct3D9* d3d = brkMswDirect3D();
    if (!setting || !(setting->flags & BRENK_VIDEO_VALID)) {
        brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] 有効なビデオ作成情報が指定されていません", kName);
        return nullptr;
    }
    if (!d3d) {
        brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] 有効なDirect3D9が見つかりません", kName);
        return nullptr;
    }
    Format display = _brkMswVideoDisplayFormat(d3d, setting->adapter, setting->colorKind);
    if (display == FMT_UNKNOWN) {
        brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] 有効なレンダリングフォーマットが見つかりません", kName);
        return nullptr;
    }
    if (_brkMswVideoDepthFormat(d3d, setting->adapter, display) == FMT_UNKNOWN) {
        brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] 有効な深度フォーマットが見つかりません", kName);
        return nullptr;
    }
    Caps caps;
    if (!d3d->getDeviceCaps(setting->adapter, &caps)) {
        brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] デバイス性能の取得に失敗しました", kName);
        return nullptr;
    }
    if (_brkMswVideoTextureFormat(d3d, setting->adapter, display) == FMT_UNKNOWN) {
        brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] 有効なアルファなしテクスチャフォーマットが見つかりません", kName);
        return nullptr;
    }
    if (_brkMswVideoAlphaTextureFormat(d3d, setting->adapter, display) == FMT_UNKNOWN) {
        brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] 有効なアルファありテクスチャフォーマットが見つかりません", kName);
        return nullptr;
    }
    // The rendering device is the 3D engine's; the framework's own is not built in this program.
    brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] デバイスの作成に失敗しました", kName);
    return nullptr;
}

void brkMswVideoDestroy(BRENK_VIDEO* video) { delete video; }

void _brkMswVideoListsInit() { gListsReady = true; }
void _brkMswVideoListsRelease() { gListsReady = false; }
bool _brkMswVideoListsReady() { return gListsReady; }
