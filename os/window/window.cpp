/*
 * Opens and closes SDL windows, turns SDL events and termination signals into per-window flags,
 * and paints a caption with a close button for windows that have no frame from the window manager.
 * Windows that create has made stand in one list until destroy; pump finds an event's window there
 * by its SDL id and updates the flags and the caption state. Mouse handling, SDL's drag test and
 * the painting all rely on the same close button rectangle, which is recomputed whenever the
 * window's size changes. A close request only sets a flag, so the owner has to poll it and call
 * destroy itself. Painting borrows the caller's current OpenGL context and puts back the state it
 * changes.
 */
#include "os/window/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "os/font/font.h"
#include "os/sync/sync.h"
#include "os/text/cp932.h"

namespace os::window {

// One heap object per SDL window, made by create and deleted by destroy. Its address is handed to
// SDL as the hit test's data and kept in the window list, so it must not move or be copied while
// the SDL window exists.
struct Window {
    SDL_Window* sdl = nullptr;
    uint32_t id = 0;
    bool fullscreen = false;
    bool closeRequested = false;
    bool active = false;
    // Set when create had to start SDL's video layer for this window; destroy then shuts that
    // layer down again.
    bool ownsVideo = false;
    int clientWidth = 0, clientHeight = 0;
    CaptionState caption;
};

namespace {

// Holds plain pointers to the windows between create and destroy. The list is walked without a
// lock, so creating, destroying and pumping belong on one thread.
std::vector<Window*> gWindows;

// Signals caught since closeOnSignals(true), and how many of them pump has handed on. The
// handler runs on whichever thread the kernel picks and pump on the main thread: a lock-free
// atomic, which a handler may use.
std::atomic<int> gSignals{0};
// An atomic that fell back to a lock could deadlock when the signal interrupts the thread holding
// it, so a platform without a lock-free int fails to compile here.
static_assert(std::atomic<int>::is_always_lock_free);
int gSignalsHandled = 0;
bool gCatching = false;
struct sigaction gOldInterrupt, gOldTerminate;

// The exchange both records the signal and tells whether one was recorded before, in one step, so
// of two simultaneous signals exactly one sees 0. Pump leaves the value at 1, which is why a
// second signal ends up in the default action even after the first was turned into close requests.
extern "C" void onCloseSignal(int signal) {
    // Asked twice (also by two threads at once): the default action after all.
    if (gSignals.exchange(1) != 0) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        // The signal is blocked while its own handler runs, so the raised one stays pending and
        // takes the default action when the handler returns.
        raise(signal);
    }
}

// Gives null for an id that is not in the list, such as the 0 from eventWindowId or the id of a
// window already destroyed whose events were still queued.
Window* byId(uint32_t id) {
    for (Window* w : gWindows)
        if (w->id == id) return w;
    return nullptr;
}

// Must run after every change of the window's width, because the button hangs on the right edge
// and hitTest and paintCaption read the stored rectangle rather than computing it.
void layoutCaption(Window* w) {
    if (!w->caption.drawn) return;
    int width = 0, height = 0;
    SDL_GetWindowSize(w->sdl, &width, &height);
    w->caption.closeRect = closeButtonRect(width);
}

void setCloseState(Window* w, int state) {
    w->caption.closeState = state;
    w->caption.stateActive = w->active;
}

// Ends a press for both a real button release and a loss of focus. Only a release that is still
// over the button requests the close, so dragging off the button before letting go cancels it.
// Without a press in progress nothing happens, which keeps a release that began elsewhere from
// closing the window.
void endClosePress(Window* w, bool released, int x, int y) {
    if (!w->caption.closePressed) return;
    w->caption.closePressed = false;
    // Undoes the capture taken when the press began; it has to go on every path that ends a press,
    // or the mouse would stay bound to this window.
    SDL_CaptureMouse(SDL_FALSE);
    bool on = hitTest(w, x, y) == Hit::Close;
    setCloseState(w, on && !released ? kCloseHot : kCloseNormal);
    if (released && on) w->closeRequested = true;
}

// The caption's share of the events: the close button's press, hover and release, and the
// window commands the drawn frame does not offer (minimise, maximise) undone.
void captionEvent(Window* w, const SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && hitTest(w, e.button.x, e.button.y) == Hit::Close) {
            w->caption.closePressed = true;
            // With the mouse captured, motion and the release still arrive when the pointer leaves
            // the window, so a press can always be followed to its end.
            SDL_CaptureMouse(SDL_TRUE);
            setCloseState(w, kClosePushed);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) endClosePress(w, true, e.button.x, e.button.y);
        break;
    case SDL_MOUSEMOTION: {
        bool on = hitTest(w, e.motion.x, e.motion.y) == Hit::Close;
        // During a press the button pops up when the pointer leaves it and goes down again when it
        // returns; without a press the same movement only switches the hover look.
        if (w->caption.closePressed)
            setCloseState(w, on ? kClosePushed : kCloseNormal);
        else
            setCloseState(w, on ? kCloseHot : kCloseNormal);
        break;
    }
    case SDL_KEYDOWN:
        // The system menu's close on Alt+F4, also where no window manager offers it.
        if (e.key.keysym.sym == SDLK_F4 && (e.key.keysym.mod & KMOD_ALT)) w->closeRequested = true;
        break;
    default: break;
    }
}

