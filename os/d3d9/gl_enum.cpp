// OpenGL back end of the enumeration: one adapter when an OpenGL 3.3 core context can be made
// (without a surface, else in a hidden SDL window), described by the context's strings.
// What a 3.3 core context guarantees stands in for Direct3D 9's capability bits.
#include "os/d3d9/d3d9_enum.h"

#include "os/d3d9/d3d9.h"
#include "os/d3d9/gl_context.h"
#include "os/d3d9/gl_device.h"
#include "os/sync/sync.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace os::d3d9 {
namespace {

struct Probe {
    bool ok = false;
    std::string vendor, renderer, version;
    int maxTexture = 0;
};

// The strings of the context made current last.
void readContext(Probe* p) {
    auto str = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    p->vendor = str(GL_VENDOR);
    p->renderer = str(GL_RENDERER);
    p->version = str(GL_VERSION);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &p->maxTexture);
    p->ok = !p->renderer.empty();
}

// A context without a surface, else one in a hidden SDL window.
bool probe(Probe* p) {
    {
        GlContext headless;
        if (headless.create(nullptr)) {
            readContext(p);
            if (p->ok) return true;
        }
    }
    bool started = false;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        started = true;
    }
    SDL_Window* w = nullptr;
    {
        os::StartAffinityScope affinity;  // the driver starts with the window (gl_context.cpp)
        w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }
    if (w) {
        {
            GlContext windowed;
            if (windowed.create(w)) readContext(p);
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

} // namespace

int32_t GlDirect3D9::createDevice(uint32_t adapter, os::window::Window* focus, uint32_t behavior,
                                  PresentParameters* params, Device** out) {
    if (!out || !params) return ERR_INVALIDCALL;
    *out = nullptr;
    Caps caps;
    if (!getDeviceCaps(adapter, &caps)) return ERR_INVALIDCALL;
    return createGlDevice(caps, CreationParameters{adapter, DEVTYPE_HAL, focus, behavior}, params, out);
}

std::unique_ptr<GlDirect3D9> createGlBackend() {
    Probe p;
    if (!probe(&p)) return nullptr;
    if (p.maxTexture <= 0) return nullptr;
    auto out = std::make_unique<GlDirect3D9>();
    AdapterDesc a;
    a.id.description = p.renderer;
    a.id.driver = "OpenGL " + p.version;
    a.id.deviceName = "display0";
    a.id.driverVersion = driverVersion(p.version);
    std::string key = p.vendor + "/" + p.renderer;
    for (uint32_t i = 0; i < 4; ++i) a.id.deviceIdentifier[i] = fnv(key, i * 0x9E3779B9u);
    a.caps = layerCaps(static_cast<uint32_t>(p.maxTexture));
    // The formats of gl_device.h; DXT is decoded in software where the driver lacks S3TC.
    a.textureFormats = {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_A8B8G8R8, FMT_X8B8G8R8, FMT_R5G6B5, FMT_X1R5G5B5,
                        FMT_A1R5G5B5, FMT_A4R4G4B4, FMT_X4R4G4B4, FMT_DXT1, FMT_DXT3, FMT_DXT5,
                        FMT_D32, FMT_D24S8, FMT_D24X8, FMT_D16};
    // Display modes from SDL's first display; without a display only windowed use remains.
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
