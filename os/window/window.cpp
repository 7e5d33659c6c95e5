#include "os/window/window.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace os::window {

struct Window {
    SDL_Window* sdl = nullptr;
    uint32_t id = 0;
    bool fullscreen = false;
    bool closeRequested = false;
    bool active = false;
    bool ownsVideo = false;
};

namespace {

std::vector<Window*> gWindows;

Window* byId(uint32_t id) {
    for (Window* w : gWindows)
        if (w->id == id) return w;
    return nullptr;
}

} // namespace

Window* create(const CreateInfo& info) {
    bool started = false;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
        started = true;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (info.opengl && !(driver && std::strcmp(driver, "dummy") == 0)) flags |= SDL_WINDOW_OPENGL;
    if (info.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    int w = info.width > 0 ? info.width : 1, h = info.height > 0 ? info.height : 1;
    SDL_Window* sdl = SDL_CreateWindow(info.titleUtf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!sdl) {
        if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    if (info.fullscreen) {
        SDL_DisplayMode mode{};
        mode.w = w;
        mode.h = h;
        SDL_SetWindowDisplayMode(sdl, &mode);
    }
    Window* win = new Window;
    win->sdl = sdl;
    win->id = SDL_GetWindowID(sdl);
    win->fullscreen = info.fullscreen;
    win->ownsVideo = started;
    gWindows.push_back(win);
    SDL_ShowWindow(sdl);
    if (info.fullscreen) SDL_RaiseWindow(sdl);
    return win;
}

void destroy(Window* win) {
    if (!win) return;
    for (size_t i = 0; i < gWindows.size(); ++i)
        if (gWindows[i] == win) gWindows.erase(gWindows.begin() + static_cast<long>(i));
    SDL_HideWindow(win->sdl);
    SDL_DestroyWindow(win->sdl);
    if (win->ownsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    delete win;
}

void pump() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            for (Window* w : gWindows) w->closeRequested = true;
        } else if (e.type == SDL_WINDOWEVENT) {
            Window* w = byId(e.window.windowID);
            if (!w) continue;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: w->closeRequested = true; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: w->active = true; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: w->active = false; break;
            default: break;
            }
        }
    }
}

bool closeRequested(const Window* w) { return w && w->closeRequested; }
void clearCloseRequest(Window* w) {
    if (w) w->closeRequested = false;
}
bool active(const Window* w) { return w && w->active; }
void clientSize(const Window* w, int* width, int* height) {
    int x = 0, y = 0;
    if (w) SDL_GetWindowSize(w->sdl, &x, &y);
    if (width) *width = x;
    if (height) *height = y;
}
bool isFullscreen(const Window* w) { return w && w->fullscreen; }
bool setFullscreen(Window* w, bool fullscreen, int width, int height) {
    if (!w) return false;
    width = width > 0 ? width : 1;
    height = height > 0 ? height : 1;
    if (fullscreen) {
        SDL_DisplayMode mode{};
        mode.w = width;
        mode.h = height;
        SDL_SetWindowDisplayMode(w->sdl, &mode);
    }
    if (SDL_SetWindowFullscreen(w->sdl, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) != 0) return false;
    if (!fullscreen) SDL_SetWindowSize(w->sdl, width, height);
    w->fullscreen = fullscreen;
    return true;
}
bool minimized(const Window* w) { return w && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED); }
SDL_Window* sdlWindow(Window* w) { return w ? w->sdl : nullptr; }
uint32_t windowId(const Window* w) { return w ? w->id : 0; }

} // namespace os::window
