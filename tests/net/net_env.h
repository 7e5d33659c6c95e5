// Shared pieces of the network suite: connected loopback sockets off the match port, a fake
// peer that speaks the wire by hand, a delaying proxy, a hand-stepped clock that threads may
// read, local ports driven by the test, pumps that count (or close the window), and the text
// of the fatal report a call ends with.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/Net.h"
#include "os/clock/clock.h"
#include "os/msgbox/recording.h"
#include "platform/brkInput.h"

struct BRENK_SOCKET;
namespace os::dialog {
class ScriptedBackend;
}

namespace nettest {

void unpinThisThread();

// The dialog back end of the whole suite: scripted, with no script.
os::dialog::ScriptedBackend& quietDialogs();

// A thread for the other side of a connection, off the processor the main thread is pinned
// to, as on another machine: two sides that spin on one processor wait for each other's time
// slices.
template <class F>
std::thread otherSide(F f) {
    return std::thread([f = std::move(f)]() mutable {
        unpinThisThread();
        f();
    });
}

// A port of its own for this test process, on loopback.
uint16_t testPort();

// A connected pair over loopback: `near` is handed to the object under test, `far` to the
// fake peer (or the other side).
struct LoopbackPair {
    LoopbackPair();
    ~LoopbackPair();
    BRENK_SOCKET* takeNear();
    BRENK_SOCKET* takeFar();
    // Puts a local (AF_UNIX) stream pair under both records, keeping their descriptors'
    // numbers: each direction's flow control then stands alone.
    void overLocalSockets();
    BRENK_SOCKET* near = nullptr;
    BRENK_SOCKET* far = nullptr;
    int nearFd = -1, farFd = -1;
};

// The other end of a connection, driven by hand with real-time limits.
class Peer {
public:
    explicit Peer(BRENK_SOCKET* socket) : socket_(socket) {}
    ~Peer();
    void send(const std::vector<uint8_t>& bytes);
    void sendWord(uint32_t word);
    // A 9-byte frame packet.
    void sendPacket(uint8_t type, uint32_t host, uint32_t client);
    void sendMessage(uint8_t tag, uint32_t word);
    // Exactly n bytes within the limit; fewer when the limit passed or the link closed.
    std::vector<uint8_t> receive(size_t n, int limitMs = 5000);
    uint32_t receiveWord(int limitMs = 5000);
    void close();
    BRENK_SOCKET* socket() const { return socket_; }

private:
    BRENK_SOCKET* socket_;
};

// Forwards one connection to `target` on loopback, holding every chunk for `delayMs` in each
// direction. Listens on `port`.
class DelayingProxy;

// A connected pair whose bytes pass a delaying proxy (`delayMs` each way).
struct ProxiedPair {
    explicit ProxiedPair(uint32_t delayMs);
    ~ProxiedPair();
    BRENK_SOCKET* takeHost();
    BRENK_SOCKET* takeClient();
    BRENK_SOCKET* host = nullptr;
    BRENK_SOCKET* client = nullptr;
    std::unique_ptr<DelayingProxy> proxy;
};

// Waits until the socket's receive queue holds at least n bytes (up to five seconds).
bool waitQueued(int fd, size_t n);

class DelayingProxy {
public:
    DelayingProxy(uint16_t port, uint16_t target, uint32_t delayMs);
    ~DelayingProxy();

private:
    void run();
    int listener_ = -1;
    uint16_t target_;
    uint32_t delayMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A hand-stepped clock that several threads may read: time moves by sleeps, by the timer's
// spin (one millisecond a turn) and by advance(); reads alone never move it.
class SteppedClock : public os::ClockSource {
public:
    explicit SteppedClock(uint32_t start = 1000) : now_(start) {}
    uint32_t nowMs() override { return now_.load(); }
    void sleepMs(uint32_t ms) override { now_ += ms; }
    void advance(uint32_t ms) { now_ += ms; }

private:
    std::atomic<uint32_t> now_;
};

// Installs a clock (and the spin that moves it) for the life of the object.
class ClockScope {
public:
    explicit ClockScope(SteppedClock& clock);
    ~ClockScope();
};

// A local port of 16 buttons: button k is held when bit k of `word` is set.
struct TestPort {
    std::atomic<uint32_t> word{0};
    BRENK_INPUT_PORT port();
};

// Counts its pumps; with closeAfter > 0 it raises the quit exception on that pump, as the
// System does for a close request.
struct TestPump : NetPump {
    std::atomic<int> pumps{0};
    int closeAfter = 0;
    bool closed = false;
    void pump() override;
};

// Shorter deadlines for the life of the object.
class DeadlineScope {
public:
    explicit DeadlineScope(const NetDeadlines& d);
    ~DeadlineScope();

private:
    NetDeadlines old_;
};

// Runs f, which must end with a fatal report; returns the report's text (UTF-8), or a note
// saying how it ended otherwise.
std::string reportOf(const std::function<void()>& f);

// Runs f, which must end with the disconnected report at its deadline (within a few seconds
// after it), pumping the window while it waits.
void expectDisconnectedAtDeadline(const std::function<void()>& f, uint32_t deadlineMs, const TestPump& pump,
                                  const std::string& what);

// The message boxes are recorded for every test.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<os::RecordingMessageBox> boxes;
};

// A side under test over a loopback pair, a fake peer at the far end (fresh for every row of
// a table: TearDown, then SetUp).
class PeerTest : public NetTest {
public:
    void SetUp() override;
    void TearDown() override;
    TestPump pump;
    TestPort local;
    std::unique_ptr<LoopbackPair> pair;
    std::unique_ptr<Peer> peer;
};

} // namespace nettest