// SDL keeps the window id in a different union member for each event type, so it is read by type.
// Other types give 0, which SDL does not use as a window id, and pump then drops the event.
uint32_t eventWindowId(const SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_KEYDOWN: return e.key.windowID;
    default: return 0;
    }
}

} // namespace

// Builds the window hidden, completes its state and shows it last. On failure it returns null and
// stops the video layer again if this call started it.
Window* create(const CreateInfo& info) {
    bool started = false;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
        started = true;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    bool drawnCaption = info.drawnCaption;
    if (drawnCaption) flags |= SDL_WINDOW_BORDERLESS;
    const char* driver = SDL_GetCurrentVideoDriver();
    // An unknown driver name still gets the OpenGL flag; only the exact name dummy leaves it out.
    if (info.opengl && !(driver && std::strcmp(driver, "dummy") == 0)) flags |= SDL_WINDOW_OPENGL;
    if (info.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    // A zero or negative size becomes 1, so SDL is not asked for an empty window.
    int w = info.width > 0 ? info.width : 1, h = info.height > 0 ? info.height : 1;
    // The requested size is the client area, so a drawn caption adds its 26 rows (3 + 22 + 1): a
    // 640 x 480 client needs a 640 x 506 window. Full screen has no caption and keeps the height
    // as given.
    int outerHeight = drawnCaption && !info.fullscreen ? h + kCaptionHeight : h;
    SDL_Window* sdl = nullptr;
    {
        // SDL starts the GL driver with a window made for OpenGL: its processor count and its
        // threads (a software rasteriser's) take the process's mask, not a pinned caller's.
        os::StartAffinityScope affinity;
        sdl = SDL_CreateWindow(info.titleUtf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, outerHeight,
                               flags);
    }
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
    win->clientWidth = w;
    win->clientHeight = h;
    win->caption.drawn = drawnCaption;
    if (drawnCaption) {
        layoutCaption(win);
        // Drivers without a hit test (offscreen, dummy) still get the close button: it works
        // on the mouse events.
        SDL_SetWindowHitTest(sdl, reinterpret_cast<SDL_HitTest>(captionHitTest), win);
    }
    // Listed before it is shown, so the events that showing causes find their window at the next
    // pump.
    gWindows.push_back(win);
    SDL_ShowWindow(sdl);
    if (info.fullscreen) SDL_RaiseWindow(sdl);
    return win;
}

// The window leaves the list first, so pump and isWindow no longer know it. The record is deleted
// only after SDL's window is gone, since SDL's hit test holds a pointer to it.
void destroy(Window* win) {
    if (!win) return;
    for (size_t i = 0; i < gWindows.size(); ++i)
        if (gWindows[i] == win) gWindows.erase(gWindows.begin() + static_cast<long>(i));
    SDL_HideWindow(win->sdl);
    SDL_DestroyWindow(win->sdl);
    if (win->ownsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    delete win;
}

void closeOnSignals(bool on) {
    // Turning it on twice would save our own handler as the old one, and turning it off could then
    // no longer restore the program's former handling.
    if (on == gCatching) return;
    if (on) {
        // The counters are cleared before the handlers go in, so a signal arriving right after the
        // installation is not wiped out.
        gSignals = 0;
        gSignalsHandled = 0;
        struct sigaction action = {};
        action.sa_handler = onCloseSignal;
        sigemptyset(&action.sa_mask);
        // System calls interrupted by the signal are resumed where the system supports it, instead
        // of failing with EINTR in code that does not expect it.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &gOldInterrupt);
        sigaction(SIGTERM, &action, &gOldTerminate);
    } else {
        sigaction(SIGINT, &gOldInterrupt, nullptr);
        sigaction(SIGTERM, &gOldTerminate, nullptr);
        gSignals = 0;
        gSignalsHandled = 0;
    }
    gCatching = on;
}

// Signals are looked at first, then SDL's queue is drained. Quit concerns all windows, window
// events go by their id, and mouse and key events are passed on only to windows that draw their
// caption.
void pump() {
    const int caught = gSignals.load();
    // With no window to tell, the signal is left unhandled, and a window created later receives
    // the close request at its first pump.
    if (caught != gSignalsHandled && !gWindows.empty()) {
        gSignalsHandled = caught;
        for (Window* w : gWindows) w->closeRequested = true;
    }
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
            case SDL_WINDOWEVENT_FOCUS_LOST:
                w->active = false;
                // The position -1, -1 lies outside the button, so the press ends in the normal
                // look, the capture is released and no close is requested.
                if (w->caption.drawn) endClosePress(w, false, -1, -1);
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                // A full-screen window may be minimised; only a windowed one with a drawn caption
                // is restored at once, and each such event is counted.
                if (w->caption.drawn && !w->fullscreen) {
                    ++w->caption.swallowed;
                    SDL_RestoreWindow(w->sdl);
                }
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED: layoutCaption(w); break;
            default: break;
            }
        } else if (Window* w = byId(eventWindowId(e)); w && w->caption.drawn) {
            captionEvent(w, e);
        }
    }

}

