// The joining side against a fake host on loopback: the rate rules on a hand-stepped clock,
// the players' ports, every value from the host checked, the orderly end, lost connections,
// full queues, deadlines and a close request while it waits.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "base/LMessage.h"
#include "game/NetClient.h"
#include "platform/brkSocket.h"
#include "tests/net/net_env.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

class NetClientTest : public PeerTest {
public:
    void SetUp() override {
        PeerTest::SetUp();
        client = std::make_unique<NetClient>(&pump, local.port(), pair->takeNear());
    }
    void TearDown() override {
        client.reset();
        PeerTest::TearDown();
    }
    // Set-up, seed, handshake, the first frame and the start, as the frame loop drives them,
    // with the host's side pre-sent.
    void startClient(uint32_t roundTrip = 0) {
        peer->sendWord(netDelayFrames(roundTrip));
        peer->sendWord(1);
        client->setup(roundTrip);
        peer->sendWord(0xC0FFEE);
        EXPECT_EQ(client->exchangeSeed(), 0xC0FFEEu);
        peer->sendWord(kNetReply);
        client->handshake();
        EXPECT_EQ(peer->receiveWord(), kNetGreeting);
        client->standby();
        client->exchange();  // the first frame: nothing moves before the start
        peer->sendWord(0);
        client->start();
        EXPECT_EQ(peer->receiveWord(), kNetStartWord);
        ASSERT_TRUE(client->state() & Net::kRunning);
    }
    // The frame's exchange once `bytes` from the host have arrived.
    void exchangeAfter(size_t bytes) {
        ASSERT_TRUE(waitQueued(pair->nearFd, bytes));
        client->exchange();
    }
    float button(int player, uint32_t i) {
        BRENK_INPUT_PORT p;
        EXPECT_TRUE(client->getInputPort(&p, player));
        return p.buttonValue(p.device, i);
    }

    std::unique_ptr<NetClient> client;
};

// 58 frames a second when no further packet is queued after this frame's, 62 after a 'G'
// packet, 60 otherwise; the words of the packet taken are the players' buttons.
TEST_F(NetClientTest, RateFollowsThePacketsItHolds) {
    SteppedClock clock;
    ClockScope scope(clock);
    startClient();
    EXPECT_EQ(client->delay(), 2u);
    EXPECT_EQ(client->getSyncDelay(), 0);
    EXPECT_EQ(client->getPlayerIndex(), 1);
    local.word = 0x8001;
    client->exchange();  // the first empty frame; the second is still queued
    EXPECT_EQ(client->adjust(), 0);
    EXPECT_EQ(button(0, 0), 0.0f);
    client->exchange();  // the second: nothing queued after it
    EXPECT_EQ(client->adjust(), -2);
    peer->sendPacket(kNetBehind, 0x0005, 0x8001);
    exchangeAfter(9);
    EXPECT_EQ(client->adjust(), 2);
    EXPECT_EQ(button(0, 0), 1.0f);
    EXPECT_EQ(button(0, 1), 0.0f);
    EXPECT_EQ(button(0, 2), 1.0f);
    EXPECT_EQ(button(1, 15), 1.0f);
    EXPECT_EQ(button(1, 0), 1.0f);
    peer->sendPacket(kNetFrame, 0, 0);
    peer->sendPacket(kNetFrame, 0, 0);
    exchangeAfter(18);
    EXPECT_EQ(client->adjust(), 0);
    client->exchange();
    EXPECT_EQ(client->adjust(), -2);
    // One input message a frame went up, each with the local word.
    std::vector<uint8_t> up = peer->receive(5 * 5);
    ASSERT_EQ(up.size(), 25u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(up[5 * i], kNetInputTag);
        EXPECT_EQ(netWord(&up[5 * i + 1]), 0x8001u);
    }
}

