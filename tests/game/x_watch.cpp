#include "tests/game/x_watch.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

namespace gametest {

unsigned long gtkWindowXid(void* gtkWindow) {
    GdkWindow* window = gtkWindow ? gtk_widget_get_window(static_cast<GtkWidget*>(gtkWindow)) : nullptr;
    return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

TopLevelWatch::TopLevelWatch() : thread_([this] { run(); }) {}

TopLevelWatch::~TopLevelWatch() { stop(); }

void TopLevelWatch::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void TopLevelWatch::run() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    connected_ = true;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    while (!stop_) {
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
                if (watched && children[i] == watched) watchedViewable = true;
                else if (watched) otherViewable = true;
            }
            std::free(tree);
        }
        if (otherViewable) {
            sawOther_ = true;
            if (watchedViewable) together_ = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    xcb_disconnect(c);
}

} // namespace gametest
