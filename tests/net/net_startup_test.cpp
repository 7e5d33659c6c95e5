// The mode dialogs on the scripted back end and the connection check against a real or a
// fake peer: each mode, Cancel, and every start-up error with its text.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/LMessage.h"
#include "game/NetStartup.h"
#include "os/dialog/scripted.h"
#include "platform/brkSocket.h"
#include "tests/net/net_env.h"

namespace {

using namespace nettest;
using os::dialog::ScriptedDialog;
using Clock = std::chrono::steady_clock;

// Fixture that runs netStartup on the test's own thread while a second thread plays the other
// machine over loopback. A test first queues one script per dialog, in the order the dialogs will
// open, then starts the other side with challenger or listeningHost where it needs one, and only
// then calls netStartup. The other side leaves its outcome in peerError and peerRoundTrip, which
// are compared with result after the thread has been joined.
class NetStartup : public NetTest {
public:
    void SetUp() override {
        NetTest::SetUp();
        // The backend is held by pointer to a member of this fixture, so TearDown has to install
        // another one before the fixture goes away.
        os::dialog::installBackend(&dialogs);
        // Loopback only, in network byte order: the tests neither listen on nor need an outside
        // interface.
        _brkSocketSetBindAddress(htonl(INADDR_LOOPBACK));
        _brkSocketSetPort(testPort());
        os::dialog::pump();  // no quit left over
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT can leave the thread running. Destroying a
        // joinable std::thread ends the whole process, and the thread still uses the port and the
        // fixture's fields, so the join comes first.
        if (peer.joinable()) peer.join();
        _brkSocketSetPort(0);
        _brkSocketSetBindAddress(0);
        os::dialog::installBackend(&quietDialogs());
        NetTest::TearDown();
    }
    // Queues the answer to the mode dialog: the radio button, then button 1 (OK). Nothing is
    // clicked until the dialog opens, so this must be pushed before the scripts of the dialogs
    // that follow it.
    void chooseMode(int radio) {
        dialogs.push([radio](ScriptedDialog& d) {
            EXPECT_TRUE(d.click(radio));
            EXPECT_TRUE(d.click(1));
        });
    }
    // The other machine as a challenger: connects once the host listens, then checks.
    void challenger() {
        // Runs beside netStartup, which has not opened its listening socket yet; early attempts
        // are therefore expected to fail and are repeated for up to five seconds.
        peer = otherSide([this] {
            BRENK_SOCKET* s = nullptr;
            const auto limit = Clock::now() + std::chrono::seconds(5);
            while (Clock::now() < limit) {
                if (brkSocketConnect(&s, u"127.0.0.1") == BRENK_OK) {
                    // BRENK_OK from the connect only means the attempt has begun; the poll reports
                    // BRENK_E_BUSY until it is settled.
                    BRENK_RESULT r;
                    while ((r = brkSocketPollConnect(s)) == BRENK_E_BUSY) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    if (r == BRENK_OK) break;
                }
                // A failed attempt's socket is dropped and the pointer cleared, so the next round
                // starts afresh and a null after the loop means the time ran out.
                brkSocketClose(s);
                s = nullptr;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_NE(s, nullptr);
            // False is the client's side of the check, the counterpart to netStartup acting as
            // host.
            peerError = netCheckConnection(s, false, peerRoundTrip);
            brkSocketClose(s);
        });
    }
    // The other machine as a host: listens, accepts one challenger, checks.
    void listeningHost() {
        // The listener is opened here, on the caller's thread, so the port is already listening
        // when the test goes on to netStartup. Opened inside the thread, it could come too late
        // and the connection would be refused.
        BRENK_SOCKET* listener = nullptr;
        ASSERT_EQ(brkSocketListen(&listener), BRENK_OK);
        peer = otherSide([this, listener] {
            BRENK_SOCKET* s = nullptr;
            const auto limit = Clock::now() + std::chrono::seconds(5);
            while (brkSocketAccept(listener, &s) != BRENK_OK && Clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // One challenger is enough; closing the listener now frees the port for a test that
            // calls this again.
            brkSocketClose(listener);
            ASSERT_NE(s, nullptr);
            peerError = netCheckConnection(s, true, peerRoundTrip);
            brkSocketClose(s);
        });
    }
    // Gives the text netStartup ends with. When it ends by an exception the assignment never
    // happens, so result keeps its earlier value and says nothing about this run.
    std::string startupReport() {
        return reportOf([&] { result = netStartup(); });
    }

    os::dialog::ScriptedBackend dialogs;
    // A listening socket whose connections nobody accepts; used only by the Cancel test.
    BRENK_SOCKET* silentHost = nullptr;
    std::thread peer;
    // Stays -1 until the other side's check has returned, so a thread that gave up early is not
    // mistaken for the 0 of a passed check.
    std::atomic<int> peerError{-1};
    // Not atomic: read it only after peer.join(), which makes the thread's write visible.
    uint32_t peerRoundTrip = 0;
    NetStartupResult result;
};

// Checks the dialog's contents once, then the mode each radio button yields, then the results when
// no mode was chosen.
TEST_F(NetStartup, TheModeDialogOffersThreeModes) {
    dialogs.push([](ScriptedDialog& d) {
        EXPECT_EQ(d.templateId(), 101);
        EXPECT_EQ(d.caption(), u"Vorrenfall");
        ASSERT_NE(d.item(1001), nullptr);
        EXPECT_TRUE(d.item(1001)->checked) << "local play is checked when it opens";
        EXPECT_EQ(d.item(1002)->text, u"ネットへ接続し、対戦相手を待つ(サーバーモード)");
        EXPECT_TRUE(d.click(1004));
        EXPECT_FALSE(d.item(1001)->checked) << "one group";
        EXPECT_TRUE(d.click(1001));
        EXPECT_FALSE(d.item(1004)->checked);
        EXPECT_TRUE(d.click(1));
    });
    EXPECT_EQ(netModeDialog(), kNetLocal);
    struct Row {
        int radio, mode;
    } rows[] = {{1001, kNetLocal}, {1002, kNetHost}, {1004, kNetClient}};
    for (const Row& r : rows) {
        chooseMode(r.radio);
        EXPECT_EQ(netModeDialog(), r.mode) << r.radio;
    }
    // Closed without OK (or not shown at all): local play with one pad.
    EXPECT_EQ(netModeDialog(), kNetModeFailed);
    // With no backend installed the call goes to the real one, hence the DISPLAY condition: on a
    // desktop it would open a window and wait for a person.
    os::dialog::installBackend(nullptr);
    if (!std::getenv("DISPLAY")) {
        EXPECT_EQ(netModeDialog(), kNetModeFailed) << "no display, no dialog";
    }
    // The scripts live in this backend, so it must be back before chooseMode has any effect.
    os::dialog::installBackend(&dialogs);
    chooseMode(1001);
    result = netStartup();
    EXPECT_EQ(result.mode, kNetLocal);
    EXPECT_EQ(result.socket, nullptr);
}

TEST_F(NetStartup, AHostWaitsForItsChallengerAndBothAgreeOnTheRoundTrip) {
    chooseMode(1002);
    // The scripts follow the host's path: mode dialog 101, waiting dialog 102, then 104 during the
    // check. These two only look and click nothing, as the dialogs end when the connection makes
    // progress.
    dialogs.push([](ScriptedDialog& d) {
        EXPECT_EQ(d.templateId(), 102);
        EXPECT_EQ(d.item(1006)->text, u"対戦相手が接続してくるのを待っています");
    });
    dialogs.push([](ScriptedDialog& d) {
        EXPECT_EQ(d.templateId(), 104);
        EXPECT_EQ(d.item(1006)->text, u"対戦相手との接続状況をチェック中");
    });
    challenger();
    result = netStartup();
    peer.join();
    EXPECT_EQ(result.mode, kNetHost);
    ASSERT_NE(result.socket, nullptr);
    EXPECT_EQ(peerError.load(), 0);
    // Both sides must end with the same number, not merely similar ones, since each derives its
    // frame delay from it.
    EXPECT_EQ(result.roundTrip, peerRoundTrip);
    EXPECT_LT(result.roundTrip, 1000u);
    brkSocketClose(result.socket);
    // No script left over means all three dialogs really opened.
    EXPECT_TRUE(dialogs.pending() == 0);
}

TEST_F(NetStartup, AClientConnectsToTheAddressTypedAndNamesAreResolved) {
    for (const char16_t* address : {u"127.0.0.1", u"localhost"}) {
        chooseMode(1004);
        dialogs.push([address](ScriptedDialog& d) {
            EXPECT_EQ(d.templateId(), 103);
            EXPECT_EQ(d.item(1005)->text, u"接続先IPアドレス");
            d.setText(1003, address);
            EXPECT_TRUE(d.click(1));
        });
        dialogs.push([](ScriptedDialog& d) { EXPECT_EQ(d.item(1006)->text, u"対戦相手へ接続しています"); });
        listeningHost();
        result = netStartup();
        // Also needed for the next address: assigning a new thread to one that is still joinable
        // ends the process.
        peer.join();
        EXPECT_EQ(result.mode, kNetClient);
        ASSERT_NE(result.socket, nullptr);
        EXPECT_EQ(peerError.load(), 0);
        EXPECT_EQ(result.roundTrip, peerRoundTrip);
        brkSocketClose(result.socket);
    }
}

// Cancel ends the start quietly: the quit exception without a message.
TEST_F(NetStartup, CancelEndsTheStartWithoutAMessage) {
    // Each script receives the fixture as a parameter, because the lambdas capture nothing.
    struct Row {
        const char* what;
        std::function<void(NetStartup&)> script;
    } rows[] = {
        {"while the host waits",
         [](NetStartup& t) {
             t.chooseMode(1002);
             t.dialogs.push([](ScriptedDialog& d) { EXPECT_TRUE(d.click(2)); });
         }},
        {"the address dialog",
         [](NetStartup& t) {
             t.chooseMode(1004);
             t.dialogs.push([](ScriptedDialog& d) { EXPECT_TRUE(d.click(2)); });
         }},
        {"the address dialog closed",
         [](NetStartup& t) {
             t.chooseMode(1004);
             t.dialogs.push([](ScriptedDialog& d) { d.close(); });
         }},
        {"while the client connects",
         [](NetStartup& t) {
             // A host that listens and never accepts: Cancel comes before the check.
             ASSERT_EQ(brkSocketListen(&t.silentHost), BRENK_OK);
             t.chooseMode(1004);
             t.dialogs.push([](ScriptedDialog& d) {
                 d.setText(1003, u"127.0.0.1");
                 EXPECT_TRUE(d.click(1));
             });
             t.dialogs.push([](ScriptedDialog& d) { EXPECT_TRUE(d.click(2)); });
         }},
    };
    for (Row& r : rows) {
        r.script(*this);
        EXPECT_EQ(startupReport(), "(the quit exception without a message)") << r.what;
        // An unused script would mean the start ended before it reached the dialog meant to be
        // cancelled.
        EXPECT_EQ(dialogs.pending(), 0u) << r.what;
        brkSocketClose(silentHost);
        silentHost = nullptr;
    }
}

// A back end that shows no modeless dialog, or no dialog at all.
struct NoModeless : os::dialog::ScriptedBackend {
    bool modal = true;
    // Dialog 101 is always run, since a mode has to be chosen before the later step can fail. With
    // modal false every other modal dialog returns -1, as one that could not be shown.
    int run(const os::dialog::Template& t, const os::dialog::Procedure& p) override {
        return modal || t.id == 101 ? ScriptedBackend::run(t, p) : -1;
    }
    std::unique_ptr<os::dialog::Dialog> create(const os::dialog::Template&, const os::dialog::Procedure&) override {
        return nullptr;
    }
};

TEST_F(NetStartup, FailuresBeforeTheCheckEndWithTheirText) {
    // Listening fails on a port another socket listens on.
    {
        const int other = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        // Lets the bind succeed even if connections from an earlier test still linger on the port.
        // It does not let a second socket listen there, so the clash under test remains.
        setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(testPort());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(other, 1), 0);
        chooseMode(1002);
        EXPECT_EQ(startupReport(), "ソケットの作成に失敗しました");
        ::close(other);
    }
    // A refused connection, and an empty address.
    for (const char16_t* address : {u"127.0.0.1", u""}) {
        chooseMode(1004);
        dialogs.push([address](ScriptedDialog& d) {
            d.setText(1003, address);
            d.click(1);
        });
        EXPECT_EQ(startupReport(), "対戦相手への接続に失敗しました");
    }
    // No modeless dialog, and an address dialog that cannot be shown.
    NoModeless broken;
    os::dialog::installBackend(&broken);
    broken.push([](ScriptedDialog& d) {
        d.click(1002);
        d.click(1);
    });
    // Host mode was picked, and the waiting dialog is the first one made through create, which
    // returns null here.
    EXPECT_EQ(startupReport(), "メモリ不足です");
    // Now the client's path: 101 still runs, but the address dialog 103 gets -1 and ends with the
    // same text.
    broken.modal = false;
    broken.push([](ScriptedDialog& d) {
        d.click(1004);
        d.click(1);
    });
    EXPECT_EQ(startupReport(), "メモリ不足です");
    // Needed before broken goes out of scope, or the installed pointer would refer to a destroyed
    // object.
    os::dialog::installBackend(&dialogs);
}

// Accepting fails when the process has no descriptor left for the challenger.
TEST_F(NetStartup, AFailedAcceptIsItsOwnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (a pipe for each memory check)";
#endif
    // The two lowest free descriptor numbers: the limit lets the listening socket take the
    // first and leaves none for the accepted one.
    const int first = ::dup(0), second = ::dup(0);
    ::close(first);
    ::close(second);
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    rlimit tight = old;
    // The limit is one above the highest number allowed. If 3 and 4 were free, a limit of 4
    // permits 0 to 3: the listener takes 3 and accept finds none. No challenger is started,
    // because Linux reserves the number before it looks for a waiting connection.
    tight.rlim_cur = static_cast<rlim_t>(second);
    chooseMode(1002);
    setrlimit(RLIMIT_NOFILE, &tight);
    const std::string text = startupReport();
    // Only the soft limit was lowered, so it may be raised again without privileges. This comes
    // before the expectation so that nothing after the call runs short of descriptors.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(text, "対戦相手の待ち受けに失敗しました");
}

// The check against a fake peer: each step's value checked, a lost peer, a silent one.
TEST_F(NetStartup, TheCheckRefusesAWrongPeer) {
    // Long enough for a busy machine's scheduling, short enough for the silent peer's row.
    DeadlineScope deadlines({2000, 60000, 10000});
    // host is the side netCheckConnection takes; the fake peer plays the opposite one.
    struct Row {
        const char* what;
        bool host;
        std::function<void(Peer&)> peer;
        int error;
    } rows[] = {
        {"another check constant", false, [](Peer& p) { p.sendWord(kNetGreeting); }, kNetErrorBadPeer},
        {"another version", false,
         [](Peer& p) {
             p.sendWord(kNetCheckWord);
             // The constant is right and only the version differs: the rows below send 0 and get
             // past this step.
             p.sendWord(1);
         },
         kNetErrorVersion},
        {"a round trip over ten seconds", true,
         [](Peer& p) {
             p.sendWord(kNetCheckWord);
             p.sendWord(0);
             // Ends early when the side under test gave up (else the join waits out every limit).
             if (p.receive(8).size() != 8) return;
             // The fake client's half of the timing: 128 times it sends a byte and waits for the
             // host's answer. It then sends its average, here 10001, one millisecond over the
             // largest value accepted.
             for (int i = 0; i < 128; ++i) {
                 p.send({0});
                 if (p.receive(1).size() != 1) return;
             }
             p.sendWord(10001);
         },
         kNetErrorBadPeer},
        {"a peer that leaves", false, [](Peer& p) { p.close(); }, kNetErrorLost},
        {"a peer that says nothing", true, [](Peer&) {}, kNetErrorLost},
    };
    for (Row& r : rows) {
        LoopbackPair pair;
        Peer fake(pair.takeFar());
        // The thread uses r and fake by reference, so it is joined before either leaves the loop
        // body.
        std::thread t = otherSide([&] { r.peer(fake); });
        uint32_t roundTrip = 0;
        const auto start = Clock::now();
        EXPECT_EQ(netCheckConnection(pair.near, r.host, roundTrip), r.error) << r.what;
        // Mainly for the silent peer, which only a deadline can end; the shortened ones must take
        // effect.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << r.what;
        t.join();
    }
    // The round trip just at the bound is taken.
    LoopbackPair pair;
    Peer fake(pair.takeFar());
    std::thread t = otherSide([&] {
        fake.sendWord(kNetCheckWord);
        fake.sendWord(0);
        if (fake.receive(8).size() != 8) return;
        for (int i = 0; i < 128; ++i) {
            fake.send({0});
            if (fake.receive(1).size() != 1) return;
        }
        // Same exchange as in the table, with the largest value that still passes.
        fake.sendWord(10000);
    });
    uint32_t roundTrip = 0;
    EXPECT_EQ(netCheckConnection(pair.near, true, roundTrip), 0);
    // Loopback itself is far quicker than ten seconds, so this 10000 can only be the figure the
    // peer reported: the host adopts it instead of keeping its own.
    EXPECT_EQ(roundTrip, 10000u);
    t.join();
}

} // namespace
