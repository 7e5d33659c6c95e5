// Message boxes under a real display take as owner a dialog of the GTK layer, the main window
// or nothing; any other pointer is never read as a GTK window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/dialog/gtk_dialog.h"
#include "os/msgbox/msgbox.h"
#include "os/window/window.h"

namespace {

// Answers the message dialog that is up with OK.
gboolean answerOpenBox(gpointer) {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), os::kIdOk);
    g_list_free(all);
    return G_SOURCE_CONTINUE;
}

TEST(MessageOwner, ForeignPointersAreNeverReadAndTheMainWindowOwns) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ASSERT_NE(os::dialog::gtkBackend(), nullptr);
    ASSERT_TRUE(os::dialog::installGtkMessageBox());
    guint source = g_timeout_add(100, answerOpenBox, nullptr);
    // Bytes that are no GTK object: reading them as one would fault or trip the sanitizer.
    std::vector<unsigned char> foreign(256);
    std::memset(foreign.data(), 0xAB, foreign.size());
    EXPECT_EQ(os::messageBox(foreign.data(), "foreign owner", "test", os::kMbOk), os::kIdOk);

    setenv("SDL_VIDEODRIVER", "x11", 0);
    os::window::CreateInfo info;
    info.titleUtf8 = "owner";
    info.opengl = false;
    info.drawnCaption = true;
    os::window::Window* main = os::window::create(info);
    if (main) {
        EXPECT_TRUE(os::window::isWindow(main));
        EXPECT_EQ(os::messageBox(main, "owned by the main window", "test", os::kMbOk), os::kIdOk);
        os::window::destroy(main);
        EXPECT_FALSE(os::window::isWindow(main)) << "a destroyed window owns nothing";
    }
    g_source_remove(source);
    os::setMessageBoxHook({});
}

} // namespace