bool closeRequested(const Window* w) { return w && w->closeRequested; }
void clearCloseRequest(Window* w) {
    if (w) w->closeRequested = false;
}
bool active(const Window* w) { return w && w->active; }
void clientSize(const Window* w, int* width, int* height) {
    Rect r = clientRect(w);
    if (width) *width = r.right - r.left;
    if (height) *height = r.bottom - r.top;
}

// The caption is cut to the window's height, so top never passes bottom: a window 20 high gives
// top 20 and an empty client area. A null window gives an all-zero rectangle.
Rect clientRect(const Window* w) {
    Rect r;
    if (!w) return r;
    int x = 0, y = 0;
    SDL_GetWindowSize(w->sdl, &x, &y);
    r.right = x;
    r.bottom = y;
    if (w->caption.drawn && !w->fullscreen) r.top = y > kCaptionHeight ? kCaptionHeight : y;
    return r;
}

// For width 320 this gives left 295, top 5, right 315, bottom 23: a button 20 wide and 18 high,
// ending 5 units before the right edge.
Rect closeButtonRect(int width) {
    Rect r;
    r.top = kEdge + kDlgFrame;
    r.bottom = kDlgFrame + kCaptionButton - kEdge;
    r.left = width - kCaptionButton - kDlgFrame;
    r.right = r.left + kCaptionButton - kEdge;
    return r;
}

