// The main window's drawn caption: the hit-test areas SDL asks about, the close button's
// press and release, the window commands it swallows, and the timer's waits pumping events.
#include <SDL.h>

#include "os/clock/clock.h"
#include "os/window/window.h"
#include "platform/brkMswWindow.h"
#include "platform/brkTimer.h"
#include "tests/platform_desktop/desktop_env.h"

namespace {

using desktoptest::DesktopTest;

// Helpers that queue SDL events for one window. Queuing changes nothing by itself: closeState,
// closePressed and closeRequested are checked after brkMswWindowUpdate has pumped the queue.
class Caption : public DesktopTest {
protected:
    BRENK_WINDOW* open() {
        start();
        // With neither a video nor an input setting, the tests below expect a client area of 320
        // by 240.
        BRENK_WINDOW_INFO info{BRENK_WINDOW_NO_VIDEO | BRENK_WINDOW_NO_INPUT, 0, u"キャプション", nullptr, nullptr};
        BRENK_WINDOW* w = brkMswWindowCreate(&info);
        // EXPECT, because ASSERT needs a function that returns void. Callers therefore repeat the
        // null check with ASSERT_NE before they use the window.
        EXPECT_NE(w, nullptr) << SDL_GetError();
        return w;
    }
    void push(BRENK_WINDOW* w, SDL_Event e) {
        // SDL_Event is a union, so the ID is written through the member that e.type selects. A
        // type not listed here is queued just as the caller filled it.
        uint32_t id = os::window::windowId(w->handle);
        if (e.type == SDL_WINDOWEVENT) e.window.windowID = id;
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) e.button.windowID = id;
        if (e.type == SDL_MOUSEMOTION) e.motion.windowID = id;
        if (e.type == SDL_KEYDOWN) e.key.windowID = id;
        // SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a
        // negative number on error. A failure leaves push, not the calling test.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // x and y count from the top left of the whole window, caption included, so (300, 10) lies on
    // the close button and (100, 100) in the client area.
    void mouse(BRENK_WINDOW* w, uint32_t type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        push(w, e);
    }
    void windowEvent(BRENK_WINDOW* w, uint8_t event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        push(w, e);
    }
};

TEST_F(Caption, HitTestAreasOfTheCallback) {
    BRENK_WINDOW* w = open();
    ASSERT_NE(w, nullptr);
    int cw = 0, ch = 0;
    os::window::clientSize(w->handle, &cw, &ch);
    EXPECT_EQ(cw, 320);
    EXPECT_EQ(ch, 240) << "the caption lies above the client area";
    int ow = 0, oh = 0;
    SDL_GetWindowSize(os::window::sdlWindow(w->handle), &ow, &oh);
    EXPECT_EQ(oh, 240 + os::window::kCaptionHeight);
    // Close button of a 320-wide window: left 295, right 315, top 5, bottom 23 (exclusive).
    EXPECT_EQ(w->closeRect.left, 295);
    EXPECT_EQ(w->closeRect.right, 315);
    EXPECT_EQ(w->closeRect.top, 5);
    EXPECT_EQ(w->closeRect.bottom, 23);
    // The state before any update has run; the test of the button below meets 1, 2 and 3.
    EXPECT_EQ(w->closeState, -1);
    // The edges are half open: (314, 22) is the last point on the button, while x 315 or y 23 is
    // caption again. In the same way the caption ends at kCaptionHeight - 1.
    struct Row {
        int x, y;
        os::window::Hit hit;
        int sdl;
    } rows[] = {
        {5, 5, os::window::Hit::Caption, SDL_HITTEST_DRAGGABLE},
        {295, 5, os::window::Hit::Close, SDL_HITTEST_NORMAL},
        {314, 22, os::window::Hit::Close, SDL_HITTEST_NORMAL},
        {315, 5, os::window::Hit::Caption, SDL_HITTEST_DRAGGABLE},
        {294, 10, os::window::Hit::Caption, SDL_HITTEST_DRAGGABLE},
        {300, 23, os::window::Hit::Caption, SDL_HITTEST_DRAGGABLE},
        {300, 4, os::window::Hit::Caption, SDL_HITTEST_DRAGGABLE},
        {10, os::window::kCaptionHeight - 1, os::window::Hit::Caption, SDL_HITTEST_DRAGGABLE},
        {10, os::window::kCaptionHeight, os::window::Hit::Client, SDL_HITTEST_NORMAL},
        {160, 200, os::window::Hit::Client, SDL_HITTEST_NORMAL},
    };
    for (const Row& r : rows) {
        SDL_Point p{r.x, r.y};
        EXPECT_EQ(os::window::hitTest(w->handle, r.x, r.y), r.hit) << r.x << "," << r.y;
        // The same point through the SDL callback, with the window handle as its user data. The
        // button must answer NORMAL although it lies in the caption: a press on a DRAGGABLE point
        // starts a window move instead of reaching the program as a click.
        EXPECT_EQ(os::window::captionHitTest(os::window::sdlWindow(w->handle), &p, w->handle), r.sdl)
            << r.x << "," << r.y;
    }
    // The callback has to cope with a null point, so it cannot read the coordinates first.
    EXPECT_EQ(os::window::captionHitTest(nullptr, nullptr, w->handle), SDL_HITTEST_NORMAL);
    brkMswWindowDestroy(w);
}

TEST_F(Caption, CloseButtonClosesOnlyWhenReleasedOnIt) {
    BRENK_WINDOW* w = open();
    ASSERT_NE(w, nullptr);
    mouse(w, SDL_MOUSEMOTION, 300, 10);
    brkMswWindowUpdate(w);
    EXPECT_EQ(w->closeState, 2) << "hot";
    mouse(w, SDL_MOUSEBUTTONDOWN, 300, 10);
    brkMswWindowUpdate(w);
    EXPECT_TRUE(w->closePressed);
    EXPECT_EQ(w->closeState, 3);
    // The button is still held while the cursor leaves it, so this checks the drawing apart from
    // the press.
    mouse(w, SDL_MOUSEMOTION, 100, 100);
    brkMswWindowUpdate(w);
    EXPECT_EQ(w->closeState, 1) << "drawn normal while the cursor is off it";
    // Letting go elsewhere ends the press without a request.
    mouse(w, SDL_MOUSEBUTTONUP, 100, 100);
    brkMswWindowUpdate(w);
    EXPECT_FALSE(w->closePressed);
    EXPECT_FALSE(w->closeRequested);

    // Press and release wait in the queue together, so a single update must handle both in order.
    // The release one pixel further on still counts, as it is inside the button.
    mouse(w, SDL_MOUSEBUTTONDOWN, 300, 10);
    mouse(w, SDL_MOUSEBUTTONUP, 301, 11);
    brkMswWindowUpdate(w);
    EXPECT_TRUE(w->closeRequested);
    EXPECT_FALSE(w->closePressed);
    // Cleared by hand, or the check after the next four events would see this request again.
    w->closeRequested = 0;
    // A release on the button without a press there does nothing; losing the focus cancels.
    mouse(w, SDL_MOUSEBUTTONUP, 300, 10);
    mouse(w, SDL_MOUSEBUTTONDOWN, 300, 10);
    // The focus loss comes between press and release, so the last release finds no press to
    // complete.
    windowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST);
    mouse(w, SDL_MOUSEBUTTONUP, 300, 10);
    brkMswWindowUpdate(w);
    EXPECT_FALSE(w->closeRequested);
    brkMswWindowDestroy(w);
}