TEST_F(NetClientTest, PortsReadNothingBeforeTheStartAndExistForTwoPlayers) {
    SteppedClock clock;
    ClockScope scope(clock);
    peer->sendWord(netDelayFrames(0));
    peer->sendWord(1);
    client->setup(0);
    BRENK_INPUT_PORT p;
    EXPECT_TRUE(client->getInputPort(&p, 0));
    EXPECT_TRUE(client->getInputPort(&p, 1));
    EXPECT_FALSE(client->getInputPort(&p, 2));
    EXPECT_FALSE(client->getInputPort(&p, 3));
    EXPECT_FALSE(client->getInputPort(&p, -1));
    ASSERT_TRUE(client->getInputPort(&p, 1));
    EXPECT_EQ(p.buttonCount(p.device), 16u);
    EXPECT_EQ(p.buttonFlag(p.device, 3), 0u);
    local.word = 0xFFFF;
    p.poll(p.device);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(p.buttonValue(p.device, i), 0.0f) << i;
}

// Every value the host sends is checked before use; outside its bound it is the protocol
// error.
TEST_F(NetClientTest, ValuesOutsideTheirBoundsAreProtocolErrors) {
    SteppedClock clock;
    ClockScope scope(clock);
    struct Row {
        const char* what;
        std::function<void(NetClientTest&)> run;
    } rows[] = {
        {"a delay the client's round trip does not give",
         [](NetClientTest& t) {
             t.peer->sendWord(netDelayFrames(16) + 1);
             t.peer->sendWord(1);
             t.client->setup(16);
         }},
        {"player index 2",
         [](NetClientTest& t) {
             t.peer->sendWord(netDelayFrames(0));
             t.peer->sendWord(2);
             t.client->setup(0);
         }},
        {"player index 0",
         [](NetClientTest& t) {
             t.peer->sendWord(netDelayFrames(0));
             t.peer->sendWord(0);
             t.client->setup(0);
         }},
        {"a wrong greeting reply",
         [](NetClientTest& t) {
             t.peer->sendWord(netDelayFrames(0));
             t.peer->sendWord(1);
             t.client->setup(0);
             t.peer->sendWord(kNetGreeting);
             t.client->handshake();
         }},
        {"a start wait over two seconds",
         [](NetClientTest& t) {
             t.peer->sendWord(netDelayFrames(0));
             t.peer->sendWord(1);
             t.client->setup(0);
             t.peer->sendWord(2001);
             t.client->start();
         }},
        {"a frame packet of another type",
         [](NetClientTest& t) {
             t.startClient();
             t.client->exchange();
             t.client->exchange();
             t.peer->sendPacket('X', 0, 0);
             t.exchangeAfter(9);
         }},
        {"a wrong end word",
         [](NetClientTest& t) {
             t.startClient();
             t.peer->sendPacket(kNetStop, 0, 0);
             t.peer->sendWord(kNetStartWord);
             ASSERT_TRUE(waitQueued(t.pair->nearFd, 13));
             for (int i = 0; i < 3; ++i) t.client->exchange();
         }},
        {"bytes after the end word",
         [](NetClientTest& t) {
             t.startClient();
             t.peer->sendPacket(kNetStop, 0, 0);
             t.peer->sendWord(kNetEndWord);
             t.peer->sendWord(0);
             ASSERT_TRUE(waitQueued(t.pair->nearFd, 17));
             for (int i = 0; i < 3; ++i) t.client->exchange();
         }},
    };
    for (Row& r : rows) {
        TearDown();
        SetUp();
        EXPECT_EQ(reportOf([&] { r.run(*this); }), "ネットプロトコルが異常です") << r.what;
    }
}

TEST_F(NetClientTest, OrderlyStopTakesThePacketsLeftThenAcknowledges) {
    SteppedClock clock;
    ClockScope scope(clock);
    startClient();
    peer->sendPacket(kNetFrame, 1, 2);
    peer->sendPacket(kNetStop, 0, 0);
    std::thread fake = otherSide([&] {
        std::vector<uint8_t> ack = peer->receive(5);
        EXPECT_EQ(ack, (std::vector<uint8_t>{kNetStopAckTag, 0, 0, 0, 0}));
        peer->sendWord(kNetEndWord);
    });
    ASSERT_TRUE(waitQueued(pair->nearFd, 18));
    client->stop();
    fake.join();
    EXPECT_FALSE(client->state() & Net::kRunning);
    EXPECT_EQ(client->adjust(), 0);
    EXPECT_TRUE(boxes->boxes().empty());
}

