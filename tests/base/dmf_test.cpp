/*
 * Feeds hand-built archive images to the archive reader and checks which ones open, what their
 * entries read back as, and how bad indexes are turned down. Most images are written to a temp
 * file, opened as a stream and handed to an archive, which then opens its entries as views of that
 * stream. A failed open must leave the archive closed and empty and the caller's throw flag as it
 * was, so failures are tried with the flag off and on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/DMFile.h"
#include "tests/support/byte_writer.h"
#include "tests/support/temp_dir.h"

using noxl::DData;
using noxl::DMFile;
using testsupport::buildDmf;
using testsupport::buildDmfRaw;
using testsupport::DmfRawEntry;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Reads from the current position in pieces of up to 64 bytes. The loop ends on 0 as well as on
// -1, so it works for plain streams and for views with a limit.
std::string readAll(DData& s) {
    std::string out;
    char buf[64];
    for (int64_t n; (n = s.Read(sizeof(buf), buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
}

class DmfTest : public ::testing::Test {
protected:
    // Opens a stream over the bytes written to a temp file.
    void openBytes(DData& s, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(s.Open(dir.write("a.dmf", bytes).c_str()));
    }
    testsupport::TempDir dir;
};

} // namespace

TEST_F(DmfTest, OpensAndFindsEntriesWithoutCase) {
    DData s;
    openBytes(s, buildDmf({{"shader.bin", bytesOf("SHADER")}, {"Tex/A.dgi", bytesOf("pixels")}, {"empty", {}}}));
    DMFile archive;
    ASSERT_TRUE(archive.Open(s));
    EXPECT_EQ(archive.GetEntryCount(), 3);
    DData e;
    ASSERT_TRUE(archive.OpenEntry(e, "SHADER.BIN"));
    EXPECT_EQ(readAll(e), "SHADER");
    // The name is built from the stream's name and the indexed spelling, not from the spelling
    // used in the lookup.
    EXPECT_EQ(std::string(e.GetName()), std::string(s.GetName()) + " | shader.bin");
    DData t;
    ASSERT_TRUE(archive.OpenEntry(t, "tex/a.DGI"));
    EXPECT_EQ(t.GetSize(), 6);
    EXPECT_FALSE(archive.OpenEntry(t, "tex/a.dgi")); // the stream is already open
    DData none;
    EXPECT_FALSE(archive.OpenEntry(none, "missing"));
    // An entry without data is still a valid entry: it is found, and its limit is 0.
    ASSERT_NE(archive.Find("EMPTY"), nullptr);
    EXPECT_EQ(archive.Find("EMPTY")->view.GetLimit(), 0);
    // Entry views outlive both the caller's stream and the archive.
    s.Close();
    archive.Close();
    EXPECT_FALSE(archive.OpenEntry(none, "shader.bin"));
    EXPECT_TRUE(t.Seek(0, noxl::kDSeekBegin));
    EXPECT_EQ(readAll(t), "pixels");
}

TEST_F(DmfTest, NamesLongerThanAnyEntryFindNothing) {
    const std::string longest(263, 'a');
    DData s;
    openBytes(s, buildDmf({{longest, bytesOf("x")}}));
    DMFile archive;
    ASSERT_TRUE(archive.Open(s));
    // 263 letters and the terminator fill the 264-byte buffer that LowerName is given elsewhere in
    // these tests, so this is the longest name that can match.
    EXPECT_NE(archive.Find(longest.c_str()), nullptr);
    // If a lookup name were cut to 263 letters, both of these would wrongly match the stored
    // entry.
    for (size_t n : {264u, 300u}) {
        const std::string longer(n, 'a');
        EXPECT_EQ(archive.Find(longer.c_str()), nullptr) << n;
        DData e;
        EXPECT_FALSE(archive.OpenEntry(e, longer.c_str())) << n;
    }
    // An added name is cut like the index's names, so it cannot duplicate one.
    DData view;
    ASSERT_TRUE(view.OpenSub(s, 0, 1));
    // The 300 letters are cut to 263 and lowered, which gives exactly the name already present, so
    // the add is refused.
    EXPECT_FALSE(archive._AddEntry(std::string(300, 'A').c_str(), view));
    EXPECT_EQ(archive.GetEntryCount(), 1);
}

TEST_F(DmfTest, EmptyArchiveAndArchiveInsideAView) {
    DData s;
    openBytes(s, buildDmf({}));
    DMFile archive;
    // An index with no entries is not an error.
    EXPECT_TRUE(archive.Open(s));
    EXPECT_EQ(archive.Find("x"), nullptr);
    // Offsets are relative to the view that holds the archive.
    std::vector<uint8_t> outer = bytesOf("PREFIX");
    const auto inner = buildDmf({{"k", bytesOf("value")}});
    outer.insert(outer.end(), inner.begin(), inner.end());
    DData file, view;
    ASSERT_TRUE(file.Open(dir.write("outer.bin", outer).c_str()));
    // The view starts after the 6 bytes of PREFIX. The entry's data is at 8 + 13 = 21 inside the
    // archive, and so at 27 in the file.
    ASSERT_TRUE(view.OpenSub(file, 6));
    DMFile nested;
    ASSERT_TRUE(nested.Open(view));
    DData e;
    ASSERT_TRUE(nested.OpenEntry(e, "K"));
    EXPECT_EQ(readAll(e), "value");
}

TEST_F(DmfTest, BrokenIndexesFailAndCloseTheArchive) {
    const auto payload = bytesOf("0123456789");
    const uint32_t magic = DMFile::kMagic;
    // One damaged image; what names it in failure messages. Raw entries give name, name length,
    // offset and size separately, so the length can disagree with the name.
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Data starts at 8 + 13 + 13 = 34 for two one-letter entries.
    const Row rows[] = {
        {"wrong magic", buildDmfRaw(0x12345678, 0, {}, {})},
        {"duplicate names in other case", buildDmfRaw(magic, 2, {{"a", 1, 34, 2}, {"A", 1, 36, 2}}, payload)},
        {"name length 264", buildDmfRaw(magic, 1, {{std::string(264, 'n'), 264, 0, 0}}, payload)},
        {"name length beyond the data", buildDmfRaw(magic, 1, {{"ab", 0x7FFFFFF0u, 0, 0}}, {})},
        {"entry starting past the end", buildDmfRaw(magic, 1, {{"a", 1, 1000, 1}}, payload)},
        {"offset with the top bit set", buildDmfRaw(magic, 1, {{"a", 1, 0x80000000u, 4}}, payload)},
        {"count beyond the records", buildDmfRaw(magic, 0xFFFFFFFFu, {{"a", 1, 21, 2}}, payload)},
    };
    // Offsets must be taken as unsigned: 0x80000000 read as a signed 32-bit number would be
    // negative, and OpenSub takes a negative offset to mean the parent's current position.
    for (const Row& r : rows) {
        DData s;
        ASSERT_TRUE(s.Open(dir.write("broken.dmf", r.bytes).c_str()));
        DMFile archive;
        EXPECT_FALSE(archive.Open(s)) << r.what;
        EXPECT_FALSE(archive.IsOpen()) << r.what;
        // Entries accepted before the failure must go too. In the duplicate row "a" is sound and
        // the index fails at "A", yet the count ends at 0.
        EXPECT_EQ(archive.GetEntryCount(), 0) << r.what;
        EXPECT_FALSE(s.GetThrow()) << r.what; // the caller's flag is restored
    }
}

TEST_F(DmfTest, TruncatedIndexAtEveryLength) {
    const auto full = buildDmf({{"first.bin", bytesOf("abc")}, {"second", bytesOf("de")}});
    // A header of 8 bytes, then 12 bytes and the name for each entry: 8 + 21 + 18 = 47. Every
    // shorter prefix, the empty file included, cuts the index and must fail.
    const size_t indexSize = 8 + (12 + 9) + (12 + 6);
    for (size_t len = 0; len < indexSize; ++len) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
        DData s;
        ASSERT_TRUE(s.Open(dir.write("cut.dmf", cut).c_str()));
        DMFile archive;
        EXPECT_FALSE(archive.Open(s)) << len;
        // With the caller's throw flag set, the read error surfaces as the exception.
        DData t;
        ASSERT_TRUE(t.Open(dir.file("cut.dmf").c_str()));
        t.SetThrow(true);
        DMFile again;
        bool ok = true;
        // A false result and the exception both count as failure here. What matters is that the
        // open does not succeed and that the flag is still set afterwards.
        try {
            ok = again.Open(t);
        } catch (const noxl::DExceptFile&) {
            ok = false;
        }
        EXPECT_FALSE(ok) << len;
        EXPECT_TRUE(t.GetThrow()) << len;
    }
}

TEST_F(DmfTest, LongNameRaisesWhenTheCallerAsks) {
    DData s;
    openBytes(s, buildDmfRaw(DMFile::kMagic, 1, {{std::string(264, 'n'), 264, 0, 0}}, {}));
    s.SetThrow(true);
    DMFile archive;
    // With the flag off, a name of this length just makes Open return false, as in the table of
    // broken indexes.
    EXPECT_THROW(archive.Open(s), noxl::DExceptFile);
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_TRUE(s.GetThrow());
}

TEST_F(DmfTest, SecondOpenFailsAndCloses) {
    DData s;
    openBytes(s, buildDmf({{"a", bytesOf("x")}}));
    DMFile archive;
    ASSERT_TRUE(archive.Open(s));
    // A second Open is not simply ignored: it also drops the index loaded by the first, so "a" can
    // no longer be found.
    EXPECT_FALSE(archive.Open(s));
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_EQ(archive.Find("a"), nullptr);
}

TEST_F(DmfTest, EntryReachingPastTheEndReadsWhatExists) {
    DData s;
    // One entry of 1 letter: data at 21; it claims 100 bytes of which 4 exist.
    openBytes(s, buildDmfRaw(DMFile::kMagic, 1, {{"a", 1, 21, 100}}, bytesOf("WXYZ")));
    DMFile archive;
    ASSERT_TRUE(archive.Open(s));
    DData e;
    ASSERT_TRUE(archive.OpenEntry(e, "a"));
    // An entry must start inside the data, but its size may be too large: the image ends at 25, so
    // 25 - 21 = 4 bytes are left.
    EXPECT_EQ(readAll(e), "WXYZ");
    EXPECT_EQ(e.GetSize(), 4);
}

TEST_F(DmfTest, OpenPathAndShiftJisNames) {
    // A two-byte name whose second byte is 'A' keeps it: only single-byte letters fold.
    const std::string name = "\x83" "Adata";
    const std::string path = dir.write("p.dmf", buildDmf({{name, bytesOf("sj")}}));
    DMFile archive;
    EXPECT_FALSE(archive.OpenPath(dir.file("nothing.dmf").c_str()));
    ASSERT_TRUE(archive.OpenPath(path.c_str()));
    // The byte 0x83 takes the following 'A' as its second half, so just DATA is lowered and the
    // name matches. The literal is split because a hex escape would otherwise swallow the letters
    // A and D as further digits.
    EXPECT_NE(archive.Find("\x83" "ADATA"), nullptr);
    // Here the second half is 'a', which makes it a different character and so a different name.
    EXPECT_EQ(archive.Find("\x83" "adata"), nullptr);
    char lower[264];
    DMFile::LowerName(lower, "AB\x83" "CD");
    EXPECT_STREQ(lower, "ab\x83" "Cd");
}
