/*
 * These tests write and read files in a temp folder through the platform file layer and compare
 * the results with the raw bytes on disk. They cover text conversion in both directions, name
 * lookup without regard to case, sharing between readers and a writer, and the scrambled binary
 * form. Handles are closed before the raw bytes are read, because a writer may still hold pending
 * bytes. Raw reads and writes are made between brkFileEnter and brkFileLeave, while the text
 * calls, seeks and closes are made outside that section.
 */
#include <sys/stat.h>

#include <string>

#include "platform/brkString.h"
#include "tests/platform/file_fixture.h"

using testsupport::readFile;

// A lone \n, a lone \r, \r\n and \n\r each come out as a single \r\n. A surrogate pair becomes one
// four-byte UTF-8 sequence, and an unpaired surrogate is written as its own three bytes instead of
// being dropped.
TEST_F(PlatformFileTest, TextWriterBomAndLineEnds) {
    struct Row {
        const char16_t* text;
        std::string bytes;
    } rows[] = {
        {u"a\nb", "\xEF\xBB\xBF" "a\r\nb"},
        {u"a\r\nb", "\xEF\xBB\xBF" "a\r\nb"},
        {u"a\n\rb\rc", "\xEF\xBB\xBF" "a\r\nb\r\nc"},
        {u"\u3042\U0001F600", "\xEF\xBB\xBF\xE3\x81\x82\xF0\x9F\x98\x80"},
        {u"\xD800\n", "\xEF\xBB\xBF\xED\xA0\x80\r\n"},
    };
    for (auto& r : rows) {
        // Each row opens the same name again, so creation must discard the previous content. The
        // last row writes 8 bytes over a file of 10, and a leftover tail would show.
        BRENK_FILE* f = brkFileOpen(BRENK_FILE_WRITE, u"out.txt", BRENK_FILE_CREATE | BRENK_FILE_TEXT);
        ASSERT_NE(f, nullptr);
        uint32_t used = 0;
        EXPECT_EQ(brkFileWriteText(r.text, f, &used, 1000), BRENK_OK);
        // The count is in UTF-16 units taken from the text, not in bytes written: "a\nb" consumes
        // 3 units although the file grows to 7 bytes with the mark.
        EXPECT_EQ(used, brkStrLen(r.text));
        brkFileClose(f);
        auto bytes = readFile(dir.file("out.txt"));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), r.bytes) << "row " << (&r - rows);
    }
    // A second piece of text on the same handle gets no second mark.
    BRENK_FILE* f = brkFileOpen(BRENK_FILE_WRITE_LOG, u"log.txt", BRENK_FILE_CREATE | BRENK_FILE_TEXT);
    ASSERT_NE(f, nullptr);
    uint32_t used = 0;
    brkFileWriteText(u"x", f, &used, 1);
    brkFileWriteText(u"yz", f, &used, 1);
    EXPECT_EQ(used, 1u) << "the maximum bounds the units consumed";
    brkFileClose(f);
    auto bytes = readFile(dir.file("log.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\xEF\xBB\xBFxy");
}

TEST_F(PlatformFileTest, LineReaderBomLineEndsAndCount) {
    // This line is longer than the reader's buffer: 1023 units are stored and the rest is thrown
    // away, so the next read starts at "last" and not in the middle of the q's.
    std::string longLine(2000, 'q');
    dir.write("in.txt", std::string("\xEF\xBB\xBF") + "one\r\ntwo\nthree\rfour\n\rfive\xE3\x81\x82\r\n\r\n" + longLine +
                            "\nlast\xF0\x9F\x98\x80");
    BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, u"in.txt", BRENK_FILE_TEXT);
    ASSERT_NE(f, nullptr);
    // The four-byte sequence after "last" reads back as a single question mark. The final row is a
    // read at the end of the file, which gives BRENK_OK and an empty line just as a real empty
    // line does.
    struct Row {
        std::u16string text;
        uint32_t count;
    } rows[] = {{u"one", 3}, {u"two", 3}, {u"three", 5}, {u"four", 4}, {u"five\u3042", 5}, {u"", 0},
                {std::u16string(1023, u'q'), 1023}, {u"last?", 5}, {u"", 0}};
    for (auto& r : rows) {
        char16_t line[BRENK_FILE_LINE];
        // Starts at a value no row expects, so a reader that leaves the count untouched on an
        // empty line is caught.
        uint32_t count = 99;
        EXPECT_EQ(brkFileReadLine(&count, line, f), BRENK_OK);
        EXPECT_EQ(std::u16string(line), r.text) << "line " << (&r - rows);
        EXPECT_EQ(count, r.count) << "the count is what was stored";
    }
    brkFileClose(f);
}

