// The arithmetic both peers must agree on (the delay, the round-ups, the words on the wire)
// and the reports of the error flags.
#include <gtest/gtest.h>

#include "base/LMessage.h"
#include "game/Net.h"
#include "game/NetStartup.h"
#include "os/text/cp932.h"
#include "tests/net/net_env.h"

namespace {

using nettest::NetTest;
using nettest::reportOf;

TEST(NetRules, DelayFromTheRoundTrip) {
    struct Row {
        uint32_t roundTrip, delay;
    } rows[] = {{0, 2}, {1, 3}, {16, 3}, {17, 4}, {33, 4}, {34, 5}, {50, 6}, {100, 9}, {10000, 603}};
    for (const Row& r : rows) EXPECT_EQ(netDelayFrames(r.roundTrip), r.delay) << r.roundTrip << " ms";
    // A round trip as large as the wire can carry does not overflow.
    EXPECT_EQ(netDelayFrames(0xFFFFFFFFu), 257698052u);
}

TEST(NetRules, RoundTripsRoundUpToWholeMilliseconds) {
    struct Row {
        uint64_t total;
        uint32_t average;
    } rows[] = {
        {0, 0},
        {64, 1},          // 0.5 ms
        {128, 1},         // exactly 1
        {16 * 128, 16},   // exactly 16.0 stays 16 (single precision would give 17)
        {16 * 128 + 1, 17},
        {1280000, 10000},
    };
    for (const Row& r : rows) EXPECT_EQ(netAverageRoundTrip(r.total, 128), r.average) << r.total;
    EXPECT_EQ(netRoundUp(-3.5), 0u);
    EXPECT_EQ(netRoundUp(5e12), 0xFFFFFFFFu);
}

TEST(NetRules, WordsTravelLittleEndianAndTheConstantsDiffer) {
    uint8_t bytes[6] = {0xEE, 0, 0, 0, 0, 0xEE};
    netPutWord(bytes + 1, 0x12345678u);
    EXPECT_EQ(bytes[1], 0x78);
    EXPECT_EQ(bytes[4], 0x12);
    EXPECT_EQ(bytes[5], 0xEE);
    EXPECT_EQ(netWord(bytes + 1), 0x12345678u);
    const uint32_t words[] = {kNetCheckWord, kNetGreeting, kNetReply, kNetStartWord, kNetEndWord};
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = i + 1; j < 5; ++j) EXPECT_NE(words[i], words[j]) << i << " " << j;
    EXPECT_EQ(netPacketSize(1), 9u);
}

using NetReports = NetTest;

// Every flag's report, including those no peer can cause (the queues a side fills and takes
// itself); with several flags the first in the table wins.
TEST_F(NetReports, EachFlagHasItsMessageAndTheFirstWins) {
    struct Row {
        uint32_t flags;
        const char* text;
    } rows[] = {
        {kNetErrProtocol, "ネットプロトコルが異常です"},
        {kNetErrDisconnected, "ネットが切断されました"},
        {kNetErrResources, "ネットリソースが不足しています"},
        {kNetErrFull0, "ネットバッファ0が一杯になりました"},
        {kNetErrFull1, "ネットバッファ1が一杯になりました"},
        {kNetErrFull2, "ネットバッファ2が一杯になりました"},
        {kNetErrFull3, "ネットバッファ3が一杯になりました"},
        {kNetErrEmpty0, "ネットバッファ0が空になりました"},
        {kNetErrEmpty1, "ネットバッファ1が空になりました"},
        {kNetErrEmpty3, "ネットバッファ3が空になりました"},
        {kNetErrEmpty3 | kNetErrFull2 | kNetErrDisconnected, "ネットが切断されました"},
        {kNetErrEmpty1 | kNetErrFull0, "ネットバッファ0が一杯になりました"},
    };
    for (const Row& r : rows) EXPECT_EQ(reportOf([&] { netReport(r.flags); }), r.text) << r.flags;
    EXPECT_NO_THROW(netReport(0));
    EXPECT_EQ(netErrorMessage(0), nullptr);
}

TEST(NetRules, StartupErrorTexts) {
    struct Row {
        int error;
        const char* text;
    } rows[] = {
        {kNetErrorListen, "ソケットの作成に失敗しました"}, {kNetErrorAccept, "対戦相手の待ち受けに失敗しました"},
        {kNetErrorConnect, "対戦相手への接続に失敗しました"}, {kNetErrorLost, "ネットワークが切断されました"},
        {kNetErrorDialog, "メモリ不足です"},                 {kNetErrorBadPeer, "不正な接続です"},
        {kNetErrorVersion, "バージョンが違います"},          {99, "エラーが発生しました"},
    };
    for (const Row& r : rows) EXPECT_EQ(os::cp932ToUtf8(netStartupErrorText(r.error)), r.text) << r.error;
    EXPECT_EQ(netStartupErrorText(0), nullptr);
    EXPECT_EQ(netStartupErrorText(kNetErrorCancel), nullptr);
}

} // namespace