// A null window gets a shared default state, so callers can read the result without a check. For a
// real window the reference is into its record and ends with destroy.
const CaptionState& caption(const Window* w) {
    static const CaptionState none;
    return w ? w->caption : none;
}

// The button is tested before the caption because it lies inside the caption's rows. Full screen
// counts as client throughout, even for a window that draws its caption when windowed.
Hit hitTest(const Window* w, int x, int y) {
    if (!w || !w->caption.drawn || w->fullscreen) return Hit::Client;
    if (w->caption.closeRect.contains(x, y)) return Hit::Close;
    return y >= 0 && y < kCaptionHeight ? Hit::Caption : Hit::Client;
}

int captionHitTest(SDL_Window*, const SDL_Point* point, void* data) {
    const Window* w = static_cast<const Window*>(data);
    if (!point) return SDL_HITTEST_NORMAL;
    return hitTest(w, point->x, point->y) == Hit::Caption ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}
bool isFullscreen(const Window* w) { return w && w->fullscreen; }
// Gives false and keeps the old mode flag when SDL refuses the switch. The width and height are
// the client size in both directions.
bool setFullscreen(Window* w, bool fullscreen, int width, int height) {
    if (!w) return false;
    width = width > 0 ? width : 1;
    height = height > 0 ? height : 1;
    if (fullscreen) {
        SDL_DisplayMode mode{};
        mode.w = width;
        mode.h = height;
        // Set before the switch, since SDL uses the window's display mode when it enters full
        // screen.
        SDL_SetWindowDisplayMode(w->sdl, &mode);
    }
    if (SDL_SetWindowFullscreen(w->sdl, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) != 0) return false;
    w->fullscreen = fullscreen;
    if (!fullscreen) SDL_SetWindowSize(w->sdl, width, w->caption.drawn ? height + kCaptionHeight : height);
    // The size event reaches pump only later, so the button is placed here at once for any hit
    // test or painting before that.
    layoutCaption(w);
    return true;
}
bool minimized(const Window* w) { return w && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED); }
// Compares addresses and never follows p, so it may be asked about a pointer to a window already
// destroyed or to something else entirely.
bool isWindow(const void* p) {
    for (Window* w : gWindows)
        if (w == p) return true;
    return false;
}

bool x11Handle(Window* w, unsigned long* xid) {
    if (!w || !xid) return false;
    SDL_SysWMinfo info;
    // SDL requires the caller's version in the record before the query and refuses the call
    // otherwise.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w->sdl, &info)) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        *xid = static_cast<unsigned long>(info.info.x11.window);
        return true;
    }
#endif
    return false;
}

SDL_Window* sdlWindow(Window* w) { return w ? w->sdl : nullptr; }
uint32_t windowId(const Window* w) { return w ? w->id : 0; }

} // namespace os::window

