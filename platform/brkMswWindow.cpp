#include "platform/brkMswWindow.h"

#include "os/window/window.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"

BRENK_WINDOW* brkMswWindowCreate(const BRENK_WINDOW_INFO* info) {
    if (!info) return nullptr;
    BRENK_WINDOW* w = new BRENK_WINDOW();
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
    if (info->input && !(info->flags & BRENK_WINDOW_NO_INPUT)) {
        w->keyboard = brkMswInputCreateKeyboard(info->input, w->handle);
        for (uint32_t p = 0; p < BRENK_INPUT_PADS; ++p) w->pads[p] = brkMswInputCreatePad(info->input, w->handle, p);
    }
    return w;
}

void brkMswWindowDestroy(BRENK_WINDOW* w) {
    if (!w) return;
    for (BRENK_INPUT_DEVICE*& p : w->pads) {
        brkMswInputDestroy(p);
        p = nullptr;
    }
    brkMswInputDestroy(w->keyboard);
    brkMswVideoDestroy(w->video);
    os::window::destroy(w->handle);
    delete w;
}

void brkMswWindowUpdate(BRENK_WINDOW* w) {
    os::window::pump();
    if (!w) return;
    if (os::window::closeRequested(w->handle)) {
        w->closeRequested = 1;
        os::window::clearCloseRequest(w->handle);
    }
    w->active = os::window::active(w->handle);
}
