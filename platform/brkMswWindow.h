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

struct BRENK_WINDOW {
    os::window::Window* handle;
    uint8_t windowed;
    uint8_t active;
    uint8_t closeRequested;
    BRENK_VIDEO* video;
    BRENK_INPUT_DEVICE* keyboard;
    BRENK_INPUT_DEVICE* pads[BRENK_INPUT_PADS];
};

BRENK_WINDOW* brkMswWindowCreate(const BRENK_WINDOW_INFO* info);
void brkMswWindowDestroy(BRENK_WINDOW* window);
void brkMswWindowUpdate(BRENK_WINDOW* window);
