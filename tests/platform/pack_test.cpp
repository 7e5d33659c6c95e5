/*
 * These tests build resource packs, mount them and read their entries through the same open and
 * read calls that serve files on disk. Packs come either from the library's writer or from the
 * pack builder program, which is run through the shell and judged by its exit status and by what
 * its output mounts as. The fixture makes the temp folder the module folder and unmounts
 * everything afterwards. Within a test, mount order matters, because the first pack holding a name
 * answers for it.
 */
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/brkPackWriter.h"
#include "tests/platform/file_fixture.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The order matters: ten.BIN must follow ten.bin to be the losing duplicate, and the big entry is
// fetched elsewhere by its index 3. The full-width letters in its name test case folding beyond
// ASCII.
std::vector<brkpack::Entry> sampleEntries() {
    std::string big(5000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + 5);
    return {
        {u"Sys/Config.cnut", bytesOf("config-data")},
        {u"ten.bin", bytesOf("0123456789")},
        {u"next.bin", bytesOf("NEXT")},
        {u"\uFF21\uFF22/big.dat", bytesOf(big)},
        {u"empty", {}},
        {u"text.txt", bytesOf("\xEF\xBB\xBFline1\r\nline2")},
        {u"ten.BIN", bytesOf("duplicate")},
    };
}

// The pack builder on dir/run into dir/res.dat with further arguments; its exit status.
int packRunFolder(const testsupport::TempDir& dir, const std::string& args) {
    // The paths are quoted for the shell, but args is passed as it stands so that one string can
    // hold several arguments.
    const std::string cmd = std::string(PACKRES_EXE) + " '" + dir.file("run") + "' '" + dir.file("res.dat") + "' " +
                            args + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    // A builder killed by a signal gives -1, which matches neither the success nor the refusal the
    // callers expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Overwrites four bytes in place, highest byte first: 3 becomes 00 00 00 03. The vector must
// already reach at + 3.
void putU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}

} // namespace

class PlatformPackTest : public PlatformFileTest {
protected:
    std::u16string writePack(const std::string& name, const std::vector<uint8_t>& stored) {
        dir.write(name, stored);
        return path(name);
    }
    std::string readEntry(const char16_t* name, uint32_t mode = BRENK_FILE_READ) {
        BRENK_FILE* f = brkFileOpen(mode, name, 0);
        // A marker and not an empty string, because an empty entry is a valid find and reads as
        // "".
        if (!f) return "<none>";
        // Chunks of 777 do not divide 5000, so the big entry needs six full reads and one of 338
        // bytes.
        std::string s = readAll(f, 777);
        brkFileClose(f);
        return s;
    }
};

TEST_F(PlatformPackTest, MountedEntriesAreFoundBeforeTheDisk) {
    ASSERT_EQ(brkFileMountPackPath(writePack("a.dat", brkpack::build(sampleEntries())).c_str()), BRENK_OK);
    // The same name exists on disk with other content, so the text that comes back shows which
    // source answered.
    dir.write("sys/config.cnut", std::string("disk-data"));
    EXPECT_EQ(readEntry(u"SYS/config.CNUT"), "config-data") << "mode 0 finds the lower-cased entry";
    EXPECT_EQ(readEntry(u"SYS/config.CNUT", BRENK_FILE_READ_DISK), "disk-data") << "mode 1 goes to disk";
    EXPECT_EQ(readEntry(u"ten.bin"), "0123456789") << "the first of two equal names wins";
    EXPECT_EQ(readEntry(u"\uFF41\uFF42/BIG.dat"), std::string(reinterpret_cast<const char*>(sampleEntries()[3].data.data()), 5000));
    EXPECT_EQ(readEntry(u"empty"), "");
    EXPECT_EQ(readEntry(u"sys/"), "<none>");
    EXPECT_EQ(brkFileExists(u"Ten.Bin"), BRENK_OK);
    EXPECT_EQ(brkFileExists(u"missing"), BRENK_E_OPEN);

    BRENK_FILE* text = brkFileOpen(BRENK_FILE_READ, u"text.txt", BRENK_FILE_TEXT);
    ASSERT_NE(text, nullptr);
    // The mark is noticed when the entry is opened, and the first line below comes back without
    // it.
    EXPECT_TRUE(text->flags & BRENK_FILE_FLAG_BOM);
    char16_t line[BRENK_FILE_LINE];
    uint32_t count = 0;
    brkFileReadLine(&count, line, text);
    EXPECT_EQ(std::u16string(line), u"line1");
    brkFileReadLine(&count, line, text);
    EXPECT_EQ(std::u16string(line), u"line2");
    brkFileClose(text);
}

