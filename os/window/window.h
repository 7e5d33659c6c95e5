// The main window over SDL2: created for OpenGL (except under SDL's dummy driver, which has
// no OpenGL at all), windowed or full screen, centred; a close request from the window
// manager, Alt+F4 or the quit event only sets a flag, the window stays.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Window;

namespace os::window {

struct Window;

struct CreateInfo {
    std::string titleUtf8;
    int width = 320;   // client size
    int height = 240;
    bool fullscreen = false;
    bool opengl = true;
};

// Starts SDL's video layer when needed; null when the window cannot be made.
Window* create(const CreateInfo& info);
void destroy(Window* window);

// Handles every pending event of the process (all windows); call once per frame.
void pump();

bool closeRequested(const Window* window);
void clearCloseRequest(Window* window);
bool active(const Window* window);
void clientSize(const Window* window, int* width, int* height);
bool isFullscreen(const Window* window);
// Full screen at the given size (the display mode), or back to a window of that client size.
bool setFullscreen(Window* window, bool fullscreen, int width, int height);
// Minimised (iconified) windows cannot be shown in full screen.
bool minimized(const Window* window);

// For the 3D device.
SDL_Window* sdlWindow(Window* window);
uint32_t windowId(const Window* window);

} // namespace os::window
