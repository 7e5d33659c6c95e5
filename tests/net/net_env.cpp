/*
 * Gives the net tests real connected sockets, a scripted far side, a proxy that delays traffic,
 * and a clock stepped by hand. Waits on sockets go through one polling helper with a time limit,
 * so a missing byte fails a test where it could have hung it. A pair owns its two ends until a
 * take call hands one over. The fixture publishes its message box recorder through a shared
 * pointer, and reportOf reads that to turn a quit exception into the text that was shown. Bind
 * address, port, clock source and spin hook are process-wide settings, so the helpers here set
 * them and put them back.
 */
#include "tests/net/net_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <utility>

#include "base/LMessage.h"
#include "platform/brkCore.h"
#include "platform/brkSocket.h"
#include "platform/brkThread.h"
#include "platform/brkTimer.h"
#include "os/dialog/scripted.h"

namespace nettest {

namespace {

using Clock = std::chrono::steady_clock;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        brkCoreInit();
        brkSocketInit();
        // A send to a closed peer must never raise the signal: its default action would end
        // this process.
        std::signal(SIGPIPE, SIG_DFL);
        // The connection check pumps the dialogs' events; no test reaches a display.
        os::dialog::installBackend(&quietDialogs());
    }
};
// Registered during static initialisation, before RUN_ALL_TESTS, so the set-up precedes the first
// test. GoogleTest owns and deletes the object; the pointer exists only to make the initialiser
// run.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// Borrowed from the running NetTest fixture, and null outside its SetUp and TearDown.
os::RecordingMessageBox* g_boxes = nullptr;
// The spin hook captures nothing, so it reaches the active clock through this pointer.
SteppedClock* g_clock = nullptr;

// Retries an operation that may meet a port in use.
template <class F>
bool pollFor(F done, int limitMs = 5000) {
    // Runs on the real steady clock, so a SteppedClock does not stop the limit. The limit is
    // looked at only after a failed try: done runs at least once, and a try that blocks is not cut
    // short.
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

uint32_t bitOf(void* device, uint32_t index) {
    // Indices from 32 up read as 0, since shifting a 32-bit word that far is undefined. With word
    // 0x8001, indices 0 and 15 give 1.
    return index < 32 ? (static_cast<TestPort*>(device)->word.load() >> index) & 1u : 0;
}

} // namespace

void unpinThisThread() { _brkThreadUnpinCurrent(); }

os::dialog::ScriptedBackend& quietDialogs() {
    // Built on the first call, so the environment and the tests share one backend whatever the
    // order of static initialisation.
    static os::dialog::ScriptedBackend backend;
    return backend;
}

// Spreads test processes running side by side over 20000 to 39999: process 1000 gives 7000 + 20000
// = 27000, and the next process starts 7 ports higher.
uint16_t testPort() { return static_cast<uint16_t>(20000 + (getpid() * 7) % 20000); }

LoopbackPair::LoopbackPair() {
    _brkSocketSetBindAddress(htonl(INADDR_LOOPBACK));
    BRENK_SOCKET* listener = nullptr;
    uint16_t port = testPort();
    // A port in use moves on to the next, up to 20 tries. The port setting keeps the value that
    // worked, and the connect below relies on it.
    for (int tries = 0; tries < 20 && !listener; ++tries, ++port) {
        _brkSocketSetPort(port);
        if (brkSocketListen(&listener) < 0) listener = nullptr;
    }
    EXPECT_NE(listener, nullptr) << "no free port near " << testPort();
    if (!listener) return;
    EXPECT_EQ(brkSocketConnect(&near, u"127.0.0.1"), BRENK_OK);
    // Neither side need be finished at the first call, so accepting and connecting are both
    // polled.
    EXPECT_TRUE(pollFor([&] { return brkSocketAccept(listener, &far) == BRENK_OK; }));
    EXPECT_TRUE(pollFor([&] { return brkSocketPollConnect(near) == BRENK_OK; }));
    brkSocketClose(listener);
    _brkSocketSetPort(0);
    _brkSocketSetBindAddress(0);
    // Kept so that tests can still watch or tune a socket after takeNear or takeFar has cleared
    // the pointer. These numbers do not own the sockets.
    nearFd = near ? near->socket : -1;
    farFd = far ? far->socket : -1;
}

