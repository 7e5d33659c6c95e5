/*
 * Checks the settings-file code at three levels: lookup and update on text in memory, getString,
 * getInt and writeString on a path, and Profile, which gathers changes and saves them together.
 * The table tests give whole texts and exact results, so line ends, comments and duplicate keys
 * are fixed as well. The later tests tie the levels together: updateAll has to equal a chain of
 * update calls, and a Profile has to read before its save what the file gives afterwards.
 */
#include "os/ini/ini.h"
#include "os/text/cp932.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

struct ReadCase {
    const char* file;
    const char16_t* section;
    const char16_t* key;
    const char16_t* expected;  // null: not found
};

TEST(Ini, LookupTable) {
    // Names match in any case, and blanks around them and around values are dropped. A value
    // starts after the first equals sign, so k=x=y gives x=y. Of two equal keys the first wins. An
    // empty value is found, unlike a line without an equals sign.
    const ReadCase cases[] = {
        {"[Config]\r\ndefault=1\r\n", u"config", u"default", u"1"},
        {"[config]\r\nDEFAULT=1\r\n", u"CONFIG", u"Default", u"1"},
        {"[ Config ]\nkey =  spaced value \t\n", u"config", u"key", u"spaced value"},
        {"[a]\nk=first\nk=second\n", u"a", u"k", u"first"},
        {"[a]\nk=one\n[A]\nk=two\nz=3\n", u"a", u"z", nullptr},  // only the first [a] counts
        {"[a]\nk=one\n[b]\nk=two\n", u"b", u"k", u"two"},
        {"[a]\n;k=comment\nk2=x\n", u"a", u";k", nullptr},
        {"[a]\nk=\n", u"a", u"k", u""},
        {"[a]\nk=x=y\n", u"a", u"k", u"x=y"},
        {"k=outside\n[a]\n", u"a", u"k", nullptr},
        {"\xEF\xBB\xBF[a]\nk=\xE6\x97\xA5\n", u"a", u"k", u"\u65E5"},
        {"[a]\nk=v", u"a", u"k", u"v"},
        {"[a\nk=v\n", u"a", u"k", nullptr},
        {"", u"a", u"k", nullptr},
        {"[a]\nnoequals\n", u"a", u"noequals", nullptr},
    };
    for (const ReadCase& c : cases) {
        bool found = false;
        std::u16string v = os::ini::lookup(c.file, c.section, c.key, &found);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(found, c.expected != nullptr);
        // For a row that is not found just the flag is checked; the returned string is left open.
        if (c.expected) {
            EXPECT_EQ(v, c.expected);
        }
    }
}

// before and after are whole files, so a row also fixes what an update must leave alone.
struct WriteCase {
    const char* before;
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
    const char* after;
};

