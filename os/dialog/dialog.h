// A small dialog-procedure layer: a dialog is a caption, a client size and a procedure that
// builds its controls (at Init) and answers their commands, timers and the close request.
// Controls are addressed by the ids the procedure gives them. A dialog runs modally (run) or
// modelessly (create: it lives while its caller pumps, until the caller destroys it). Back
// ends: GTK 3 (real dialogs) and a scripted one for tests (clicks, selections and timers in
// memory).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace os::dialog {

// Edit is a read-only display line; Entry a line the user types into. Radio buttons added one
// after another form one group: checking one unchecks the others.
enum class Control { Static, Button, Check, Radio, Edit, Entry, MultiEdit, Combo, Tab };
enum class Event { Init, Command, Timer, Close };
// Command codes.
constexpr int kClicked = 0;
constexpr int kSelChange = 1;

struct Rect {
    int x, y, w, h;  // pixels of the client area
};

class Dialog {
public:
    virtual ~Dialog() = default;
    // A Tab control's text holds its tab labels separated by '\n'.
    virtual void add(Control kind, int id, std::u16string_view text, Rect rect) = 0;
    virtual void setText(int id, std::u16string_view text) = 0;
    virtual std::u16string text(int id) = 0;
    virtual void enable(int id, bool on) = 0;
    virtual bool enabled(int id) = 0;
    virtual void show(int id, bool on) = 0;
    virtual bool visible(int id) = 0;
    virtual void check(int id, bool on) = 0;
    virtual bool checked(int id) = 0;
    // Programmatic changes send no command, as with the old list controls.
    virtual void comboClear(int id) = 0;
    virtual int comboAdd(int id, std::u16string_view text, intptr_t data) = 0;
    virtual void comboSelect(int id, int index) = 0;
    virtual int comboSelection(int id) = 0;  // -1 when none
    virtual intptr_t comboData(int id, int index) = 0;
    virtual int comboCount(int id) = 0;
    virtual int tabSelection(int id) = 0;
    virtual void setTimer(int id, unsigned milliseconds) = 0;
    virtual void killTimer(int id) = 0;
    // Ends the modal run with a result (once; later calls are ignored).
    virtual void end(int result) = 0;
    // The dialog's window, for the input devices' cooperative level.
    virtual void* nativeHandle() = 0;
};

using Procedure = std::function<void(Dialog& dialog, Event event, int id, int code)>;

struct Template {
    int id = 0;  // the dialog's resource id (0: none); several dialogs may share a caption
    std::u16string caption;
    int width = 0, height = 0;  // client size in pixels
    Dialog* parent = nullptr;
    bool captureKeys = false;   // key presses go to the input layer only, never to the controls
    bool centreOnScreen = true;
    int defaultButton = 0;  // the button Return presses (0: none)
};

class Backend {
public:
    virtual ~Backend() = default;
    // Runs the dialog modally; the result given to end(), or -1 when it could not be shown.
    virtual int run(const Template& t, const Procedure& procedure) = 0;
    // Shows a modeless dialog (Init has run); null when it cannot be made. It lives until the
    // caller destroys it; end() only marks it ended.
    virtual std::unique_ptr<Dialog> create(const Template& t, const Procedure& procedure) = 0;
    // Handles the events waiting for the modeless dialogs, without waiting.
    virtual void pump() {}
    // Height of the font-measuring string in the dialogs' font, in pixels.
    virtual int fontUnit() = 0;
};

// The installed back end, or the GTK one (null when GTK cannot open a display).
Backend* backend();
void installBackend(Backend* backend);
// True when the installed back end is the real one (no test back end installed).
bool usingRealBackend();

int run(const Template& t, const Procedure& procedure);
std::unique_ptr<Dialog> create(const Template& t, const Procedure& procedure);
int fontUnit();
// A procedure's request to end the caller's wait (a Cancel button of a modeless dialog).
void postQuit();
// Handles waiting events; false when a quit was posted since the last pump (the quit is
// taken).
bool pump();

} // namespace os::dialog
