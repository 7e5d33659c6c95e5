#include <gtest/gtest.h>

#include <clocale>

#include "os/text/cp932.h"

TEST(Cp932Test, ConvertsWithoutTheLocale) {
    std::setlocale(LC_ALL, "C");
    // "日本語" and a half-width katakana.
    const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA\xB1";
    EXPECT_EQ(os::cp932ToUtf16(sjis), u"日本語ｱ");
    EXPECT_EQ(os::utf16ToCp932(u"日本語ｱ"), sjis);
    EXPECT_EQ(os::cp932ToUtf8("\x95\x5C"), "表");
    EXPECT_EQ(os::utf8ToCp932("ファイル \"%s\" を開けませんでした。").substr(0, 2), "\x83\x74");
}

TEST(Cp932Test, BadBytesBecomeQuestionMarks) {
    struct Row {
        std::string in;
        std::u16string out;
    };
    const Row rows[] = {
        {"a\x81", u"a?"},          // a lead byte at the end
        {"\x81\n", u"?\n"},        // a lead byte before a line end keeps the line end
        {"\xFF" "b", u"?b"},
        {"\x85\x40", u"?"},        // an unassigned code
    };
    for (const Row& r : rows) EXPECT_EQ(os::cp932ToUtf16(r.in), r.out);
    EXPECT_EQ(os::utf16ToCp932(u"a\U0001F600b"), "a?b"); // outside CP932
}

TEST(Utf8Test, RoundTripAndInvalid) {
    EXPECT_EQ(os::utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
    EXPECT_EQ(os::utf16ToUtf8(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(os::utf8ToUtf16("\xC3"), u"\uFFFD");
    EXPECT_EQ(os::utf8ToUtf16("\xED\xA0\x80x"), u"\uFFFD\uFFFD\uFFFDx"); // an encoded surrogate
    EXPECT_EQ(os::utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}
