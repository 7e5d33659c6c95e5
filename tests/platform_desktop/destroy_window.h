// Destroys a GTK window's X window through a connection of its own, as another program
// would (kept apart: the X11 headers' macros clash with other headers).
#pragma once

namespace desktoptest {

// gtkWindow: the GtkWidget* of a realised top-level window. False without a display.
bool destroyFromOutside(void* gtkWindow);

} // namespace desktoptest
