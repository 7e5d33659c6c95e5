/*
 * Checks the adapters that put the noxl streams, the file registry and the debug log on top of the
 * platform's file layer. The tests place real files in the fixture's directory and read them
 * through an adapter, or write through an adapter and compare the bytes on disk. A failed open is
 * fatal: it queues a message and throws LExceptGame, so those tests catch the exception first and
 * then fetch the text with lastQueued(). Written files are compared after the adapter or the log
 * has been flushed or closed, since bytes may wait in a buffer until then.
 */
#include <cstring>
#include <string>
#include <vector>

#include "base/DData.h"
#include "base/DDebug.h"
#include "base/LMessage.h"
#include "base/lfm.h"
#include "game/DDataBrenk.h"
#include "platform/brkMsw.h"
#include "platform/brkMswWindow.h"
#include "os/text/cp932.h"
#include "platform/brkFile.h"
#include "platform/brkLog.h"
#include "platform/brkPackWriter.h"
#include "tests/game/game_env.h"

namespace {

using gametest::GameTest;

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class FileAdapters : public GameTest {
protected:
    // Drops the pack a test may have mounted before the base class takes the platform down.
    void TearDown() override {
        brkFileUnmountAll();
        GameTest::TearDown();
    }
    // Sizes the buffer by the whole stream but reads from the current position, so the stream must
    // stand at its start.
    std::string readAll(noxl::DData& s) {
        std::string out(static_cast<size_t>(s.GetSize()), '\0');
        EXPECT_EQ(s.Read(static_cast<int64_t>(out.size()), out.data()), static_cast<int64_t>(out.size()));
        return out;
    }
    // The text after the last message of the queue, or "" when nothing is queued.
    std::string lastQueued() {
        // Old boxes are dropped before the queue is shown, so the result comes from messages
        // queued since the last flush. The call empties the queue: a second one returns "" unless
        // something new was queued.
        boxes->clear();
        lShowPendingMessages();
        auto b = boxes->boxes();
        return b.empty() ? std::string() : b.back().text;
    }
};

TEST_F(FileAdapters, StreamOverAPlatformFileReadsSeeksAndSizes) {
    dir.write("data/a.bin", std::string("0123456789"));
    BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, u"data/a.bin", 0);
    ASSERT_NE(f, nullptr);
    noxl::DData s;
    // The adapter takes the file over and closes it when destroyed, which is why the test never
    // closes f.
    ASSERT_TRUE(s.OpenOverride("data/a.bin", noxl::rcptr<DDataBrenk>::Make(f)));
    EXPECT_EQ(s.GetSize(), 10);
    char buf[4] = {};
    EXPECT_TRUE(s.Seek(-3, noxl::kDSeekEnd));
    // Three from the end of ten bytes is position 7, so only three of the four bytes asked for
    // exist and the count says so.
    EXPECT_EQ(s.Read(4, buf), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_TRUE(s.Seek(2, noxl::kDSeekBegin));
    EXPECT_TRUE(s.Seek(3, noxl::kDSeekCurrent));
    EXPECT_EQ(s.Tell(), 5);
    EXPECT_EQ(s.Read(2, buf), 2);
    EXPECT_EQ(std::string(buf, 2), "56");
    // A view shares the file: its reads move the one platform position for themselves.
    noxl::DData view;
    ASSERT_TRUE(view.OpenSub(s, 8));
    EXPECT_EQ(readAll(view), "89");
    // The read goes on at 7, where s stopped after "56", although the view has read through to the
    // end of the file in between.
    EXPECT_EQ(s.Read(1, buf), 1);
    EXPECT_EQ(buf[0], '7');
}

TEST_F(FileAdapters, AdapterSeekModesAndWriterPosition) {
    BRENK_FILE* f = brkFileOpen(BRENK_FILE_WRITE, u"out.bin", BRENK_FILE_CREATE);
    ASSERT_NE(f, nullptr);
    {
        // The adapter sits in its own scope because its destructor has to close the file before
        // the text is read back below.
        DDataBrenk a(f);
        EXPECT_EQ(a.Write("abcdef", 6), 6);
        // Bytes still in the write buffer count.
        EXPECT_EQ(a.Tell(), 6);
        EXPECT_TRUE(a.Seek(-2, noxl::kDSeekEnd));
        EXPECT_EQ(a.Tell(), 4);
        EXPECT_TRUE(a.Seek(1, noxl::kDSeekBegin));
        EXPECT_TRUE(a.Seek(1, 7));  // any other mode: from the current position
        EXPECT_EQ(a.Tell(), 2);
        // Cuts at the current position, 2, which leaves "ab" of the six bytes written.
        EXPECT_TRUE(a.Truncate());
        EXPECT_EQ(a.GetSize(), 2);
        // A target before the start of the file is refused.
        EXPECT_FALSE(a.Seek(-5, noxl::kDSeekBegin));
        char c;
        EXPECT_EQ(a.Read(&c, 1), -1);  // a writer does not read
        EXPECT_TRUE(a.Flush());
    }  // closes the file
    EXPECT_EQ(readText(dir.file("out.bin")), "ab");
}

TEST_F(FileAdapters, RegistryFindsFilesWithEitherSeparator) {
    dir.write("stage/clock/main.txt", std::string("tick"));
    const int pack = registerPack();
    EXPECT_TRUE(lfmIsPackDataExist(pack, "stage/clock/main.txt"));
    EXPECT_TRUE(lfmIsPackDataExist(pack, "stage\\clock\\main.txt"));
    EXPECT_TRUE(lfmIsPackDataExist(pack, "STAGE/Clock/main.TXT"));  // disk names are found without case
    EXPECT_FALSE(lfmIsPackDataExist(pack, "stage/clock/none.txt"));
    noxl::DData s;
    lfmOpenPackData(pack, s, "stage\\clock\\main.txt");
    EXPECT_EQ(readAll(s), "tick");
    // The stream keeps the name as the caller spelled it, with its backslashes.
    EXPECT_STREQ(s.GetName(), "stage\\clock\\main.txt");
}

TEST_F(FileAdapters, RegistryReadsPackEntriesBeforeTheDisk) {
    dir.write("res.dat", brkpack::build({{u"sys/a.txt", bytes("from the pack")},
                                         {u"sys/日本語.txt", bytes("named")}}));
    // The same name with another text, so that the content read shows which source was used.
    dir.write("sys/a.txt", std::string("from the disk"));
    ASSERT_EQ(brkFileMountPack(), BRENK_OK);
    const int pack = registerPack();
    noxl::DData s;
    lfmOpenPackData(pack, s, "sys/a.txt");
    EXPECT_EQ(readAll(s), "from the pack");
    // Shift-JIS names reach the pack's UTF-16 index.
    const std::string sjis = os::utf8ToCp932("sys/日本語.txt");
    ASSERT_TRUE(lfmIsPackDataExist(pack, sjis.c_str()));
    noxl::DData t;
    lfmOpenPackData(pack, t, sjis.c_str());
    EXPECT_EQ(readAll(t), "named");
}

TEST_F(FileAdapters, MissingFileEndsTheRunNamingThePath) {
    const int pack = registerPack();
    noxl::DData s;
    // The exception comes from the log hook set in GameTest::SetUp, which throws on an error-level
    // message. The stream must still be closed afterwards.
    EXPECT_THROW(lfmOpenPackData(pack, s, "sys/none.cnut"), LExceptGame);
    EXPECT_FALSE(s.IsOpen());
    const std::string text = lastQueued();
    EXPECT_NE(text.find("ファイル \"sys/none.cnut\" を開けませんでした。"), std::string::npos) << text;
}

TEST_F(FileAdapters, PathsLongerThanTheBufferNameNoFile) {
    // 264 characters fit; one more must not be read as the file named by its first 264.
    const std::string fits = std::string(200, 'a') + "/" + std::string(63, 'b');
    ASSERT_EQ(fits.size(), 264u);
    dir.write(fits, std::string("kept"));
    LFmBrenk fm;
    EXPECT_TRUE(fm.IsDataExist(fits.c_str()));
    const std::string longer = fits + "c";
    EXPECT_FALSE(fm.IsDataExist(longer.c_str()));
    noxl::DData s;
    // The file with the 264-character name does exist, so a name cut to the buffer would open it
    // and read "kept". The message must carry all 265 characters.
    EXPECT_THROW(fm.OpenData(s, longer.c_str(), 1), LExceptGame);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_NE(lastQueued().find("\"" + longer + "\""), std::string::npos);
}

TEST_F(FileAdapters, OpenFlags) {
    LFmBrenk fm;
    struct Row {
        uint32_t flags;
        const char* message;  // fatal text, or null when the open succeeds
    };
    // The order counts: the row with flag 2 needs new.txt to be absent and the last row creates
    // it. Flags 4 and 8 are each refused alone, but their sum 12 is the supported way to create a
    // file.
    const Row rows[] = {
        {4, "[LFmBrenk::OpenData] 未サポート(ALWAYS)"},
        {8, "[LFmBrenk::OpenData] 未サポート(NEW)"},
        {2, "ファイル \"new.txt\" を開けませんでした。"},  // writing without create: no such file
        {12, nullptr},                                       // create and write
    };
    for (const Row& r : rows) {
        noxl::DData s;
        if (r.message) {
            EXPECT_THROW(fm.OpenData(s, "new.txt", r.flags), LExceptGame) << r.flags;
            EXPECT_NE(lastQueued().find(r.message), std::string::npos) << r.flags;
        } else {
            ASSERT_TRUE(fm.OpenData(s, "new.txt", r.flags));
            EXPECT_EQ(s.Write(5, "hello"), 5);
            EXPECT_TRUE(s.Flush());
        }
    }
    EXPECT_EQ(readText(dir.file("new.txt")), "hello");
}

class DebugLogAdapter : public FileAdapters {
protected:
    // The base class runs first because it sets the module folder in which the relative name
    // test.log is opened.
    void SetUp() override {
        FileAdapters::SetUp();
        log = brkFileOpen(BRENK_FILE_WRITE_LOG, u"test.log", BRENK_FILE_CREATE | BRENK_FILE_TEXT);
        ASSERT_NE(log, nullptr);
        brkFileSetLogFile(log);
    }
    // `log` is null when logged() has already closed the file, which prevents a second close. The
    // file is detached from the logger before it is closed, so the logger never holds a closed
    // handle.
    void TearDown() override {
        if (log) {
            brkFileSetLogFile(nullptr);
            brkFileClose(log);
        }
        FileAdapters::TearDown();
    }
    // Ends the logging: the file is closed so that buffered text reaches the disk, then read back
    // without its UTF-8 byte order mark. Call it once, as the last step of a test, since it leaves
    // `log` null.
    std::string logged() {
        brkFileSetLogFile(nullptr);
        brkFileClose(log);
        log = nullptr;
        std::string t = readText(dir.file("test.log"));
        EXPECT_EQ(t.rfind("\xEF\xBB\xBF", 0), 0u);
        return t.size() >= 3 ? t.substr(3) : t;
    }
    BRENK_FILE* log = nullptr;
};

TEST_F(DebugLogAdapter, WritesShiftJisAsUtf8AndCutsLongTexts) {
    DDataBrenkLog& a = DDataBrenkLog::Instance();
    const std::string kana = os::utf8ToCp932("ログ");
    // The return value counts the Shift-JIS bytes taken in, here 4, and not the 6 bytes of UTF-8
    // that reach the file.
    EXPECT_EQ(a.Write(kana.data(), static_cast<int64_t>(kana.size())), static_cast<int64_t>(kana.size()));
    // 767 ASCII bytes, then a two-byte character that would straddle the 768-byte cut.
    std::string longText(767, 'x');
    // The text is 767 + 2 + 4 = 773 bytes. A cut at 768 would keep half of the two-byte character,
    // so it is dropped whole and 767 bytes remain, while the call still reports 773.
    longText += os::utf8ToCp932("字") + "tail";
    EXPECT_EQ(a.Write(longText.data(), static_cast<int64_t>(longText.size())), static_cast<int64_t>(longText.size()));
    // Single-byte text can be cut at exactly 768, and again the full length is reported.
    std::string exact(1000, 'y');
    EXPECT_EQ(a.Write(exact.data(), 1000), 1000);
    EXPECT_EQ(a.Read(nullptr, 10), 0);
    EXPECT_EQ(logged(), "ログ" + std::string(767, 'x') + std::string(768, 'y'));
}

TEST_F(DebugLogAdapter, RoutedDebugLogReachesThePlatformLog) {
    noxl::DData& route = noxl::DDebug::RouteStream();
    route.Close();
    // The log adapter is a shared instance and not made for this stream, so it is wrapped with
    // View and not with Make.
    ASSERT_TRUE(route.OpenOverride(nullptr, noxl::rcptr<noxl::DDataOverride>::View(&DDataBrenkLog::Instance())));
    noxl::DDebug& d = noxl::DDebug::Instance();
    d.GetStream().Close();
    // The debug stream is a view on `route`, so `route` is opened before it and closed after it.
    // Both are shared objects that outlive the test and must be left closed.
    ASSERT_TRUE(d.GetStream().OpenSub(route, 0));
    d.SetLogOpen(true);
    noxl::DDebug::Write("[DWave] line one\n");
    noxl::DDebug::Write(os::utf8ToCp932("[Dsnd] 二行目\n").c_str());
    d.SetLogOpen(false);
    d.GetStream().Close();
    route.Close();
    // The log is a text-mode file, so each \n arrives as \r\n.
    EXPECT_EQ(logged(), "[DWave] line one\r\n[Dsnd] 二行目\r\n");
}

// The debug log in the platform log file, as the game runs it: with "fileFlush" each text is
// in the file at once; without, the next frame's window update writes it out.
TEST_F(FileAdapters, DebugLogTextsReachTheFileAtOnceOrByTheNextFrame) {
    for (const bool flushEveryLine : {true, false}) {
        SCOPED_TRACE(flushEveryLine ? "fileFlush=1" : "no fileFlush");
        // besideExe() returns a full path but dir.write() wants a name relative to the directory,
        // so the directory and the slash after it are cut off. The file must exist before
        // brkMswInit(), which takes the setting from it.
        dir.write(besideExe("ini").substr(dir.path().size() + 1),
                  std::string("[debug]\r\n") + (flushEveryLine ? "fileFlush=1\r\n" : ""));
        brkMswInit();
        const std::string text = "[Dsnd] Create mode\n";
        DDataBrenkLog::Instance().Write(text.data(), static_cast<int64_t>(text.size()));
        // Read before the window update, which would write the buffered text out and hide the
        // difference between the two settings.
        const bool atOnce = readText(besideExe("log")).find("[Dsnd] Create mode\r\n") != std::string::npos;
        EXPECT_EQ(atOnce, flushEveryLine);
        brkMswWindowUpdate(nullptr);
        EXPECT_NE(readText(besideExe("log")).find("[Dsnd] Create mode\r\n"), std::string::npos);
        // Shuts the platform down so that the next turn starts it again with the other ini file.
        brkMswExit();
    }
}

} // namespace
