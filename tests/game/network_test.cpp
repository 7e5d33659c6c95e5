// The program in network play, in this process, against the other machine played by a thread
// with the network classes: a host and a client each run their match to the frame limit and
// end in order; a window closed while the host waits ends the run as a closed window.
#include <SDL.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/LMessage.h"
#include "game/AppMain.h"
#include "game/Match.h"
#include "game/NetClient.h"
#include "game/NetServer.h"
#include "game/NetStartup.h"
#include "platform/brkSocket.h"
#include "platform/brkThread.h"
#include "tests/game/game_env.h"
#include "tests/game/run_content.h"

namespace {

using gametest::dialogs;
using gametest::GameTest;
using os::dialog::ScriptedDialog;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 40;

struct QuietPort {
    static BRENK_INPUT_PORT port() {
        BRENK_INPUT_PORT p{};
        p.poll = [](void*) {};
        p.buttonCount = [](void*) -> uint32_t { return 16; };
        p.buttonFlag = [](void*, uint32_t) -> uint32_t { return 0; };
        p.buttonValue = [](void*, uint32_t) -> float { return 0.0f; };
        return p;
    }
};

class Network : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        installDevices();
        gametest::writeRunContent(dir);
        writeScript("sys/config", "confSetGameTitle(\"Vorrenfall\");");
        _brkSocketSetBindAddress(htonl(INADDR_LOOPBACK));
        _brkSocketSetPort(static_cast<uint16_t>(20000 + (getpid() * 11) % 20000));
        dialogs().push([](ScriptedDialog& d) { EXPECT_TRUE(d.clickText(u"ゲーム開始")); });
    }
    void TearDown() override {
        if (other.joinable()) other.join();
        tz::Engine::setFrameLimit(0);
        _brkSocketSetPort(0);
        _brkSocketSetBindAddress(0);
        GameTest::TearDown();
    }
    int runMain() {
        char name[] = "game";
        char* argv[] = {name, nullptr};
        return tz::gameMain(1, argv);
    }
    std::string log() { return readText(besideExe("log")); }
    // Connects to the game once it listens.
    static BRENK_SOCKET* connectToGame() {
        const auto limit = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < limit) {
            BRENK_SOCKET* s = nullptr;
            if (brkSocketConnect(&s, u"127.0.0.1") == BRENK_OK) {
                BRENK_RESULT r;
                while ((r = brkSocketPollConnect(s)) == BRENK_E_BUSY) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (r == BRENK_OK) return s;
            }
            brkSocketClose(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }

    // The other machine's calls as the frame loop makes them before its first exchange.
    static void untilTheFirstExchange(Net& net) {
        net.exchangeSeed();
        net.handshake();
        net.standby();
        net.start();
    }
    // The game runs its frames and ends with 0, the other machine in order too.
    void expectAnOrderlyEnd() {
        tz::Engine::setFrameLimit(kFrames);
        EXPECT_EQ(runMain(), 0);
        other.join();
        EXPECT_FALSE(otherFailed);
        EXPECT_TRUE(otherEnded);
        EXPECT_EQ(log().find("[Err]"), std::string::npos) << log();
        EXPECT_TRUE(boxes->boxes().empty());
    }

    std::thread other;
    std::atomic<bool> otherFailed{false};
    std::atomic<bool> otherEnded{false};
    std::atomic<bool> gameEnded{false};
};

TEST_F(Network, AHostPlaysItsFramesAndEndsInOrder) {
    dialogs().push([](ScriptedDialog& d) {
        EXPECT_TRUE(d.click(1002));
        EXPECT_TRUE(d.click(1));
    });
    other = std::thread([this] {
        _brkThreadUnpinCurrent();  // as on another machine
        BRENK_SOCKET* s = connectToGame();
        if (!s) {
            otherFailed = true;
            return;
        }
        uint32_t roundTrip = 0;
        if (netCheckConnection(s, false, roundTrip) != 0) {
            otherFailed = true;
            brkSocketClose(s);
            return;
        }
        NetClient client(nullptr, QuietPort::port(), s);
        try {
            client.setup(roundTrip);
            untilTheFirstExchange(client);
            // Until the host's stop packet, acknowledged within an exchange.
            while (client.state() & Net::kRunning) client.exchange();
            otherEnded = true;
        } catch (const LExceptGame&) {
            otherFailed = true;
        }
    });
    expectAnOrderlyEnd();
}

TEST_F(Network, AClientPlaysItsFramesAndEndsInOrder) {
    dialogs().push([](ScriptedDialog& d) {
        EXPECT_TRUE(d.click(1004));
        EXPECT_TRUE(d.click(1));
    });
    dialogs().push([](ScriptedDialog& d) {
        d.setText(1003, u"127.0.0.1");
        EXPECT_TRUE(d.click(1));
    });
    BRENK_SOCKET* listener = nullptr;
    ASSERT_EQ(brkSocketListen(&listener), BRENK_OK);
    other = std::thread([this, listener] {
        _brkThreadUnpinCurrent();  // as on another machine
        BRENK_SOCKET* s = nullptr;
        const auto limit = Clock::now() + std::chrono::seconds(20);
        while (brkSocketAccept(listener, &s) != BRENK_OK && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        brkSocketClose(listener);
        uint32_t roundTrip = 0;
        if (!s || netCheckConnection(s, true, roundTrip) != 0) {
            otherFailed = true;
            brkSocketClose(s);
            return;
        }
        NetServer host(nullptr, QuietPort::port(), s);
        try {
            host.setup(roundTrip);
            untilTheFirstExchange(host);
            // The game's frames after the first, and the exchange of the frame that ends it.
            for (int f = 0; f < kFrames; ++f) host.exchange();
            host.stop();
            otherEnded = true;
        } catch (const LExceptGame&) {
            otherFailed = true;
        }
    });
    expectAnOrderlyEnd();
}

// The close request reaches the host while it waits for the greeting: the run ends as after a
// closed window, with 0 and without the disconnected report.
TEST_F(Network, AWindowClosedWhileTheHostWaitsEndsWithZero) {
    dialogs().push([](ScriptedDialog& d) {
        EXPECT_TRUE(d.click(1002));
        EXPECT_TRUE(d.click(1));
    });
    other = std::thread([this] {
        _brkThreadUnpinCurrent();  // as on another machine
        BRENK_SOCKET* s = connectToGame();
        uint32_t roundTrip = 0;
        if (!s || netCheckConnection(s, false, roundTrip) != 0) {
            otherFailed = true;
            brkSocketClose(s);
            return;
        }
        NetClient client(nullptr, QuietPort::port(), s);
        try {
            client.setup(roundTrip);
            client.exchangeSeed();
        } catch (const LExceptGame&) {
            otherFailed = true;
            return;
        }
        // No greeting: the window's close button instead. The connection stays open until
        // the game has ended, so only the close request can end its wait.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        otherEnded = true;
        while (!gameEnded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    tz::Engine::setFrameLimit(100000);
    const auto start = Clock::now();
    EXPECT_EQ(runMain(), 0);
    gameEnded = true;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    other.join();
    EXPECT_FALSE(otherFailed);
    EXPECT_TRUE(otherEnded);
    EXPECT_EQ(log().find("[Err]"), std::string::npos) << log();
    EXPECT_TRUE(boxes->boxes().empty());
}

} // namespace
