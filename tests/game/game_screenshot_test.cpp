// The game binary in mid-match on a real (virtual) X display: its main window is photographed
// with the guide's overlay drawn over the frame and the caption's title painted in the system
// font. Needs a display: run under xvfb-run with a 24-bit screen (scripts/test.sh does).
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/image_writers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The demo's title (its configuration script names it).
constexpr char kTitle[] = "Bullet Duel";

// The window of that process whose UTF-8 name (as SDL sets it) is the title: other tests on
// the same display may show windows of the same title.
bool ours(Display* d, Window w, pid_t pid) {
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom netPid = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool named = false, owned = false;
    if (XGetWindowProperty(d, w, netName, 0, 256, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        named = std::string(reinterpret_cast<char*>(data), count) == kTitle;
        XFree(data);
    }
    data = nullptr;
    if (named && XGetWindowProperty(d, w, netPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                     Success &&
        data) {
        owned = count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        XFree(data);
    }
    return owned;
}

bool isClockYellow(const uint8_t* p) { return p[0] > 200 && p[1] > 150 && p[2] < 100; }

// Other tests' windows come and go on the shared display while the tree is walked.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

Window findWindow(Display* d, Window w, pid_t pid) {
    if (ours(d, w, pid)) return w;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window result = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !result; ++i) result = findWindow(d, children[i], pid);
        if (children) XFree(children);
    }
    return result;
}

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Shot grab(Display* d, Window w) {
    Shot s;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return s;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                              ZPixmap);
    if (!image) return s;
    s.width = a.width;
    s.height = a.height;
    s.rgb.resize(static_cast<size_t>(s.width) * s.height * 3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* o = &s.rgb[(static_cast<size_t>(y) * s.width + x) * 3];
            o[0] = static_cast<uint8_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
            o[1] = static_cast<uint8_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
            o[2] = static_cast<uint8_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    XDestroyImage(image);
    return s;
}

// Pixels of the region whose colour passes the test.
template <class Test>
int countPixels(const Shot& s, int x0, int y0, int x1, int y1, Test&& test) {
    int n = 0;
    for (int y = y0; y < y1 && y < s.height; ++y)
        for (int x = x0; x < x1 && x < s.width; ++x) n += test(s.at(x, y));
    return n;
}

// Under the sanitizers the game runs with its own built-in defaults.
void childEnvironment() {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// The game in the folder for that many frames; its exit status, -1 after a signal.
int runGame(const std::string& folder, const char* frames) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        childEnvironment();
        execl("./game", "./game", "--answers", "answers.txt", "--frames", frames, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

TEST(GameScreenshot, MidMatchShowsTheGuideAndTheCaptionTitle) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignoreXErrors);
    if (DefaultDepth(display, DefaultScreen(display)) < 24) {
        XCloseDisplay(display);
        GTEST_SKIP() << "needs a 24-bit screen (xvfb-run -s \"-screen 0 1280x1024x24\")";
    }
    testsupport::TempDir dir;
    fs::copy_file(fs::path(GAME_RUN_FOLDER) / "game", fs::path(dir.path()) / "game");
    for (const char* folder : {"sys", "tz"})
        fs::copy(fs::path(GAME_RUN_FOLDER) / folder, fs::path(dir.path()) / folder, fs::copy_options::recursive);
    dir.write("answers.txt", std::string("dialog config\nclick ゲーム開始\ndialog 101\nclick 1\n"));
    // A first start saves the settings of this display; the second runs in a 640 x 480 window,
    // whose caption the window paints itself.
    ASSERT_EQ(runGame(dir.path(), "1"), 0);
    const std::string ini = dir.path() + "/game.ini";
    std::string settings = readAll(ini);
    for (auto [key, value] : {std::pair{"videoColor=", "2"}, std::pair{"videoWidth=", "640"},
                              std::pair{"videoHeight=", "480"}}) {
        const size_t at = settings.find(key);
        ASSERT_NE(at, std::string::npos) << settings;
        const size_t end = settings.find('\r', at);
        settings.replace(at + std::strlen(key), end - at - std::strlen(key), value);
    }
    dir.write("game.ini", settings);

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        childEnvironment();
        execl("./game", "./game", "--answers", "answers.txt", "--frames", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The main window, then some frames of the match into it.
    Window window = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    bool ended = false;
    while (!window && std::chrono::steady_clock::now() < limit) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window = findWindow(display, DefaultRootWindow(display), pid);
    }
    // The window opens before the match is set up, which takes seconds under load: the picture
    // is taken once the overlay's clock bar shows, a second after the first frame that has it.
    Shot shot;
    bool drawn = false;
    while (window && !drawn && std::chrono::steady_clock::now() < limit && waitpid(pid, &status, WNOHANG) == 0) {
        // Without a compositor a covered part of a window reads as what covers it: on top first.
        XRaiseWindow(display, window);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shot = grab(display, window);
        drawn = shot.width == 640 && shot.height == 480 + 26 &&
                countPixels(shot, 222, 26 + 18, 418, 26 + 28, isClockYellow) > 1000;
        if (drawn) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            XRaiseWindow(display, window);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            shot = grab(display, window);
        }
    }
    if (!ended) {
        while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    XCloseDisplay(display);
    ASSERT_NE(window, 0u) << "no main window appeared";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(shot.width, 0);

    testsupport::PngSpec png;
    png.width = static_cast<uint32_t>(shot.width);
    png.height = static_cast<uint32_t>(shot.height);
    png.samples.assign(shot.rgb.begin(), shot.rgb.end());
    const std::string file = std::string(SCREENSHOT_DIR) + "/game_mid_match.png";
    std::vector<uint8_t> bytes = testsupport::writePng(png);
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::printf("mid-match screenshot: %s\n", file.c_str());

    // The caption (26 rows): white title text over its blue, left of the close button.
    auto white = [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    EXPECT_GT(countPixels(shot, 4, 3, 200, 25, white), 30) << "the title";
    // The client area below it is the 640 x 480 overlay: the clock's yellow bar (x 222 to 418,
    // y 18 to 28), the gauges' frames on both sides, and the text line below them.
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480 + 26);
    const int top = 26;
    EXPECT_GT(countPixels(shot, 222, top + 18, 418, top + 28, isClockYellow), 1000) << "the clock's bar";
    auto frame = [](const uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] < 70 && p[2] > 20; };
    EXPECT_GT(countPixels(shot, 20, top + 44, 284, top + 64, frame), 1000) << "player 0's life frame";
    EXPECT_GT(countPixels(shot, 356, top + 44, 620, top + 64, frame), 1000) << "player 1's life frame";
    auto text = [](const uint8_t* p) { return p[0] > 180 && p[1] > 180 && p[2] > 120; };
    EXPECT_GT(countPixels(shot, 160, top + 88, 480, top + 120, text), 100) << "the text line";
}

} // namespace