TEST_F(PlatformFileTest, LineReaderStopsAtTruncatedSequenceAndNul) {
    // The length 10 is given because the text holds a NUL, at which a plain C string would end.
    // The NUL acts as a line end, giving "ab" and then "cd", and the two bytes of the sequence cut
    // off by the end of the file are dropped after "xy".
    dir.write("cut.txt", std::string("ab\0cd\nxy\xE3\x81", 10));
    BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, u"cut.txt", BRENK_FILE_TEXT);
    ASSERT_NE(f, nullptr);
    std::u16string got[4];
    for (auto& g : got) {
        char16_t line[BRENK_FILE_LINE];
        uint32_t count = 0;
        ASSERT_EQ(brkFileReadLine(&count, line, f), BRENK_OK);
        g = line;
    }
    EXPECT_EQ(got[0], u"ab");
    EXPECT_EQ(got[1], u"cd");
    EXPECT_EQ(got[2], u"xy");
    EXPECT_EQ(got[3], u"");
    brkFileClose(f);
}

TEST_F(PlatformFileTest, LineEndAfterAStrayLeadByteStillEndsTheLine) {
    // A lead byte stands for itself when the bytes after it do not continue its sequence.
    dir.write("lead.txt", std::string("a\xC3\nb\xE3\x81\r\nc\xF0\x9F\x98\nd\xC3\xA9\ne"));
    BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, u"lead.txt", BRENK_FILE_TEXT);
    ASSERT_NE(f, nullptr);
    // Each byte of a broken sequence becomes one unit of the same value, so E3 81 before \r\n
    // gives U+00E3 and U+0081. The complete pair C3 A9 still decodes to the single U+00E9.
    const std::u16string expected[] = {u"a\u00C3", u"b\u00E3\u0081", u"c\u00F0\u009F\u0098", u"d\u00E9", u"e"};
    for (const auto& e : expected) {
        char16_t line[BRENK_FILE_LINE];
        uint32_t count = 0;
        ASSERT_EQ(brkFileReadLine(&count, line, f), BRENK_OK);
        EXPECT_EQ(std::u16string(line), e);
    }
    brkFileClose(f);
}

TEST_F(PlatformFileTest, AFifoByTheNameIsNeverWaitedOn) {
    // An ordinary blocking open of a FIFO waits for the other end, so a wrong implementation would
    // hang here instead of failing. Both reading and log writing must return null.
    ASSERT_EQ(::mkfifo(dir.file("pipe.log").c_str(), 0644), 0);
    EXPECT_EQ(brkFileOpen(BRENK_FILE_READ, u"pipe.log", BRENK_FILE_TEXT), nullptr);
    EXPECT_EQ(brkFileOpen(BRENK_FILE_WRITE_LOG, u"pipe.log", BRENK_FILE_CREATE | BRENK_FILE_TEXT), nullptr);
}