LoopbackPair::~LoopbackPair() {
    brkSocketClose(near);
    brkSocketClose(far);
}

ProxiedPair::ProxiedPair(uint32_t delayMs) {
    // Host ports fall in testPort() + 100 to 149 and proxy ports 50 above, so the two never meet.
    // With testPort() 27000 and a delay of 30, the host gets 27130 and the proxy 27180.
    const uint16_t hostPort = static_cast<uint16_t>(testPort() + 100 + (delayMs % 50));
    const uint16_t proxyPort = static_cast<uint16_t>(hostPort + 50);
    _brkSocketSetBindAddress(htonl(INADDR_LOOPBACK));
    _brkSocketSetPort(hostPort);
    BRENK_SOCKET* listener = nullptr;
    EXPECT_EQ(brkSocketListen(&listener), BRENK_OK) << "port " << hostPort;
    proxy = std::make_unique<DelayingProxy>(proxyPort, hostPort, delayMs);
    // From here the setting names the proxy, so the client connects there while the listener stays
    // on the host port. The proxy dials the host only once it has taken the client, which is why
    // accepting comes after this connect.
    _brkSocketSetPort(proxyPort);
    EXPECT_EQ(brkSocketConnect(&client, u"127.0.0.1"), BRENK_OK);
    if (listener) {
        EXPECT_TRUE(pollFor([&] { return brkSocketAccept(listener, &host) == BRENK_OK; }));
    }
    if (client) {
        EXPECT_TRUE(pollFor([&] { return brkSocketPollConnect(client) == BRENK_OK; }));
    }
    brkSocketClose(listener);
    _brkSocketSetPort(0);
    _brkSocketSetBindAddress(0);
}

ProxiedPair::~ProxiedPair() {
    brkSocketClose(host);
    brkSocketClose(client);
}

// Leaves null behind, so the destructor does not close a socket that now has another holder, and a
// second call returns null.
BRENK_SOCKET* ProxiedPair::takeHost() { return std::exchange(host, nullptr); }
BRENK_SOCKET* ProxiedPair::takeClient() { return std::exchange(client, nullptr); }

void LoopbackPair::overLocalSockets() {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    // dup2 puts the local socket under the old descriptor number and drops the TCP one. Whoever
    // already took an end goes on with the same number, unaware of the change. Non-blocking mode
    // belongs to the open socket, so it survives the copy.
    ASSERT_EQ(::dup2(sv[0], nearFd), nearFd);
    ASSERT_EQ(::dup2(sv[1], farFd), farFd);
    ::close(sv[0]);
    ::close(sv[1]);
}

BRENK_SOCKET* LoopbackPair::takeNear() { return std::exchange(near, nullptr); }
BRENK_SOCKET* LoopbackPair::takeFar() { return std::exchange(far, nullptr); }

Peer::~Peer() { close(); }

void Peer::close() {
    brkSocketClose(socket_);
    // A test may close the peer early; clearing the pointer keeps the destructor from closing the
    // same socket again.
    socket_ = nullptr;
}

void Peer::send(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    const bool ok = pollFor([&] {
        uint32_t n = 0;
        // An error also ends the polling with true, so the check below tests the byte count as
        // well as ok.
        if (brkSocketSend(static_cast<uint32_t>(bytes.size() - sent), socket_, &n, bytes.data() + sent) < 0)
            return true;
        sent += n;
        return sent == bytes.size();
    });
    EXPECT_TRUE(ok && sent == bytes.size()) << "the peer could not send " << bytes.size() << " bytes";
}

void Peer::sendWord(uint32_t word) {
    std::vector<uint8_t> b(4);
    netPutWord(b.data(), word);
    send(b);
}

void Peer::sendPacket(uint8_t type, uint32_t host, uint32_t client) {
    // One type byte and two 4-byte words: tests waiting for n packets wait for n * 9 bytes.
    std::vector<uint8_t> b(9);
    b[0] = type;
    netPutWord(b.data() + 1, host);
    netPutWord(b.data() + 5, client);
    send(b);
}

