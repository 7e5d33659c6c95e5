// The hosting side against a fake client on loopback: the relay's 'G' rule and its deadline
// run by hand on a hand-stepped clock, then the host with its relay thread: what it sends
// before the match, every value from the client checked, the orderly end, full queues, the
// relay that cannot start, deadlines and a close request while it waits.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "base/LMessage.h"
#include "game/NetServer.h"
#include "platform/brkSocket.h"
#include "tests/net/net_env.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The main thread's side of the relay, by hand.
void pushHostWord(NetRelay& r, uint32_t word) {
    uint8_t bytes[4];
    netPutWord(bytes, word);
    std::lock_guard<std::mutex> a(r.lockA);
    ASSERT_TRUE(brkRingPushAll(&r.hostWords, bytes, 1));
    r.hostWordsWaiting.fetch_add(1);
}

std::vector<uint8_t> takeHostPacket(NetRelay& r) {
    std::vector<uint8_t> packet(r.packetSize);
    std::lock_guard<std::mutex> b(r.lockB);
    EXPECT_EQ(brkRingPop(&r.hostPackets, packet.data(), r.packetSize), r.packetSize);
    r.hostPacketsReady.fetch_sub(1);
    return packet;
}

class NetRelayByHand : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_TRUE(netRelayCreate(relay, pair.takeNear(), 50));
        ASSERT_EQ(relay.delay, 6u);
        // As after the start: the delay's packets queued, one of them counted ready.
        uint8_t empty[9] = {kNetFrame};
        for (uint32_t i = 0; i < relay.delay; ++i) ASSERT_TRUE(brkRingPushAll(&relay.hostPackets, empty, 9));
        relay.hostPacketsReady = 1;
    }
    void TearDown() override {
        netRelayDestroy(relay);
        NetTest::TearDown();
    }
    // One relay pass once the client's bytes are there.
    bool passAfter(size_t bytes) {
        EXPECT_TRUE(waitQueued(pair.nearFd, bytes));
        return netRelayPass(relay);
    }
    // A packet built by the last pass goes out with the next one.
    std::vector<uint8_t> relayed() {
        EXPECT_TRUE(netRelayPass(relay));
        return client.receive(9);
    }

    SteppedClock clock;
    ClockScope scope{clock};
    LoopbackPair pair;
    Peer client{pair.takeFar()};
    NetRelay relay;
};