// A peer that closes the connection is found by the next exchange; sending to it raises no
// signal.
TEST_F(NetClientTest, AClosedPeerIsTheDisconnectedError) {
    SteppedClock clock;
    ClockScope scope(clock);
    startClient();
    peer->close();
    EXPECT_EQ(reportOf([&] {
                  for (int i = 0; i < 4; ++i) client->exchange();
              }),
              "ネットが切断されました");
}

TEST_F(NetClientTest, MorePacketsThanItsQueueHoldsIsBufferZeroFull) {
    SteppedClock clock;
    ClockScope scope(clock);
    startClient();
    // Room for the delay and 16 more; two are queued, so 17 at once do not fit.
    for (int i = 0; i < 17; ++i) peer->sendPacket(kNetFrame, 0, 0);
    ASSERT_TRUE(waitQueued(pair->nearFd, 17 * 9));
    EXPECT_EQ(reportOf([&] { client->exchange(); }), "ネットバッファ0が一杯になりました");
}

// A host that takes no input messages: once the socket takes no more, the send queue fills.
// Over TCP the unread side's acknowledgements would stall its own packets first (and the
// deadline would end the match), so the pair is a local socket pair.
TEST_F(NetClientTest, MessagesTheSocketWillNotTakeFillBufferOne) {
    SteppedClock clock;
    ClockScope scope(clock);
    pair->overLocalSockets();
    int small = 1;
    setsockopt(pair->nearFd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    startClient();
    const std::string text = reportOf([&] {
        for (int frame = 0; frame < 20000; ++frame) {
            peer->sendPacket(kNetFrame, 0, 0);
            exchangeAfter(9);
        }
    });
    EXPECT_EQ(text, "ネットバッファ1が一杯になりました");
}

TEST_F(NetClientTest, EveryWaitOnTheHostEndsAtItsDeadline) {
    DeadlineScope deadlines({10000, 300, 300});
    struct Row {
        const char* what;
        std::function<void(NetClientTest&)> prepare, wait;
    } rows[] = {
        {"the delay", [](NetClientTest&) {}, [](NetClientTest& t) { t.client->setup(0); }},
        {"the seed",
         [](NetClientTest& t) {
             t.peer->sendWord(netDelayFrames(0));
             t.peer->sendWord(1);
             t.client->setup(0);
         },
         [](NetClientTest& t) { t.client->exchangeSeed(); }},
        {"the greeting reply",
         [](NetClientTest& t) {
             t.peer->sendWord(netDelayFrames(0));
             t.peer->sendWord(1);
             t.client->setup(0);
         },
         [](NetClientTest& t) { t.client->handshake(); }},
        {"the start wait",
         [](NetClientTest& t) {
             t.peer->sendWord(netDelayFrames(0));
             t.peer->sendWord(1);
             t.client->setup(0);
         },
         [](NetClientTest& t) { t.client->start(); }},
        {"a frame packet",
         [](NetClientTest& t) {
             t.startClient();
             t.client->exchange();
             t.client->exchange();
         },
         [](NetClientTest& t) { t.client->exchange(); }},
        {"the stop packet", [](NetClientTest& t) { t.startClient(); }, [](NetClientTest& t) { t.client->stop(); }},
    };
    for (Row& r : rows) {
        TearDown();
        SetUp();
        r.prepare(*this);
        expectDisconnectedAtDeadline([&] { r.wait(*this); }, 300, pump, r.what);
    }
}

// A close request seen while a wait pumps ends the wait at once, as a closed window: the
// quit exception without the disconnected report.
TEST_F(NetClientTest, ACloseRequestEndsAWaitWithoutAnError) {
    startClient();
    client->exchange();
    client->exchange();
    pump.closeAfter = pump.pumps.load() + 3;
    const auto start = Clock::now();
    EXPECT_EQ(reportOf([&] { client->exchange(); }), "(the quit exception without a message)");
    EXPECT_TRUE(pump.closed);
    EXPECT_LT(msSince(start), 5000);
}

} // namespace