TEST(Ini, UpdateTable) {
    // A replaced entry keeps the file's spelling of the key but loses the blanks and the text
    // after the value: "Default = 0 ; x" becomes "Default=1". A new key goes after the last entry
    // of its section, ahead of the blank line that follows. Added lines take the file's own line
    // end, CR LF for an empty file, and an unfinished last line is ended first.
    const WriteCase cases[] = {
        {"", u"Config", u"default", u"1", "[Config]\r\ndefault=1\r\n"},
        {"[config]\r\ndefault=0\r\nvideoNo=2\r\n", u"Config", u"default", u"1",
         "[config]\r\ndefault=1\r\nvideoNo=2\r\n"},
        {"; head\n[debug]\nlevel=debug\n\n[config]\nDefault = 0 ; x\n\n", u"Config", u"default", u"1",
         "; head\n[debug]\nlevel=debug\n\n[config]\nDefault=1\n\n"},
        {"[config]\nA=1\n\n[other]\nB=2\n", u"Config", u"C", u"3", "[config]\nA=1\nC=3\n\n[other]\nB=2\n"},
        {"[config]\nA=1", u"Config", u"C", u"3", "[config]\nA=1\nC=3\n"},
        {"[other]\nB=2", u"Config", u"C", u"3", "[other]\nB=2\n[Config]\nC=3\n"},
        {"[config]\n", u"Config", u"C", u"", "[config]\nC=\n"},
        {"[a]\nk=1\nk=2\n", u"a", u"k", u"9", "[a]\nk=9\nk=2\n"},
        // A stray CR at the end of the file is no line break: the new entry gets its own line.
        {"[config]\r\nA=1\r", u"Config", u"C", u"3", "[config]\r\nA=1\r\r\nC=3\r\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.before);
        std::string after = os::ini::update(c.before, c.section, c.key, c.value);
        EXPECT_EQ(after, c.after);
        bool found = false;
        // Reading the result back ties update to lookup; the row with the empty value has to be
        // found too.
        EXPECT_EQ(os::ini::lookup(after, c.section, c.key, &found), c.value);
        EXPECT_TRUE(found);
    }
}

TEST(Ini, FileReadsCutsAndIntegers) {
    testsupport::TempDir dir;
    // The emoji literal is broken before its c because a hex escape swallows all hex digits that
    // follow, and c is one.
    std::string path = dir.write("game.ini",
                                 "[debug]\r\nlevel= Warning \r\nfile=0\r\nneg=-12\r\nhex=0x1F\r\n"
                                 "junk=12abc\r\nword=abc\r\nempty=\r\n"
                                 "emoji=ab\xF0\x9F\x98\x80" "c\r\npair=a\xF0\x9F\x98\x80\r\n");
    // Four units hold three characters and the terminator, so Warning is cut to War; the returned
    // length leaves the terminator out.
    char16_t buf[4];
    EXPECT_EQ(os::ini::getString(path, u"DEBUG", u"level", u"", buf, 4), 3u);
    EXPECT_EQ(std::u16string(buf), u"War");
    EXPECT_EQ(os::ini::getString(path, u"debug", u"missing", u"dflt", buf, 4), 3u);
    EXPECT_EQ(std::u16string(buf), u"dfl");
    EXPECT_EQ(os::ini::getString(path, u"debug", u"level", u"", buf, 0), 0u);
    // A cut never splits a surrogate pair (U+1F600 takes two units).
    EXPECT_EQ(os::ini::getString(path, u"debug", u"emoji", u"", buf, 4), 2u);
    EXPECT_EQ(std::u16string(buf), u"ab");
    EXPECT_EQ(os::ini::getString(path, u"debug", u"emoji", u"", buf, 3), 2u);
    // Here a and the two surrogates fill the three units exactly, so the pair stays; after ab
    // there was room for just one half.
    EXPECT_EQ(os::ini::getString(path, u"debug", u"pair", u"", buf, 4), 3u);
    EXPECT_EQ(std::u16string(buf), u"a\U0001F600");

    // Reading stops at the first character that is no digit, so 12abc gives 12, and 0x1F is taken
    // as hexadecimal. A word gives 0, not the default; the default is for an empty or missing
    // value.
    const struct {
        const char16_t* key;
        int def;
        int expected;
    } ints[] = {{u"file", 1, 0},  {u"neg", 5, -12},   {u"hex", 0, 31}, {u"junk", 0, 12},
                {u"word", 7, 0}, {u"empty", 7, 7}, {u"missing", 12345, 12345}};
    for (const auto& c : ints) EXPECT_EQ(os::ini::getInt(path, u"debug", c.key, c.def), c.expected);
    EXPECT_EQ(os::ini::getInt(dir.file("nofile.ini"), u"debug", u"file", 1), 1);
}

TEST(Ini, WriteCreatesFileAndKeepsTheRest) {
    testsupport::TempDir dir;
    std::string path = dir.file("new.ini");
    ASSERT_TRUE(os::ini::writeString(path, u"Config", u"videoGuid", u""));
    ASSERT_TRUE(os::ini::writeString(path, u"Config", u"videoNo", u"1"));
    ASSERT_TRUE(os::ini::writeString(path, u"debug", u"level", u"debug"));
    // The same entry in another case: the value is replaced in place and the spelling videoNo
    // stays.
    ASSERT_TRUE(os::ini::writeString(path, u"config", u"VIDEONO", u"2"));
    auto bytes = testsupport::readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "[Config]\r\nvideoGuid=\r\nvideoNo=2\r\n[debug]\r\nlevel=debug\r\n");
    EXPECT_EQ(os::ini::getInt(path, u"CONFIG", u"videono", 0), 2);
    // The file is created when absent, but its folders are not.
    EXPECT_FALSE(os::ini::writeString(dir.file("no/such/dir.ini"), u"a", u"b", u"c"));
}