TEST_F(PlatformPackTest, ReadsStopAtTheEntryEndAndSeeksAreBounded) {
    ASSERT_EQ(brkFileMountPackPath(writePack("a.dat", brkpack::build(sampleEntries())).c_str()), BRENK_OK);
    BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, u"ten.bin", 0);
    ASSERT_NE(f, nullptr);
    char buf[32] = {};
    uint64_t got = 0, pos = 0;
    brkFileEnter();
    EXPECT_EQ(brkFileRead(4, buf, f, &got), BRENK_OK);
    // Four bytes are already consumed, so 6 of the requested 20 remain. Reaching the end is still
    // BRENK_OK, and the short count is the only sign of it.
    EXPECT_EQ(brkFileRead(20, buf, f, &got), BRENK_OK);
    brkFileLeave();
    EXPECT_EQ(got, 6u) << "a read across the entry's end stops there";
    EXPECT_EQ(std::string(buf, 6), "456789");

    EXPECT_EQ(brkFileSeek(f, 0, 10), BRENK_OK) << "exactly to the size";
    brkFileTell(f, &pos);
    EXPECT_EQ(pos, 10u);
    EXPECT_EQ(brkFileSeek(f, 0, 11), BRENK_E_IO);
    brkFileTell(f, &pos);
    EXPECT_EQ(pos, 0u) << "a failed seek leaves the position at 0";
    // From the end, -3 gives position 7, and -1 from there gives 6, so the next read returns the
    // four bytes "6789".
    EXPECT_EQ(brkFileSeek(f, 2, -3), BRENK_OK);
    EXPECT_EQ(brkFileSeek(f, 1, -1), BRENK_OK);
    brkFileEnter();
    brkFileRead(8, buf, f, &got);
    brkFileLeave();
    EXPECT_EQ(std::string(buf, got), "6789");
    // An offset this far below zero must be refused, as must the unknown origin 7 on the next
    // line.
    EXPECT_EQ(brkFileSeek(f, 1, INT64_MIN), BRENK_E_IO);
    EXPECT_EQ(brkFileSeek(f, 7, 0), BRENK_E_IO);
    brkFileClose(f);
}

TEST_F(PlatformPackTest, FirstMountedPackWinsAndResDatIsFoundInTheModuleFolder) {
    std::vector<brkpack::Entry> second = {{u"ten.bin", bytesOf("second")}, {u"only2", bytesOf("2")}};
    ASSERT_EQ(brkFileMountPackPath(writePack("a.dat", brkpack::build(sampleEntries())).c_str()), BRENK_OK);
    writePack("res.dat", brkpack::build(second));
    // Takes no path: it looks for res.dat in the module folder, which the fixture has pointed at
    // the temp folder. It is mounted second, so its own ten.bin stays hidden while only2 can be
    // found.
    ASSERT_EQ(brkFileMountPack(), BRENK_OK);
    EXPECT_EQ(brkFileMountedCount(), 2u);
    EXPECT_EQ(readEntry(u"ten.bin"), "0123456789");
    EXPECT_EQ(readEntry(u"only2"), "2");
    brkFileUnmountAll();
    EXPECT_EQ(readEntry(u"only2"), "<none>");
}

