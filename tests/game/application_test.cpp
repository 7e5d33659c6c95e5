/*
 * Checks the base library's command line splitter, its application object and its sine and square
 * root tables. The splitter tests go through a helper that turns the library's list into plain
 * strings, so a table of lines can be compared directly. The application tests follow one object
 * from Init to its destruction, including what the pack code sees as its folder meanwhile. The
 * table tests share tables that are built once before the first of them runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/DApplication.h"
#include "base/DMath.h"
#include "base/lfm.h"

namespace {

std::vector<std::string> split(const char* line) {
    noxl::DList<char> list;
    const int n = noxl::DApplication::_ParseCommandLine(list, line);
    std::vector<std::string> out;
    for (auto it = list.Begin(); !list.IsEnd(it); it = noxl::DList<char>::GetNext(it))
        out.push_back(noxl::DList<char>::GetValue(it).get());
    // The returned count must match the nodes actually in the list. EXPECT is needed here, because
    // gtest's ASSERT macros can't be used in a function that returns a value.
    EXPECT_EQ(n, static_cast<int>(out.size())) << line;
    return out;
}

TEST(CommandLine, SplitTable) {
    struct Row {
        const char* line;
        std::vector<std::string> args;
    };
    // Quotes group text without ending an argument, so x"y z"w is one argument, and a doubled
    // quote gives one literal quote inside or outside a quoted part. A lone quote yields one empty
    // argument, while an empty or blank line yields none. The expected two-byte text is written as
    // two adjacent literals because the hex escape would otherwise swallow the letter a.
    const Row rows[] = {
        {"a  \"b c\"   d", {"a", "b c", "d"}},
        {"x\"\"y", {"x\"y"}},
        {"\"p\"\"q\"", {"p\"q"}},
        {"x\"y z\"w", {"xy zw"}},
        {"", {}},
        {" \t  ", {}},
        {"\t one\ttwo ", {"one", "two"}},
        {"\"open ended", {"open ended"}},
        {"\"", {""}},
        // Two-byte characters stay whole (their second bytes may look like ASCII).
        {"\x83\x5C\"a b\" \x95\x5C", {"\x83\x5C" "a b", "\x95\x5C"}},
        // A lone lead byte at the end is an ordinary character.
        {"a\x83", {"a\x83"}},
    };
    for (const Row& r : rows) EXPECT_EQ(split(r.line), r.args) << "line: " << r.line;
}

TEST(CommandLine, NullLineGivesNothing) {
    noxl::DList<char> list;
    EXPECT_EQ(noxl::DApplication::_ParseCommandLine(list, nullptr), 0);
    EXPECT_EQ(list.GetCount(), 0);
}

// Backslashes become slashes and the folder keeps its last one. The extension is cut from the name
// only, so the dot in duel.v2 survives.
TEST(Application, ModulePathSplitsIntoNameAndFolder) {
    struct Row {
        const char* path;
        const char* name;
        const char* folder;
    };
    const Row rows[] = {
        {"C:\\games\\run\\game.exe", "game", "C:/games/run/"},
        {"/opt/duel/game", "game", "/opt/duel/"},
        {"/opt/duel.v2/run.bin", "run", "/opt/duel.v2/"},
    };
    for (const Row& r : rows) {
        noxl::DApplication app;
        app._SetModulePath(r.path);
        EXPECT_STREQ(app.GetName().c_str(), r.name) << r.path;
        EXPECT_STREQ(app.GetFolder().c_str(), r.folder) << r.path;
    }
}

TEST(Application, InitKeepsArgumentsAndBecomesThePackFolder) {
    char a0[] = "game", a1[] = "--x", a2[] = "two words", a3[] = "名前";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    {
        // The inner scope destroys the object before the checks at the end of the test.
        noxl::DApplication app;
        ASSERT_TRUE(app.Init(4, argv));
        EXPECT_STREQ(app.GetVendor().c_str(), "Tavrin Works");
        std::vector<std::string> args;
        for (auto it = app.GetArguments().Begin(); !app.GetArguments().IsEnd(it); it = noxl::DList<char>::GetNext(it))
            args.push_back(noxl::DList<char>::GetValue(it).get());
        // The shell's split is kept; the text becomes Shift-JIS like every text of the library.
        EXPECT_EQ(args, (std::vector<std::string>{"--x", "two words", "\x96\xBC\x91\x4F"}));
        // The test executable's own folder.
        const std::string folder = app.GetFolder().c_str();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), '/');
        noxl::DSetApplication(&app);
        EXPECT_EQ(noxl::DGetApplication(), &app);
        EXPECT_EQ(folder, lfmGetApplicationFolder());
    }
    // The object left: it is no longer current.
    EXPECT_EQ(noxl::DGetApplication(), nullptr);
    // With no current application the folder is an empty string and not null, which EXPECT_STREQ
    // would tell apart.
    EXPECT_STREQ(lfmGetApplicationFolder(), "");
}

class MathTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { noxl::_DMathInitTables(); }
};

TEST_F(MathTables, SineTableCoversATurnAndAQuarter) {
    // One unit is a full turn divided by 4096, so unit 1024 is a quarter turn with sine 1.
    const long double step = 0.0015339807878856412;
    EXPECT_EQ(noxl::g_DMathSin[0], 0.0f);
    EXPECT_EQ(noxl::g_DMathSin[1024], 1.0f);
    EXPECT_EQ(noxl::g_DMathSin[4096], static_cast<float>(std::sin(4096.0L * step)));
    EXPECT_LT(std::fabs(noxl::g_DMathSin[4096]), 1e-6f);
    EXPECT_EQ(noxl::g_DMathSin[2048 + 512], static_cast<float>(std::sin(2560.0L * step)));
    // The cosine of unit 4095 sits at the table's last entry.
    EXPECT_NEAR(noxl::g_DMathSin[5119], std::cos(4095.0 * 2.0 * M_PI / 4096.0), 1e-6);
}

TEST_F(MathTables, SquareRootRuleIsExactOnSquares) {
    EXPECT_EQ(noxl::DMathSqrtTable(4.0f), 2.0f);
    // 2.25 is 1.125 times 2 to the power 1, the only odd exponent here; the other values are even
    // powers of two.
    EXPECT_EQ(noxl::DMathSqrtTable(2.25f), 1.5f);
    EXPECT_EQ(noxl::DMathSqrtTable(0.25f), 0.5f);
    EXPECT_EQ(noxl::DMathSqrtTable(1.0f), 1.0f);
    EXPECT_EQ(noxl::DMathSqrtTable(65536.0f), 256.0f);
}

// Multiplying by 1.0137 gives about 2200 samples that vary both mantissa and exponent. Dropping 8
// of 23 mantissa bits shifts the input by less than 2^-15, and the root roughly halves that, which
// leaves some margin.
TEST_F(MathTables, SquareRootRuleIsCloseEverywhere) {
    // The index drops the low 8 mantissa bits: the error stays below 2^-15 of the root.
    for (float x = 1e-6f; x < 1e7f; x *= 1.0137f) {
        const float got = noxl::DMathSqrtTable(x);
        const float want = std::sqrt(x);
        ASSERT_LT(std::fabs(got - want) / want, 1.0f / 32768.0f) << "x = " << x;
    }
}

} // namespace
