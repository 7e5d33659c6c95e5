// Modeless dialogs of the GTK layer under a real (virtual) display: the keys a dialog reports
// to the input layer while it has the focus end with it, as they do when a modal run returns,
// so a key held while the dialog goes is not held for the game window after it.
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "os/dialog/dialog.h"
#include "os/dialog/gtk_dialog.h"
#include "os/input/dinput.h"

#include <gtest/gtest.h>

namespace os::input {
void keyboardStateAddInjected(uint8_t* out);
}

namespace {

constexpr uint32_t kKeyA = 0x1E;       // the input layer's code of A
constexpr guint16 kX11KeyA = 30 + 8;  // its X hardware key code (evdev + 8)

bool injected(uint32_t code) {
    uint8_t state[os::input::kKeyboardStateSize] = {};
    os::input::keyboardStateAddInjected(state);
    return state[code] != 0;
}

// A key press as X delivers it to the dialog's window.
void pressKey(GtkWidget* window) {
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = GDK_KEY_a;
    e->key.hardware_keycode = kX11KeyA;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr) gdk_event_set_device(e, keyboard);
    gtk_widget_event(window, e);
    gdk_event_free(e);
}

// Until the window is shown and the display has nothing more for it (focus changes while it
// maps clear the keys too).
void settle(GtkWidget* window) {
    for (int i = 0; i < 100 && !gtk_widget_get_mapped(window); ++i) {
        gdk_display_sync(gdk_display_get_default());
        os::dialog::pump();
        g_usleep(10000);
    }
    for (int i = 0; i < 20; ++i) {
        gdk_display_sync(gdk_display_get_default());
        os::dialog::pump();
        g_usleep(10000);
    }
}

os::dialog::Template waitingTemplate() {
    os::dialog::Template t;
    t.id = 102;
    t.caption = u"Modeless";
    t.width = 200;
    t.height = 60;
    return t;
}

TEST(ModelessGui, KeysHeldWhileTheDialogGoesAreReleased) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    os::dialog::installBackend(nullptr);
    ASSERT_NE(os::dialog::gtkBackend(), nullptr);
    os::input::clearInjectedKeys();
    std::unique_ptr<os::dialog::Dialog> dialog =
        os::dialog::create(waitingTemplate(), [](os::dialog::Dialog& d, os::dialog::Event e, int, int) {
            if (e == os::dialog::Event::Init) d.add(os::dialog::Control::Static, 1006, u"waiting", {8, 8, 180, 20});
        });
    ASSERT_NE(dialog, nullptr);
    auto* window = static_cast<GtkWidget*>(dialog->nativeHandle());
    ASSERT_NE(window, nullptr);
    settle(window);
    pressKey(window);
    ASSERT_TRUE(injected(kKeyA)) << "the dialog reports its keys";
    // The key is still down when the dialog is destroyed; its release goes to another window.
    dialog.reset();
    os::dialog::pump();
    EXPECT_FALSE(injected(kKeyA)) << "a key held while a modeless dialog went stays held in the game";
    os::input::clearInjectedKeys();
}

} // namespace