TEST_F(PlatformFileTest, NamesFoundWithoutCaseShareOneRecord) {
    dir.write("Data/Sub/File.TXT", std::string("content"));
    EXPECT_EQ(brkFileExists(u"data/sub/file.txt"), BRENK_OK);
    EXPECT_EQ(brkFileExists(u"DATA/SUB/FILE.TXT"), BRENK_OK);
    EXPECT_EQ(brkFileExists(u"data/sub/"), BRENK_E_OPEN);
    EXPECT_EQ(brkFileExists(u"data/sub"), BRENK_E_OPEN) << "a folder is not a file";
    EXPECT_EQ(brkFileExists(u"data/other.txt"), BRENK_E_OPEN);

    BRENK_FILE* a = brkFileOpen(BRENK_FILE_READ_DISK, u"data/sub/file.txt", 0);
    BRENK_FILE* b = brkFileOpen(BRENK_FILE_READ, u"Data/SUB/file.Txt", 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The shared record is found although the two names differ in case and the two handles use
    // different read modes. This lets the refusals below work across spellings.
    EXPECT_EQ(a->record, b->record);
    EXPECT_EQ(readAll(a), "content");
    // The first handle has already been read to its end, so getting the full text here shows that
    // each handle keeps its own position. Chunks of 3 split the 7 bytes into 3, 3 and 1.
    EXPECT_EQ(readAll(b, 3), "content");
    EXPECT_EQ(brkFileOpen(BRENK_FILE_WRITE, u"DATA/sub/FILE.txt", BRENK_FILE_CREATE), nullptr)
        << "no writer beside readers";
    // Both readers have to be closed first, since a single open one is enough to refuse the
    // writer.
    brkFileClose(a);
    brkFileClose(b);

    BRENK_FILE* w = brkFileOpen(BRENK_FILE_WRITE, u"data/SUB/file.txt", BRENK_FILE_CREATE);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(brkFileOpen(BRENK_FILE_WRITE, u"Data/Sub/File.TXT", 0), nullptr) << "one writer per file";
    EXPECT_EQ(brkFileOpen(BRENK_FILE_READ, u"Data/Sub/File.TXT", 0), nullptr);
    uint64_t n = 0;
    brkFileEnter();
    EXPECT_EQ(brkFileWrite("new", w, 3, &n), BRENK_OK);
    brkFileLeave();
    brkFileClose(w);
    auto bytes = readFile(dir.file("Data/Sub/File.TXT"));
    // Three bytes replace seven, so the old tail must be gone as well.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new") << "the existing spelling was rewritten";
    EXPECT_EQ(brkFileOpen(BRENK_FILE_WRITE, u"data/missing/x.txt", 0), nullptr);
}

TEST_F(PlatformFileTest, WriterSeekTellTruncateAndScrambling) {
    BRENK_FILE* w = brkFileOpen(BRENK_FILE_WRITE, u"w.bin", BRENK_FILE_CREATE | BRENK_FILE_SCRAMBLED);
    ASSERT_NE(w, nullptr);
    std::string data(3000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    uint64_t n = 0, pos = 0, size = 0;
    brkFileEnter();
    ASSERT_EQ(brkFileWrite(data.data(), w, data.size(), &n), BRENK_OK);
    brkFileLeave();
    EXPECT_EQ(n, 3000u);
    EXPECT_EQ(brkFileTell(w, &pos), BRENK_OK);
    EXPECT_EQ(pos, 3000u) << "pending bytes count in the position";
    // The seek moves back to 1000 and the truncation cuts at the current position, so 2000 of the
    // 3000 bytes written are discarded.
    EXPECT_EQ(brkFileSeek(w, 0, 1000), BRENK_OK);
    EXPECT_EQ(brkFileTruncate(w), BRENK_OK);
    EXPECT_EQ(brkFileGetSize(w, &size), BRENK_OK);
    EXPECT_EQ(size, 1000u);
    // Origin 2 counts from the end, so this asks for position 1001 in a file of 1000 bytes.
    EXPECT_EQ(brkFileSeek(w, 2, 1), BRENK_E_IO);
    EXPECT_EQ(brkFileCommit(w), BRENK_OK);
    brkFileClose(w);

    auto raw = readFile(dir.file("w.bin"));
    ASSERT_EQ(raw.size(), 1000u);
    // On disk each byte is XORed with the low eight bits of its offset. At offset 300 the data
    // byte is 2100 & 0xFF = 52, the mask is 44, and the stored byte is 24.
    for (size_t i = 0; i < raw.size(); ++i)
        ASSERT_EQ(raw[i], static_cast<uint8_t>(data[i] ^ (i & 0xFF))) << "byte " << i;
    BRENK_FILE* r = brkFileOpen(BRENK_FILE_READ_DISK, u"w.bin", BRENK_FILE_SCRAMBLED);
    ASSERT_NE(r, nullptr);
    // Chunks of 700 make the second read begin at offset 700, where the mask is 188. The text
    // comes back right only if the mask follows the file offset and does not restart with each
    // read.
    EXPECT_EQ(readAll(r, 700), data.substr(0, 1000));
    brkFileEnter();
    EXPECT_EQ(brkFileWrite("x", r, 1, &n), BRENK_E_ACCESS);
    brkFileLeave();
    EXPECT_EQ(brkFileTruncate(r), BRENK_E_IO);
    brkFileClose(r);
}
