/*
 * Checks how warnings, fatal errors and log lines are shown, queued, cut and written. A recording
 * message box and an in-memory log sink stand in for the screen and the log's back end, so a test
 * can read back exactly what came out. The message mode, log level, pending queue and log streams
 * are global. The fixture therefore saves or clears them before each of its tests and puts them
 * back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/DDebug.h"
#include "base/LMessage.h"
#include "base/l3dStatic.h"
#include "base/lfm.h"
#include "os/msgbox/recording.h"

using noxl::DData;
using noxl::rcptr;

namespace {

// The game's log adapter stand-in: keeps every write separately.
class LogSink : public noxl::DDataOverride {
public:
    int64_t Write(const void* b, int64_t n) override {
        writes.emplace_back(static_cast<const char*>(b), static_cast<size_t>(n));
        // Reports the full length as written, so callers see a log that does not fail.
        return n;
    }
    int64_t Read(void*, int64_t) override { return 0; }
    bool Seek(int64_t, int) override { return true; }
    int64_t Tell() override { return 0; }
    int64_t GetSize() override { return 0; }
    bool Truncate() override { return true; }
    bool Flush() override { return true; }
    std::string all() const {
        std::string s;
        for (const auto& w : writes) s += w;
        return s;
    }
    std::vector<std::string> writes;
};

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldMode = lGetMessageMode();
        oldLevel = lGetLogLevel();
        // Messages left over from earlier are shown first and then cleared from the recorder. In
        // the other order they would count as boxes of this test.
        lShowPendingMessages();
        rec.clear();
        // Owned by the route stream once adopted. The raw pointer is there for reading the writes
        // and must not be deleted.
        sink = new LogSink;
        // Route the debug log as the game does: a whole view of the global log stream.
        DData& route = noxl::DDebug::RouteStream();
        ASSERT_TRUE(route.OpenOverride(nullptr, rcptr<noxl::DDataOverride>::Adopt(sink)));
        DData& stream = noxl::DDebug::Instance().GetStream();
        // An open stream refuses to be opened again, so whatever it held has to be closed first.
        stream.Close();
        ASSERT_TRUE(stream.OpenSub(route, 0));
        noxl::DDebug::Instance().SetLogOpen(true);
    }
    void TearDown() override {
        // Undone in reverse: logging goes off before the streams it writes to are closed.
        noxl::DDebug::Instance().SetLogOpen(false);
        noxl::DDebug::Instance().GetStream().Close();
        noxl::DDebug::RouteStream().Close();
        lSetMessageMode(oldMode);
        lSetLogLevel(oldLevel);
        // The recorder is still alive here, so messages a test left queued end up in it and not in
        // a later test.
        lShowPendingMessages();
    }
    os::RecordingMessageBox rec;
    LogSink* sink = nullptr;
    int oldMode = 1;
    uint32_t oldLevel = 2;
};

} // namespace

TEST_F(MessageTest, QueuedModeShowsAtShutdownOnce) {
    lSetMessageMode(kLMessageQueue);
    lWarning("[Test] %s %d", "first", 1);
    lWarning("second");
    EXPECT_TRUE(rec.boxes().empty());
    EXPECT_EQ(lGetPendingCount(), 2);
    lShowPendingMessages();
    auto boxes = rec.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "[Test] first 1");
    EXPECT_EQ(boxes[1].text, "second");
    EXPECT_EQ(boxes[0].caption, "Code:KX");
    // Clearing the recorder and showing again proves that the queue was emptied by the first call.
    rec.clear();
    lShowPendingMessages();
    EXPECT_TRUE(rec.boxes().empty());
}

TEST_F(MessageTest, ModesTable) {
    struct Row {
        int mode;
        size_t boxesNow;
        int queued;
    };
    // The modes combine as bits: 3 shows a box and queues the message as well.
    const Row rows[] = {{0, 0, 0}, {kLMessageBox, 1, 0}, {kLMessageQueue, 0, 1}, {3, 1, 1}};
    for (const Row& r : rows) {
        rec.clear();
        lSetMessageMode(r.mode);
        lWarning("w");
        EXPECT_EQ(rec.boxes().size(), r.boxesNow) << r.mode;
        EXPECT_EQ(lGetPendingCount(), r.queued) << r.mode;
        // A fatal error is reported the same way and ends the run.
        EXPECT_THROW(lFatalError("fatal %d", r.mode), LExceptGame);
        // The warning and the fatal error each count once, so mode 3 ends with two boxes and two
        // queued messages.
        EXPECT_EQ(rec.boxes().size(), 2 * r.boxesNow) << r.mode;
        EXPECT_EQ(lGetPendingCount(), 2 * r.queued) << r.mode;
        // Empties the queue for the next row; the boxes are cleared at the top of the loop.
        lShowPendingMessages();
    }
    EXPECT_THROW(lThrowExceptGame(), LExceptGame);
}

TEST_F(MessageTest, LogThreshold) {
    struct Row {
        uint32_t threshold, level;
        bool written;
    };
    // A line is written when its level is not above the threshold: with threshold 2, level 2
    // passes and level 3 does not.
    const Row rows[] = {{2, 3, false}, {0, 3, false}, {2, 2, true}, {0, 0, true}, {0, 1, false}};
    for (const Row& r : rows) {
        sink->writes.clear();
        rec.clear();
        lSetLogLevel(r.threshold);
        lLog(r.level, "line %u", r.level);
        EXPECT_EQ(!sink->writes.empty(), r.written) << r.threshold << "/" << r.level;
        EXPECT_EQ(!rec.debugLines().empty(), r.written); // the debugger output too
    }
}

TEST_F(MessageTest, LineEndsBecomeCrLf) {
    lSetLogLevel(0);
    lLog(0, "a\r\nb\n");
    // The existing pair stays as it is, the lone \n after b becomes \r\n, and the last \r\n is the
    // line end that lLog adds. The debugger text gets its added \n without any conversion.
    EXPECT_EQ(sink->all(), "a\r\nb\r\n\r\n");
    EXPECT_EQ(rec.debugText(), "a\r\nb\n\n");
}

TEST_F(MessageTest, LongLinesArriveInPiecesWithPairsWhole) {
    const std::string line(600, 'x');
    noxl::DDebug::Write(line.c_str());
    ASSERT_EQ(sink->writes.size(), 3u);
    EXPECT_EQ(sink->all(), line);
    sink->writes.clear();
    // 253 bytes then a pair: the pair goes with them rather than being split.
    const std::string pairAtEdge = std::string(253, 'y') + "\x95\x5C" + "z";
    noxl::DDebug::Write(pairAtEdge.c_str());
    ASSERT_EQ(sink->writes.size(), 2u);
    // 253 + 2 = 255 bytes go out first and z follows alone. Splitting the pair would leave its
    // second byte, 0x5C, at the start of the next piece, where it reads as a backslash.
    EXPECT_EQ(sink->writes[0].size(), 255u);
    EXPECT_EQ(sink->all(), pairAtEdge);
    // Write failures of the log are ignored even when its stream raises.
    noxl::DDebug::Instance().GetStream().SetThrow(true);
    noxl::DDebug::Instance().GetStream().Close();
    noxl::DDebug::Instance().GetStream().SetThrow(true);
    EXPECT_NO_THROW(noxl::DDebug::Write("lost"));
}

TEST_F(MessageTest, FormattedTextsAreCut) {
    lSetMessageMode(kLMessageBox);
    const std::string big(5000, 'q');
    lWarning("%s", big.c_str());
    ASSERT_EQ(rec.boxes().size(), 1u);
    // The 5000 letters are cut to 2071 bytes.
    EXPECT_EQ(rec.boxes()[0].text.size(), 2071u);
}

TEST_F(MessageTest, CutNeverEndsInHalfACharacter) {
    lSetMessageMode(kLMessageBox);
    // 2070 single bytes, then a two-byte character whose second byte falls past the buffer.
    const std::string text = std::string(2070, 'q') + "\x82\xa0\x82\xa0";
    lWarning("%s", text.c_str());
    ASSERT_EQ(rec.boxes().size(), 1u);
    // A cut at 2071 bytes would keep 0x82, the first half of a character, so that byte is dropped
    // too and 2070 remain.
    EXPECT_EQ(rec.boxes()[0].text, std::string(2070, 'q'));
}

TEST_F(MessageTest, FatalErrorPackNamesTheEntry) {
    // The list of packs is global, so it is emptied before the test and again after it.
    lfmClearPack();
    struct NoFiles : LFmOverride {
        bool IsDataExist(const char*) override { return false; }
        bool OpenData(DData&, const char*, uint32_t) override { return false; }
    };
    // With an override that finds nothing, the result does not depend on files on disk.
    lfmRegistOverride(rcptr<LFmOverride>::Adopt(new NoFiles));
    lfmRegistPack("");
    // Another pack is registered before this one, so the message must use the number passed in and
    // not just the first entry.
    const int sys = lfmRegistPack("sys");
    lSetMessageMode(kLMessageBox);
    // The %s gets no argument here: the function fills it with the pack name and the entry name
    // joined by a slash.
    EXPECT_THROW(lFatalErrorPack("cfg.nut", "[Loader] cannot read %s", sys), LExceptGame);
    ASSERT_EQ(rec.boxes().size(), 1u);
    EXPECT_EQ(rec.boxes()[0].text, "[Loader] cannot read sys/cfg.nut");
    lfmClearPack();
}

TEST_F(MessageTest, TermEmptiesQueueAndSortBuffers) {
    lSetMessageMode(kLMessageQueue);
    lWarning("pending");
    noxl::l3dSortBuffer(0).GrowDiscard(300);
    noxl::l3dSortBuffer(1).GrowDiscard(1);
    // The capacity is rounded up, from the 300 asked for to 512.
    EXPECT_EQ(noxl::l3dSortBuffer(0).GetCapacity(), 512u);
    lTermMessage();
    EXPECT_EQ(lGetPendingCount(), 0);
    EXPECT_EQ(noxl::l3dSortBuffer(0).GetCapacity(), 0u);
    EXPECT_EQ(noxl::l3dSortBuffer(1).GetData(), nullptr);
    // Nothing appears, so the queued warning was dropped by lTermMessage and not merely kept back.
    lShowPendingMessages();
    EXPECT_TRUE(rec.boxes().empty());
    // The module keeps working afterwards.
    lWarning("again");
    EXPECT_EQ(lGetPendingCount(), 1);
}

namespace {
// The hook is a plain function pointer and cannot carry state, so the count is global.
int g_releases = 0;
void countRelease() { ++g_releases; }
} // namespace

TEST(AdapterListHook, EmptyUntilInstalled) {
    _l3dReleaseAdapterList(); // nothing installed: nothing happens
    // The setter returns the hook that was there before, which lets the test put it back at the
    // end.
    auto prev = l3dSetReleaseAdapterListHook(&countRelease);
    _l3dReleaseAdapterList();
    EXPECT_EQ(g_releases, 1);
    l3dSetReleaseAdapterListHook(prev);
    _l3dReleaseAdapterList();
    EXPECT_EQ(g_releases, 1);
}