void Peer::sendMessage(uint8_t tag, uint32_t word) {
    std::vector<uint8_t> b(5);
    b[0] = tag;
    netPutWord(b.data() + 1, word);
    send(b);
}

std::vector<uint8_t> Peer::receive(size_t n, int limitMs) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    pollFor(
        [&] {
            uint32_t k = 0;
            if (brkSocketRecv(static_cast<uint32_t>(n - got), out.data() + got, socket_, &k) < 0) return true;
            got += k;
            return got == n;
        },
        limitMs);
    // After an error or the time limit only the bytes that came are kept, so the caller sees a
    // short read by the size.
    out.resize(got);
    return out;
}

uint32_t Peer::receiveWord(int limitMs) {
    std::vector<uint8_t> b = receive(4, limitMs);
    EXPECT_EQ(b.size(), 4u) << "no word from the other side";
    return b.size() == 4 ? netWord(b.data()) : 0;
}

bool waitQueued(int fd, size_t n) {
    return pollFor([&] {
        // FIONREAD counts unread bytes without taking them, so the code under test still finds
        // them all.
        int queued = 0;
        return ioctl(fd, FIONREAD, &queued) == 0 && static_cast<size_t>(queued) >= n;
    });
}

DelayingProxy::DelayingProxy(uint16_t port, uint16_t target, uint32_t delayMs) : target_(target), delayMs_(delayMs) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets the port be bound again while an earlier connection on it is still in TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "proxy port " << port;
    ::listen(listener_, 1);
    // Started last, as the thread uses listener_. The socket already listens, so a client can
    // connect before the thread reaches its accept.
    thread_ = otherSide([this] { run(); });
}

