/*
 * Watches which of this process's top-level windows are on screen, by asking the X server over a
 * separate xcb connection. The constructor starts a thread that reads the window tree every few
 * milliseconds, compares it with the window given to watch(), and records what it saw in atomic
 * flags. The test thread reads those flags, and stop() or the destructor ends the loop and joins
 * the thread.
 */
#include "tests/game/x_watch.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace gametest {

unsigned long gtkWindowXid(void* gtkWindow) {
    // A widget has no GDK window until it is realised, and on a display other than X11 there is no
    // XID. Both cases give 0, as does a null widget.
    GdkWindow* window = gtkWindow ? gtk_widget_get_window(static_cast<GtkWidget*>(gtkWindow)) : nullptr;
    return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

namespace {

// The process that made the window (_NET_WM_PID, which the toolkits set); 0 when unknown.
uint32_t windowProcess(xcb_connection_t* c, xcb_atom_t pidAtom, xcb_window_t w) {
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    uint32_t pid = 0;
    // The request asks for one 32-bit value, so a usable answer is exactly 4 bytes. A missing
    // property leaves the pid at 0.
    if (p && p->format == 32 && xcb_get_property_value_length(p) == 4)
        std::memcpy(&pid, xcb_get_property_value(p), sizeof pid);
    std::free(p);
    return pid;
}

} // namespace

TopLevelWatch::TopLevelWatch() : thread_([this] { run(); }) {}

TopLevelWatch::~TopLevelWatch() { stop(); }

void TopLevelWatch::stop() {
    stop_ = true;
    // A second call, such as the destructor's after an explicit stop(), finds nothing to join.
    if (thread_.joinable()) thread_.join();
}

void TopLevelWatch::run() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect reports failure through an error state on the object it returns, so even a
    // failed connection has to be disconnected.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    connected_ = true;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_atom_t pidAtom = XCB_ATOM_NONE;
    static const char kPid[] = "_NET_WM_PID";
    if (xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kPid - 1, kPid), nullptr)) {
        pidAtom = a->atom;
        std::free(a);
    }
    // Other programs (tests running beside this one) may have windows on the same display.
    const uint32_t self = static_cast<uint32_t>(getpid());
    while (!stop_) {
        // Read once per pass, so that all windows in the pass are compared with the same id even
        // if watch() is called meanwhile.
        const unsigned long watched = watched_;
        bool watchedViewable = false, otherViewable = false;
        if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                // A window destroyed since the tree was read answers with an error: not viewable.
                xcb_generic_error_t* error = nullptr;
                xcb_get_window_attributes_reply_t* a =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), &error);
                const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(a);
                std::free(error);
                if (!viewable) continue;
                // Until an id is set, no window counts as the other one, since it could be the
                // very window that is to be watched.
                if (watched && children[i] == watched) watchedViewable = true;
                else if (watched && windowProcess(c, pidAtom, children[i]) == self) otherViewable = true;
            }
            std::free(tree);
        }
        if (otherViewable) {
            // The flags are set and not cleared, so a brief overlap can still be read after the
            // thread has stopped.
            sawOther_ = true;
            if (watchedViewable) together_ = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    xcb_disconnect(c);
}

} // namespace gametest
