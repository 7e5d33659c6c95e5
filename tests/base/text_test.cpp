#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/DText.h"

using namespace noxl;

TEST(DTextTest, KeyValueExamples) {
    {
        const char* text = "gain = 0.5";
        const char* cur = text;
        const char *key, *value;
        int klen, vlen;
        bool end = false;
        DTextGetKeyValue(cur, &key, &klen, &value, &vlen, &end);
        EXPECT_EQ(std::string(key, static_cast<size_t>(klen)), "gain");
        EXPECT_EQ(value, text + 7);
        EXPECT_EQ(vlen, 3);
        EXPECT_TRUE(end);
        // Once the line has ended nothing more is read.
        DTextGetKeyValue(cur, &key, &klen, &value, &vlen, &end);
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(vlen, 0);
    }
    {
        const char* text = "name=\"a b\" next";
        const char* cur = text;
        const char *key, *value;
        int klen, vlen;
        bool end = false;
        DTextGetKeyValue(cur, &key, &klen, &value, &vlen, &end);
        EXPECT_EQ(klen, 4);
        EXPECT_EQ(vlen, 5);
        EXPECT_FALSE(end);
        EXPECT_STREQ(cur, "next");
        char raw[16];
        std::memcpy(raw, value, static_cast<size_t>(vlen));
        raw[vlen] = 0;
        char out[16];
        DTextGetString(out, sizeof(out), raw);
        EXPECT_STREQ(out, "a b");
        DTextGetString(raw, sizeof(raw), raw); // in place
        EXPECT_STREQ(raw, "a b");
    }
    {
        // A key without value, then an escaped value, all optional outputs null.
        const char* cur = "flag other=x\\ y\n";
        bool end = false;
        int vlen = -1;
        DTextGetKeyValue(cur, nullptr, nullptr, nullptr, &vlen, &end);
        EXPECT_EQ(vlen, 0);
        EXPECT_STREQ(cur, "other=x\\ y\n");
        DTextGetKeyValue(cur, nullptr, nullptr, nullptr, &vlen, &end);
        EXPECT_EQ(vlen, 4); // x, backslash, blank, y
        EXPECT_TRUE(end);
    }
}

TEST(DTextTest, TokensAndBlanks) {
    // A full-width space (0x81 0x40) separates tokens like a normal blank.
    const char* cur = " \tone\x81\x40two  three\r\nnext";
    char buf[16];
    DTextGetToken(cur, buf, sizeof(buf));
    EXPECT_STREQ(buf, "one");
    const char* start = DTextGetToken(cur, buf, sizeof(buf));
    EXPECT_STREQ(buf, "two");
    EXPECT_EQ(std::string(start, 3), "two");
    DTextGetToken(cur, buf, sizeof(buf));
    EXPECT_STREQ(buf, "three");
    EXPECT_EQ(*cur, '\r');
    DTextGetToken(cur, buf, sizeof(buf));
    EXPECT_STREQ(buf, ""); // never past a line end
    EXPECT_EQ(*cur, '\r');
    // A token longer than the buffer is cut; the cursor still reaches its delimiter.
    const char* longTok = "abcdefghij rest";
    char small[5];
    DTextGetToken(longTok, small, sizeof(small));
    EXPECT_STREQ(small, "abcd");
    EXPECT_STREQ(longTok, " rest");
    // A pair is stored whole or not at all.
    const char* pairs = "a\x82\xA0\x82\xA2";
    char three[4];
    DTextGetToken(pairs, three, sizeof(three));
    EXPECT_STREQ(three, "a\x82\xA0");
}

TEST(DTextTest, NextLineSkipsEmptyLines) {
    const char* text = "first line\r\n\r\n\n\r\nfourth";
    const char* cur = text;
    DTextNextLine(cur);
    EXPECT_STREQ(cur, "fourth");
    DTextNextLine(cur);
    EXPECT_EQ(*cur, 0);
    DTextNextLine(cur); // stays at the end
    EXPECT_EQ(*cur, 0);
}

TEST(DTextTest, SecondBytesAreNeverSyntax) {
    // 0x81 0x3D is not a valid pair (second bytes start at 0x40) but 0x83 0x5C and 0x83 0x3D...
    // a lead byte takes the next byte whatever it is, so '=' and '\\' after a lead are not syntax.
    const char* cur = "k\x83=x=v";
    const char *key, *value;
    int klen, vlen;
    bool end = false;
    DTextGetKeyValue(cur, &key, &klen, &value, &vlen, &end);
    EXPECT_EQ(klen, 4); // k, the pair, x
    EXPECT_EQ(std::string(value, static_cast<size_t>(vlen)), "v");
    char out[8];
    DTextGetString(out, sizeof(out), "\x95\\q");
    EXPECT_STREQ(out, "\x95\\q");
    // A lead byte right before a line end is one character, and the scan stops there.
    const char* tail = "ab\x95\nzz";
    char tok[8];
    DTextGetToken(tail, tok, sizeof(tok));
    EXPECT_STREQ(tok, "ab\x95");
    EXPECT_EQ(*tail, '\n');
}

TEST(DTextTest, GetStringEscapesAndBounds) {
    struct Row {
        const char* in;
        size_t size;
        const char* out;
    };
    const Row rows[] = {
        {"plain text", 32, "plain text"},
        {"\"quoted \\\" inner\" tail", 32, "quoted \" inner tail"},
        {"a\\\\b", 32, "a\\b"},
        {"abcdef", 4, "abc"},
        {"ab\x82\xA0", 4, "ab"},       // the pair does not fit with the terminator
        {"\"open\nnext", 32, "open"},  // a line end inside quotes ends everything
        {"x\\", 32, "x"},
    };
    for (const Row& r : rows) {
        char out[32];
        DTextGetString(out, r.size, r.in);
        EXPECT_STREQ(out, r.out) << r.in;
    }
}
