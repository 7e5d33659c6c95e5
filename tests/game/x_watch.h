// Looks at the X server's top-level windows from a connection of its own, as another program
// would (kept apart: the X11 headers' macros clash with other headers).
#pragma once
#include <atomic>
#include <thread>

namespace gametest {

// The X window of a realised GTK top-level window (a GtkWidget*); 0 when it has none.
unsigned long gtkWindowXid(void* gtkWindow);

// A thread that checks the viewable top-level windows every few milliseconds until stopped:
// whether a window of this process other than the watched one was viewable (the main window),
// and whether the watched one was viewable at the same time.
class TopLevelWatch {
public:
    TopLevelWatch();
    ~TopLevelWatch();
    TopLevelWatch(const TopLevelWatch&) = delete;
    TopLevelWatch& operator=(const TopLevelWatch&) = delete;

    // The window that must be gone once another one shows (0: none yet).
    void watch(unsigned long xid) { watched_ = xid; }
    void stop();
    // False when the X server could not be reached.
    bool connected() const { return connected_; }
    bool sawOther() const { return sawOther_; }
    bool watchedViewableWithOther() const { return together_; }

private:
    void run();
    std::atomic<unsigned long> watched_{0};
    std::atomic<bool> stop_{false}, connected_{false}, sawOther_{false}, together_{false};
    std::thread thread_;
};

} // namespace gametest
