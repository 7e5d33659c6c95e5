/*
 * Pins down the text helpers by example: formatting into UTF-16, copying and folding, option
 * tokens, UTF-8 conversion and path handling. Most cases are table rows that run one call and
 * compare the text it leaves, and for several calls the returned length or position too. What
 * happens when the output is too small differs by function: formatting gives an empty text, while
 * copies, joins and conversions keep the part that fits. The locale test changes process-wide
 * state and restores it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <string>

#include "platform/brkString.h"

namespace {
template <class... A>
std::u16string fmt(uint32_t n, const char16_t* f, A... args) {
    // The buffer is exactly n units, with one unit kept for n = 0 so that data() has something to
    // point at. The '#' filling makes a missing terminator visible in the result.
    std::u16string buf(n ? n : 1, u'#');
    brkStrPrintf(buf.data(), n, f, args...);
    return std::u16string(buf.c_str());
}
// Two characters of two bytes each, so a precision of 3 bytes lands inside the second one and must
// give just the first.
const char* const kNihonCp932 = "\x93\xfa\x96\x7b";  // 日本
} // namespace

TEST(PlatformPrintf, TextConversions) {
    EXPECT_EQ(fmt(64, u"[%s]", kNihonCp932), u"[日本]") << "%s takes CP932";
    EXPECT_EQ(fmt(64, u"[%ls]", u"日本語"), u"[日本語]");
    EXPECT_EQ(fmt(64, u"%lc%c", u'語', 'x'), u"語x");
    EXPECT_EQ(fmt(64, u"Warning: [%s] %ls (%d)", "appInit", u"ファイル", 3), u"Warning: [appInit] ファイル (3)");
    EXPECT_EQ(fmt(64, u"[%5ls][%-3s][%.1ls]", u"ab", "c", u"xyz"), u"[   ab][c  ][x]");
    // Precision never splits a two-byte character.
    EXPECT_EQ(fmt(64, u"%.3s", kNihonCp932), u"日");
    EXPECT_EQ(fmt(64, u"100%%"), u"100%");
}

TEST(PlatformPrintf, Numbers) {
    EXPECT_EQ(fmt(64, u"%d %u %x %X %o", -5, 7u, 255u, 255u, 8u), u"-5 7 ff FF 10");
    EXPECT_EQ(fmt(64, u"%08.3f|%+d|%5d|%-5d|", 3.14159, 4, 42, 42), u"0003.142|+4|   42|42   |");
    // I64 is the Microsoft length prefix for 64-bit integers, accepted here beside the standard ll
    // and z.
    EXPECT_EQ(fmt(64, u"%lld %I64d %zu", -1234567890123LL, 9876543210LL, size_t(17)), u"-1234567890123 9876543210 17");
    // Each * takes its int from the arguments just before the value: 4 is the width of 7, then 2
    // is the precision of 0.5.
    EXPECT_EQ(fmt(64, u"%*d|%.*f", 4, 7, 2, 0.5), u"   7|0.50");
    EXPECT_EQ(fmt(64, u"%g", 0.25), u"0.25");
}

TEST(PlatformPrintf, NumbersIgnoreTheUserLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_FAIL() << "no locale with a decimal comma: install locales-all (scripts/packages.txt)";
    std::u16string r = fmt(64, u"%.2f", 1.5);
    // Restored before the check, so a failing comparison cannot leave a decimal comma behind for
    // the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(r, u"1.50");
}

TEST(PlatformPrintf, ResultMustFitBelowBufferSize) {
    // Six units hold five characters and the terminator. One character more and the whole result
    // is dropped, not cut.
    EXPECT_EQ(fmt(6, u"%ls", u"abcde"), u"abcde") << "n - 1 units fit";
    EXPECT_EQ(fmt(6, u"%ls", u"abcdef"), u"") << "n units give the empty text";
    EXPECT_EQ(fmt(64, u"%n"), u"") << "%n is refused";
    EXPECT_EQ(fmt(64, u"abc%"), u"") << "a format cut inside a conversion";
    // Widths and precisions taken from the arguments are held to the same bound as written
    // ones: no overflow on negating the smallest int, no text of gigabytes.
    EXPECT_EQ(fmt(64, u"%*d", INT_MIN, 1), u"") << "width INT_MIN";
    EXPECT_EQ(fmt(64, u"%*d", 200000, 1), u"") << "width beyond the bound";
    EXPECT_EQ(fmt(64, u"%.*d", INT_MAX, 1), u"") << "precision beyond the bound";
    // Width -3 acts as the - flag with width 3, giving "1" and two spaces; the second conversion
    // has the flag written out and takes width 2.
    EXPECT_EQ(fmt(64, u"%*d|%-*d|", -3, 1, 2, 2), u"1  |2 |") << "a negative width left-justifies";
    char16_t untouched[2] = {u'z', 0};
    // With a size of 0 there is no room even for a terminator, so nothing may be written.
    EXPECT_EQ(brkStrPrintf(untouched, 0, u"x"), 0u);
    EXPECT_EQ(untouched[0], u'z');
}

TEST(PlatformString, CopyCompareLower) {
    char16_t buf[8];
    const char16_t* src = u"abc";
    // A size of 3 copies two units and the terminator. The result points at the first source unit
    // not copied, so a caller can go on from there.
    EXPECT_EQ(brkStrCopy(src, 3, buf), src + 2);
    EXPECT_EQ(std::u16string(buf), u"ab");
    EXPECT_EQ(brkStrCopy(src, 1, buf), src);
    EXPECT_EQ(buf[0], 0);
    brkStrCopy(u"ab", 8, buf);
    // The size 5 counts the whole buffer, including the "ab" already in it, so two more units fit.
    // The return value is the uncut length, 2 + 4 = 6.
    EXPECT_EQ(brkStrCat(5, buf, u"cdef"), 6u);
    EXPECT_EQ(std::u16string(buf), u"abcd");

    // Case folds within the full-width letters as it does within ASCII, but a full-width letter
    // never equals its ASCII twin.
    EXPECT_TRUE(brkStrEqualNoCase(u"\uFF21BC", u"\uFF41bc"));
    EXPECT_FALSE(brkStrEqualNoCase(u"\uFF21", u"A"));
    EXPECT_FALSE(brkStrEqualNoCase(u"ab", u"abc"));
    char16_t lower[] = u"MiXeD\uFF3A\u00C9";
    brkStrLower(lower);
    EXPECT_EQ(std::u16string(lower), u"mixed\uFF5A\u00C9") << "only A-Z and full-width A-Z fold";
    EXPECT_TRUE(brkCharIsDigit(u'\uFF15'));
    EXPECT_FALSE(brkCharIsDigit(u'a'));
    EXPECT_TRUE(brkCharIsInvisible(u'\u200B'));
    EXPECT_FALSE(brkCharIsInvisible(u'\n'));
}

TEST(PlatformString, Tokenizer) {
    // Leading blanks, U+3000 included, are skipped, and the returned pointer stays on the
    // delimiter that ended the token. Quotes are dropped and protect blanks, but a closing quote
    // does not end the token, hence "q wz". A backslash or U+FFE5 makes the next character
    // literal, and one at the very end vanishes. Full-width equals signs and quotes work like the
    // ASCII ones.
    struct Row {
        const char16_t* in;
        bool stopAtEquals;
        const char16_t* token;
        const char16_t* rest;
    } rows[] = {
        {u"\"a b\" c", false, u"a b", u" c"},
        {u"  key=value", true, u"key", u"=value"},
        {u"key=value", false, u"key=value", u""},
        {u"a\\ b c", false, u"a b", u" c"},
        {u"x\uFF1Dy", true, u"x", u"\uFF1Dy"},
        {u"\u3000tok\tnext", false, u"tok", u"\tnext"},
        {u"line\r\nnext", false, u"line", u"\r\nnext"},
        {u"\u201Dq w\u201Dz", false, u"q wz", u""},
        {u"\uFFE5\"lit", false, u"\"lit", u""},
        {u"ab\\", false, u"ab", u""},
    };
    for (auto& r : rows) {
        char16_t out[32];
        const char16_t* end = brkStrReadToken(r.in, out, 32, r.stopAtEquals);
        EXPECT_EQ(std::u16string(out), r.token) << "token of row " << (&r - rows);
        EXPECT_EQ(std::u16string(end), r.rest) << "rest of row " << (&r - rows);
    }
    char16_t small[4];
    brkStrReadToken(u"abcdef", small, 4, false);
    EXPECT_EQ(std::u16string(small), u"abc");

    // Skipping passes the name, an optional equals sign with blanks around it, the value (whole if
    // quoted) and the blanks after it, to land on the next option.
    struct SkipRow {
        const char16_t* in;
        const char16_t* rest;
    } skips[] = {{u"a=b  c", u"c"}, {u"flag next", u"next"}, {u"k \uFF1D v x", u"x"}, {u"cellCount=\"2 3\" blend=add", u"blend=add"}};
    for (auto& r : skips) EXPECT_EQ(std::u16string(brkStrSkipOption(r.in)), r.rest) << "skip of " << (&r - skips);
}

TEST(PlatformUtf8, EncodeSurrogatePairAsOneSequence) {
    uint8_t out[32];
    uint32_t units = 0;
    // One, two, three and four bytes make 10. The last character is a surrogate pair, so the units
    // come to 5 for four characters.
    const char16_t* text = u"A\u00E9\u3042\U0001F600";
    EXPECT_EQ(brkUtf8Encode(out, sizeof out, &units, text, 100), 10u);
    EXPECT_EQ(units, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "A\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80");
    EXPECT_EQ(brkUtf8Encode(out, sizeof out, &units, u"\xD800x", 100), 4u) << "a lone half keeps its 3 bytes";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "\xED\xA0\x80x");
    // Room for the sequence and a terminator, or nothing more is written.
    EXPECT_EQ(brkUtf8Encode(out, 5, &units, u"ab\u3042", 100), 5u);
    // The three-byte character would fill all 5 bytes and leave no room for the terminator. The
    // return value still reports the 5 bytes needed, while units counts the 2 taken in.
    EXPECT_EQ(units, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "ab");
}

TEST(PlatformUtf8, Decode) {
    char16_t out[16];
    uint32_t used = 0;
    const auto* in = reinterpret_cast<const uint8_t*>("A\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80" "Z");
    EXPECT_EQ(brkUtf8Decode(out, 16, &used, in, 11), 5u);
    EXPECT_EQ(std::u16string(out), u"A\u00E9\u3042?Z") << "4-byte sequences read as '?'";
    EXPECT_EQ(used, 11u);
    const auto* cut = reinterpret_cast<const uint8_t*>("x\xE3\x81");
    EXPECT_EQ(brkUtf8Decode(out, 16, &used, cut, 3), 1u) << "a sequence cut by the end stops";
    // The two bytes of the unfinished character are not counted as used, so a caller can put them
    // in front of the next block.
    EXPECT_EQ(used, 1u);
    const auto* nul = reinterpret_cast<const uint8_t*>("ab\0cd");
    EXPECT_EQ(brkUtf8Decode(out, 16, &used, nul, 5), 2u);
    // Two units hold 'A' and the terminator, yet the result is the full length of 5, as with a
    // size query.
    EXPECT_EQ(brkUtf8Decode(out, 2, &used, in, 11), 5u) << "decoding goes on past a full output";
    EXPECT_EQ(std::u16string(out), u"A");
    // A sequence stops at a byte that does not continue it: the lead stands for itself.
    const auto* stray = reinterpret_cast<const uint8_t*>("\xC3\n\xE3\x81z");
    // Neither lead byte is followed by all it needs, so the five bytes become five units, each
    // with its own byte's value.
    EXPECT_EQ(brkUtf8Decode(out, 16, &used, stray, 5), 5u);
    EXPECT_EQ(std::u16string(out), u"\u00C3\n\u00E3\u0081z");
    EXPECT_EQ(used, 5u);
}

TEST(PlatformPath, Conversions) {
    struct Row {
        const char16_t* in;
        const char16_t* out;
    };
    // Backslashes turn into slashes, and a drive gets // in front so that it has the same form as
    // a network share. A bare drive also gets its root slash.
    Row fromNative[] = {{u"C:\\game\\data", u"//C:/game/data"}, {u"\\\\host\\share\\x", u"//host/share/x"},
                        {u"a\\b/c", u"a/b/c"}, {u"/usr/lib/", u"/usr/lib/"}, {u"D:", u"//D:/"}};
    // The // is taken off again only before a drive letter; a share needs it.
    Row toNative[] = {{u"//C:/game/data", u"C:/game/data"}, {u"//host/share/x", u"//host/share/x"}, {u"/usr/lib", u"/usr/lib"}};
    char16_t buf[64];
    for (auto& r : fromNative) {
        brkPathFromNative(64, buf, r.in);
        EXPECT_EQ(std::u16string(buf), r.out);
    }
    for (auto& r : toNative) {
        brkPathToNative(r.in, 64, buf);
        EXPECT_EQ(std::u16string(buf), r.out);
    }
    // "//C:/game" is 9 units long, of which a buffer of 4 keeps three and the terminator.
    EXPECT_EQ(brkPathFromNative(4, buf, u"C:\\game"), 9u) << "the length the whole result needs";
    EXPECT_EQ(std::u16string(buf), u"//C");
}

TEST(PlatformPath, AbsoluteJoinFolderExtension) {
    // Leading ./ and ../ steps are resolved against the base, which counts as a folder even
    // without a final slash. Climbing stops at the drive, so a third ../ from //C:/game/data/
    // changes nothing. Steps further inside the path stay as written, as does a name like .x, and
    // a path starting with a slash ignores the base.
    struct AbsRow {
        const char16_t* base;
        const char16_t* path;
        const char16_t* out;
    } abs[] = {
        {u"//C:/game/data/", u"../sys/a", u"//C:/game/sys/a"}, {u"//C:/game/data/", u"./a", u"//C:/game/data/a"},
        {u"//C:/game/data/", u"/x", u"/x"},                   {u"//C:/game/data/", u"../../../a", u"//C:/a"},
        {u"//C:/game/data/", u".x", u"//C:/game/data/.x"},    {u"/home/u/", u"a/b", u"/home/u/a/b"},
        {u"/home/u", u"../v/./w", u"/home/v/./w"},           {u"//srv/share/", u"../a", u"//srv/a"},
    };
    char16_t buf[128];
    for (auto& r : abs) {
        brkPathAbsolute(r.base, buf, 128, r.path);
        EXPECT_EQ(std::u16string(buf), r.out) << "base " << (&r - abs);
    }
    // A slash or dot is added just where the parts lack one, and a null or empty part brings no
    // separator with it.
    struct JoinRow {
        const char16_t* folder;
        const char16_t* name;
        const char16_t* ext;
        const char16_t* out;
    } joins[] = {{u"tz/sys", u"config", u"cnut", u"tz/sys/config.cnut"},
                 {u"tz/sys/", u"config", u".cnut", u"tz/sys/config.cnut"},
                 {nullptr, u"name", nullptr, u"name"},
                 {u"", u"a", u"", u"a"}};
    for (auto& r : joins) {
        brkPathJoin(r.folder, buf, r.name, r.ext);
        EXPECT_EQ(std::u16string(buf), r.out);
    }
    std::u16string longName(200, u'n');
    // "f", the slash and 200 letters need 202 units. brkPathJoin is given no size, so the buffer
    // passed to it must hold 128 units.
    EXPECT_EQ(brkPathJoin(u"f", buf, longName.c_str(), nullptr), 202u);
    EXPECT_EQ(brkStrLen(buf), 127u) << "cut to the 128-unit buffer";

    brkPathFolder(buf, u"a/b/c");
    EXPECT_EQ(std::u16string(buf), u"a/b/");
    brkPathFolder(buf, u"abc");
    EXPECT_EQ(std::u16string(buf), u"");

    // Just the last dot of the file name counts: the one in dir.x/file belongs to the folder, so
    // the extension is appended. A null extension removes the old one with its dot.
    struct ExtRow {
        const char16_t* path;
        const char16_t* ext;
        const char16_t* out;
    } exts[] = {{u"game.exe", u"ini", u"game.ini"}, {u"a.b.c", u"log", u"a.b.log"}, {u"noext", u"log", u"noext.log"},
                {u"dir.x/file", u".ini", u"dir.x/file.ini"}, {u"a.b", nullptr, u"a"}};
    for (auto& r : exts) {
        brkPathReplaceExt(128, buf, r.path, r.ext);
        EXPECT_EQ(std::u16string(buf), r.out);
    }
}
