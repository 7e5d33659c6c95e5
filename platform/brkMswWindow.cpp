/*
 * Creates the main window with its optional video object and input devices, keeps its state in
 * step with the window layer once a frame, and tears it all down. Creation goes window, video,
 * input, because the later objects take the window's handle; destruction goes the other way. The
 * newest finished window is held in g_main, and until it is destroyed the timer's waits pump
 * messages too.
 */
#include "platform/brkMswWindow.h"

#include "os/window/window.h"
#include "platform/brkFile.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "platform/brkTimer.h"

namespace {

BRENK_WINDOW* g_main = nullptr;

// The timer's waits keep the window's messages moving; the close request is kept by the
// window layer until the next frame's update reads it.
void pumpDuringWaits() { os::window::pump(); }

void mirrorCaption(BRENK_WINDOW* w) {
    const os::window::CaptionState& c = os::window::caption(w->handle);
    w->closePressed = c.closePressed;
    w->closeRect = {c.closeRect.left, c.closeRect.top, c.closeRect.right, c.closeRect.bottom};
    w->closeState = c.closeState;
    w->stateActive = c.stateActive;
}

} // namespace

BRENK_WINDOW* brkMswWindowCreate(const BRENK_WINDOW_INFO* info) {
    if (!info) return nullptr;
    // Value-initialised to zero, so the failure exits below can hand a half-built window to
    // brkMswWindowDestroy without stale pointers in it.
    BRENK_WINDOW* w = new BRENK_WINDOW();
    w->closeState = -1;
    os::window::CreateInfo ci;
    ci.titleUtf8 = _brkMswUtf8(info->title);
    const BRENK_VIDEO_SETTING* v = info->video;
    if (v && (v->flags & BRENK_VIDEO_VALID)) {
        ci.width = static_cast<int>(v->width);
        ci.height = static_cast<int>(v->height);
        ci.fullscreen = !brkVideoKindWindowed(v->colorKind);
    } else {
        ci.width = 320;
        ci.height = 240;
    }
    w->windowed = !ci.fullscreen;
    ci.drawnCaption = true;
    w->handle = os::window::create(ci);
    if (!w->handle) {
        brkLog(BRENK_LOG_INFO, u"ウインドウの作成に失敗しました。");
        brkMswWindowDestroy(w);
        return nullptr;
    }
    if (v && !(info->flags & BRENK_WINDOW_NO_VIDEO)) {
        w->video = brkMswVideoCreate(w->handle, v);
        if (!w->video) {
            brkLog(BRENK_LOG_INFO, u"ウインドウの作成に失敗しました。");
            brkMswWindowDestroy(w);
            return nullptr;
        }
    }
    // Unlike the video object, a device that could not be made does not fail the window; its
    // pointer is kept as returned.
    if (info->input && !(info->flags & BRENK_WINDOW_NO_INPUT)) {
        w->keyboard = brkMswInputCreateKeyboard(info->input, w->handle);
        for (uint32_t p = 0; p < BRENK_INPUT_PADS; ++p) w->pads[p] = brkMswInputCreatePad(info->input, w->handle, p);
    }
    mirrorCaption(w);
    g_main = w;
    brkTimerSetSpinHook(pumpDuringWaits);
    return w;
}

void brkMswWindowDestroy(BRENK_WINDOW* w) {
    if (!w) return;
    // Unhooked before anything is released, so a timer wait during the teardown no longer pumps
    // messages.
    if (g_main == w) {
        g_main = nullptr;
        brkTimerSetSpinHook(nullptr);
    }
    for (BRENK_INPUT_DEVICE*& p : w->pads) {
        brkMswInputDestroy(p);
        p = nullptr;
    }
    brkMswInputDestroy(w->keyboard);
    brkMswVideoDestroy(w->video);
    os::window::destroy(w->handle);
    delete w;
}

void brkMswWindowCloseOnSignals(bool on) { os::window::closeOnSignals(on); }

void brkMswWindowUpdate(BRENK_WINDOW* w) {
    // A run that is killed keeps its log up to the last whole frame.
    _brkFileFlushLog();
    os::window::pump();
    if (!w) return;
    if (os::window::closeRequested(w->handle)) {
        // Latched here and dropped in the layer, so one request is reported once and stays set
        // until the game clears it.
        w->closeRequested = 1;
        os::window::clearCloseRequest(w->handle);
    }
    w->active = os::window::active(w->handle);
    w->windowed = !os::window::isFullscreen(w->handle);
    mirrorCaption(w);
}

BRENK_WINDOW* brkMswWindowMain() { return g_main; }