// Behind: the client's waiting messages plus the host's unused packets are below delay / 2
// (3 here). The host's own copy stays '4'.
TEST_F(NetRelayByHand, PacketsForABehindClientAreG) {
    pushHostWord(relay, 0x11);
    takeHostPacket(relay);  // the host's first frame takes a queued empty one
    EXPECT_TRUE(netRelayPass(relay));
    EXPECT_EQ(relay.hostPacketsReady.load(), 0u) << "no packet without the client's message";
    client.sendMessage(kNetInputTag, 0x22);
    EXPECT_TRUE(passAfter(5));
    std::vector<uint8_t> p = relayed();
    ASSERT_EQ(p.size(), 9u);
    EXPECT_EQ(p[0], kNetBehind) << "0 waiting + 1 ready";
    EXPECT_EQ(netWord(&p[1]), 0x11u);
    EXPECT_EQ(netWord(&p[5]), 0x22u);

    pushHostWord(relay, 0x33);
    takeHostPacket(relay);
    std::vector<uint8_t> three;
    for (uint32_t w : {0x44u, 0x55u, 0x66u}) {
        three.push_back(kNetInputTag);
        for (int i = 0; i < 4; ++i) three.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    client.send(three);
    EXPECT_TRUE(passAfter(15));
    p = relayed();
    EXPECT_EQ(p[0], kNetFrame) << "2 waiting + 1 ready";
    EXPECT_EQ(netWord(&p[5]), 0x44u);

    pushHostWord(relay, 0x77);  // the host has not taken its packet yet
    EXPECT_TRUE(netRelayPass(relay));
    p = relayed();
    EXPECT_EQ(p[0], kNetFrame) << "1 waiting + 2 ready";

    pushHostWord(relay, 0x88);
    takeHostPacket(relay);
    takeHostPacket(relay);
    EXPECT_TRUE(netRelayPass(relay));
    p = relayed();
    EXPECT_EQ(p[0], kNetBehind) << "0 waiting + 1 ready";
    EXPECT_EQ(netWord(&p[1]), 0x88u);
    EXPECT_EQ(netWord(&p[5]), 0x66u);
    // The host's copies: the queued empty ones, then the relayed ones, all '4'.
    while (brkRingCount(&relay.hostPackets) > 9) takeHostPacket(relay);
    std::vector<uint8_t> last = takeHostPacket(relay);
    EXPECT_EQ(last[0], kNetFrame);
    EXPECT_EQ(netWord(&last[1]), 0x88u);
}

TEST_F(NetRelayByHand, TheRelayWaitsForAClientUntilItsDeadline) {
    pushHostWord(relay, 1);
    EXPECT_TRUE(netRelayPass(relay));
    clock.advance(relay.deadline - 1);
    EXPECT_TRUE(netRelayPass(relay));
    clock.advance(1);
    EXPECT_FALSE(netRelayPass(relay));
    EXPECT_EQ(relay.errors.load(), kNetErrDisconnected);
}

TEST_F(NetRelayByHand, AMessageNotTaggedAsInputIsAProtocolError) {
    pushHostWord(relay, 1);
    client.sendMessage(0xAC, 0);
    EXPECT_FALSE(passAfter(5));
    EXPECT_EQ(relay.errors.load(), kNetErrProtocol);
}

TEST_F(NetRelayByHand, MoreMessagesThanItsQueueHoldsIsBufferOneFull) {
    std::vector<uint8_t> flood(181 * 5, kNetInputTag);
    client.send(flood);
    ASSERT_TRUE(waitQueued(pair.nearFd, flood.size()));
    bool going = true;
    for (int i = 0; i < 10 && going; ++i) going = netRelayPass(relay);
    EXPECT_FALSE(going);
    EXPECT_EQ(relay.errors.load(), kNetErrFull1);
}

// The host with its relay thread, against a fake client whose answers are sent ahead.
class NetHostTest : public PeerTest {
public:
    void SetUp() override {
        PeerTest::SetUp();
        host = std::make_unique<NetServer>(&pump, local.port(), pair->takeNear());
    }
    void TearDown() override {
        host.reset();
        NetServer::setThreadStart(nullptr);
        PeerTest::TearDown();
    }
    // Set-up, seed, handshake and start as the frame loop drives them.
    void startHost(uint32_t roundTrip) {
        host->setup(roundTrip);
        EXPECT_EQ(peer->receiveWord(), netDelayFrames(roundTrip));
        EXPECT_EQ(peer->receiveWord(), 1u);
        const uint32_t seed = host->exchangeSeed();
        EXPECT_EQ(peer->receiveWord(), seed);
        peer->sendWord(kNetGreeting);
        host->handshake();
        EXPECT_EQ(peer->receiveWord(), kNetReply);
        host->standby();
        host->exchange();  // the first frame
        peer->sendWord(kNetStartWord);
        host->start();
        EXPECT_EQ(peer->receiveWord(), host->startWait() - roundTrip / 2 - 1);
        ASSERT_TRUE(host->state() & Net::kRunning);
    }

    std::unique_ptr<NetServer> host;
};

TEST_F(NetHostTest, FramesRelayAndTheMatchEndsInOrder) {
    startHost(16);
    EXPECT_EQ(host->delay(), 3u);
    EXPECT_EQ(host->getSyncDelay(), 1);
    EXPECT_EQ(host->getPlayerIndex(), 0);
    EXPECT_EQ(host->startWait(), 109u);
    BRENK_INPUT_PORT p;
    EXPECT_TRUE(host->getInputPort(&p, 0));
    EXPECT_TRUE(host->getInputPort(&p, 1));
    EXPECT_FALSE(host->getInputPort(&p, 2));
    // Ten frames: the host's word k and the client's word k meet in relayed packet k.
    for (uint32_t k = 0; k < 10; ++k) {
        local.word = 0x100 + k;
        peer->sendMessage(kNetInputTag, 0x200 + k);
        host->exchange();
    }
    std::vector<uint8_t> down = peer->receive(9 * 9);
    ASSERT_EQ(down.size(), 81u);
    for (uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(netWord(&down[9 * k + 1]), 0x100 + k) << k;
        EXPECT_EQ(netWord(&down[9 * k + 5]), 0x200 + k) << k;
    }
    // The host's own packet of its tenth frame is relayed packet 7 (three empty ones first).
    EXPECT_EQ(netWord(host->packet() + 1), 0x106u);
    ASSERT_TRUE(host->getInputPort(&p, 1));
    EXPECT_EQ(p.buttonValue(p.device, 1), 1.0f);   // 0x206
    EXPECT_EQ(p.buttonValue(p.device, 0), 0.0f);
    std::thread fake = otherSide([&] {
        // Whatever else comes, then the stop packet; an input message, the acknowledgement,
        // then the end word.
        for (;;) {
            std::vector<uint8_t> packet = peer->receive(9);
            if (packet.size() < 9 || packet[0] == kNetStop) break;
        }
        peer->sendMessage(kNetInputTag, 0);
        peer->sendMessage(kNetStopAckTag, 0);
        EXPECT_EQ(peer->receiveWord(), kNetEndWord);
    });
    host->stop();
    fake.join();
    EXPECT_FALSE(host->state() & Net::kRunning);
    EXPECT_TRUE(boxes->boxes().empty());
}

// The delay's empty packets are queued, but only one of them counts as ready: from its second
// frame on the host waits for the packets the client's messages make, so it trails the client
// (which the 'G' rule relies on).
TEST_F(NetHostTest, TheHostTrailsTheClientFromItsSecondFrame) {
    DeadlineScope deadlines({10000, 60000, 300});
    startHost(50);
    ASSERT_EQ(host->delay(), 6u);
    host->exchange();
    expectDisconnectedAtDeadline([&] { host->exchange(); }, 300, pump, "the second frame without the client's message");
}

TEST_F(NetHostTest, ValuesFromTheClientOutsideTheProtocolAreProtocolErrors) {
    struct Row {
        const char* what;
        std::function<void(NetHostTest&)> run;
    } rows[] = {
        {"a wrong greeting",
         [](NetHostTest& t) {
             t.host->setup(0);
             t.peer->sendWord(kNetReply);
             t.host->handshake();
         }},
        {"a wrong start word",
         [](NetHostTest& t) {
             t.host->setup(0);
             t.peer->sendWord(kNetGreeting);
             t.host->handshake();
             t.peer->sendWord(kNetGreeting);
             t.host->start();
         }},
        {"an untagged input message",
         [](NetHostTest& t) {
             t.startHost(0);
             t.peer->sendMessage(0x00, 0);
             for (int i = 0; i < 5; ++i) t.host->exchange();
         }},
        {"neither input nor acknowledgement in the orderly end",
         [](NetHostTest& t) {
             t.startHost(0);
             t.peer->sendMessage(0x55, 0);
             t.host->stop();
         }},
    };
    for (Row& r : rows) {
        TearDown();
        SetUp();
        EXPECT_EQ(reportOf([&] { r.run(*this); }), "ネットプロトコルが異常です") << r.what;
    }
}

TEST_F(NetHostTest, ARelayThatCannotStartIsResourcesExhausted) {
    NetServer::setThreadStart([](BRENK_THREAD*, BRENK_THREAD_ENTRY, void*, BRENK_THREAD_PRIORITY, uint32_t) {
        return BRENK_E_CREATE;
    });
    EXPECT_EQ(reportOf([&] { startHost(0); }), "ネットリソースが不足しています");
}

TEST_F(NetHostTest, AClientThatLeavesIsTheDisconnectedError) {
    startHost(0);
    peer->close();
    EXPECT_EQ(reportOf([&] {
                  for (int i = 0; i < 4; ++i) host->exchange();
              }),
              "ネットが切断されました");
}

// A client that sends its messages but reads nothing: once the socket takes no more, the
// relay's output queue fills. Over TCP the unread side's acknowledgements would stall its own
// messages first (and the deadline would end the match), so the pair is a local socket pair.
TEST_F(NetHostTest, PacketsTheSocketWillNotTakeFillBufferTwo) {
    pair->overLocalSockets();
    int small = 1;
    setsockopt(pair->nearFd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    startHost(0);
    EXPECT_EQ(reportOf([&] {
                  for (int frame = 0; frame < 20000; ++frame) {
                      peer->sendMessage(kNetInputTag, 0);
                      host->exchange();
                  }
              }),
              "ネットバッファ2が一杯になりました");
}

TEST_F(NetHostTest, EveryWaitOnTheClientEndsAtItsDeadline) {
    DeadlineScope deadlines({10000, 300, 300});
    struct Row {
        const char* what;
        std::function<void(NetHostTest&)> prepare, wait;
    } rows[] = {
        {"the greeting", [](NetHostTest& t) { t.host->setup(0); }, [](NetHostTest& t) { t.host->handshake(); }},
        {"the start word",
         [](NetHostTest& t) {
             t.host->setup(0);
             t.peer->sendWord(kNetGreeting);
             t.host->handshake();
         },
         [](NetHostTest& t) { t.host->start(); }},
        {"a client message in the match",
         [](NetHostTest& t) { t.startHost(0); },
         [](NetHostTest& t) {
             for (int i = 0; i < 3; ++i) t.host->exchange();
         }},
        {"the acknowledgement of the stop", [](NetHostTest& t) { t.startHost(0); },
         [](NetHostTest& t) { t.host->stop(); }},
    };
    for (Row& r : rows) {
        TearDown();
        SetUp();
        r.prepare(*this);
        expectDisconnectedAtDeadline([&] { r.wait(*this); }, 300, pump, r.what);
    }
}

TEST_F(NetHostTest, ACloseRequestEndsAWaitWithoutAnError) {
    startHost(0);
    host->exchange();
    pump.closeAfter = pump.pumps.load() + 3;
    const auto start = Clock::now();
    EXPECT_EQ(reportOf([&] {
                  for (int i = 0; i < 3; ++i) host->exchange();
              }),
              "(the quit exception without a message)");
    EXPECT_TRUE(pump.closed);
    EXPECT_LT(msSince(start), 5000);
}

} // namespace
