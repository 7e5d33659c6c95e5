/*
 * Passes dialog calls to the installed back end or, failing that, the GTK one; with neither,
 * callers get fallback values such as -1 or null.
 */
#include "os/dialog/dialog.h"

#include <atomic>

#include "os/dialog/gtk_dialog.h"

namespace os::dialog {
namespace {

Backend* gInstalled = nullptr;
std::atomic<bool> gQuitPosted{false};

} // namespace

void installBackend(Backend* b) { gInstalled = b; }

bool usingRealBackend() { return gInstalled == nullptr; }

Backend* backend() { return gInstalled ? gInstalled : gtkBackend(); }

int run(const Template& t, const Procedure& procedure) {
    Backend* b = backend();
    return b ? b->run(t, procedure) : -1;
}

std::unique_ptr<Dialog> create(const Template& t, const Procedure& procedure) {
    Backend* b = backend();
    return b ? b->create(t, procedure) : nullptr;
}

void postQuit() { gQuitPosted = true; }

bool pump() {
    if (Backend* b = backend()) b->pump();
    // Reads and clears the flag in one step, so several quits posted before a pump count as one.
    return !gQuitPosted.exchange(false);
}

int fontUnit() {
    Backend* b = backend();
    int u = b ? b->fontUnit() : 0;
    return u > 0 ? u : 16;
}

} // namespace os::dialog
