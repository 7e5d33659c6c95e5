// OpenGL back end of the enumeration: one adapter when an OpenGL 3.3 core context can be made
// (EGL without a surface, else a hidden SDL window), described by the context's strings.
// What a 3.3 core context guarantees stands in for Direct3D 9's capability bits.
#include "os/d3d9/d3d9_enum.h"

#include "os/d3d9/d3d9.h"
#include "os/d3d9/gl_device.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace os::d3d9 {
namespace {

constexpr unsigned kGlVendor = 0x1F00, kGlRenderer = 0x1F01, kGlVersion = 0x1F02, kGlExtensions = 0x1F03;
constexpr unsigned kGlMaxTextureSize = 0x0D33, kGlNumExtensions = 0x821D;
typedef const unsigned char* (*GetStringFn)(unsigned);
typedef const unsigned char* (*GetStringiFn)(unsigned, unsigned);
typedef void (*GetIntegervFn)(unsigned, int*);

struct Probe {
    bool ok = false;
    std::string vendor, renderer, version;
    int maxTexture = 0;
    bool s3tc = false;
};

void readContext(Probe* p, void* (*proc)(const char*)) {
    auto getString = reinterpret_cast<GetStringFn>(proc("glGetString"));
    auto getStringi = reinterpret_cast<GetStringiFn>(proc("glGetStringi"));
    auto getIntegerv = reinterpret_cast<GetIntegervFn>(proc("glGetIntegerv"));
    if (!getString || !getIntegerv) return;
    auto str = [&](unsigned name) {
        const unsigned char* s = getString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    p->vendor = str(kGlVendor);
    p->renderer = str(kGlRenderer);
    p->version = str(kGlVersion);
    getIntegerv(kGlMaxTextureSize, &p->maxTexture);
    int n = 0;
    getIntegerv(kGlNumExtensions, &n);
    for (int i = 0; getStringi && i < n; ++i) {
        const unsigned char* e = getStringi(kGlExtensions, static_cast<unsigned>(i));
        if (e && std::strcmp(reinterpret_cast<const char*>(e), "GL_EXT_texture_compression_s3tc") == 0) p->s3tc = true;
    }
    p->ok = !p->renderer.empty();
}

void* eglProc(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
void* sdlProc(const char* name) { return SDL_GL_GetProcAddress(name); }

bool probeEgl(Probe* p) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;
    EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor)) return false;
    bool done = false;
    const EGLint configAttrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (eglBindAPI(EGL_OPENGL_API) && eglChooseConfig(dpy, configAttrs, &config, 1, &count) && count > 0) {
        const EGLint ctxAttrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctxAttrs);
        if (ctx != EGL_NO_CONTEXT) {
            if (eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
                readContext(p, eglProc);
                done = p->ok;
                eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            eglDestroyContext(dpy, ctx);
        }
    }
    // The display stays initialised: devices share it (EGL displays are one per process).
    return done;
}

bool probeSdl(Probe* p) {
    bool started = false;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        started = true;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w) {
        SDL_GLContext ctx = SDL_GL_CreateContext(w);
        if (ctx) {
            readContext(p, sdlProc);
            SDL_GL_DeleteContext(ctx);
        }
        SDL_DestroyWindow(w);
    }
    if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return p->ok;
}

uint32_t fnv(const std::string& s, uint32_t seed) {
    uint32_t h = 2166136261u ^ seed;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// "4.5 (Core Profile) Mesa 23.2.1" gives 23.2.1.0; without a driver number the GL version.
uint64_t driverVersion(const std::string& version) {
    unsigned v[4] = {0, 0, 0, 0};
    size_t at = version.find("Mesa ");
    const char* s = version.c_str() + (at == std::string::npos ? 0 : at + 5);
    std::sscanf(s, "%u.%u.%u", &v[0], &v[1], &v[2]);
    return (static_cast<uint64_t>(v[0] & 0xFFFF) << 48) | (static_cast<uint64_t>(v[1] & 0xFFFF) << 32) |
           (static_cast<uint64_t>(v[2] & 0xFFFF) << 16);
}

class GlEnum : public FakeDirect3D9 {
public:
    int32_t createDevice(uint32_t adapter, os::window::Window* focus, uint32_t behavior, PresentParameters* params,
                         Device** out) override {
        if (!out || !params) return ERR_INVALIDCALL;
        *out = nullptr;
        Caps caps;
        if (!getDeviceCaps(adapter, &caps)) return ERR_INVALIDCALL;
        return createGlDevice(caps, CreationParameters{adapter, DEVTYPE_HAL, focus, behavior}, params, out);
    }
};

} // namespace

std::unique_ptr<Direct3D9> createGlBackend() {
    Probe p;
    if (!probeEgl(&p) && !probeSdl(&p)) return nullptr;
    if (p.maxTexture <= 0) return nullptr;
    auto out = std::make_unique<GlEnum>();
    FakeDirect3D9::Adapter a = FakeDirect3D9::capable(p.renderer, 0, {});
    a.id.description = p.renderer;
    a.id.driver = "OpenGL " + p.version;
    a.id.deviceName = "display0";
    a.id.driverVersion = driverVersion(p.version);
    std::string key = p.vendor + "/" + p.renderer;
    for (uint32_t i = 0; i < 4; ++i) a.id.deviceIdentifier[i] = fnv(key, i * 0x9E3779B9u);
    a.caps.maxTextureWidth = a.caps.maxTextureHeight = static_cast<uint32_t>(p.maxTexture);
    a.caps.textureCaps = PTEXTURECAPS_MIPMAP;  // any size, not only squares
    // The formats of gl_device.h; DXT is decoded in software where the driver lacks S3TC.
    a.textureFormats = {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_A8B8G8R8, FMT_X8B8G8R8, FMT_R5G6B5, FMT_X1R5G5B5,
                        FMT_A1R5G5B5, FMT_A4R4G4B4, FMT_X4R4G4B4, FMT_DXT1, FMT_DXT3, FMT_DXT5,
                        FMT_D32, FMT_D24S8, FMT_D24X8, FMT_D16};
    // Display modes from SDL's first display; without a display only windowed use remains.
    a.modes.clear();
    a.current = {0, 0, 0, FMT_X8R8G8B8};
    a.displayFormats = {FMT_X8R8G8B8, FMT_R5G6B5};
    bool started = false;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) started = true;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_DisplayMode dm;
        if (SDL_GetDesktopDisplayMode(0, &dm) == 0) a.current = {uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate), FMT_X8R8G8B8};
        int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i) {
            if (SDL_GetDisplayMode(0, i, &dm) != 0) continue;
            int bpp = SDL_BITSPERPIXEL(dm.format);
            Format f = bpp >= 24 ? FMT_X8R8G8B8 : bpp == 16 ? FMT_R5G6B5 : bpp == 15 ? FMT_X1R5G5B5 : FMT_UNKNOWN;
            if (f == FMT_UNKNOWN) continue;
            a.modes.push_back({uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate), f});
        }
        if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    out->adapters.push_back(a);
    return out;
}

} // namespace os::d3d9
