/*
 * Tests the pack registry and the stream readers, first with an override that answers from memory
 * and then with archives and folders in a temporary directory. The registry, application folder
 * and message mode are global state, so the fixture sets them up before each test and puts them
 * back after it. Fatal errors are checked by both of their effects: an LExceptGame is thrown, and
 * one box with the exact text reaches the recorder. The reader tests write bytes to a file, keyed
 * by position where the reader expects that, and read them back through a DData stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/LMessage.h"
#include "base/lfm.h"
#include "os/msgbox/recording.h"
#include "os/text/cp932.h"
#include "tests/support/byte_writer.h"
#include "tests/support/temp_dir.h"

using noxl::DData;
using noxl::rcptr;

namespace {

// An override that records what the registry asks and serves files from memory.
class RecordingFm : public LFmOverride {
public:
    bool IsDataExist(const char* path) override {
        asked.emplace_back(path);
        return files.count(path) != 0;
    }
    // The stream gets its own copy of the bytes, so it doesn't depend on the map afterwards. An
    // unknown name is a fatal error, not a false return.
    bool OpenData(DData& stream, const char* path, uint32_t flags) override {
        opened.emplace_back(path);
        lastFlags = flags;
        auto it = files.find(path);
        if (it == files.end()) lFatalError("missing %s", path);
        rcptr<unsigned char> block;
        // The extra byte keeps the block from having size zero for an empty file; the stream is
        // still given the real size.
        block.Allocate(it->second.size() + 1);
        std::memcpy(block.get(), it->second.data(), it->second.size());
        return stream.OpenMemory(path, block, static_cast<int64_t>(it->second.size()), DData::kMemRead);
    }
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> asked, opened;
    uint32_t lastFlags = 0;
};

// TearDown runs while rec and dir still exist, so a box raised by lShowPendingMessages there is
// still recorded.
class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        lfmClearPack();
        oldMode = lGetMessageMode();
        lSetMessageMode(kLMessageBox);
        // The folder is passed with its closing slash, which is the one separator in expected
        // paths such as dir.path() + "/top.bin".
        lfmSetApplicationFolder((dir.path() + "/").c_str());
    }
    void TearDown() override {
        lfmClearPack();
        lfmSetApplicationFolder("");
        lSetMessageMode(oldMode);
        lShowPendingMessages();
    }
    // The adopted handle owns the object. The returned raw pointer is for preparing files and
    // inspecting calls while the override is registered, and must not be deleted by a test.
    RecordingFm* installOverride() {
        auto* fm = new RecordingFm;
        lfmRegistOverride(rcptr<LFmOverride>::Adopt(fm));
        return fm;
    }
    // The text of the one box shown since the recorder started, as UTF-8.
    std::string onlyBox() {
        auto boxes = rec.boxes();
        EXPECT_EQ(boxes.size(), 1u);
        // EXPECT_EQ doesn't leave the function, so the empty case has to return before boxes[0] is
        // read.
        if (boxes.empty()) return std::string();
        EXPECT_EQ(boxes[0].caption, "Code:KX");
        EXPECT_EQ(boxes[0].style & os::kMbIconMask, os::kMbIconWarning);
        return boxes[0].text;
    }
    testsupport::TempDir dir;
    os::RecordingMessageBox rec;
    int oldMode = 1;
};

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

} // namespace

TEST_F(PackTest, RegisteringIsCaseFree) {
    EXPECT_EQ(lfmRegistPack(""), 0);
    EXPECT_EQ(lfmRegistPack(""), 0);
    EXPECT_EQ(lfmRegistPack("abc"), 1);
    EXPECT_EQ(lfmRegistPack("ABC"), 1);
    EXPECT_EQ(lfmGetPackCount(), 2);
    // Growth copies the entries: many packs keep their names.
    for (int i = 0; i < 70; ++i) lfmRegistPack(("p" + std::to_string(i)).c_str());
    // "" and "abc" hold 0 and 1, so p0 got 2 and p5 got 2 + 5 = 7. The upper-case name finds that
    // entry and adds no new one.
    EXPECT_EQ(lfmRegistPack("P5"), 7);
    EXPECT_EQ(lfmRegistPack("abc"), 1);
}

TEST_F(PackTest, OverrideSeesNamesUnchanged) {
    RecordingFm* fm = installOverride();
    fm->files["tex/a.png"] = bytesOf("PNG!");
    ASSERT_EQ(lfmRegistPack(""), 0);
    char name[264];
    EXPECT_STREQ(lfmGetPackFileName(0, name, "tex/a.png"), "tex/a.png");
    EXPECT_TRUE(lfmIsPackDataExist(0, "tex/a.png"));
    DData s;
    lfmOpenPackData(0, s, "tex/a.png");
    EXPECT_EQ(fm->opened, std::vector<std::string>{"tex/a.png"});
    EXPECT_EQ(fm->lastFlags, 1u);
    char buf[8];
    // The file holds four bytes, so a request for eight returns the four that are there.
    EXPECT_EQ(s.Read(8, buf), 4);
    // A named pack prefixes its name for the override.
    ASSERT_EQ(lfmRegistPack("sys"), 1);
    EXPECT_STREQ(lfmGetPackFileName(1, name, "x.bin"), "sys/x.bin");
}

TEST_F(PackTest, FindTriesTheExtensionListInOrder) {
    RecordingFm* fm = installOverride();
    lfmRegistPack("");
    char result[264];
    EXPECT_FALSE(lfmFindPackData(result, 0, "a", "dgi:png"));
    EXPECT_EQ(fm->asked, (std::vector<std::string>{"a", "a.dgi", "a.png"}));
    // After a miss the result is the name as it was given, without the last extension tried.
    EXPECT_STREQ(result, "a");
    fm->files["a.png"] = {};
    fm->asked.clear();
    EXPECT_TRUE(lfmFindPackData(result, 0, "a", "dgi:png:jpg"));
    EXPECT_STREQ(result, "a.png");
    // The search stops at the first hit: "a.png" exists, so "a.jpg" is not asked for.
    EXPECT_EQ(fm->asked, (std::vector<std::string>{"a", "a.dgi", "a.png"}));
    // The list ends at a line end; the result may be the name's own buffer.
    fm->asked.clear();
    char inPlace[264] = "a";
    EXPECT_FALSE(lfmFindPackData(inPlace, 0, inPlace, "dgi\r\npng"));
    EXPECT_EQ(fm->asked, (std::vector<std::string>{"a", "a.dgi"}));
    EXPECT_STREQ(inPlace, "a");
    fm->files["b"] = {};
    // The bare name is tried first, so a hit there leaves the extension off.
    EXPECT_TRUE(lfmFindPackData(result, 0, "b", "png"));
    EXPECT_STREQ(result, "b");
}

TEST_F(PackTest, FatalErrorsArriveAsLExceptGameWithTheirText) {
    lfmRegistPack("");
    char name[264];
    struct Row {
        std::function<void()> call;
        std::string text;
    };
    DData s;
    // Only pack 0 is registered, so 1 and -2 miss the valid range on either side. The last row has
    // a valid pack but a missing file, and its message carries the full path.
    const Row rows[] = {
        {[&] { lfmGetPackFileName(1, name, "x"); }, "[lfmGetPackFileName] パック番号が異常(1)"},
        {[&] { lfmIsPackDataExist(1, "x"); }, "[lfmIsPackDataExist] パック番号が異常(1)"},
        {[&] { lfmOpenPackData(-2, s, "x"); }, "[lfmOpenPackData] パック番号が異常(-2)"},
        {[&] { lfmOpenPackData(0, s, "nofile.bin"); },
         "ファイル \"" + dir.path() + "/nofile.bin\" を開けませんでした。"},
    };
    for (const Row& r : rows) {
        // onlyBox expects exactly one box, so those of the previous row have to go first.
        rec.clear();
        EXPECT_THROW(r.call(), LExceptGame) << r.text;
        EXPECT_EQ(onlyBox(), r.text);
    }
    // The first registration succeeds, and the second is refused because an override is already in
    // place.
    installOverride();
    rec.clear();
    EXPECT_THROW(installOverride(), LExceptGame);
    EXPECT_EQ(onlyBox(), "[lfmRegistOverride] すでにoverrideされている");
}

TEST_F(PackTest, ArchivePackOnDisk) {
    // The archive is pk.dmf on disk but is registered as "PK". It is found regardless of case, and
    // the pack keeps the spelling it was registered with, as "PK/dir/b.bin" shows.
    dir.write("pk.dmf", testsupport::buildDmf({{"a.txt", bytesOf("alpha")}, {"dir/b.bin", bytesOf("bee")}}));
    const int pk = lfmRegistPack("PK");
    EXPECT_TRUE(lfmIsPackDataExist(pk, "A.TXT"));
    EXPECT_FALSE(lfmIsPackDataExist(pk, "c"));
    char name[264];
    EXPECT_STREQ(lfmGetPackFileName(pk, name, "dir/b.bin"), "PK/dir/b.bin");
    DData s;
    lfmOpenPackData(pk, s, "dir/B.bin");
    char buf[8] = {0};
    EXPECT_EQ(s.Read(8, buf), 3);
    EXPECT_STREQ(buf, "bee");
    DData t;
    rec.clear();
    EXPECT_THROW(lfmOpenPackData(pk, t, "nope"), LExceptGame);
    EXPECT_EQ(onlyBox(), "[lfmOpenPackData] 指定パック\"PK\"にファイル\"nope\"は存在しません");
    // A broken archive is fatal when it is registered.
    dir.write("bad.dmf", bytesOf("DMF \x05"));
    rec.clear();
    EXPECT_THROW(lfmRegistPack("bad"), LExceptGame);
    EXPECT_EQ(onlyBox(), "[lfmRegistPack] パックファイル\"" + dir.path() + "/bad.dmf\"が異常です");
}

TEST_F(PackTest, FolderPackOnDisk) {
    dir.write("fold/x.bin", bytesOf("xx"));
    dir.write("top.bin", bytesOf("t"));
    const int root = lfmRegistPack("");
    const int fold = lfmRegistPack("fold");
    char name[264];
    // With neither override nor archive, the result is a full path made of application folder,
    // pack name and file name. The unnamed pack adds no folder of its own.
    EXPECT_EQ(std::string(lfmGetPackFileName(fold, name, "x.bin")), dir.path() + "/fold/x.bin");
    EXPECT_EQ(std::string(lfmGetPackFileName(root, name, "top.bin")), dir.path() + "/top.bin");
    EXPECT_TRUE(lfmIsPackDataExist(fold, "x.bin"));
    EXPECT_TRUE(lfmIsPackDataExist(root, "top.bin"));
    // The root pack looks only at the path it is given; x.bin lies in the subfolder and is not
    // searched for there.
    EXPECT_FALSE(lfmIsPackDataExist(root, "x.bin"));
    DData s;
    lfmOpenPackData(fold, s, "x.bin");
    EXPECT_EQ(s.GetSize(), 2);
}

namespace {
class ReaderTest : public PackTest {
protected:
    // A stream over bytes written to a file, positioned at `at`.
    void openAt(DData& s, const std::vector<uint8_t>& bytes, int64_t at = 0) {
        // ASSERT macros need a function returning void, which is why the stream is filled through
        // a reference.
        ASSERT_TRUE(s.Open(dir.write("r.bin", bytes).c_str()));
        ASSERT_TRUE(s.Seek(at, noxl::kDSeekBegin));
    }
};
} // namespace

TEST_F(ReaderTest, PositionKeyedValues) {
    // The data starts at 0x1FE so that the key, the low byte of the file position, wraps within
    // one read: 0xFE, 0xFF, 0x00, 0x01. It also shows that the key follows the position in the
    // file, not the count of bytes read.
    std::vector<uint8_t> bytes(0x1FE, 0);
    bytes.insert(bytes.end(), {0x10, 0x20, 0x30, 0x40});
    DData s;
    openAt(s, bytes, 0x1FE);
    uint8_t b[4];
    lfmReadBytes(b, 4, s);
    EXPECT_EQ(b[0], 0x10 ^ 0xFE);
    EXPECT_EQ(b[1], 0x20 ^ 0xFF);
    EXPECT_EQ(b[2], 0x30 ^ 0x00);
    EXPECT_EQ(b[3], 0x40 ^ 0x01);
    testsupport::ByteWriter w;
    w.i32(-123456).f32(1.5f).u8(0xAB);
    // Keying starts at position 0, so the stream must be opened at the start. The values take 4 +
    // 4 + 1 = 9 bytes, which puts the plain integer at position 9.
    auto keyed = testsupport::positionKeyed(w.data());
    keyed.insert(keyed.end(), {0x78, 0x56, 0x34, 0x12}); // plain, at position 9
    DData t;
    openAt(t, keyed);
    EXPECT_EQ(lfmReadInt(t), -123456);
    EXPECT_EQ(lfmReadFloat(t), 1.5f);
    EXPECT_EQ(lfmReadByte(t), 0xAB);
    EXPECT_EQ(lfmReadPlainInt(t), 0x12345678u);
    rec.clear();
    // All 13 bytes have been consumed, so this read runs past the end and is fatal.
    EXPECT_THROW(lfmReadPlainInt(t), LExceptGame);
    EXPECT_EQ(onlyBox(), "ファイル \"" + dir.path() + "/r.bin\" を読み込めませんでした。");
}

TEST_F(ReaderTest, StringsAreBoundedByTheData) {
    {
        testsupport::ByteWriter w;
        w.i32(0).i32(5).text("hello").i32(3).text(std::string("a\0b", 3));
        DData s;
        openAt(s, testsupport::positionKeyed(w.data()));
        // The old text shows that a length of 0 empties the string instead of leaving it alone.
        noxl::DString str("old");
        lfmReadString(s, str);
        EXPECT_TRUE(str == "");
        EXPECT_EQ(s.Tell(), 4); // nothing read past the length
        lfmReadString(s, str);
        EXPECT_TRUE(str == "hello");
        lfmReadString(s, str);
        EXPECT_EQ(str.GetLength(), 1); // up to the first 0 byte
    }
    // Five bytes follow the length, so 6 is the smallest length that overruns them. The others
    // cover negative values and the largest one.
    const int32_t badLengths[] = {-1, INT32_MIN, 6, 0x7FFFFFFF};
    for (int32_t n : badLengths) {
        testsupport::ByteWriter w;
        w.i32(n).text("abcde");
        DData s;
        openAt(s, testsupport::positionKeyed(w.data()));
        noxl::DString str;
        rec.clear();
        EXPECT_THROW(lfmReadString(s, str), LExceptGame) << n;
        EXPECT_EQ(onlyBox(), "ファイル \"" + dir.path() + "/r.bin\" を読み込めませんでした。") << n;
        EXPECT_LT(str.GetCapacity(), 64) << "no allocation for a length the data does not hold";
    }
}

TEST_F(ReaderTest, OffsetPointersStayInsideTheirBlock) {
    unsigned char block[64];
    struct Row {
        int32_t p, b, x;
        bool ok;
        ptrdiff_t offset;
    };
    // The offset is p - b, so 0x1010 - 0x1000 = 16, and 0 to 63 are valid for this block. An
    // offset of -1 marks the row whose p is 0, which means no pointer whatever b holds. In the
    // last row the true difference is -4294967294; wrapped to 32 bits it would be 2 and look
    // valid, so the range check must see the unwrapped value.
    const Row rows[] = {
        {0, 999, 5, true, -1},      // no pointer
        {0x1010, 0x1000, 3, true, 16},
        {0x1000, 0x1000, 1, true, 0},
        {0x1040, 0x1000, 1, false, 0}, // one past the block
        {0x0FFF, 0x1000, 1, false, 0}, // before it
        {INT32_MIN + 1, INT32_MAX, 0, false, 0},
    };
    for (const Row& r : rows) {
        testsupport::ByteWriter w;
        w.i32(r.p).i32(r.b).i32(r.x);
        DData s;
        openAt(s, testsupport::positionKeyed(w.data()));
        // The preset pointer and 77 show that the no-pointer case writes both fields: the value
        // becomes 0 even though the data holds 5.
        LFmOffsetPointer out{block, 77};
        if (!r.ok) {
            EXPECT_THROW(lfmReadOffsetPointer(out, s, block, sizeof(block)), LExceptGame) << r.p;
            continue;
        }
        lfmReadOffsetPointer(out, s, block, sizeof(block));
        if (r.offset < 0) {
            EXPECT_EQ(out.pointer, nullptr);
            EXPECT_EQ(out.value, 0);
        } else {
            EXPECT_EQ(out.pointer, block + r.offset);
            EXPECT_EQ(out.value, r.x);
        }
    }
}
