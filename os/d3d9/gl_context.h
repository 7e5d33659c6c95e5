// An OpenGL 3.3 core context: in an SDL window made for OpenGL, or headless through EGL without
// a surface (one EGL display per process, shared by every context). The enumeration's probe and
// the device both make theirs here.
#pragma once

struct SDL_Window;

namespace os::d3d9 {

class GlContext {
public:
    GlContext() = default;
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;
    ~GlContext();

    // In the window when it is made for OpenGL and gives a 3.3 core context, else headless;
    // the context is current afterwards. False when neither can be made.
    bool create(SDL_Window* window);
    bool makeCurrent();
    // The window the context draws into; null when headless.
    SDL_Window* window() const { return window_; }
    // Whether the current context offers the extension.
    static bool hasExtension(const char* name);

private:
    void releaseOtherBinding(bool sdl);
    void release();

    void* egl_ = nullptr;  // EGLContext
    SDL_Window* window_ = nullptr;
    void* sdl_ = nullptr;  // SDL_GLContext
};

// An EGL context whose objects (shaders, programs) are those of a device's context, for one
// worker thread. Found on the device's thread, where the device's context stays current: only
// where that context is an EGL one (headless, or SDL's on EGL), false elsewhere. The context
// itself is made on the worker (the driver's set-up of a context costs the device's thread
// nothing) and goes there.
class GlWorkerContext {
public:
    bool find(GlContext& with);
    // On the worker: made and current without a surface; false where the driver refuses.
    bool makeCurrent();
    // On the worker, before it ends: not current, and gone.
    void release();

private:
    void* display_ = nullptr;  // EGLDisplay
    void* share_ = nullptr;    // EGLContext of the device
    void* config_ = nullptr;   // EGLConfig
    void* egl_ = nullptr;      // EGLContext
};

} // namespace os::d3d9
