// The mode dialogs as GTK shows them under a real (virtual) display, driven from outside with
// xdotool as a user's keys would: dialog 101 chooses to join, dialog 103 takes the address of
// a host that listens, and the connection check runs. A picture of each dialog is kept. The
// test runs its own X server: windows of other tests on a shared display carry the same
// caption and would take the keys.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "game/NetStartup.h"
#include "os/dialog/gtk_dialog.h"
#include "os/dialog/scripted.h"
#include "platform/brkSocket.h"
#include "tests/net/net_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xwd_reader.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

// A command's standard output.
std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// The first window captioned with the game's title other than `not`, within a minute (the
// sanitizer build under load starts slowly).
std::string dialogWindow(const std::string& notThis) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < limit) {
        std::string ids = output("xdotool search --onlyvisible --name Vorrenfall 2>/dev/null");
        size_t start = 0;
        while (start < ids.size()) {
            size_t end = ids.find('\n', start);
            if (end == std::string::npos) end = ids.size();
            std::string id = ids.substr(start, end - start);
            if (!id.empty() && id != notThis) return id;
            start = end + 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// The window's picture from the X server, as a PNG beside the test's binary.
bool picture(const std::string& window, const std::string& name) {
    testsupport::TempDir dir;
    const std::string dump = dir.file("shot.xwd");
    if (std::system(("xwd -silent -id " + window + " -out " + dump).c_str()) != 0) return false;
    std::vector<uint8_t> png;
    std::string error;
    if (!testsupport::xwdToPng(testsupport::readFile(dump), png, error)) {
        ADD_FAILURE() << name << ": " << error;
        return false;
    }
    const std::string path = std::string(SCREENSHOT_DIR) + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::printf("%s screenshot: %s\n", name.c_str(), path.c_str());
    return true;
}

bool xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

// Keys for a window: focus, then the keys; the focus is tried again while the window maps.
bool keysTo(const std::string& window, const std::string& keys) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (xdotool("windowfocus --sync " + window + " 2>/dev/null")) return xdotool(keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// An X server of this test's own; DISPLAY names it while the object lives.
class OwnDisplay {
public:
    OwnDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        server_ = fork();
        if (server_ == 0) {
            // It ends with the test, and keeps none of the test's output open (CTest waits for
            // those to close).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        // The number and a line end, written once the server accepts clients.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        setenv("DISPLAY", name_.c_str(), 1);
    }
    ~OwnDisplay() {
        if (server_ <= 0) return;
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
    bool ok() const { return !name_.empty(); }

private:
    pid_t server_ = -1;
    std::string name_;
};

TEST(NetGui, TheModeAndAddressDialogsJoinAListeningHost) {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xwd >/dev/null") != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool and xwd";
    OwnDisplay display;
    ASSERT_TRUE(display.ok()) << "no X server of its own";
    os::dialog::installBackend(nullptr);  // the GTK dialogs
    ASSERT_NE(os::dialog::gtkBackend(), nullptr);
    _brkSocketSetBindAddress(htonl(INADDR_LOOPBACK));
    _brkSocketSetPort(testPort());
    BRENK_SOCKET* listener = nullptr;
    ASSERT_EQ(brkSocketListen(&listener), BRENK_OK);
    int hostError = -1;
    uint32_t hostRoundTrip = 0;
    std::thread host = otherSide([&] {
        BRENK_SOCKET* s = nullptr;
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (brkSocketAccept(listener, &s) != BRENK_OK && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (s) hostError = netCheckConnection(s, true, hostRoundTrip);
        brkSocketClose(s);
    });
    bool modeShot = false, addressShot = false;
    auto drive = [&] {
        // Dialog 101 opens on local play: two steps down to joining, a picture, then to OK.
        const std::string mode = dialogWindow("");
        if (mode.empty()) return false;
        if (!keysTo(mode, "key Down Down")) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        modeShot = picture(mode, "net_mode_dialog.png");
        if (!keysTo(mode, "key Tab Return")) return false;
        // Dialog 103: the address typed, a picture, Return for its default button.
        const std::string address = dialogWindow(mode);
        if (address.empty()) return false;
        if (!keysTo(address, "type --delay 30 127.0.0.1")) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        addressShot = picture(address, "net_address_dialog.png");
        return keysTo(address, "key Return");
    };
    std::atomic<bool> returned{false};
    std::thread user = otherSide([&] {
        if (drive()) return;
        ADD_FAILURE() << "the dialogs could not be driven";
        // Whatever opens is closed, so the start-up returns instead of waiting.
        while (!returned) {
            xdotool("search --onlyvisible --name Vorrenfall windowclose %@ 2>/dev/null");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    NetStartupResult r;
    std::string failure;
    try {
        r = netStartup();
    } catch (...) {
        failure = "the start-up ended by a report";
    }
    returned = true;
    user.join();
    host.join();
    brkSocketClose(listener);
    _brkSocketSetPort(0);
    _brkSocketSetBindAddress(0);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(r.mode, kNetClient);
    EXPECT_NE(r.socket, nullptr);
    EXPECT_EQ(hostError, 0);
    EXPECT_EQ(r.roundTrip, hostRoundTrip);
    EXPECT_TRUE(modeShot);
    EXPECT_TRUE(addressShot);
    brkSocketClose(r.socket);
    os::dialog::installBackend(&quietDialogs());
}

} // namespace