TEST_F(Caption, MinimiseAndMaximiseAreSwallowedAltF4Closes) {
    BRENK_WINDOW* w = open();
    ASSERT_NE(w, nullptr);
    windowEvent(w, SDL_WINDOWEVENT_MINIMIZED);
    windowEvent(w, SDL_WINDOWEVENT_MAXIMIZED);
    brkMswWindowUpdate(w);
    // One for each of the two events.
    EXPECT_EQ(os::window::caption(w->handle).swallowed, 2);
    EXPECT_FALSE(w->closeRequested);
    int cw = 0, ch = 0;
    os::window::clientSize(w->handle, &cw, &ch);
    EXPECT_EQ(cw, 320);
    EXPECT_EQ(ch, 240);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_F4;
    // Left Alt alone is enough for the shortcut.
    key.key.keysym.mod = KMOD_LALT;
    push(w, key);
    brkMswWindowUpdate(w);
    EXPECT_TRUE(w->closeRequested);
    EXPECT_NE(w->handle, nullptr) << "the window stays";
    brkMswWindowDestroy(w);
}

TEST_F(Caption, TimerWaitsSeeACloseRequest) {
    BRENK_WINDOW* w = open();
    ASSERT_NE(w, nullptr);
    // brkTimerWait takes no window, so the test first makes sure that this one is the main window.
    EXPECT_EQ(brkMswWindowMain(), w);
    os::ManualClock clock(0, 1);
    // The clock is a local object: the source must be set back to null before the test returns, or
    // it would point at a dead object.
    os::setClockSource(&clock);
    windowEvent(w, SDL_WINDOWEVENT_CLOSE);
    brkTimerWait(50);
    os::setClockSource(nullptr);
    // The request first shows on the handle; w->closeRequested is checked only after the update
    // below.
    EXPECT_TRUE(os::window::closeRequested(w->handle)) << "handled during the wait, before any update";
    EXPECT_GT(clock.sleeps(), 1u) << "a long wait sleeps in slices";
    brkMswWindowUpdate(w);
    EXPECT_TRUE(w->closeRequested);
    brkMswWindowDestroy(w);
    EXPECT_EQ(brkMswWindowMain(), nullptr);
}

} // namespace

