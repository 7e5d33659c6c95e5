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

} // namespace os::d3d9
