// The print function, the compile-error handler and the runtime-error report.
#include <algorithm>
#include <string>
#include <vector>

#include "script/ScriptReport.h"
#include "tests/script/script_env.h"

using namespace scripttest;

namespace {

// Only the address matters: it gives the script a user pointer that is not null.
int g_pointee;
void* somePointer() {
    return &g_pointee;
}

class ReportTest : public ScriptFixture {
protected:
    // Builds the list anew from the log on each call, so a position found earlier still fits only
    // while nothing more has been logged.
    std::vector<std::u16string> debug() const { return log.texts(BRENK_LOG_DEBUG); }
    // Position of a debug line, or -1.
    int indexOf(const std::u16string& text) const {
        auto d = debug();
        auto it = std::find(d.begin(), d.end(), text);
        return it == d.end() ? -1 : static_cast<int>(it - d.begin());
    }
    // rfind with start 0 can match only at the beginning of a line, so the prefix is not counted
    // when it stands further inside.
    int countPrefix(const std::u16string& prefix) const {
        int n = 0;
        for (const auto& t : debug())
            if (t.rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

TEST_F(ReportTest, PrintWritesTheBracketsAndTheTextAtTheDebugLevel) {
    // The source is UTF-8 and the log holds UTF-16, so the Japanese text checks the whole way
    // through compiler, VM and print.
    runScript("print(\"hello\"); print(\"日本語\");");
    EXPECT_EQ(debug(), (std::vector<std::u16string>{u"[] hello", u"[] 日本語"})) << log.dump();
}

TEST_F(ReportTest, PrintConvertsOnlyRealStringConversions) {
    scriptPrint(vm->vm(), u"100%% %s", u"x");
    // "%%s" must come out as the plain text "%s" and take no argument. Only "%d" and the first
    // "%s" consume one, which gives "5-a-%s".
    scriptPrint(vm->vm(), u"%d-%s-%%s", 5, u"a");
    EXPECT_EQ(debug(), (std::vector<std::u16string>{u"[] 100% x", u"[] 5-a-%s"}));
}

TEST_F(ReportTest, APrintedTextOver1021UnitsBecomesAnEmptyLine) {
    // The limit counts the text without the brackets: 1021 units pass, and "[] " brings that line
    // to 1024. One unit more and the line is not cut short but empty, brackets included.
    std::u16string fits(1021, u'a');
    std::u16string over(1022, u'a');
    scriptPrint(vm->vm(), u"%s", fits.c_str());
    scriptPrint(vm->vm(), u"%s", over.c_str());
    ASSERT_EQ(debug().size(), 2u);
    EXPECT_EQ(debug()[0], u"[] " + fits);
    EXPECT_EQ(debug()[1], u"");
}

TEST_F(ReportTest, CompileErrorsOfCompilestring) {
    runScript(R"(
try { compilestring("local x = = 1;", "snippet"); } catch (e) {}
)");
    // The handler writes its line even though the script catches the exception, and it writes at
    // the debug level. The text after the line number is left open.
    EXPECT_EQ(countPrefix(u"[] Script Compile Error[snippet:1:"), 1) << log.dump();
    EXPECT_TRUE(log.errors().empty()) << log.dump();
}

TEST_F(ReportTest, RuntimeErrorsListTheCallStackAndTheLocals) {
    runScript("function g(a) {\n"        // 1
              "    local gl = 0.1;\n"    // 2
              "    throw \"boom\";\n"    // 3
              "}\n"                      // 4
              "function f() {\n"         // 5
              "    local fl = \"text\";\n"  // 6
              "    local fb = true;\n"   // 7
              "    g(3);\n"              // 8
              "}\n"                      // 9
              "f();\n",                  // 10
              "trace");
    std::vector<std::u16string> d = debug();
    // Guards the fixed indices below, which would otherwise read past the end of a short report.
    ASSERT_GE(d.size(), 7u) << log.dump();
    EXPECT_EQ(d[0], u"[] Script Runtime Error: boom");
    EXPECT_EQ(d[1], u"[CALLSTACK]");
    EXPECT_EQ(d[2], u"*FUNCTION [g()] trace.nut line [3]\n");
    EXPECT_EQ(d[3], u"*FUNCTION [f()] trace.nut line [8]\n");
    EXPECT_EQ(d[4].rfind(u"*FUNCTION [", 0), 0u);
    EXPECT_NE(d[4].find(u"] trace.nut line [10]\n"), std::u16string::npos) << u8(d[4]);
    EXPECT_EQ(d[5], u"");
    EXPECT_EQ(d[6], u"[LOCAL VAR]");
    // Parameters are listed like locals. 0.1 is stored in single precision, so with 14 decimals it
    // prints as 0.10000000149012.
    int a = indexOf(u"[a] 3"), gl = indexOf(u"[gl] 0.10000000149012");
    int fl = indexOf(u"[fl] \"text\""), fb = indexOf(u"[fb] \"true\"");
    // Index 6 is the "[LOCAL VAR]" heading. A larger index means the line was found, since -1
    // would fail, and that it stands below the heading.
    EXPECT_GT(a, 6);
    EXPECT_GT(gl, 6);
    EXPECT_GT(fl, std::max(a, gl)) << "the callee's locals come first";
    EXPECT_GT(fb, std::max(a, gl));
    EXPECT_EQ(countPrefix(u"[this] TABLE"), 3) << "g, f and the main body";
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{u"[] Script Error: can't run script"});
}

TEST_F(ReportTest, ANonStringErrorIsUnknown) {
    runScript("throw 5;");
    ASSERT_FALSE(debug().empty());
    EXPECT_EQ(debug()[0], u"[] Script Runtime Error: unknown");
}

TEST_F(ReportTest, LocalsAreSearchedInTheTenInnermostLevelsOnly) {
    // The recursive call is a plain statement and not a return, so Squirrel keeps a frame for each
    // call and does not reuse it as a tail call.
    runScript(R"(
function r(n) {
    local depth = n;
    if (n == 0) throw "deep";
    r(n - 1);
}
r(14);
)");
    EXPECT_EQ(countPrefix(u"*FUNCTION ["), 16) << "fifteen calls of r and the main body";
    EXPECT_EQ(countPrefix(u"[depth] "), 9) << "levels 1 to 9 (level 0 is the handler)";
    // The innermost call has n == 0 and sits at level 1, so level k shows depth k - 1. Level 9
    // shows 8, and depth 9 at level 10 is no longer searched, though the call stack above still
    // lists it.
    EXPECT_GE(indexOf(u"[depth] 0"), 0);
    EXPECT_GE(indexOf(u"[depth] 8"), 0);
    EXPECT_EQ(indexOf(u"[depth] 9"), -1);
}

TEST_F(ReportTest, EveryKindOfLocalHasItsLine) {
    // Must be bound before the script runs, because h calls it to get its user pointer.
    vm->getRootTable().bindFunction(u"somePointer", somePointer);
    runScript(R"(
function gen() { yield 1; }
function h() {
    local vn = null;
    local vi = -3;
    local vf = 0.1;
    local vb = false;
    local vs = "s";
    local vt = {};
    local va = [];
    local vc = function() {};
    local vnc = print;
    local vcl = Vec3;
    local vin = Vec3(1, 2, 3);
    local vg = gen();
    local vth = newthread(gen);
    local vw = vt.weakref();
    local vp = somePointer();
    throw "types";
}
h();
)");
    // The variables are still live in h's frame when it throws. Only the presence of each line is
    // checked, not the order.
    const std::u16string expected[] = {
        u"[vn] NULL",     u"[vi] -3",        u"[vf] 0.10000000149012", u"[vb] \"false\"",
        u"[vs] \"s\"",    u"[vt] TABLE",     u"[va] ARRAY",            u"[vc] CLOSURE",
        u"[vnc] NATIVECLOSURE", u"[vcl] CLASS", u"[vin] INSTANCE",     u"[vg] GENERATOR",
        u"[vth] THREAD",  u"[vw] WEAKREF",   u"[vp] USERPOINTER",
    };
    for (const auto& e : expected) EXPECT_GE(indexOf(e), 0) << u8(e) << "\n" << log.dump();
}

} // namespace
