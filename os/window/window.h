// The main window over SDL2: created for OpenGL (except under SDL's dummy driver, which has
// no OpenGL at all), windowed or full screen, centred; a close request from the window
// manager, Alt+F4, the quit event or (when asked for) a signal only sets a flag, the window
// stays.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Point;

namespace os::window {

struct Window;

struct CreateInfo {
    std::string titleUtf8;
    int width = 320;   // client size
    int height = 240;
    bool fullscreen = false;
    bool opengl = true;
    // A window without the window manager's frame: the window draws its caption with a close
    // button above the client area and moves itself when the caption is dragged.
    bool drawnCaption = false;
};

// Window coordinates, right and bottom exclusive.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The drawn caption's metrics, as the classic dialog frame has them.
constexpr int kDlgFrame = 3;
constexpr int kEdge = 2;
constexpr int kCaptionButton = 22;
constexpr int kCaptionHeight = kDlgFrame + kCaptionButton + 1;
// The close button of a window of outer width w.
Rect closeButtonRect(int width);

enum class Hit { Client, Caption, Close };
enum CloseState : int { kCloseNeverDrawn = -1, kCloseDisabled = 0, kCloseNormal = 1, kCloseHot = 2, kClosePushed = 3 };

// What the drawn caption knows; all zero for a window with the window manager's frame.
struct CaptionState {
    bool drawn = false;
    bool closePressed = false;   // the left button went down on the close button, still down
    int closeState = kCloseNeverDrawn;
    bool stateActive = false;    // the active flag the button was last drawn with
    Rect closeRect;
    int swallowed = 0;           // minimise and maximise requests undone
};

// Starts SDL's video layer when needed; null when the window cannot be made.
Window* create(const CreateInfo& info);
void destroy(Window* window);

// Handles every pending event of the process (all windows); call once per frame.
void pump();

// While on, an interrupt or termination signal (SIGINT, SIGTERM) becomes a close request of
// every window at the next pump, so the program can end in order; a second one before the
// program has turned it off takes the signal's default action, so a program that no longer
// pumps can still be stopped. Off restores the handling that was there before.
void closeOnSignals(bool on);

bool closeRequested(const Window* window);
const CaptionState& caption(const Window* window);
// Window coordinates (the caption is the top kCaptionHeight rows of a window that draws it).
Hit hitTest(const Window* window, int x, int y);
// SDL's hit-test callback of a window that draws its caption (data is the Window): the
// caption drags the window, the close button and the client area are normal.
int captionHitTest(SDL_Window* sdl, const SDL_Point* point, void* data);
// The client area inside the window: below the caption when the window draws one.
Rect clientRect(const Window* window);
// Paints the caption and its close button into the back buffer of the window's current
// OpenGL context; the device's present calls it between copying the frame into the client
// area and the swap. Does nothing without a current context of this window.
void paintCaption(Window* window);
// The caption's title as it is painted: RGBA rows from the top, white text of the system font
// over the background colour (0..1 per channel), the text from the left edge and centred
// vertically. All background without a font or a title.
std::vector<uint8_t> captionTitlePixels(const std::u16string& title, int width, int height, const float background[3]);
// Where the title lies in a window of outer width w: left of the close button.
Rect captionTitleRect(int width);
void clearCloseRequest(Window* window);
bool active(const Window* window);
void clientSize(const Window* window, int* width, int* height);
bool isFullscreen(const Window* window);
// Full screen at the given size (the display mode), or back to a window of that client size.
bool setFullscreen(Window* window, bool fullscreen, int width, int height);
// Minimised (iconified) windows cannot be shown in full screen.
bool minimized(const Window* window);

// Whether p names a window of this layer that exists now (owners of message boxes).
bool isWindow(const void* p);
// The X window behind it, when the video driver is X11.
bool x11Handle(Window* window, unsigned long* xid);

// For the 3D device.
SDL_Window* sdlWindow(Window* window);
uint32_t windowId(const Window* window);

} // namespace os::window