namespace os::window {

namespace {

// The few OpenGL entry points the caption needs, from whatever context is current.
struct CaptionGl {
    using Enable = void (*)(unsigned);
    using Scissor = void (*)(int, int, int, int);
    using ClearColor = void (*)(float, float, float, float);
    using Clear = void (*)(unsigned);
    using GetInteger = void (*)(unsigned, int*);
    using GetFloat = void (*)(unsigned, float*);
    using IsEnabled = unsigned char (*)(unsigned);
    using BindFramebuffer = void (*)(unsigned, unsigned);
    using DrawBuffer = void (*)(unsigned);
    using ColorMask = void (*)(unsigned char, unsigned char, unsigned char, unsigned char);
    using Flush = void (*)();
    using Gen = void (*)(int, unsigned*);
    using Bind = void (*)(unsigned, unsigned);
    using TexImage = void (*)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
    using TexParameter = void (*)(unsigned, unsigned, int);
    using PixelStore = void (*)(unsigned, int);
    using FramebufferTexture = void (*)(unsigned, unsigned, unsigned, unsigned, int);
    using Blit = void (*)(int, int, int, int, int, int, int, int, unsigned, unsigned);
    Enable enable, disable;
    Scissor scissor;
    ClearColor clearColor;
    Clear clear;
    GetInteger getInteger;
    GetFloat getFloat;
    IsEnabled isEnabled;
    BindFramebuffer bindFramebuffer;
    DrawBuffer drawBuffer;
    ColorMask colorMask;
    Flush flush;
    Gen genTextures, genFramebuffers;
    Bind bindTexture;
    TexImage texImage;
    TexParameter texParameter;
    PixelStore pixelStore;
    FramebufferTexture framebufferTexture;
    Blit blit;
    // Looks up each function by name and succeeds only when all are found, so paintCaption needs
    // no check before single calls.
    bool load() {
        auto get = [](const char* name) { return SDL_GL_GetProcAddress(name); };
        enable = reinterpret_cast<Enable>(get("glEnable"));
        disable = reinterpret_cast<Enable>(get("glDisable"));
        scissor = reinterpret_cast<Scissor>(get("glScissor"));
        clearColor = reinterpret_cast<ClearColor>(get("glClearColor"));
        clear = reinterpret_cast<Clear>(get("glClear"));
        getInteger = reinterpret_cast<GetInteger>(get("glGetIntegerv"));
        getFloat = reinterpret_cast<GetFloat>(get("glGetFloatv"));
        isEnabled = reinterpret_cast<IsEnabled>(get("glIsEnabled"));
        bindFramebuffer = reinterpret_cast<BindFramebuffer>(get("glBindFramebuffer"));
        drawBuffer = reinterpret_cast<DrawBuffer>(get("glDrawBuffer"));
        colorMask = reinterpret_cast<ColorMask>(get("glColorMask"));
        flush = reinterpret_cast<Flush>(get("glFlush"));
        genTextures = reinterpret_cast<Gen>(get("glGenTextures"));
        genFramebuffers = reinterpret_cast<Gen>(get("glGenFramebuffers"));
        bindTexture = reinterpret_cast<Bind>(get("glBindTexture"));
        texImage = reinterpret_cast<TexImage>(get("glTexImage2D"));
        texParameter = reinterpret_cast<TexParameter>(get("glTexParameteri"));
        pixelStore = reinterpret_cast<PixelStore>(get("glPixelStorei"));
        framebufferTexture = reinterpret_cast<FramebufferTexture>(get("glFramebufferTexture2D"));
        blit = reinterpret_cast<Blit>(get("glBlitFramebuffer"));
        return enable && disable && scissor && clearColor && clear && getInteger && getFloat && isEnabled &&
               bindFramebuffer && drawBuffer && colorMask && flush && genTextures && genFramebuffers &&
               bindTexture && texImage && texParameter && pixelStore && framebufferTexture && blit;
    }
};

// The title's pixels in a texture of the current context, made again when the title, the
// caption's state or the context changes.
struct TitleCache {
    // The texture and framebuffer names belong to this context; the remaining fields are the key
    // that tells whether the stored pixels still fit.
    SDL_GLContext context = nullptr;
    unsigned texture = 0, framebuffer = 0;
    std::string title;
    bool active = false;
    int width = 0, height = 0;
};

constexpr unsigned kGlTexture2D = 0x0DE1, kGlTextureBinding2D = 0x8069, kGlRgba = 0x1908, kGlUnsignedByte = 0x1401,
                   kGlTextureMinFilter = 0x2801, kGlTextureMagFilter = 0x2800, kGlNearest = 0x2600,
                   kGlUnpackAlignment = 0x0CF5, kGlUnpackRowLength = 0x0CF2, kGlReadFramebuffer = 0x8CA8,
                   kGlReadFramebufferBinding = 0x8CAA, kGlColorAttachment0 = 0x8CE0;
constexpr unsigned kGlScissorTest = 0x0C11, kGlScissorBox = 0x0C10, kGlColorClearValue = 0x0C22,
                   kGlColorBufferBit = 0x4000, kGlDrawFramebuffer = 0x8CA9, kGlDrawFramebufferBinding = 0x8CA6,
                   kGlDrawBuffer = 0x0C01, kGlBack = 0x0405, kGlColorWritemask = 0x0C23;

} // namespace

namespace {

// The font is created on first use and shared by all captions. It may be null, which
// captionTitlePixels takes as having no text to draw.
std::unique_ptr<os::font::Font>& captionFont() {
    // The real face always: a caption outlives any font back end a test installs.
    static std::unique_ptr<os::font::Font> font = os::font::freeTypeBackend().create(-12);
    return font;
}

} // namespace

// For width 320 the close button starts at 295, so the title runs from 7 to 291 and from row 3 to
// 25. In a window too narrow for both, right is pulled back to left and the title is empty.
Rect captionTitleRect(int width) {
    Rect close = closeButtonRect(width);
    Rect r{kDlgFrame + 4, kDlgFrame, close.left - 4, kCaptionHeight - 1};
    if (r.right < r.left) r.right = r.left;
    return r;
}

// Works in two passes: the text is drawn as one coverage byte per pixel, then each byte blends
// white over the background into an opaque RGBA pixel. An empty size gives an empty vector.
std::vector<uint8_t> captionTitlePixels(const std::u16string& title, int width, int height, const float background[3]) {
    if (width <= 0 || height <= 0) return {};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> coverage(count, 0);
    os::font::Font* font = captionFont().get();
    if (font && !title.empty()) {
        const os::font::Metrics& m = font->metrics();
        // Half of the spare height goes above the text: 22 rows and a font height of 12 would
        // start at row 5. A font taller than the area starts at row 0.
        const int top = (height - m.height) / 2 > 0 ? (height - m.height) / 2 : 0;
        os::font::Coverage c{static_cast<uint32_t>(width), static_cast<uint32_t>(height - top),
                             coverage.data() + static_cast<size_t>(top) * static_cast<size_t>(width)};
        os::font::drawLine(*font, title.c_str(), c);
    }
    std::vector<uint8_t> rgba(count * 4);
    for (size_t i = 0; i < count; ++i) {
        // Coverage 0 leaves the background and 255 gives full white. The added 0.5 below rounds to
        // nearest: a background of 0.14 is 35.7 and is stored as 36.
        const float a = static_cast<float>(coverage[i]) / 255.0f;
        for (int k = 0; k < 3; ++k)
            rgba[i * 4 + static_cast<size_t>(k)] = static_cast<uint8_t>((background[k] * (1.0f - a) + a) * 255.0f + 0.5f);
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

// Saves the OpenGL state it touches, fills the strip, copies in the title, draws the button and
// restores the state, so the device's own rendering does not notice the call.
void paintCaption(Window* w) {
    if (!w || !w->caption.drawn || w->fullscreen || SDL_GL_GetCurrentWindow() != w->sdl) return;
    static CaptionGl gl;
    // The lookup runs once, at the first call that gets past the check above, so a context is
    // current by then. Its result is kept for all later calls.
    static bool loaded = gl.load();
    if (!loaded) return;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(w->sdl, &width, &height);
    int outerW = 0, outerH = 0;
    SDL_GetWindowSize(w->sdl, &outerW, &outerH);
    if (outerW <= 0 || outerH <= 0) return;
    // Drawable pixels per window unit, and the caption strip from the top (OpenGL counts up).
    auto fill = [&](const Rect& r, float red, float green, float blue) {
        // Window units are scaled to drawable pixels and flipped vertically. With a 320 x 266
        // window on a 640 x 532 drawable, the strip of 26 rows becomes x 0 to 640 and y 480 to
        // 532.
        int x0 = r.left * width / outerW, x1 = r.right * width / outerW;
        int y0 = height - r.bottom * height / outerH, y1 = height - r.top * height / outerH;
        if (x1 <= x0 || y1 <= y0) return;
        // Clearing inside a scissor box paints a plain rectangle without shaders, buffers or a
        // viewport, so none of those have to be saved.
        gl.scissor(x0, y0, x1 - x0, y1 - y0);
        gl.clearColor(red, green, blue, 1.0f);
        gl.clear(kGlColorBufferBit);
    };
    int framebuffer = 0, drawBuffer = 0, box[4] = {};
    float clearValue[4] = {};
    int mask[4] = {};
    bool scissorOn = gl.isEnabled(kGlScissorTest);
    gl.getInteger(kGlDrawFramebufferBinding, &framebuffer);
    gl.getInteger(kGlScissorBox, box);
    gl.getFloat(kGlColorClearValue, clearValue);
    gl.getInteger(kGlColorWritemask, mask);
    gl.bindFramebuffer(kGlDrawFramebuffer, 0);
    // The draw buffer is a setting of each framebuffer, so it is read only after the window's own
    // framebuffer is bound and is put back before the caller's is bound again.
    gl.getInteger(kGlDrawBuffer, &drawBuffer);
    // Into the back buffer, beside the client image the device has just copied there.
    gl.drawBuffer(kGlBack);
    // The scissor test confines the clears to their boxes; without it each fill would wipe the
    // whole back buffer, the client image included. The colour mask is opened because clears obey
    // it.
    gl.enable(kGlScissorTest);
    gl.colorMask(1, 1, 1, 1);
    bool active = w->active;
    Rect strip{0, 0, outerW, kCaptionHeight};
    if (active)
        fill(strip, 0.04f, 0.14f, 0.42f);
    else
        fill(strip, 0.50f, 0.50f, 0.50f);
    // The title, drawn once into a texture and copied into the strip every frame.
    static TitleCache title;
    const Rect t = captionTitleRect(outerW);
    const int tw = (t.right - t.left) * width / outerW, th = (t.bottom - t.top) * height / outerH;
    const char* name = SDL_GetWindowTitle(w->sdl);
    if (tw > 0 && th > 0) {
        SDL_GLContext context = SDL_GL_GetCurrentContext();
        // Names from another context cannot be relied on here, so a change of context empties the
        // record, which also forces new names and a new upload.
        if (title.context != context) {
            title = TitleCache();
            title.context = context;
        }
        if (!title.texture) {
            gl.genTextures(1, &title.texture);
            gl.genFramebuffers(1, &title.framebuffer);
        }
        int boundTexture = 0, readFramebuffer = 0, alignment = 4, rowLength = 0;
        gl.getInteger(kGlTextureBinding2D, &boundTexture);
        gl.getInteger(kGlReadFramebufferBinding, &readFramebuffer);
        gl.getInteger(kGlUnpackAlignment, &alignment);
        gl.getInteger(kGlUnpackRowLength, &rowLength);
        gl.bindTexture(kGlTexture2D, title.texture);
        // The active flag is part of the key because the background colour is baked into the
        // pixels. Width and height are in drawable pixels, so a change of display scale also
        // renders the title again.
        if (title.title != (name ? name : "") || title.active != active || title.width != tw || title.height != th) {
            title.title = name ? name : "";
            title.active = active;
            title.width = tw;
            title.height = th;
            const float activeBg[3] = {0.04f, 0.14f, 0.42f}, inactiveBg[3] = {0.50f, 0.50f, 0.50f};
            std::vector<uint8_t> pixels = captionTitlePixels(os::utf8ToUtf16(title.title), tw, th, active ? activeBg : inactiveBg);
            // OpenGL counts rows from the bottom.
            std::vector<uint8_t> flipped(pixels.size());
            const size_t row = static_cast<size_t>(tw) * 4;
            for (int y = 0; y < th; ++y)
                std::memcpy(&flipped[static_cast<size_t>(th - 1 - y) * row], &pixels[static_cast<size_t>(y) * row], row);
            // The rows are packed without gaps. A row length left by the device would make OpenGL
            // read the pixels at the wrong stride, so both settings are overridden and restored
            // below.
            gl.pixelStore(kGlUnpackAlignment, 1);
            gl.pixelStore(kGlUnpackRowLength, 0);
            gl.texImage(kGlTexture2D, 0, static_cast<int>(kGlRgba), tw, th, 0, kGlRgba, kGlUnsignedByte, flipped.data());
            gl.texParameter(kGlTexture2D, kGlTextureMinFilter, static_cast<int>(kGlNearest));
            gl.texParameter(kGlTexture2D, kGlTextureMagFilter, static_cast<int>(kGlNearest));
        }
        gl.bindFramebuffer(kGlReadFramebuffer, title.framebuffer);
        gl.framebufferTexture(kGlReadFramebuffer, kGlColorAttachment0, kGlTexture2D, title.texture, 0);
        // A blit obeys the scissor test, so the box left by an earlier fill could cut the title.
        // The test goes on again afterwards because the button's fills depend on it.
        gl.disable(kGlScissorTest);
        const int x0 = t.left * width / outerW, y0 = height - t.bottom * height / outerH;
        // Source and target have the same size, so the pixels are copied one to one and the text
        // stays sharp.
        gl.blit(0, 0, tw, th, x0, y0, x0 + tw, y0 + th, kGlColorBufferBit, kGlNearest);
        gl.enable(kGlScissorTest);
        gl.bindFramebuffer(kGlReadFramebuffer, static_cast<unsigned>(readFramebuffer));
        gl.bindTexture(kGlTexture2D, static_cast<unsigned>(boundTexture));
        gl.pixelStore(kGlUnpackAlignment, alignment);
        gl.pixelStore(kGlUnpackRowLength, rowLength);
    }
    Rect b = w->caption.closeRect;
    bool pushed = w->caption.closeState == kClosePushed;
    float face = w->caption.closeState == kCloseHot ? 0.90f : 0.83f;
    // The first fill is the one-pixel border, light when up and dark when pushed; the second
    // covers all but that border with the face.
    fill(b, pushed ? 0.25f : 1.0f, pushed ? 0.25f : 1.0f, pushed ? 0.25f : 1.0f);
    fill(Rect{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, face, face, face);
    // The cross, as a staircase of 2 x 2 squares along both diagonals.
    int size = (b.right - b.left) < (b.bottom - b.top) ? b.right - b.left : b.bottom - b.top;
    int off = pushed ? 1 : 0;
    // For the 20 x 18 button size is 18 and i runs from 4 to 12. One diagonal goes from offset 4
    // down to the right, the other starts at column 12 and goes left, and both span 4 to 14.
    // Pushed, the cross moves one unit right and down.
    for (int i = 4; i < size - 5; ++i) {
        fill(Rect{b.left + i + off, b.top + i + off, b.left + i + 2 + off, b.top + i + 2 + off}, 0, 0, 0);
        fill(Rect{b.left + size - 2 - i + off, b.top + i + off, b.left + size - i + off, b.top + i + 2 + off}, 0, 0, 0);
    }
    gl.flush();
    // Still acts on the window's framebuffer, so it has to come before the next line binds the
    // caller's.
    gl.drawBuffer(static_cast<unsigned>(drawBuffer));
    gl.bindFramebuffer(kGlDrawFramebuffer, static_cast<unsigned>(framebuffer));
    gl.scissor(box[0], box[1], box[2], box[3]);
    if (!scissorOn) gl.disable(kGlScissorTest);
    gl.clearColor(clearValue[0], clearValue[1], clearValue[2], clearValue[3]);
    gl.colorMask(static_cast<unsigned char>(mask[0]), static_cast<unsigned char>(mask[1]),
                 static_cast<unsigned char>(mask[2]), static_cast<unsigned char>(mask[3]));
    w->caption.stateActive = active;
}

} // namespace os::window
