/*
 * Finds the widget's X window and destroys it over a second, short-lived display connection.
 */
#include "tests/platform_desktop/destroy_window.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace desktoptest {

bool destroyFromOutside(void* gtkWindow) {
    GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(gtkWindow));
    if (!window || !GDK_IS_X11_WINDOW(window)) return false;
    Display* other = XOpenDisplay(nullptr);
    if (!other) return false;
    XDestroyWindow(other, gdk_x11_window_get_xid(window));
    // Waits until the server has handled the request, so true is not returned while it is still
    // queued.
    XSync(other, False);
    XCloseDisplay(other);
    return true;
}

} // namespace desktoptest