DelayingProxy::~DelayingProxy() {
    // Must come before the join, or run would go on looping. The listener is closed only after the
    // thread that polls it has ended.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void DelayingProxy::run() {
    pollfd l{listener_, POLLIN, 0};
    // The 20 ms limit lets stop_ be seen even if no client ever connects.
    while (!stop_ && ::poll(&l, 1, 20) == 0) {
    }
    if (stop_) return;
    const int inner = ::accept(listener_, nullptr, nullptr);
    const int outer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(target_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (inner < 0 || ::connect(outer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(inner);
        ::close(outer);
        return;
    }
    int one = 1;
    // Without this, small packets could wait for earlier ones to be acknowledged, adding a delay
    // beyond delayMs_.
    setsockopt(inner, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(outer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    struct Chunk {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    // Each direction holds its data for delayMs_, so a round trip grows by about twice that: 60 ms
    // for a delay of 30.
    std::deque<Chunk> queues[2];  // 0: inner -> outer, 1: outer -> inner
    const int from[2] = {inner, outer}, to[2] = {outer, inner};
    bool open = true;
    while (!stop_ && open) {
        // Waits at most 1 ms, so a chunk that falls due is sent promptly even when nothing new
        // arrives.
        pollfd p[2] = {{inner, POLLIN, 0}, {outer, POLLIN, 0}};
        ::poll(p, 2, 1);
        const auto now = Clock::now();
        for (int d = 0; d < 2; ++d) {
            if (p[d].revents & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buffer[4096];
                const ssize_t n = ::recv(from[d], buffer, sizeof buffer, MSG_DONTWAIT);
                // An end of stream or an error on either side ends both directions.
                if (n <= 0) open = false;
                else queues[d].push_back({now + std::chrono::milliseconds(delayMs_), {buffer, buffer + n}});
            }
            // The delay is constant, so chunks fall due in the order they were queued and looking
            // at the front is enough.
            while (!queues[d].empty() && queues[d].front().due <= now) {
                const std::vector<uint8_t>& b = queues[d].front().bytes;
                size_t sent = 0;
                while (sent < b.size()) {
                    // SIGPIPE has its default action in these tests, so without MSG_NOSIGNAL a
                    // closed receiver would end the process. The loop is there because one send
                    // may take only part of the chunk.
                    const ssize_t n = ::send(to[d], b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
                queues[d].pop_front();
            }
        }
    }
    ::close(inner);
    ::close(outer);
}

ClockScope::ClockScope(SteppedClock& clock) {
    g_clock = &clock;
    os::setClockSource(&clock);
    // Each spin of a timer wait moves the clock on by one, so the wait ends without real time
    // passing. g_clock is set first because the hook dereferences it.
    brkTimerSetSpinHook([] { g_clock->advance(1); });
}

ClockScope::~ClockScope() {
    // The hook goes first, while g_clock is still valid.
    brkTimerSetSpinHook(nullptr);
    os::setClockSource(nullptr);
    g_clock = nullptr;
}

BRENK_INPUT_PORT TestPort::port() {
    BRENK_INPUT_PORT p{};
    // The port points back at this object, which must outlive it. Polling can be empty because
    // buttonValue reads the current word each time.
    p.device = this;
    p.poll = [](void*) {};
    p.buttonCount = [](void*) -> uint32_t { return 16; };
    p.buttonFlag = [](void*, uint32_t) -> uint32_t { return 0; };
    p.buttonValue = [](void* d, uint32_t i) -> float { return bitOf(d, i) ? 1.0f : 0.0f; };
    return p;
}

void TestPump::pump() {
    // The count is raised before the comparison, so closeAfter 0 means no close request. With 10
    // pumps done, closeAfter 13 closes on the third call from then.
    if (++pumps == closeAfter) {
        closed = true;
        lThrowExceptGame();
    }
}

// The old deadlines are saved in the initialiser, before the body replaces them.
DeadlineScope::DeadlineScope(const NetDeadlines& d) : old_(netDeadlines()) { netSetDeadlines(d); }
DeadlineScope::~DeadlineScope() { netSetDeadlines(old_); }

std::string reportOf(const std::function<void()>& f) {
    // Boxes already recorded are counted first, so a quit without a message is not mistaken for an
    // earlier report. Exceptions other than LExceptGame pass through to the test.
    const size_t before = g_boxes ? g_boxes->boxes().size() : 0;
    try {
        f();
    } catch (const LExceptGame&) {
        if (!g_boxes) return "(no recorder)";
        std::vector<os::MessageBoxRequest> boxes = g_boxes->boxes();
        return boxes.size() > before ? boxes.back().text : "(the quit exception without a message)";
    }
    return "(no report)";
}

void expectDisconnectedAtDeadline(const std::function<void()>& f, uint32_t deadlineMs, const TestPump& pump,
                                  const std::string& what) {
    const int pumpsBefore = pump.pumps.load();
    const auto start = Clock::now();
    EXPECT_EQ(reportOf(f), "ネットが切断されました") << what;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // A deadline of 300 accepts 290 up to 3299 ms: little room for ending early, much for a slow
    // machine.
    EXPECT_GE(took, static_cast<long>(deadlineMs) - 10) << what;
    EXPECT_LT(took, static_cast<long>(deadlineMs) + 3000) << what;
    EXPECT_GT(pump.pumps.load(), pumpsBefore) << what << ": the window is pumped while it waits";
}

void NetTest::SetUp() {
    boxes = std::make_unique<os::RecordingMessageBox>();
    g_boxes = boxes.get();
    lSetMessageMode(kLMessageBox);
}

void NetTest::TearDown() {
    // Cleared before the recorder is destroyed, so reportOf cannot reach a dead one.
    g_boxes = nullptr;
    boxes.reset();
}

void PeerTest::SetUp() {
    NetTest::SetUp();
    // Some tests call TearDown and SetUp again between table rows, so the pump's state has to be
    // reset here and not just at construction.
    pump.pumps = 0;
    pump.closeAfter = 0;
    pump.closed = false;
    pair = std::make_unique<LoopbackPair>();
    peer = std::make_unique<Peer>(pair->takeFar());
}

void PeerTest::TearDown() {
    peer.reset();
    pair.reset();
    NetTest::TearDown();
}

} // namespace nettest
