/*
 * Checks the string class, the C-string helpers and the path functions, mostly through tables of
 * input and expected output. The text is CP932, where the second byte of a character can equal a
 * backslash or a letter; the macros put such characters into the rows, so that code working byte
 * by byte fails. Path results use forward slashes. The path buffers hold 264 bytes, so overlong
 * results are cut to 263 characters and a terminator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/DPath.h"
#include "base/DString.h"
#include "tests/support/temp_dir.h"

using noxl::DString;

// CP932 characters used below: 0x95 0x5C ("hyou", second byte '\\'), 0x83 0x43 ("i", second
// byte 'C') and 0x83 0x63 ("tsu", second byte 'c').
#define HYOU "\x95\x5C"
#define KATA_I "\x83\x43"
#define KATA_TSU "\x83\x63"

TEST(DStringTest, EmptyEqualsEmptyTextWithOrWithoutBuffer) {
    DString never;
    EXPECT_TRUE(never == "");
    EXPECT_TRUE(never == nullptr);
    EXPECT_EQ(never.GetCapacity(), 0);
    EXPECT_STREQ(never.c_str(), "");
    DString emptied("abc");
    emptied = "";
    EXPECT_TRUE(emptied == "");
    EXPECT_GT(emptied.GetCapacity(), 0); // a buffer never shrinks
}

TEST(DStringTest, CapacityStepsAndAppend) {
    DString s("0123456789012345678901234567890"); // 31 characters
    EXPECT_EQ(s.GetCapacity(), 32);
    // The 31 characters and their terminator filled the 32 bytes exactly. One more needs 33, which
    // moves the capacity to the next step, 64.
    s += "x";
    EXPECT_EQ(s.GetLength(), 32);
    EXPECT_EQ(s.GetCapacity(), 64);
    s += nullptr;
    EXPECT_EQ(s.GetLength(), 32);
    EXPECT_TRUE(s == "0123456789012345678901234567890x");
}

TEST(DStringTest, AssigningOwnTextIsSafe) {
    DString s("hello world");
    s = s.GetText();
    EXPECT_TRUE(s == "hello world");
    // The source lies inside the destination's own buffer, so the assignment must not clear or
    // overwrite that text before it has been moved.
    s = s.c_str() + 6; // a tail of its own buffer
    EXPECT_TRUE(s == "world");
    s += s.c_str(); // appending itself while the buffer grows
    EXPECT_TRUE(s == "worldworld");
}

TEST(DStringTest, UpdateLengthAfterRawWrite) {
    DString s;
    s.Reserve(10);
    std::memcpy(s.GetBuffer(), "ab\0cd", 6);
    // Writing through GetBuffer bypasses the stored length. This call finds it again by scanning
    // to the first 0 byte, which gives 2 here.
    s._UpdateLength();
    EXPECT_EQ(s.GetLength(), 2);
    std::memset(s.GetBuffer(), 'z', static_cast<size_t>(s.GetCapacity())); // no terminator left
    s._UpdateLength();
    // Without a 0 byte the length stops at the capacity minus one, which leaves the last byte for
    // a terminator.
    EXPECT_EQ(s.GetLength(), s.GetCapacity() - 1);
}

TEST(DStrTest, CopyNAlwaysTerminates) {
    char buf[8];
    std::memset(buf, 'x', sizeof(buf));
    // The count includes the terminator: 1 leaves room for the 0 byte alone, 4 gives three
    // characters, and 0 writes nothing.
    noxl::DStrCopyN(buf, "abcdef", 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 'x');
    noxl::DStrCopyN(buf, "abcdef", 4);
    EXPECT_STREQ(buf, "abc");
    buf[0] = 'q';
    noxl::DStrCopyN(buf, "abc", 0);
    EXPECT_EQ(buf[0], 'q');
}

TEST(DStrTest, CompareNoCaseTable) {
    struct Row {
        const char* a;
        const char* b;
        int expected;
    };
    // The result is only 0 for equal and 1 for different: "abc" against "abd" gives 1 although it
    // sorts first. It can't be used for ordering.
    const Row rows[] = {
        {"Abc", "aBC", 0},
        {"abc", "abd", 1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"[", "{", 1},                      // only letters fold
        {KATA_I, KATA_TSU, 1},              // a second byte 'C' never folds to 'c'
        {KATA_I "x", KATA_I "X", 0},
        {HYOU "A", HYOU "a", 0},            // a second byte '\\' is not a character of its own
        {"\x95\\a", "\x95/a", 1},
        {"C" KATA_I, "c" KATA_I, 0},
        {"a\x83", "A\x83", 0},              // a lead byte before the terminator is one byte
    };
    for (const Row& r : rows) EXPECT_EQ(noxl::DStrCompareNoCase(r.a, r.b), r.expected) << r.a << " / " << r.b;
    // Only the first two characters count, so the differing third doesn't matter.
    EXPECT_EQ(noxl::_DStrNCompareNoCase(2, "ABx", "aby"), 0);
    EXPECT_EQ(noxl::DStrCompare("abc", "abc"), 0);
    EXPECT_EQ(noxl::DStrCompare("abc", "ABC"), 1);
}

TEST(DStrTest, CodesRoundTrip) {
    uint16_t codes[16];
    const char* text = "a" HYOU "b";
    EXPECT_EQ(noxl::DStrToCodes(text, codes), 3u);
    EXPECT_EQ(codes[0], 'a');
    // The lead byte goes into the upper half, so 0x95 and 0x5C become 0x955C.
    EXPECT_EQ(codes[1], 0x955C);
    EXPECT_EQ(codes[2], 'b');
    EXPECT_EQ(codes[3], 0);
    char back[16];
    // This count is in bytes and includes the terminator, 1 + 2 + 1 + 1 = 5, whereas the 3 from
    // DStrToCodes leaves it out.
    EXPECT_EQ(noxl::DStrFromCodes(back, codes), 5u);
    EXPECT_STREQ(back, text);
    EXPECT_EQ(noxl::DStrToCodes("", codes), 0u);
    EXPECT_EQ(noxl::DStrToCodes("x\x95", codes), 2u); // a trailing lead byte stays one code
    EXPECT_EQ(codes[1], 0x95);
}

TEST(DPathTest, SplitTable) {
    struct Row {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // The folder ends at the last separator and keeps it. The extension starts after the last dot
    // and drops it, so "c.d.e" gives "c.d" and "e".
    const Row rows[] = {
        {"a\\b/c.d.e", "a/b/", "c.d", "e"},
        {"c", "", "c", ""},
        {"dir/", "dir/", "", ""},
        {"x" HYOU ".txt", "", "x" HYOU, "txt"},       // no split inside the character
        {"d" HYOU "/f.png", "d" HYOU "/", "f", "png"},
        {"C:\\games\\run\\game.exe", "C:/games/run/", "game", "exe"},
    };
    for (const Row& r : rows) {
        char dir[264], name[264], ext[264];
        noxl::DPathSplit(r.path, dir, name, ext);
        EXPECT_STREQ(dir, r.dir) << r.path;
        EXPECT_STREQ(name, r.name) << r.path;
        EXPECT_STREQ(ext, r.ext) << r.path;
    }
    char dir[264], name[264], drive[264];
    // Here the drive is split off, so the folder starts with its slash. There is no output for the
    // extension, and the name comes without it.
    noxl::DPathSplitDrive("C:\\games\\run\\game.exe", dir, name, drive);
    EXPECT_STREQ(drive, "C:");
    EXPECT_STREQ(dir, "/games/run/");
    EXPECT_STREQ(name, "game");
}

TEST(DPathTest, MakeTableAndBounds) {
    struct Row {
        const char* dir;
        const char* name;
        const char* ext;
        const char* expected;
    };
    // A slash is added only when a non-empty folder lacks one, and a dot only before a non-empty
    // extension. Null counts as empty for the folder and the extension.
    const Row rows[] = {
        {"data", "a", "png", "data/a.png"},
        {"", "a", "", "a"},
        {"data\\", "b", nullptr, "data/b"},
        {"x" HYOU, "n", "e", "x" HYOU "/n.e"}, // the trailing '\\' byte belongs to the character
        {nullptr, "a", "dgi", "a.dgi"},
        {"a\\b", "c\\d", "", "a/b/c/d"},
    };
    for (const Row& r : rows) {
        char out[264];
        noxl::DPathMake(r.dir, out, r.name, r.ext);
        EXPECT_STREQ(out, r.expected);
    }
    const std::string longPart(400, 'q');
    char out[264];
    noxl::DPathMake(longPart.c_str(), out, longPart.c_str(), longPart.c_str());
    EXPECT_EQ(std::strlen(out), 263u);
    // The 262 characters and the added slash already make 263, so nothing of the name or extension
    // fits.
    noxl::DPathMake(std::string(262, 'd').c_str(), out, "name", "ext");
    EXPECT_EQ(std::strlen(out), 263u);
    char p[264] = "file";
    noxl::DPathPrepend(longPart.c_str(), p);
    EXPECT_EQ(std::strlen(p), 263u);
    char q[264] = "file";
    noxl::DPathPrepend(nullptr, q);
    EXPECT_STREQ(q, "file");
}

TEST(DPathTest, CombineTable) {
    struct Row {
        const char* path;
        const char* base;
        const char* expected;
    };
    // Two leading dots go up one folder and three go up two, so ".../q" on "/a/b/c/" gives "/a/q".
    // A path that is absolute or has a drive ignores the base, and a base that is itself relative
    // is not used either.
    const Row rows[] = {
        {"a.png", "/data/", "/data/a.png"},
        {"../b/c.txt", "/x/y/", "/x/b/c.txt"},
        {"./c", "/x", "/x/c"},
        {".../q", "/a/b/c/", "/a/q"},
        {"/abs/p", "/x/", "/abs/p"},
        {"rel", "relbase", "rel"},
        {"C:a", "D:/x", "C:a"},
        {"a", "C:/games/", "C:/games/a"},
        {"..\\q.bin", "C:\\g\\run\\", "C:/g/q.bin"},
        {"../../../z", "/x/", "/../../../z"},
        {"", "/base", "/base"},
        {"p", "", "p"},
    };
    for (const Row& r : rows) {
        DString out;
        noxl::DPathCombine(r.path, out, r.base);
        EXPECT_STREQ(out.c_str(), r.expected) << r.path << " on " << r.base;
    }
}

TEST(DPathTest, ToSlashAndIsFile) {
    // This is an array, not a pointer to a literal, because the conversion writes into it. The
    // backslash byte inside HYOU has to survive.
    char b[] = "a\\b" HYOU "\\c";
    noxl::DPathToSlash(b);
    EXPECT_STREQ(b, "a/b" HYOU "/c");
    testsupport::TempDir dir;
    const std::string f = dir.write("Sub/File.TXT", "x");
    EXPECT_TRUE(noxl::DPathIsFile(f.c_str()));
    EXPECT_TRUE(noxl::DPathIsFile((dir.path() + "\\sub\\file.txt").c_str())); // case-free, either separator
    EXPECT_FALSE(noxl::DPathIsFile((dir.path() + "/Sub").c_str()));          // a folder
    EXPECT_FALSE(noxl::DPathIsFile((dir.path() + "/missing").c_str()));
}
