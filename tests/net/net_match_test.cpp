// A host and a client in two threads, as two frame loops drive them: on loopback for 600
// frames, and through a proxy adding 100 ms of round trip at the real frame rate. Both sides
// must see the same words in every frame, a word acting `delay` frames after it was sampled.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/LMessage.h"
#include "game/NetClient.h"
#include "game/NetServer.h"
#include "game/NetStartup.h"
#include "platform/brkSocket.h"
#include "platform/brkTimer.h"
#include "tests/net/net_env.h"

namespace {

using namespace nettest;

uint32_t hostInput(uint32_t frame) { return (frame * 2654435761u) >> 16; }
uint32_t clientInput(uint32_t frame) { return (frame * 40503u + 17u) & 0xFFFFu; }

uint32_t wordOf(Net& net, int player) {
    BRENK_INPUT_PORT p;
    if (!net.getInputPort(&p, player)) return 0xFFFFFFFFu;
    uint32_t word = 0;
    for (uint32_t i = 0; i < 16; ++i)
        if (p.buttonValue(p.device, i) > 0.5f) word |= 1u << i;
    return word;
}

struct Trace {
    uint32_t seed = 0;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    std::vector<int> adjusts;
    bool failed = false;
};

// The frame loop's calls in its order; paced, each frame waits for its deadline at the rate
// the network object asks for.
void play(Net& net, TestPort& local, bool host, int frames, bool paced, Trace& t) {
    try {
        t.seed = net.exchangeSeed();
        net.handshake();
        net.standby();
        net.exchange();  // the first frame, before the start
        net.start();
        BRENK_FRAME_TIMER timer{};
        timer.rate = 60;
        brkFrameTimerUpdate(&timer, 0);
        int applied = 0;
        uint32_t deadline = brkTimerNow(), carry = 0;
        for (int f = 1; f <= frames; ++f) {
            local.word = host ? hostInput(f) : clientInput(f);
            net.exchange();
            t.words.push_back({wordOf(net, 0), wordOf(net, 1)});
            t.adjusts.push_back(net.adjust());
            if (!paced) continue;
            if (net.adjust() != applied) brkFrameTimerUpdate(&timer, applied = net.adjust());
            carry += timer.period;
            deadline += carry >> 16;
            carry &= 0xFFFF;
            const uint32_t now = brkTimerNow();
            if (static_cast<int32_t>(deadline - now) > 0) brkTimerWait(deadline - now);
        }
        net.stop();
    } catch (const LExceptGame&) {
        t.failed = true;
    }
}

class NetMatch : public NetTest {
protected:
    // Both sides over a connected pair, each in its own thread.
    void run(BRENK_SOCKET* hostSocket, BRENK_SOCKET* clientSocket, uint32_t roundTrip, int frames, bool paced) {
        NetServer host(&hostPump, hostPort.port(), hostSocket);
        NetClient client(&clientPump, clientPort.port(), clientSocket);
        auto side = [&](auto& net, TestPort& port, bool isHost, Trace& trace) {
            return otherSide([&, isHost] {
                try {
                    net.setup(roundTrip);
                } catch (const LExceptGame&) {
                    trace.failed = true;
                    return;
                }
                play(net, port, isHost, frames, paced, trace);
            });
        };
        std::thread h = side(host, hostPort, true, hostTrace);
        std::thread c = side(client, clientPort, false, clientTrace);
        h.join();
        c.join();
        delay = host.delay();
        EXPECT_EQ(client.delay(), delay);
        EXPECT_EQ(client.getPlayerIndex(), 1);
    }
    void expectSameTraces(int frames) {
        ASSERT_FALSE(hostTrace.failed);
        ASSERT_FALSE(clientTrace.failed);
        EXPECT_TRUE(boxes->boxes().empty());
        EXPECT_EQ(hostTrace.seed, clientTrace.seed);
        ASSERT_EQ(hostTrace.words.size(), static_cast<size_t>(frames));
        EXPECT_EQ(hostTrace.words, clientTrace.words);
        for (int f = 1; f <= frames; ++f) {
            auto want = f <= static_cast<int>(delay) ? std::pair<uint32_t, uint32_t>{0, 0}
                                                     : std::pair<uint32_t, uint32_t>{hostInput(f - delay),
                                                                                     clientInput(f - delay)};
            ASSERT_EQ(hostTrace.words[f - 1], want) << "frame " << f;
        }
        for (int a : hostTrace.adjusts) EXPECT_EQ(a, 0) << "the host always runs at 60";
    }

    TestPump hostPump, clientPump;
    TestPort hostPort, clientPort;
    Trace hostTrace, clientTrace;
    uint32_t delay = 0;
};

TEST_F(NetMatch, SixHundredFramesOnLoopbackGiveBothSidesTheSameWords) {
    LoopbackPair pair;
    run(pair.takeNear(), pair.takeFar(), 0, 600, false);
    EXPECT_EQ(delay, 2u);
    expectSameTraces(600);
}

// 100 ms of round trip added by a proxy: a delay of 9 frames, both loops at the real rate,
// the client's rate moving with the packets it holds.
TEST_F(NetMatch, ADelayingProxyKeepsTheTracesIdenticalWhileTheRateAdjusts) {
    ProxiedPair pair(50);
    ASSERT_NE(pair.host, nullptr);
    run(pair.takeHost(), pair.takeClient(), 100, 600, true);
    EXPECT_EQ(delay, 9u);
    expectSameTraces(600);
    int changes = 0;
    for (size_t i = 1; i < clientTrace.adjusts.size(); ++i) changes += clientTrace.adjusts[i] != clientTrace.adjusts[i - 1];
    EXPECT_GT(changes, 0) << "the client's rate never moved";
}

// Both sides of the connection check through a proxy: they agree on the round trip, which
// is at least what the proxy adds.
TEST_F(NetMatch, TheConnectionCheckMeasuresTheRoundTripTheProxyAdds) {
    ProxiedPair pair(5);
    ASSERT_NE(pair.host, nullptr);
    uint32_t hostRoundTrip = 0, clientRoundTrip = 0;
    int hostError = -1, clientError = -1;
    std::thread h = otherSide([&] { hostError = netCheckConnection(pair.host, true, hostRoundTrip); });
    std::thread c = otherSide([&] { clientError = netCheckConnection(pair.client, false, clientRoundTrip); });
    h.join();
    c.join();
    EXPECT_EQ(hostError, 0);
    EXPECT_EQ(clientError, 0);
    EXPECT_EQ(hostRoundTrip, clientRoundTrip);
    EXPECT_GE(clientRoundTrip, 10u);
    EXPECT_LT(clientRoundTrip, 200u);
}

} // namespace