TEST_F(PlatformPackTest, LyingPacksAreRefused) {
    // The packs are edited in plain form and scrambled just before mounting, as scrambling first
    // would leave the edits meaningless once undone. The whole file is 39 bytes: 36 up to the data
    // and 3 of data.
    std::vector<uint8_t> good = brkpack::buildPlain({{u"ab", bytesOf("xyz")}});
    // Index: header 20 bytes, then length at 20, name at 24..27, size at 28..35, data at 36.
    struct Row {
        const char* what;
        std::vector<uint8_t> plain;
    };
    std::vector<Row> rows;
    auto bad = good;
    bad[0] = 'X';
    rows.push_back({"bad magic", bad});
    bad = good;
    bad[7] = 1;
    rows.push_back({"non-zero word", bad});
    rows.push_back({"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 18)});
    rows.push_back({"truncated index", std::vector<uint8_t>(good.begin(), good.begin() + 30)});
    bad = good;
    // The count sits in the last four bytes of the header. A value like this must be refused
    // before it is used to reserve space or to loop.
    putU32(bad, 16, 0xFFFFFFFF);
    rows.push_back({"huge count", bad});
    bad = good;
    // An entry takes at least 12 bytes of index, 4 for the length and 8 for the size. Three would
    // need 36, but only 19 bytes follow the header.
    putU32(bad, 16, 3);
    rows.push_back({"count beyond the index", bad});
    bad = good;
    putU32(bad, 20, 0xFFFFFFFF);
    rows.push_back({"name length 0xFFFFFFFF", bad});
    bad = good;
    putU32(bad, 28, 0x7FFFFFFF);
    rows.push_back({"size beyond the file", bad});
    bad = good;
    bad.pop_back();
    rows.push_back({"data cut short", bad});
    rows.push_back({"empty file", {}});
    // Past the count check, but the name runs beyond the end of the file.
    auto longName = brkpack::buildPlain({{u"abcdefghij", {}}});
    rows.push_back({"name cut short", std::vector<uint8_t>(longName.begin(), longName.begin() + 34)});
    for (auto& r : rows) {
        brkpack::scramble(r.plain);
        EXPECT_EQ(brkFileMountPackPath(writePack("bad.dat", r.plain).c_str()), BRENK_E_IO) << r.what;
        // A refused pack must leave nothing mounted, not even the entries read before the fault.
        EXPECT_EQ(brkFileMountedCount(), 0u) << r.what;
    }
    // A file that is not there gives a different error from one whose content is wrong.
    EXPECT_EQ(brkFileMountPackPath(path("none.dat").c_str()), BRENK_E_OPEN);
    // The unedited pack mounts, which shows that the refusals above come from the edits and not
    // from the way the packs are made.
    auto ok = good;
    brkpack::scramble(ok);
    EXPECT_EQ(brkFileMountPackPath(writePack("good.dat", ok).c_str()), BRENK_OK);
    EXPECT_EQ(readEntry(u"AB"), "xyz");
}

TEST_F(PlatformPackTest, PackBuilderOutputMounts) {
    dir.write("src/Sys/Config.cnut", std::string("from-tool"));
    dir.write("src/img/a.png", std::string("png!"));
    std::string cmd = std::string(PACKRES_EXE) + " '" + dir.file("src") + "' '" + dir.file("out/res.dat") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(brkFileMountPackPath(path("out/res.dat").c_str()), BRENK_OK);
    // Names in the pack are relative to the source folder, so src itself does not appear in them.
    EXPECT_EQ(readEntry(u"sys/config.cnut"), "from-tool");
    EXPECT_EQ(readEntry(u"IMG/A.PNG"), "png!");
    std::string missing = std::string(PACKRES_EXE) + " '" + dir.file("nope") + "' '" + dir.file("x.dat") + "' >/dev/null 2>&1";
    int status = std::system(missing.c_str());
    // A crash would also give a non-zero status, so a normal exit is required as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "a missing folder is a clear failure";
}

TEST_F(PlatformPackTest, PackBuilderTakesOnlyTheNamedSubfolders) {
    dir.write("run/game", std::string("the executable"));
    dir.write("run/sys/config.cnut", std::string("config"));
    dir.write("run/tz/stage/main.dgo", std::string("stage"));
    // Named twice or nested: each file is one entry all the same.
    ASSERT_EQ(packRunFolder(dir, "sys tz tz/stage sys"), 0);
    ASSERT_EQ(brkFileMountPackPath(path("res.dat").c_str()), BRENK_OK);
    EXPECT_EQ(readEntry(u"sys/config.cnut"), "config");
    EXPECT_EQ(readEntry(u"tz/stage/main.dgo"), "stage");
    EXPECT_EQ(readEntry(u"game"), "<none>") << "only the named subfolders are packed";
    brkFileUnmountAll();
    // A subfolder that is missing or lies outside the folder is refused.
    const char* refused[] = {"nope", "../run", "/tmp", "sys/../.."};
    for (const char* arg : refused) EXPECT_EQ(packRunFolder(dir, arg), 1) << arg;
}

// The build names what it wrote: a file left in the folder by an earlier build (its source
// since removed) is not packed.
TEST_F(PlatformPackTest, PackBuilderTakesTheNamedFilesAndTheListOnly) {
    dir.write("run/sys/config.cnut", std::string("config"));
    dir.write("run/tz/stage/main.dgo", std::string("stage"));
    dir.write("run/tz/stage/intro.ogg", std::string("intro"));
    dir.write("run/tz/stage/removed.ogg", std::string("stale"));
    // The blank line is skipped and the \r before the last line end is not taken as part of the
    // name.
    dir.write("list.txt", std::string("tz/stage/main.dgo\n\ntz/stage/intro.ogg\r\n"));
    ASSERT_EQ(packRunFolder(dir, "sys/config.cnut --list '" + dir.file("list.txt") + "'"), 0);
    ASSERT_EQ(brkFileMountPackPath(path("res.dat").c_str()), BRENK_OK);
    EXPECT_EQ(readEntry(u"sys/config.cnut"), "config");
    EXPECT_EQ(readEntry(u"tz/stage/main.dgo"), "stage");
    EXPECT_EQ(readEntry(u"tz/stage/intro.ogg"), "intro");
    EXPECT_EQ(readEntry(u"tz/stage/removed.ogg"), "<none>") << "only what is named is packed";
    // The pack is unmounted before the loop below removes its file.
    brkFileUnmountAll();
    // A named file that is missing or lies outside the folder, or a list that cannot be read,
    // is refused and leaves no pack.
    dir.write("list.txt", std::string("tz/stage/main.dgo\ntz/stage/gone.ogg\n"));
    dir.write("outside.txt", std::string("../list.txt\n"));
    // The last two give a folder where a list is expected, and the option with no list name after
    // it.
    const std::string refused[] = {"sys/none.cnut", "--list '" + dir.file("list.txt") + "'",
                                   "--list '" + dir.file("outside.txt") + "'", "--list '" + dir.file("nolist.txt") + "'",
                                   "--list '" + dir.file("run") + "'", "--list"};
    for (const std::string& args : refused) {
        // The successful run above left a res.dat behind. Without removing it, the check for no
        // pack would see that old file.
        std::filesystem::remove(dir.file("res.dat"));
        EXPECT_EQ(packRunFolder(dir, args), 1) << args;
        EXPECT_FALSE(std::filesystem::exists(dir.file("res.dat"))) << args;
    }
}
