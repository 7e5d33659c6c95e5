/*
 * Checks case-free path lookup, the file object and the message-box calls from the outside. The
 * file tests build a real folder tree in a temporary directory and compare the answers with the
 * spelling on disk. The message-box test puts a recorder on the stack and reads back the boxes and
 * debug text it collected. Recorders nest, so the order in which they are created and destroyed
 * decides which one receives a box.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/file/file.h"
#include "os/msgbox/msgbox.h"
#include "os/msgbox/recording.h"
#include "tests/support/temp_dir.h"

TEST(OsFileTest, CaseFreeLookupTable) {
    testsupport::TempDir dir;
    dir.write("Data/Sub/Tex.PNG", std::string("p"));
    struct Row {
        std::string asked;
        std::string found; // empty: not found
    };
    const Row rows[] = {
        {"/Data/Sub/Tex.PNG", "/Data/Sub/Tex.PNG"},
        {"/data/sub/tex.png", "/Data/Sub/Tex.PNG"},
        {"/DATA//sub/./TEX.png", "/Data/Sub/Tex.PNG"},
        {"/data/sub", "/Data/Sub"},
        {"/data/other.png", ""},
        {"/data/sub/tex.png/x", ""},
    };
    for (const Row& r : rows) {
        auto found = os::findPathNoCase(dir.path() + r.asked);
        // The fallback "-" can't equal an expected path, so a missed lookup fails with a readable
        // message instead of reading an empty optional.
        if (r.found.empty()) EXPECT_FALSE(found) << r.asked;
        else EXPECT_EQ(found.value_or("-"), dir.path() + r.found) << r.asked;
    }
    EXPECT_TRUE(os::isRegularFile(dir.path() + "/data/sub/tex.png"));
    EXPECT_FALSE(os::isRegularFile(dir.path() + "/data/sub"));
}

// Full-width letters fold like ASCII ones; a name about to be made keeps the found folders
// and its own spelling.
TEST(OsFileTest, CaseFreeResolutionOfFullWidthAndMissingNames) {
    testsupport::TempDir dir;
    dir.write("\xEF\xBC\xA1" "b/C.txt", std::string("c")); // "Ａb/C.txt"
    bool found = false;
    EXPECT_EQ(os::resolvePathNoCase(dir.path() + "/\xEF\xBD\x81" "B/c.TXT", &found), dir.path() + "/\xEF\xBC\xA1" "b/C.txt");
    EXPECT_TRUE(found);
    EXPECT_EQ(os::resolvePathNoCase(dir.path() + "/\xEF\xBD\x81" "B/New/d.txt", &found),
              dir.path() + "/\xEF\xBC\xA1" "b/New/d.txt");
    EXPECT_FALSE(found);
    // The strict lookup gives no result for the path that resolvePathNoCase has just completed for
    // a file still to be made.
    EXPECT_FALSE(os::findPathNoCase(dir.path() + "/\xEF\xBD\x81" "B/New/d.txt"));
}

TEST(OsFileTest, ReadWriteSeekTruncate) {
    testsupport::TempDir dir;
    os::File f;
    EXPECT_FALSE(f.openRead(dir.file("none")));
    EXPECT_FALSE(f.openRead(dir.path())); // a folder is not a file
    ASSERT_TRUE(f.openReadWrite(dir.file("rw.bin"), true, true));
    EXPECT_EQ(f.write("hello world", 11), 11);
    EXPECT_EQ(f.size(), 11);
    EXPECT_EQ(f.seek(6, os::SeekFrom::Begin), 6);
    // The zero fill ends the text after the five bytes that the next read delivers.
    char buf[32] = {0};
    EXPECT_EQ(f.read(buf, 32), 5); // up to the end
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.read(buf, 4), 0);
    // Six back from the end of 11 bytes is position 5. truncateHere cuts at that position, so
    // "hello" is what stays in the file.
    EXPECT_EQ(f.seek(-6, os::SeekFrom::End), 5);
    EXPECT_TRUE(f.truncateHere());
    EXPECT_EQ(f.size(), 5);
    EXPECT_TRUE(f.flush());
    f.close();
    // A closed file gives -1, which keeps failure apart from the 0 returned at the end of the
    // data.
    EXPECT_EQ(f.read(buf, 1), -1);
    os::File r;
    ASSERT_TRUE(r.openRead(dir.file("RW.BIN")));
    EXPECT_EQ(r.read(buf, 32), 5);
}

TEST(OsMsgBoxTest, DefaultButtonsAndRecording) {
    struct Row {
        uint32_t style;
        int button;
    };
    const Row rows[] = {
        {os::kMbOk, os::kIdOk},
        {os::kMbYesNo, os::kIdYes},
        {os::kMbYesNo | os::kMbDefButton2, os::kIdNo},
        {os::kMbYesNoCancel | os::kMbDefButton3, os::kIdCancel},
        {os::kMbRetryCancel | os::kMbIconError, os::kIdRetry},
    };
    for (const Row& r : rows) EXPECT_EQ(os::defaultButton(r.style), r.button) << r.style;
    os::RecordingMessageBox rec;
    // No answer has been set yet, so the box returns its default button, here the second one.
    EXPECT_EQ(os::messageBox(nullptr, "question", "title", os::kMbYesNo | os::kMbDefButton2), os::kIdNo);
    rec.setAnswer(os::kIdYes);
    EXPECT_EQ(os::messageBox(nullptr, "again", "title", os::kMbYesNo), os::kIdYes);
    os::debugOutput("line\n");
    ASSERT_EQ(rec.boxes().size(), 2u);
    EXPECT_EQ(rec.boxes()[1].text, "again");
    EXPECT_EQ(rec.debugText(), "line\n");
    {
        os::RecordingMessageBox inner; // the innermost recorder wins, and restores on exit
        os::messageBox(nullptr, "inner", "t", os::kMbOk);
        EXPECT_EQ(inner.boxes().size(), 1u);
    }
    os::messageBox(nullptr, "outer", "t", os::kMbOk);
    // The three are "question", "again" and "outer"; "inner" went to the nested recorder alone.
    EXPECT_EQ(rec.boxes().size(), 3u);
}
