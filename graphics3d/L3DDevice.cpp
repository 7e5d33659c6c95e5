/*
 * Sets up a Direct3D 9 device for one adapter and window, and tears it down again. Create works
 * out display parameters for fullscreen and windowed use separately, records in capabilities what
 * is usable, and then tries to make the device in the preferred mode before the other. The texture
 * formats are chosen after that, because they depend on the mode that succeeded. Destroy gives up
 * the device's resources before the device itself, after which Create may be called again.
 */
#include "graphics3d/L3DDevice.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/DString.h"
#include "base/LMessage.h"
#include "graphics3d/L3DAdapter.h"
#include "graphics3d/L3DIBuffer.h"
#include "graphics3d/L3DMessages.h"
#include "graphics3d/L3DTexture.h"
#include "graphics3d/L3DVBuffer.h"
#include "graphics3d/L3DVShader.h"
#include "image/DImageKind.h"
#include "os/window/window.h"

using namespace os::d3d9;

namespace {

// Behaviours tried when creating the device.
constexpr uint32_t kMixedBehaviour = CREATE_MIXED_VERTEXPROCESSING | CREATE_MULTITHREADED;
constexpr uint32_t kSoftwareBehaviour = CREATE_SOFTWARE_VERTEXPROCESSING | CREATE_MULTITHREADED;

// Keeps adapter strings short enough that two of them and the surrounding text fit the 1024-byte
// line in appendf.
std::string cut255(const std::string& s) { return s.substr(0, 255); }

const char* enabled(bool on) { return on ? "enable" : "disable"; }

// Appends one formatted piece to the text. Anything beyond 1023 characters is cut off, so long
// reports are built from several calls.
void appendf(noxl::DString& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(noxl::DString& out, const char* format, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    out += line;
}

// The pixel kind whose memory layout equals the texture format.
uint32_t kindOfFormat(Format f) {
    switch (f) {
    case FMT_R5G6B5: return noxl::DIMG_RGB565;
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5: return noxl::DIMG_ARGB1555;
    case FMT_X4R4G4B4:
    case FMT_A4R4G4B4: return noxl::DIMG_ARGB4444;
    // Direct3D names channels from the highest bits down, so in little-endian memory blue comes
    // first and the kind reads the other way round. Formats with an unused X channel share the
    // kind of their alpha counterpart.
    case FMT_R8G8B8: return noxl::DIMG_BGR888;
    case FMT_X8R8G8B8:
    case FMT_A8R8G8B8: return noxl::DIMG_BGRA8888;
    // Any unlisted format also ends here, so a new candidate in _CreateTextureManager needs its
    // own case unless it has this layout.
    default: return noxl::DIMG_RGBA8888; // X8B8G8R8, A8B8G8R8
    }
}

} // namespace

L3DDevice::L3DDevice() = default;

L3DDevice::~L3DDevice() { Destroy(); }

// A width or height of 0 rules out fullscreen, and bits of 0 leaves the colour depth open. The
// request flags are wishes: each takes effect only where the adapter supports it.
void L3DDevice::Create(os::window::Window* focus, uint32_t adapterNumber, uint32_t bits, uint32_t width,
                       uint32_t height, uint32_t requestFlags) {
    if (device) lFatalError("%s", l3d::msg::AlreadyCreated());
    const L3D_ADAPTERINFO* entry = l3dGetAdapter(adapterNumber);
    if (!entry) lFatalError(l3d::msg::BadAdapter(), static_cast<int>(adapterNumber));
    Direct3D9* d3d = l3dGetDirect3D();
    adapter = adapterNumber;
    window = focus;
    windowed = false;
    lost = false;
    // Clears what an earlier device may have left, since Destroy does not reset these fields.
    fullscreenParams = PresentParameters();
    windowParams = PresentParameters();
    capabilities = 0;
    colorBits = 0;
    caps = entry->caps;
    // Direct3D calls take the ordinal from the caps, while the l3d helpers take the adapter number
    // passed in.
    const uint32_t ordinal = caps.adapterOrdinal;

    // Stays 0 if the desktop mode cannot be read or matches none of the depths, and windowed mode
    // is then ruled out below.
    uint32_t desktopBits = 0;
    DisplayMode desktop;
    if (d3d->getAdapterDisplayMode(ordinal, &desktop)) {
        for (uint32_t b : {16u, 24u, 32u}) {
            if (_l3dIsFormatBits(b, desktop.format)) {
                desktopBits = b;
                break;
            }
        }
    }

    uint32_t fullBits = 0;
    if (width != 0 && height != 0) {
        PresentParameters& p = fullscreenParams;
        p.backBufferWidth = width;
        p.backBufferHeight = height;
        // A depth asked for is tried alone, without falling back to another. Otherwise the
        // desktop's depth goes first: on a 32-bit desktop the order is 32, 16, 32, 24, where the
        // repeat costs only a second failed search.
        if (bits != 0) {
            if (_l3dFindDisplayFormat(adapter, &p.backBufferFormat, bits, width, height)) fullBits = bits;
        } else {
            for (uint32_t b : {desktopBits, 16u, 32u, 24u}) {
                if (b != 0 && _l3dFindDisplayFormat(adapter, &p.backBufferFormat, b, width, height)) {
                    fullBits = b;
                    break;
                }
            }
        }
        if (fullBits != 0) {
            capabilities |= kL3DCapFullscreen;
            p.enableAutoDepthStencil = true;
            // Without a matching depth buffer format the mode is withdrawn again. fullBits keeps
            // its value, so later code must go by the capability bit.
            if (!_l3dFindDepthFormat(adapter, &p.autoDepthStencilFormat, fullBits, width, height))
                capabilities &= ~kL3DCapFullscreen;
        }
        p.multiSampleType = MULTISAMPLE_NONE;
        p.swapEffect = SWAPEFFECT_DISCARD;
        p.windowed = false;
        // Zero leaves the refresh rate to Direct3D.
        p.fullScreenRefreshRateInHz = 0;
        p.presentationInterval = PRESENT_INTERVAL_DEFAULT;
    }

    if (_l3dCanRenderWindowed(*entry) && desktopBits != 0) {
        PresentParameters& p = windowParams;
        int cw = 0, ch = 0;
        os::window::clientSize(window, &cw, &ch);
        // An empty client area still gets a back buffer of 1 by 1.
        p.backBufferWidth = cw > 1 ? static_cast<uint32_t>(cw) : 1;
        p.backBufferHeight = ch > 1 ? static_cast<uint32_t>(ch) : 1;
        if (_l3dFindDisplayFormat(adapter, &p.backBufferFormat, 0, 0, 0)) capabilities |= kL3DCapWindow;
        if (capabilities & kL3DCapWindow) {
            p.enableAutoDepthStencil = true;
            if (!_l3dFindDepthFormat(adapter, &p.autoDepthStencilFormat, 0, 0, 0)) capabilities &= ~kL3DCapWindow;
        }
        p.multiSampleType = MULTISAMPLE_NONE;
        p.swapEffect = SWAPEFFECT_DISCARD;
        p.windowed = true;
        // Presenting in a window does not wait for the vertical retrace, unlike the default
        // interval used for fullscreen.
        p.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    }

    const bool full = capabilities & kL3DCapFullscreen;
    const bool win = capabilities & kL3DCapWindow;
    if (!full && !win)
        lFatalError(l3d::msg::NoMode(), cut255(entry->identifier.description).c_str(),
                    cut255(entry->identifier.driver).c_str());
    // When both modes are usable the deeper one counts: 16-bit fullscreen on a 32-bit desktop
    // gives 32, which steers the texture format choice.
    colorBits = full && win ? (fullBits > desktopBits ? fullBits : desktopBits) : full ? fullBits : desktopBits;

    if (requestFlags & kL3DWantCompress) {
        // Compression has to work in each usable mode, because the device may end up in either.
        bool ok = true;
        if (full) ok = _l3dCheckTextureCompression(adapter, fullBits, width, height);
        if (win) ok = ok && _l3dCheckTextureCompression(adapter, 0, 0, 0);
        if (ok) capabilities |= kL3DCapCompress;
    }
    if ((requestFlags & kL3DWantMipmap) && (caps.textureCaps & PTEXTURECAPS_MIPMAP)) capabilities |= kL3DCapMipmap;
    if (caps.vertexShaderVersion >= VS_VERSION_1_1) capabilities |= kL3DCapVertexShader;
    if (caps.pixelShaderVersion >= PS_VERSION_1_1) capabilities |= kL3DCapPixelShader;

    // Both behaviours in the preferred mode, then both in the other mode when it is usable.
    auto tryCreate = [&](uint32_t behaviour, PresentParameters* p) {
        device = nullptr;
        if (succeeded(d3d->createDevice(ordinal, window, behaviour, p, &device)) && device) return true;
        device = nullptr;
        return false;
    };
    // A request for a window is dropped if windowed mode is unusable, and a window is used unasked
    // if fullscreen is.
    const bool startWindowed = win && ((requestFlags & kL3DWantWindow) || !full);
    bool mode = startWindowed;
    // Runs at most twice. With both modes usable and a windowed start, the first round tries the
    // window, the second fullscreen, and switching back to the starting mode means failure. With
    // one usable mode the switch does nothing, so the first round is also the last.
    for (;;) {
        PresentParameters* p = mode ? &windowParams : &fullscreenParams;
        // Mixed vertex processing is tried only when the adapter has vertex shaders; software
        // processing is the fallback in either case.
        if (capabilities & kL3DCapVertexShader) {
            if (tryCreate(kMixedBehaviour, p)) break;
        }
        if (tryCreate(kSoftwareBehaviour, p)) break;
        if (mode && full) mode = false;
        else if (!mode && win) mode = true;
        if (mode == startWindowed) lFatalError("%s", l3d::msg::CannotCreateDevice());
    }
    // Must be set before _CreateTextureManager, which reads it to pick the display format.
    windowed = mode;

    _CreateTextureManager();
    _InitState();
    // If only software vertex processing could be had, the vertex shader capability from the caps
    // no longer applies to this device and is withdrawn.
    if (capabilities & kL3DCapVertexShader) {
        CreationParameters cp;
        if (succeeded(device->getCreationParameters(&cp)) && (cp.behaviorFlags & CREATE_SOFTWARE_VERTEXPROCESSING))
            capabilities &= ~kL3DCapVertexShader;
    }

    const AdapterIdentifier& id = entry->identifier;
    noxl::DString report;
    appendf(report, "[L3DDevice::Create] Using a D3D Adapter is %s(%s v%d.%d.%d.%d).\r\n",
            cut255(id.description).c_str(), cut255(id.driver).c_str(), id.driverVersionPart(0),
            id.driverVersionPart(1), id.driverVersionPart(2), id.driverVersionPart(3));
    if (capabilities & kL3DCapFullscreen)
        appendf(report, "\tFullscreen:\r\n\t\tBackbuffer: %dx%dx%d(%s)\r\n\t\tDepth: %s\r\n",
                static_cast<int>(fullscreenParams.backBufferWidth), static_cast<int>(fullscreenParams.backBufferHeight),
                static_cast<int>(fullBits), _l3dGetFormatName(fullscreenParams.backBufferFormat),
                _l3dGetFormatName(fullscreenParams.autoDepthStencilFormat));
    else
        report += "\tCan't use in fullscreen mode.\r\n";
    if (capabilities & kL3DCapWindow)
        appendf(report, "\tWindow:\r\n\t\tBackbuffer: %dx%dx%d(%s)\r\n\t\tDepth: %s\r\n",
                static_cast<int>(windowParams.backBufferWidth), static_cast<int>(windowParams.backBufferHeight),
                static_cast<int>(desktopBits), _l3dGetFormatName(windowParams.backBufferFormat),
                _l3dGetFormatName(windowParams.autoDepthStencilFormat));
    else
        report += "\tCan't use in window mode.\r\n";
    appendf(report,
            "\tStencil: %s\r\n\tTexture Compress: %s\r\n\tVertex Shader: %s\r\n\tVertex Shader Const: %d\r\n"
            "\tVertex Shader Matrix: %d\r\n\tPixel Shader: %s\r\n\tTexture mipmap: %s\r\n",
            enabled(capabilities & kL3DCapStencil), enabled(capabilities & kL3DCapCompress),
            enabled(capabilities & kL3DCapVertexShader), static_cast<int>(caps.maxVertexShaderConst), 256,
            enabled(capabilities & kL3DCapPixelShader), enabled(capabilities & kL3DCapMipmap));
    lLog(0, "%s", report.c_str());
}

// Picks one texture format for opaque and one for alpha images, together with the pixel kind to
// convert images into. The lists hold the same formats in different order, so the display depth
// changes only the preference: up to 16 bits the small formats lead, above that the large ones. If
// R8G8B8 is refused on a 32-bit display, X8R8G8B8 is next and gives DIMG_BGRA8888.
void L3DDevice::_CreateTextureManager() {
    static constexpr Format kColorLow[] = {FMT_R5G6B5,   FMT_X1R5G5B5, FMT_A1R5G5B5, FMT_X4R4G4B4, FMT_A4R4G4B4,
                                           FMT_R8G8B8,   FMT_X8R8G8B8, FMT_A8R8G8B8, FMT_X8B8G8R8, FMT_A8B8G8R8};
    static constexpr Format kColorHigh[] = {FMT_R8G8B8,   FMT_X8R8G8B8, FMT_A8R8G8B8, FMT_X8B8G8R8, FMT_A8B8G8R8,
                                            FMT_R5G6B5,   FMT_X1R5G5B5, FMT_A1R5G5B5, FMT_X4R4G4B4, FMT_A4R4G4B4};
    static constexpr Format kAlphaLow[] = {FMT_A4R4G4B4, FMT_A8R8G8B8, FMT_A8B8G8R8};
    static constexpr Format kAlphaHigh[] = {FMT_A8R8G8B8, FMT_A8B8G8R8, FMT_A4R4G4B4};
    Direct3D9* d3d = l3dGetDirect3D();
    const Format adapterFormat = windowed ? windowParams.backBufferFormat : fullscreenParams.backBufferFormat;
    // The first candidate the device takes as a texture on this display format.
    auto choose = [&](const auto& candidates, Format& out, uint32_t& kind) {
        for (Format f : candidates) {
            if (d3d->checkDeviceFormat(caps.adapterOrdinal, adapterFormat, USAGE_NONE, RTYPE_TEXTURE, f)) {
                out = f;
                kind = kindOfFormat(f);
                return true;
            }
        }
        return false;
    };
    const bool low = colorBits <= 16;
    if (!choose(low ? kColorLow : kColorHigh, colorTextureFormat, colorTextureKind))
        lFatalError("%s", l3d::msg::NoColorFormat());
    if (!choose(low ? kAlphaLow : kAlphaHigh, alphaTextureFormat, alphaTextureKind))
        lFatalError("%s", l3d::msg::NoAlphaFormat());
    lLog(0, "[L3DDevice::_CreateTextureManager]\r\n\tColor texture format: %s\r\n\tAlpha texture format: %s\r\n",
         _l3dGetFormatName(colorTextureFormat), _l3dGetFormatName(alphaTextureFormat));
}

// Does nothing without a device, so it may be called repeatedly and before the destructor.
// Direct3D resources hold references to their device, so releasing it first would not free it
// while they exist. The cleared pointer is what lets Create run again.
void L3DDevice::Destroy() {
    if (!device) return;
    _DestroyPShaders();
    _DestroyVShaders();
    _DestroyIBuffers();
    _DestroyVBuffers();
    _DestroyTextures();
    device->release();
    device = nullptr;
}
