// The lexer through the compiler: literal values and the line and column counters of errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "squirrel/sqdisasm.h"
#include "squirrel/sqlexer.h"
#include "tests/squirrel_compiler/compile_helpers.h"

namespace {

using sqtest::compileText;

// The value `local v = <literal>` loads into register 1.
sq::ProtoValue loadedValue(const std::string& literal) {
    // Nothing follows the literal, so the lexer must also end a number or string correctly at the
    // end of the text.
    sq::CompileResult r = compileText("local v = " + literal);
    EXPECT_TRUE(r.main) << literal << ": " << (r.error ? sqtest::u8(r.error->message) : "");
    if (!r.main) return {};
    // The declaration is the only statement, so its load is instruction 0. at() throws on an empty
    // list instead of reading past it.
    const sq::Instruction& i = r.main->instructions.at(0);
    switch (sq::Op(i.op)) {
    case sq::Op::LOADINT: return sq::ProtoValue::ofInt(i.arg1);
    case sq::Op::LOADFLOAT: {
        float f;
        // The operand holds the bits of the float, not a converted number, so they are copied
        // unchanged.
        std::memcpy(&f, &i.arg1, 4);
        return sq::ProtoValue::ofFloat(f);
    }
    // Here the operand is an index into the literal table, which is where strings are kept.
    case sq::Op::LOAD: return r.main->literals.at(size_t(i.arg1));
    default: ADD_FAILURE() << literal << ": unexpected opcode " << int(i.op); return {};
    }
}

struct IntCase {
    const char* literal;
    int32_t value;
};

// Values wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 0xFFFFFFFF gives -1. A leading 0
// means octal, so 017 is 8 + 7 = 15. Characters in single quotes are integers too.
TEST(Lexer, IntegerLiterals) {
    const IntCase cases[] = {
        {"0", 0},
        {"123", 123},
        {"0x1F", 31},
        {"0XfF", 255},
        {"0x7FFFFFFF", 2147483647},
        {"0x80000000", INT32_MIN},
        {"0xFFFFFFFF", -1},
        {"0x", 0},
        {"017", 15},
        {"0777", 511},
        {"08", 8},  // a leading 0 before 8 or 9 is a decimal run
        {"2147483648", INT32_MIN},
        {"4294967296", 0},
        {"4294967297", 1},
        {"'a'", 97},
        {"'\\n'", 10},
        {"'\\''", 39},
        {"'\\x41'", 65},
        {"'\\0'", 0},
        {"'\xE3\x81\x82'", 0x3042},  // one UTF-16 unit
    };
    for (const IntCase& c : cases) {
        sq::ProtoValue v = loadedValue(c.literal);
        EXPECT_EQ(v.kind, sq::ProtoValue::Kind::Integer) << c.literal;
        EXPECT_EQ(v.integer, c.value) << c.literal;
    }
}

struct FloatCase {
    const char* literal;
    float value;
};

// In 1.2.3 the value is that of 1.2, and 1.0e39 is beyond the float range and becomes infinity.
TEST(Lexer, FloatLiteralsRoundThroughDouble) {
    const FloatCase cases[] = {
        {"1.5", 1.5f},           {"0.1", 0.1f},    {"1.", 1.0f},        {"1.2.3", 1.2f},
        {"1.5e3", 1500.0f},      {"2.5E-2", 0.025f}, {"1.0e+2", 100.0f}, {"3.4028235e38", 3.4028235e38f},
        {"1.0e39", INFINITY},
    };
    for (const FloatCase& c : cases) {
        sq::ProtoValue v = loadedValue(c.literal);
        EXPECT_EQ(v.kind, sq::ProtoValue::Kind::Float) << c.literal;
        // Compared without tolerance: the literal must round to the very float that the C++
        // literal gives.
        EXPECT_EQ(v.real, c.value) << c.literal;
    }
}

// The value is a std::u16string with its own length, because one case contains a NUL.
struct StringCase {
    const char* literal;
    std::u16string value;
};

// \x takes at most four hex digits: \x41BCD is the unit 0x41BC followed by the letter D, while
// \x4g stops after one digit. Verbatim strings keep backslashes and line breaks, and a doubled
// quote stands for one.
TEST(Lexer, StringLiterals) {
    const StringCase cases[] = {
        {"\"a\\tb\\n\"", u"a\tb\n"},
        {"\"\\a\\b\\v\\f\\r\\\\\\\"\\'\"", u"\a\b\v\f\r\\\"'"},
        {"\"\\x41BC\"", u"\u41BC"},
        {"\"\\x41BCD\"", u"\u41BCD"},
        {"\"\\x4g\"", u"\x04g"},
        {"\"nul\\0in\"", std::u16string(u"nul\0in", 6)},
        {"@\"verbatim \\n\"", u"verbatim \\n"},
        {"@\"say \"\"hi\"\"\"", u"say \"hi\""},
        {"@\"two\nlines\"", u"two\nlines"},
        {"\"\xF0\x9F\x98\x80\"", u"\U0001F600"},
        {"\"\"", u""},
    };
    for (const StringCase& c : cases) {
        sq::ProtoValue v = loadedValue(c.literal);
        EXPECT_EQ(v.kind, sq::ProtoValue::Kind::String) << c.literal;
        EXPECT_TRUE(v.string == c.value) << c.literal << " gave " << sqtest::u8(v.string);
    }
}

struct PositionCase {
    const char* source;
    const char* message;
    int line;
    int column;
};

// Columns count the characters read since the last newline between tokens, one past the token.
TEST(Lexer, ErrorPositions) {
    const PositionCase cases[] = {
        {"local x = ;", "expression expected", 1, 11},
        {"\nlocal x = ;", "expression expected", 2, 12},
        {"\n\tlocal x = )", "expression expected", 2, 13},
        {"local s = \"abc\ndef\";", "newline in a constant", 1, 14},
        {"/* one\ntwo */ x = = 1", "expression expected", 2, 19},
        {"local s = @\"a\nb\" + ;", "expression expected", 2, 20},
        {"// comment\n\n  1e5", "invalid numeric format", 3, 4},
        {"\n  break;", "'break' has to be in a loop block", 2, 8},
        {"local s = \"abc", "unfinished string", 1, 14},
        {"x <- 1\ny <- \"\\q\"", "unrecognised escaper char", 2, 8},
    };
    for (const PositionCase& c : cases) {
        sq::CompileResult r = compileText(c.source);
        // Fatal, because error is dereferenced in the checks that follow.
        ASSERT_TRUE(r.error) << c.source;
        EXPECT_EQ(sqtest::u8(r.error->message), c.message) << c.source;
        EXPECT_EQ(r.error->line, c.line) << c.source;
        EXPECT_EQ(r.error->column, c.column) << c.source;
    }
}

// Drives the lexer directly, without the parser. `x+=1` must split into three tokens without
// spaces, and 'c' and 0x10 both come out as integers.
TEST(Lexer, KeywordsAndOperatorsAreTokens) {
    sq::Lexer lex(u"while foo <- >>> /> </ ... :: x+=1 @\"v\" 'c' 0x10 1.5");
    const int expected[] = {sq::TK_WHILE, sq::TK_IDENTIFIER, sq::TK_NEWSLOT, sq::TK_USHIFTR, sq::TK_ATTR_CLOSE,
                            sq::TK_ATTR_OPEN, sq::TK_VARPARAMS, sq::TK_DOUBLE_COLON, sq::TK_IDENTIFIER, sq::TK_PLUSEQ,
                            sq::TK_INTEGER, sq::TK_STRING_LITERAL, sq::TK_INTEGER, sq::TK_INTEGER, sq::TK_FLOAT,
                            sq::TK_EOB};
    for (int t : expected) EXPECT_EQ(lex.next(), t);
    EXPECT_EQ(lex.next(), sq::TK_EOB);  // stays at the end
}

} // namespace