namespace {

// The title as painted: white text of the system font over the caption's colour, left of the
// close button, cut at its edge.
TEST(CaptionTitle, TextOfTheSystemFontOverTheBackground) {
    const os::window::Rect t = os::window::captionTitleRect(320);
    // Strictly less, so at least one column stays free between title and button.
    EXPECT_LT(t.right, os::window::closeButtonRect(320).left);
    EXPECT_GT(t.right, t.left);
    const int w = t.right - t.left, h = t.bottom - t.top;
    // Scaled to bytes and rounded this is 10, 36, 107: 0.04 * 255 = 10.2, 0.14 * 255 = 35.7 and
    // 0.42 * 255 = 107.1. The lambda below compares with these numbers.
    const float bg[3] = {0.04f, 0.14f, 0.42f};
    // Returns two counts: pixels that differ from the background in some channel, and nearly white
    // ones with all three channels above 200. Softened glyph edges count in the first only. Each
    // pixel visited must also be opaque.
    auto count = [&](const std::vector<uint8_t>& px, int fromX, int toX) {
        int lit = 0, bright = 0;
        for (int y = 0; y < h; ++y)
            for (int x = fromX; x < toX; ++x) {
                const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                EXPECT_EQ(p[3], 255);
                lit += p[0] != 10 || p[1] != 36 || p[2] != 107;
                bright += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return std::pair{lit, bright};
    };
    std::vector<uint8_t> empty = os::window::captionTitlePixels(u"", w, h, bg);
    ASSERT_EQ(empty.size(), static_cast<size_t>(w) * h * 4);
    EXPECT_EQ(count(empty, 0, w).first, 0);
    std::vector<uint8_t> title = os::window::captionTitlePixels(u"Vorrenfall 試合", w, h, bg);
    auto [lit, bright] = count(title, 0, w);
    EXPECT_GT(lit, 50);
    EXPECT_GT(bright, 10);
    // The first row stays background: the text is centred in the strip.
    for (int x = 0; x < w; ++x) EXPECT_EQ(title[static_cast<size_t>(x) * 4], 10) << x;
    // A strip without width yields an empty buffer.
    EXPECT_TRUE(os::window::captionTitlePixels(u"x", 0, h, bg).empty());
}

} // namespace
