/*
 * Runs the socket layer against itself over loopback, with client, listener and accepted server
 * all in one process. The calls do not block: they answer BRENK_E_BUSY, or success with 0 bytes,
 * until something happens, so the tests repeat them through pollUntilDone. The fixture sets the
 * port and bind address before each test and resets them after it. Both are shared by all sockets
 * of the process, as is the count of resolver workers.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/brkSocket.h"

namespace {

// Polls until the call leaves BRENK_E_BUSY or about five seconds pass.
BRENK_RESULT pollUntilDone(const std::function<BRENK_RESULT()>& call) {
    // The steady clock keeps the limit right if the system time is changed. On a timeout the
    // caller gets BRENK_E_BUSY back, which then fails its comparison instead of hanging the suite.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    BRENK_RESULT r;
    while ((r = call()) == BRENK_E_BUSY && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r;
}

class PlatformSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        brkSocketInit();
        // Off the match port, so suites running side by side do not meet.
        _brkSocketSetPort(static_cast<uint16_t>(20000 + getpid() % 20000));
        // Binding to loopback keeps the listener unreachable from other machines; the address is
        // in network byte order.
        _brkSocketSetBindAddress(htonl(INADDR_LOOPBACK));
    }
    void TearDown() override {
        _brkSocketSetPort(0);
        _brkSocketSetBindAddress(0);
    }
    // A connected pair over loopback: client and the accepted server side.
    void connectPair(BRENK_SOCKET** client, BRENK_SOCKET** server, BRENK_SOCKET** listener) {
        ASSERT_EQ(brkSocketListen(listener), BRENK_OK);
        BRENK_SOCKET* l = *listener;
        EXPECT_EQ(brkSocketAccept(l, server), BRENK_E_BUSY) << "nothing to accept yet";
        ASSERT_EQ(brkSocketConnect(client, u"127.0.0.1"), BRENK_OK);
        EXPECT_EQ((*client)->state, BRENK_SOCKET_CONNECTING) << "a dotted address skips the resolver";
        EXPECT_EQ((*client)->request, nullptr);
        // The accept and the connect finish independently, so each side is polled to its own end.
        ASSERT_EQ(pollUntilDone([&] { return brkSocketAccept(l, server); }), BRENK_OK);
        ASSERT_EQ(pollUntilDone([&] { return brkSocketPollConnect(*client); }), BRENK_OK);
        EXPECT_EQ((*client)->state, BRENK_SOCKET_CONNECTED);
    }
};

} // namespace

TEST_F(PlatformSocketTest, TransferEmptyReceiveAndPeerClose) {
    BRENK_SOCKET *client = nullptr, *server = nullptr, *listener = nullptr;
    connectPair(&client, &server, &listener);
    ASSERT_NE(server, nullptr);

    char buf[64];
    // Starts at a value the call must overwrite, so a count left untouched would show.
    uint32_t n = 99;
    EXPECT_EQ(brkSocketRecv(sizeof buf, buf, server, &n), BRENK_OK);
    EXPECT_EQ(n, 0u) << "nothing there yet: success with 0 bytes";

    ASSERT_EQ(brkSocketSend(5, client, &n, "hello"), BRENK_OK);
    EXPECT_EQ(n, 5u);
    std::string got;
    // TCP may deliver the five bytes in pieces. Each read adds what came, and success is reported
    // as busy until all five are there, while an error ends the loop at once.
    pollUntilDone([&] {
        uint32_t k = 0;
        BRENK_RESULT r = brkSocketRecv(sizeof buf, buf, server, &k);
        got.append(buf, k);
        return r < 0 || got.size() >= 5 ? r : BRENK_E_BUSY;
    });
    EXPECT_EQ(got, "hello");

    // Sends are clipped to the chunk the record holds.
    client->maxSendChunk = 100;
    std::vector<char> big(1000, 'z');
    ASSERT_EQ(brkSocketSend(1000, client, &n, big.data()), BRENK_OK);
    EXPECT_EQ(n, 100u);

    brkSocketClose(client);
    // The 100 bytes sent above are still unread, and with a 64-byte buffer they take at least two
    // reads. Success is therefore mapped to busy and the data dropped, until the close behind it
    // comes up as an error.
    BRENK_RESULT closed = pollUntilDone([&] {
        uint32_t k = 0;
        BRENK_RESULT r = brkSocketRecv(sizeof buf, buf, server, &k);
        return r < 0 ? r : BRENK_E_BUSY;
    });
    EXPECT_EQ(closed, BRENK_E_IO) << "the peer's close is seen";
    EXPECT_EQ(server->state, BRENK_SOCKET_CLOSED);
    n = 7;
    EXPECT_EQ(brkSocketSend(1, server, &n, "x"), BRENK_E_IO);
    EXPECT_EQ(n, 0u) << "a failure sets the byte count to 0";
    // BRENK_SOCKET_CLOSED is just a state: the record can still be read and must still be closed
    // by its owner.
    brkSocketClose(server);
    brkSocketClose(listener);

    // The listener opens again at once.
    ASSERT_EQ(brkSocketListen(&listener), BRENK_OK);
    brkSocketClose(listener);
}

TEST_F(PlatformSocketTest, SendToAClosedPeerRaisesNoSignal) {
    BRENK_SOCKET *client = nullptr, *server = nullptr, *listener = nullptr;
    connectPair(&client, &server, &listener);
    brkSocketClose(server);
    std::vector<char> data(4096, 'q');
    // The first send after the peer closes can still succeed, since the kernel merely queues the
    // bytes. A later one fails once the reset has come back, and by default that would raise
    // SIGPIPE and end the process.
    BRENK_RESULT r = pollUntilDone([&] {
        uint32_t n = 0;
        BRENK_RESULT s = brkSocketSend(static_cast<uint32_t>(data.size()), client, &n, data.data());
        return s < 0 ? s : BRENK_E_BUSY;
    });
    EXPECT_EQ(r, BRENK_E_IO) << "the process is still here and the send failed";
    brkSocketClose(client);
    brkSocketClose(listener);
}

TEST_F(PlatformSocketTest, RefusedConnectIsTheFailure) {
    BRENK_SOCKET* client = nullptr;
    ASSERT_EQ(brkSocketConnect(&client, u"127.0.0.1"), BRENK_OK);  // nobody listens
    // Starting the connect succeeds even with no listener; the refusal arrives later, through the
    // poll.
    EXPECT_EQ(pollUntilDone([&] { return brkSocketPollConnect(client); }), BRENK_E_IO);
    EXPECT_EQ(client->state, BRENK_SOCKET_CLOSED);
    uint32_t n = 5;
    char c;
    EXPECT_EQ(brkSocketRecv(1, &c, client, &n), BRENK_E_IO);
    EXPECT_EQ(n, 0u);
    brkSocketClose(client);

    // A non-null start value, never dereferenced, shows that a failed connect sets the pointer to
    // null.
    BRENK_SOCKET* none = reinterpret_cast<BRENK_SOCKET*>(1);
    EXPECT_EQ(brkSocketConnect(&none, u""), BRENK_E_ARGUMENT);
    EXPECT_EQ(none, nullptr);
}

TEST_F(PlatformSocketTest, NamesGoThroughTheResolver) {
    BRENK_SOCKET *listener = nullptr, *client = nullptr, *server = nullptr;
    ASSERT_EQ(brkSocketListen(&listener), BRENK_OK);
    ASSERT_EQ(brkSocketConnect(&client, u"localhost"), BRENK_OK);
    EXPECT_EQ(client->state, BRENK_SOCKET_RESOLVING);
    EXPECT_NE(client->request, nullptr);
    // The connect can complete before the accept, because the kernel finishes the handshake for a
    // listening socket on its own.
    ASSERT_EQ(pollUntilDone([&] { return brkSocketPollConnect(client); }), BRENK_OK);
    ASSERT_EQ(pollUntilDone([&] { return brkSocketAccept(listener, &server); }), BRENK_OK);
    uint32_t workers = _brkResolverWorkerCount();
    EXPECT_GE(workers, 1u);
    brkSocketClose(client);
    brkSocketClose(server);

    // A connect closed while resolving leaves the worker to finish; the next reuses it.
    ASSERT_EQ(brkSocketConnect(&client, u"localhost"), BRENK_OK);
    brkSocketClose(client);
    // Gives the abandoned lookup time to finish. If it is still running, one more worker may be
    // started, which the limit of workers + 1 below allows.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(brkSocketConnect(&client, u"localhost"), BRENK_OK);
    EXPECT_EQ(pollUntilDone([&] { return brkSocketPollConnect(client); }), BRENK_OK);
    EXPECT_LE(_brkResolverWorkerCount(), workers + 1);
    brkSocketClose(client);
    brkSocketClose(listener);
}

// A socket still resolving when the socket layer shuts down loses its lookup: polling it is
// the failure and closing it is safe (its worker is gone).
TEST_F(PlatformSocketTest, ResolvingSocketOutlivesTheSocketLayer) {
    BRENK_SOCKET* client = nullptr;
    ASSERT_EQ(brkSocketConnect(&client, u"localhost"), BRENK_OK);
    ASSERT_EQ(client->state, BRENK_SOCKET_RESOLVING);
    // Shut down on purpose while the client is still open: the client's record must outlive the
    // workers and the request it was waiting on.
    brkSocketExit();
    EXPECT_EQ(_brkResolverWorkerCount(), 0u);
    EXPECT_EQ(brkSocketPollConnect(client), BRENK_E_IO);
    EXPECT_EQ(client->state, BRENK_SOCKET_CLOSED);
    brkSocketClose(client);
    brkSocketInit(); // as the other tests expect it
}
