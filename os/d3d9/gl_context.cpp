#include "os/d3d9/gl_context.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <SDL.h>

#include <cstring>

#include "os/sync/sync.h"

namespace os::d3d9 {
namespace {

EGLDisplay eglDisplay() {
    static EGLDisplay dpy = [] {
        // The driver starts here: its processor count and its threads (a software
        // rasteriser's) take the process's mask, not the main thread's pin.
        os::StartAffinityScope affinity;
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) return EGL_NO_DISPLAY;
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
        return d;
    }();
    return dpy;
}

// The context this thread made current last through this module; every context of the
// program is made current here, so a match needs no question to EGL or SDL.
thread_local GlContext* tCurrent = nullptr;

// Every EGL context made here: 3.3 core.
const EGLint kCoreContext[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};

} // namespace

// GL's dispatch holds one context of one binding (SDL's GLX or EGL) at a time: a context of the
// other binding current on this thread is let go first, or this one cannot be made current,
// and the other binding would still think its own is.
void GlContext::releaseOtherBinding(bool sdl) {
    if (tCurrent && tCurrent != this && (tCurrent->sdl_ != nullptr) != sdl) tCurrent->release();
}

void GlContext::release() {
    if (sdl_) SDL_GL_MakeCurrent(window_, nullptr);
    else if (egl_) eglMakeCurrent(eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (tCurrent == this) tCurrent = nullptr;
}

bool GlContext::create(SDL_Window* w) {
    os::StartAffinityScope affinity;  // as for the display: a driver may start with its context
    if (w && (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL)) {
        releaseOtherBinding(true);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        sdl_ = SDL_GL_CreateContext(w);
        if (sdl_) {
            window_ = w;
            tCurrent = this;  // SDL makes a new context current
            return true;
        }
    }
    EGLDisplay dpy = eglDisplay();
    if (dpy == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return false;
    const EGLint configAttrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(dpy, configAttrs, &config, 1, &count) || count == 0) return false;
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, kCoreContext);
    if (ctx == EGL_NO_CONTEXT) return false;
    egl_ = ctx;
    return makeCurrent();
}

bool GlContext::makeCurrent() {
    if (tCurrent == this) return true;
    releaseOtherBinding(sdl_ != nullptr);
    bool ok = false;
    if (sdl_) ok = SDL_GL_GetCurrentContext() == sdl_ || SDL_GL_MakeCurrent(window_, sdl_) == 0;
    else if (egl_) ok = eglGetCurrentContext() == egl_ || eglMakeCurrent(eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, egl_);
    if (ok) tCurrent = this;
    return ok;
}

GlContext::~GlContext() {
    if (tCurrent == this) tCurrent = nullptr;
    if (sdl_) {
        SDL_GL_DeleteContext(sdl_);
    } else if (egl_) {
        if (eglGetCurrentContext() == egl_) eglMakeCurrent(eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(eglDisplay(), egl_);
    }
}

bool GlContext::hasExtension(const char* name) {
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

bool GlWorkerContext::find(GlContext& with) {
    if (!with.makeCurrent()) return false;
    EGLDisplay dpy = eglGetCurrentDisplay();
    EGLContext share = eglGetCurrentContext();
    if (dpy == EGL_NO_DISPLAY || share == EGL_NO_CONTEXT) return false;
    EGLint id = 0, count = 0;
    if (!eglQueryContext(dpy, share, EGL_CONFIG_ID, &id)) return false;
    const EGLint configAttrs[] = {EGL_CONFIG_ID, id, EGL_NONE};
    EGLConfig config;
    if (!eglChooseConfig(dpy, configAttrs, &config, 1, &count) || count == 0) return false;
    display_ = dpy;
    share_ = share;
    config_ = config;
    return true;
}

bool GlWorkerContext::makeCurrent() {
    if (!display_) return false;
    // The API is the thread's own choice: a new thread's is OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    EGLDisplay dpy = static_cast<EGLDisplay>(display_);
    EGLContext ctx = eglCreateContext(dpy, static_cast<EGLConfig>(config_), static_cast<EGLContext>(share_), kCoreContext);
    if (ctx == EGL_NO_CONTEXT) return false;
    egl_ = ctx;
    return eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx) && glGetString(GL_VERSION);
}

void GlWorkerContext::release() {
    if (!egl_) return;
    EGLDisplay dpy = static_cast<EGLDisplay>(display_);
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy, egl_);
    egl_ = nullptr;
    eglReleaseThread();
}

} // namespace os::d3d9
