// The main window (over the os window layer) with the input devices it owns, and the
// per-frame message pump. A close request only sets closeRequested; the game clears it.
#pragma once
#include <cstdint>

#include "platform/brkInput.h"
#include "platform/brkVideo.h"

namespace os::window { struct Window; }

constexpr uint32_t BRENK_WINDOW_NO_VIDEO = 0x1;
constexpr uint32_t BRENK_WINDOW_NO_INPUT = 0x2;

struct BRENK_WINDOW_INFO {
    uint32_t flags;  // bit 0 no framework video object; bit 1 no input devices
    uint32_t reserved;
    const char16_t* title;
    const BRENK_VIDEO_SETTING* video;   // may be null
    const BRENK_INPUT_SETTING* input;   // may be null
};

struct BRENK_VIDEO;

struct BRENK_WINDOW_POINT {
    int32_t x, y;
};
struct BRENK_WINDOW_RECT {
    int32_t left, top, right, bottom;
};

// The caption fields mirror the window layer's drawn caption after every pump; the window
// manager moves the window while its caption is dragged (SDL's hit test), so dragging and
// the origin stay clear, and there is no theme data.
struct BRENK_WINDOW {
    os::window::Window* handle;
    uint8_t windowed;
    uint8_t active;
    uint8_t closeRequested;
    uint8_t dragging;
    BRENK_WINDOW_POINT dragOrigin;
    uint8_t closePressed;
    BRENK_WINDOW_RECT closeRect;  // window coordinates
    void* theme;
    int32_t closeState;  // -1 never drawn, 0 disabled, 1 normal, 2 hot, 3 pushed
    uint8_t stateActive;
    BRENK_VIDEO* video;
    BRENK_INPUT_DEVICE* keyboard;
    BRENK_INPUT_DEVICE* pads[BRENK_INPUT_PADS];
};

BRENK_WINDOW* brkMswWindowCreate(const BRENK_WINDOW_INFO* info);
void brkMswWindowDestroy(BRENK_WINDOW* window);
// Once a frame: the window's messages, and what the last frame wrote to the log goes to the
// log file.
void brkMswWindowUpdate(BRENK_WINDOW* window);
// While on, SIGINT and SIGTERM become a close request of the window (a second one takes the
// default action); off restores the default action.
void brkMswWindowCloseOnSignals(bool on);
// The window made last that still exists (message boxes and dialogs take it as their owner).
BRENK_WINDOW* brkMswWindowMain();
