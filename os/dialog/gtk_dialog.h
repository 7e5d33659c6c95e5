// GTK 3 back end of the dialog layer, its message box, and what a test under a real display
// needs to drive it (a hook when a dialog is first drawn, a button press, a screenshot).
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "os/dialog/dialog.h"

namespace os::dialog {

// The GTK back end, started on first use; null when GTK cannot open a display.
Backend* gtkBackend();
// Routes the message-box layer to GTK message dialogs.
bool installGtkMessageBox();

// Called once for every dialog after it is first drawn (from the dialog's own loop).
void gtkSetShownHook(std::function<void(Dialog&)> hook);
// Presses the visible, enabled button with this label as a click would ("clicked").
bool gtkClickButton(Dialog& dialog, std::u16string_view label);
// Saves what the dialog's window shows as a PNG.
bool gtkSaveScreenshot(Dialog& dialog, const std::string& path);

} // namespace os::dialog
