// The mode dialogs as GTK shows them under a real (virtual) display, driven from outside with
// xdotool as a user's keys would: dialog 101 chooses to join, dialog 103 takes the address of
// a host that listens, and the connection check runs. A picture of each dialog is kept.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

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

// The first window captioned with the game's title other than `not`, within ten seconds.
std::string dialogWindow(const std::string& notThis) {
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < limit) {
        std::string ids = output("xdotool search --name Vorrenfall 2>/dev/null");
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

TEST(NetGui, TheModeAndAddressDialogsJoinAListeningHost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null && command -v xwd >/dev/null") != 0)
        GTEST_SKIP() << "needs xdotool and xwd";
    os::dialog::installBackend(nullptr);  // the GTK dialogs
    ASSERT_NE(os::dialog::gtkBackend(), nullptr);
    _brkSocketSetBindAddress(htonl(INADDR_LOOPBACK));
    _brkSocketSetPort(testPort());
    BRENK_SOCKET* listener = nullptr;
    ASSERT_EQ(brkSocketListen(&listener), BRENK_OK);
    int hostError = -1;
    uint32_t hostRoundTrip = 0;
    std::thread host([&] {
        BRENK_SOCKET* s = nullptr;
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (brkSocketAccept(listener, &s) != BRENK_OK && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (s) hostError = netCheckConnection(s, true, hostRoundTrip);
        brkSocketClose(s);
    });
    bool modeShot = false, addressShot = false;
    std::thread user([&] {
        // Dialog 101 opens on local play: two steps down to joining, a picture, then to OK.
        const std::string mode = dialogWindow("");
        ASSERT_FALSE(mode.empty()) << "no mode dialog";
        EXPECT_TRUE(xdotool("windowfocus --sync " + mode + " key Down Down"));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        modeShot = picture(mode, "net_mode_dialog.png");
        EXPECT_TRUE(xdotool("windowfocus --sync " + mode + " key Tab Return"));
        // Dialog 103: the address typed, a picture, Return for its default button.
        const std::string address = dialogWindow(mode);
        ASSERT_FALSE(address.empty()) << "no address dialog";
        EXPECT_TRUE(xdotool("windowfocus --sync " + address + " type --delay 30 127.0.0.1"));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        addressShot = picture(address, "net_address_dialog.png");
        EXPECT_TRUE(xdotool("windowfocus --sync " + address + " key Return"));
    });
    NetStartupResult r;
    std::string failure;
    try {
        r = netStartup();
    } catch (...) {
        failure = "the start-up ended by a report";
    }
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
