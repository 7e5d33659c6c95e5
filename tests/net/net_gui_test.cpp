// The mode dialogs as GTK shows them under a real (virtual) display, driven from outside with
// xdotool as a user's keys would: dialog 101 chooses to join, dialog 103 takes the address of
// a host that listens, and the connection check runs. A picture of each dialog is kept. The
// test runs its own X server: windows of other tests on a shared display carry the same
// caption and would take the keys.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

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
#include "tests/support/x_display.h"
#include "tests/support/xwd_reader.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;
using testsupport::commandOutput;
using testsupport::OwnDisplay;
using testsupport::xdotool;

// The first window captioned with the game's title other than `not`, within a minute (the
// sanitizer build under load starts slowly).
std::string dialogWindow(const std::string& notThis) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < limit) {
        std::string ids = commandOutput("xdotool search --onlyvisible --name Vorrenfall 2>/dev/null");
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

// Keys for a window: focus, then the keys; the focus is tried again while the window maps.
bool keysTo(const std::string& window, const std::string& keys) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (xdotool("windowfocus --sync " + window + " 2>/dev/null")) return xdotool(keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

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