TEST(Ini, GatheredChangesGiveWhatOneUpdateAfterAnotherGives) {
    // Config/new comes twice, in different case and with another section between, so a later
    // change has to find the entry that an earlier one added and leave it at b.
    const std::vector<os::ini::Change> changes = {
        {u"Config", u"default", u"1"}, {u"Config", u"new", u"a"},  {u"other", u"x", u"1"},
        {u"config", u"NEW", u"b"},     {u"Config", u"more", u"c"}, {u"other", u"y", u"2"},
        {u"mine", u"keep", u"2"},
    };
    const char* texts[] = {"", "[config]\r\ndefault=0\r\n", "[mine]\nkeep=1\n;note\n[config]\nA=1",
                           "\xEF\xBB\xBF[config]\r\nA=1\r", "[Config]\n[config]\ndefault=5\n", "k=v\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string oneByOne = text;
        // The reference result: each update works on the text the one before it produced.
        for (const auto& c : changes) oneByOne = os::ini::update(oneByOne, c.section, c.key, c.value);
        EXPECT_EQ(os::ini::updateAll(text, changes), oneByOne);
    }
}

TEST(Ini, ProfileReadsItsGatheredChangesAndSavesOnce) {
    testsupport::TempDir dir;
    const std::string path = dir.write("game.ini", "[config]\nA=1\n");
    os::ini::Profile p(path);
    p.set(u"Config", u"a", u"2");
    p.set(u"Config", u"B", u"x");
    EXPECT_EQ(p.getInt(u"config", u"A", 0), 2);
    EXPECT_EQ(p.getString(u"CONFIG", u"b"), u"x");
    EXPECT_EQ(os::ini::getInt(path, u"config", u"A", 0), 1);  // not on disk before the save
    int error = -1;
    ASSERT_TRUE(p.save(&error));
    EXPECT_FALSE(p.hasChanges());
    auto bytes = testsupport::readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[config]\nA=2\nB=x\n");
    // A file that could not be read is never written over.
    os::ini::Profile folder(dir.path());
    EXPECT_EQ(folder.readResult(), os::ReadResult::Failed);
    folder.set(u"a", u"b", u"c");
    EXPECT_FALSE(folder.save(&error));
    // EISDIR is the system's error for using a folder as a file.
    EXPECT_EQ(error, EISDIR);
}

// A gathered value reads as the saved file will give it back: trimmed like every other value.
TEST(Ini, GatheredValuesReadAsTheSavedFileGivesThem) {
    testsupport::TempDir dir;
    const std::string path = dir.file("game.ini");
    const char16_t* values[] = {u" a b ", u"x\t", u"", u"\tv ; c"};
    for (const char16_t* value : values) {
        SCOPED_TRACE(os::utf16ToUtf8(value));
        // The passes share one file, so from the second on the gathered value has to win over the
        // one saved by the pass before.
        os::ini::Profile p(path);
        p.set(u"s", u"k", value);
        const std::u16string gathered = p.getString(u"s", u"k", u"default");
        int error = 0;
        ASSERT_TRUE(p.save(&error));
        // A fresh Profile knows nothing of p's changes, so this value can come from the file
        // alone.
        const std::u16string onDisk = os::ini::Profile(path).getString(u"s", u"k", u"default");
        EXPECT_EQ(gathered, onDisk);
        EXPECT_EQ(p.getString(u"s", u"k", u"default"), onDisk);
    }
}

} // namespace
