// The compiler against the reference: corpus scripts compile to the same functions, compile
// errors give the same messages and positions, constants persist between compilations.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "squirrel/sqdisasm.h"
#include "squirrel/sqproto.h"
#include "tests/squirrel_compiler/compile_helpers.h"

namespace {

using sqtest::compileMessage;
using sqtest::compileText;

// Binary mode keeps the bytes unchanged, which the .cnut streams and the exact .out comparison
// need. A file that can't be opened reads as an empty string, not as an error.
std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Walks both function trees in step and compares the source name at each node. The child counts
// are compared first, so b.functions[i] stays in range in the loop below.
bool sameSourceNames(const sq::ProtoImage& a, const sq::ProtoImage& b) {
    if (a.sourceName.string != b.sourceName.string || a.functions.size() != b.functions.size()) return false;
    for (size_t i = 0; i < a.functions.size(); ++i)
        if (!sameSourceNames(*a.functions[i], *b.functions[i])) return false;
    return true;
}

// Each script with a .cnut beside it is compiled and its disassembly compared as text with that of
// the stored closure. A difference is recorded without stopping, so one run reports all differing
// scripts, while a reference that can't be read or a script that fails to compile ends the test at
// once.
TEST(CompilerCorpus, EveryScriptCompilesToTheReferenceFunctions) {
    auto scripts = sqtest::corpusScripts();
    if (scripts.empty()) GTEST_SKIP() << "corpus not found at " << sqtest::corpusDir();
    int compared = 0;
    std::vector<std::string> differing;
    for (const std::string& name : scripts) {
        auto cnut = sqtest::corpusDir() / (name + ".cnut");
        // Scripts without a reference closure are passed over here; the count checked at the end
        // keeps the test from succeeding on a corpus that has hardly any.
        if (!std::filesystem::exists(cnut)) continue;
        std::string bytes = readText(cnut);
        std::string error;
        auto ref = sq::readClosureStream(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), error);
        ASSERT_TRUE(ref) << name << ": " << error;
        // A fresh table for each script, because compile() leaves constants in it and a const of
        // one script would otherwise change the code of the next.
        sq::CompileConstants constants;
        // The source name is the bare file name without its directory, since sameSourceNames
        // compares it with the name stored in the reference.
        sq::CompileResult mine = sq::compile(sqtest::u16(readText(sqtest::corpusDir() / (name + ".nut"))),
                                             sqtest::u16(name + ".nut"), sq::CompileOptions{}, constants);
        // The message operand is evaluated only when main is null, which is when error is expected
        // to hold a value.
        ASSERT_TRUE(mine.main) << name << ": " << sqtest::u8(mine.error->message);
        ++compared;
        std::string a = sq::disassemble(*mine.main);
        std::string b = sq::disassemble(*ref);
        if (a != b || !sameSourceNames(*mine.main, *ref)) {
            differing.push_back(name);
            ADD_FAILURE() << name << " differs\n--- ours\n" << a << "--- reference\n" << b;
        }
        // The operands are checked even for a script that has just been reported as differing.
        EXPECT_TRUE(sq::validateProto(*mine.main, error)) << name << ": " << error;
    }
    // At least 101 scripts must really have been compared, otherwise an incomplete corpus would
    // pass unnoticed.
    EXPECT_GT(compared, 100);
    EXPECT_TRUE(differing.empty()) << differing.size() << " of " << compared << " scripts differ";
}

TEST(CompilerCorpus, FailingScriptsReportTheRunnerLine) {
    auto scripts = sqtest::corpusScripts();
    if (scripts.empty()) GTEST_SKIP() << "corpus not found";
    int checked = 0;
    for (const std::string& name : scripts) {
        // The comparison includes the newline. A missing .status file reads as empty text and so
        // skips the script instead of failing.
        if (readText(sqtest::corpusDir() / (name + ".status")) != "2\n") continue;
        sq::CompileResult r = compileText(readText(sqtest::corpusDir() / (name + ".nut")));
        ASSERT_TRUE(r.error) << name;
        std::ostringstream line;
        line << "compile error: " << sqtest::u8(r.error->message) << " (line " << r.error->line << ", column "
             << r.error->column << ")\n";
        EXPECT_EQ(line.str(), readText(sqtest::corpusDir() / (name + ".out"))) << name;
        ++checked;
    }
    // Guards against an empty loop: without it, a corpus with no status 2 scripts would pass with
    // nothing checked.
    EXPECT_GE(checked, 10);
}

// Both texts are C strings, so a source with an embedded NUL would be cut there when it becomes a
// std::string.
struct MessageCase {
    const char* source;
    const char* message;
};

// The parser's and the lexer's messages; "compiled" when the text is accepted.
const MessageCase kMessages[] = {
    {"local x = ;", "expression expected"},
    {"x = 1 +", "expression expected"},
    {"local 5 = 1;", "expected 'IDENTIFIER'"},
    {"if (1 {}", "expected ')'"},
    {"foo(1,)", "expression expected, found ')'"},
    {"break;", "'break' has to be in a loop block"},
    {"continue;", "'continue' has to be in a loop block"},
    {"while (1) { local f = function() { break; }; }", "'break' has to be in a loop block"},
    {"switch (1) { case 1: continue; }", "'continue' has to be in a loop block"},
    {"return 1 2", "end of statement expected (; or lf)"},
    {"local a = 1; a <- 2;", "can't 'create' a local slot"},
    {"(1 + 2) = 3;", "can't assign expression"},
    {"1 = 2;", "can't assign expression"},
    {"f() = 2;", "can't assign expression"},
    {"local a; delete a;", "cannot delete a local"},
    {"delete 5;", "can't delete an expression"},
    {"function (x) {}", "expected 'IDENTIFIER'"},
    {"function f(a = 1, b) {}", "expected '='"},
    {"function f(a = 1, ...) {}", "function with default parameters cannot have variable number of parameters"},
    {"function f(a b) {}", "expected ')' or ','"},
    {"function f(..., a) {}", "expected ')'"},
    {"class {}", "invalid class name"},
    {"local c = 1; class c {}", "cannot create a class in a local with the syntax(class <local>)"},
    {"local t = { a = 1; }", "expected 'IDENTIFIER'"},
    {"local t = { 1 = 2 }", "expected 'IDENTIFIER'"},
    {"try { } ", "expected 'catch'"},
    {"try { } catch e {}", "expected '('"},
    {"do { } until (1)", "expected 'while'"},
    {"foreach (a on b) {}", "expected 'in'"},
    {"switch (1) { case 1 }", "expected ':'"},
    {"enum E { A = x }", "scalar expected : integer,float or string"},
    {"const C = [];", "scalar expected : integer,float or string"},
    {"const C = -1;", "scalar expected : integer,float or string"},
    {"local x = this.parent = 1;", "parent cannot be set"},
    {"local x = 1 <=> 2;", "expression expected"},
    {"local f = function():(undefinedvar) { undefinedvar = 1; };", "free variables cannot be modified"},
    {"local f = function():(v) { v += 1; };", "free variables cannot be modified"},
    {"a.b.c(", "expression expected"},
    {"local x = [1, 2", "expression expected"},
    {"foreach (i, in a) {}", "expected 'IDENTIFIER'"},
    {"local t = {}\n[1] = 2;", "cannot brake deref/or comma needed after [exp]=exp slot declaration"},
    {"yield", "compiled"},
    {"vargv", "expected '['"},
    {"local a = { [1] 2 }", "expected '='"},
    {"enum E { A, B", "expected 'IDENTIFIER'"},
    {"enum E { A } E.B;", "invalid constant [E.B]"},
    {"enum E { A } E = 1;", "expected '.'"},
    {"const K = 1\nK = 2;", "free variables cannot be modified"},
    {"x = 1 ? 2", "expected ':'"},
    {"local s = @'x'", "string expected"},
    {"for (local i = 0; i < 3) {}", "expected ';'"},
    {"if (1) x <- 1; x <- 2;", "end of statement expected (; or lf)"},
    {"{ if (1) x <- 1; x <- 2; }", "compiled"},
    {"{ if (1) { x <- 1; } x <- 2; }", "end of statement expected (; or lf)"},
    {"{ if (1) x <- 1; else x <- 3; x <- 2; }", "compiled"},
    {"{ if (1) x <- 1; else if (0) x <- 3; x <- 2; }", "end of statement expected (; or lf)"},
    {"const K1 = 1; local y = 2;", "end of statement expected (; or lf)"},
    {"const K2 = 1\nlocal y = 2;", "compiled"},
    {"enum E2 { A } local y = 1;", "compiled"},
    {"local f = function() {} local g = 1;", "compiled"},
    {"local a = 1 local b = 2", "end of statement expected (; or lf)"},
    {"f(1 2); local a = [1 2]; local t = {a = 1 b = 2}", "compiled"},
    {"local s = \"abc", "unfinished string"},
    {"local s = \"line\nbreak\"", "newline in a constant"},
    {"local s = \"bad \\q escape\"", "unrecognised escaper char"},
    {"local s = \"\\x\"", "hexadecimal number expected"},
    {"local c = '';", "empty constant"},
    {"local c = 'ab';", "constant too long"},
    {"local n = 1e5;", "invalid numeric format"},
    {"local n = 1.5e;", "exponent expected"},
    {"local n = 1.5e+;", "exponent expected"},
    {"local n = 0x123456789;", "too many digits for an Hex number"},
    {"local n = 0128;", "invalid octal number"},
    {"/* open comment", "missing \"*/\" in comment"},
    {"local x = 1 .. 2;", "invalid token '..'"},
    {"local x = @y;", "string expected"},
    {"local x = \"a\" \x01;", "unexpected character(control)"},
    {"local x = 1 $ 2;", "end of statement expected (; or lf)"},
    {"local x = #;", "expression expected"},
    {"local n = 0x;", "compiled"},
    {"local s = @\"unterminated verbatim", "unfinished string"},
    {"local ok = 0xFFFFFFFF;", "compiled"},
};

// compileMessage starts with an empty constant table each time, so the const and enum names of one
// row are unknown in the next and the order of rows doesn't matter. The source is printed with a
// failure because the messages repeat between rows.
TEST(CompilerMessages, MatchTheReferenceTexts) {
    for (const MessageCase& c : kMessages) EXPECT_EQ(compileMessage(c.source), c.message) << c.source;
}

// One table is passed to three compilations. The first fills it, the second must turn the names
// into plain loads, and the third must overwrite an entry without adding one.
TEST(CompilerConstants, PersistAcrossCompilationsAndReplaceUses) {
    sq::CompileConstants constants;
    sq::CompileOptions options;
    auto first = sq::compile(u"const LIMIT = 40000\nenum Color { Red, Green = \"g\", Blue }", u"a.nut", options,
                             constants);
    ASSERT_TRUE(first.main);
    // Entries keep the order of declaration: LIMIT is at index 0 and Color at index 1, which the
    // checks below rely on.
    ASSERT_EQ(constants.size(), 2u);
    EXPECT_EQ(constants[1].members.size(), 3u);
    EXPECT_EQ(constants[1].members[2].second.integer, 1);  // unnumbered members count on their own

    auto second = sq::compile(u"return LIMIT + Color.Blue + Color.Green;", u"b.nut", options, constants);
    ASSERT_TRUE(second.main);
    // Register 0 belongs to `this`, so temporaries start at 1. LIMIT and Color.Blue become LOADINT
    // 40000 and LOADINT 1, and Color.Green a LOAD of literal 0. Each ARITH puts its result back
    // into register 1, which frees register 2 for the next operand. The closing RETURN 255 is
    // present even after an explicit return.
    EXPECT_EQ(sq::listInstructions(*second.main),
              "LOADINT 1 40000 0 0\nLOADINT 2 1 0 0\nARITH 1 2 1 43\nLOAD 2 0 0 0\nARITH 1 2 1 43\n"
              "RETURN 1 1 0 0\nRETURN 255 0 0 0\n");
    // Integers travel inside the instruction, so only the string "g" needs a place in the literal
    // table.
    ASSERT_EQ(second.main->literals.size(), 1u);
    EXPECT_EQ(second.main->literals[0].string, u"g");

    // A local of the same name hides the constant; redeclaring replaces it in place.
    auto third = sq::compile(u"local LIMIT = 1; return LIMIT; const LIMIT = 2.5;", u"c.nut", options, constants);
    ASSERT_TRUE(third.main);
    // Still two entries, with LIMIT at index 0 now a float instead of the integer 40000.
    EXPECT_EQ(constants.size(), 2u);
    EXPECT_EQ(constants[0].value.kind, sq::ProtoValue::Kind::Float);
}

// The same text is compiled with and without lineInfo, so differences between the two results come
// from that option alone.
TEST(CompilerOptions, LineInstructionsOnlyWhenAskedFor) {
    const char* src = "local a = 1;\n\nlocal b = 2;\nfunction f() {\n  return 7;\n}\n";
    auto off = compileText(src, false);
    auto on = compileText(src, true);
    ASSERT_TRUE(off.main && on.main);
    EXPECT_EQ(sq::listInstructions(*off.main).find("LINE"), std::string::npos);
    std::string listing = sq::listInstructions(*on.main);
    // The 33 characters are 13 for the LINE row, 16 for the LOADINT row, each with its newline,
    // and 4 for the next "LINE". A change to the expected text needs a new length here.
    EXPECT_EQ(listing.substr(0, 33), "LINE 0 1 0 0\nLOADINT 1 1 0 0\nLINE");
    EXPECT_NE(listing.find("LINE 0 3 0 0\nLOADINT 2 2 0 0"), std::string::npos);
    EXPECT_NE(listing.find("LINE 0 5 0 0\nLOADINT 1 7 0 0\nRETURN 1 1 0 0"), std::string::npos);  // the nested function
    // The line table is kept either way and points at the LINE instructions.
    ASSERT_EQ(on.main->lines.size(), off.main->lines.size());
    EXPECT_EQ(on.main->lines[1].line, 3);
    // The op field of a table entry is an index into instructions, not an opcode.
    EXPECT_EQ(on.main->instructions[size_t(on.main->lines[1].op)].op, uint8_t(sq::Op::LINE));
}

// Jumps of a loop whose condition is a parameter and therefore emits nothing before its JZ.
TEST(CompilerCode, ForLoopConditionAtTheFirstInstructionExits) {
    // With the parameter n already in a register, the test of the condition is the very first
    // instruction, so the JZ sits at index 0, the lowest index a jump can have.
    auto r = compileText("function f(n) { for (; n; n--) {} }");
    ASSERT_TRUE(r.main);
    const sq::ProtoImage& f = *r.main->functions[0];
    ASSERT_EQ(f.instructions[0].op, uint8_t(sq::Op::JZ));
    // Offsets count from the instruction after the jump: an arg1 of 2 in the JZ at index 0 would
    // lead to index 3.
    int target = 1 + f.instructions[0].arg1;
    // Has to be fatal, because the target is used as an index right below.
    ASSERT_LT(target, int(f.instructions.size()));
    EXPECT_EQ(f.instructions[size_t(target)].op, uint8_t(sq::Op::RETURN));
    // The exit must land directly behind the JMP that closes the loop; a target further back would
    // still be inside it.
    EXPECT_EQ(f.instructions[size_t(target) - 1].op, uint8_t(sq::Op::JMP));
}

// `case b:` with a local b compares into a fresh register; b keeps its value.
TEST(CompilerCode, SwitchCaseOnALocalLeavesTheLocal) {
    // Local a is in register 1 and b in register 2, which gives the register numbers below their
    // meaning.
    auto r = compileText("local a = 1, b = 2; switch (a) { case b: x <- 1; break; case 3: x <- 3; }");
    ASSERT_TRUE(r.main);
    int eqs = 0;
    for (const sq::Instruction& i : r.main->instructions) {
        if (i.op != uint8_t(sq::Op::EQ)) continue;
        ++eqs;
        // The first operand of EQ is the register that receives the result, so it must be neither
        // of the two locals.
        EXPECT_NE(i.arg0, 2) << "the compare overwrote local b";
        EXPECT_NE(i.arg0, 1) << "the compare overwrote local a";
        // The third operand is the switch value, here read straight from a in register 1.
        EXPECT_EQ(i.arg2, 1);
    }
    // One EQ for each case label. Without this count the checks in the loop would also pass if no
    // EQ had been emitted.
    EXPECT_EQ(eqs, 2);
}

// The step of a for loop is moved after the body; its instructions must stay as parsed.
TEST(CompilerCode, ForStepKeepsItsShortCircuitJumps) {
    // The first three steps contain jumps inside the expression, which would go wrong if the moved
    // instructions were altered; the comma step puts two expressions in a row.
    const std::string steps[] = {"x = i && y", "x = i || y", "x = i ? y : i", "x = i, y = x"};
    for (const std::string& step : steps) {
        // The declarations are arranged so that x, y and i get registers 1, 2 and 3 in both texts.
        // Otherwise the operands of the step couldn't be compared one to one.
        auto alone = compileText("local x, y = 1, i = 0; " + step + ";");
        auto loop = compileText("local x, y = 1; for (local i = 0; i < 3; " + step + ") {}");
        ASSERT_TRUE(alone.main && loop.main) << step;
        const auto& a = alone.main->instructions;
        const auto& l = loop.main->instructions;
        // alone: 3 loads, the step, RETURN. loop: 3 loads, LOADINT, CMP, JZ, the step, JMP, RETURN.
        ASSERT_EQ(l.size(), a.size() + 4) << step;
        // Starts behind the three loads and stops before the final RETURN, leaving just the step.
        for (size_t k = 3; k + 1 < a.size(); ++k) {
            const sq::Instruction& x = a[k];
            // In the loop, LOADINT, CMP and JZ come between the loads and the step, so a[3] pairs
            // with l[6].
            const sq::Instruction& y = l[k + 3];
            // Jump operands are compared as they are: being relative, they stay the same when the
            // whole step moves.
            EXPECT_TRUE(x.op == y.op && x.arg0 == y.arg0 && x.arg1 == y.arg1 && x.arg2 == y.arg2 && x.arg3 == y.arg3)
                << step << " at " << k << "\n" << sq::listInstructions(*loop.main);
        }
    }
}

// The same `return g(...)` is compiled in three places: in f it must become a TAILCALL, in h it
// must not because a trap is active, and in the main function it must not either. functions[0] is
// f and functions[1] is h, in order of declaration.
TEST(CompilerCode, TailCallsOnlyOutsideMainAndTry) {
    auto r = compileText("function f(x) { return g(x); }\n"
                         "function h(x) { try { return g(x); } catch (e) {} }\n"
                         "return g(1);");
    ASSERT_TRUE(r.main);
    EXPECT_NE(sq::listInstructions(*r.main->functions[0]).find("TAILCALL"), std::string::npos);
    EXPECT_EQ(sq::listInstructions(*r.main->functions[1]).find("TAILCALL"), std::string::npos);
    // The trap is popped directly before the RETURN, so it is gone when the function is left.
    EXPECT_NE(sq::listInstructions(*r.main->functions[1]).find("POPTRAP 1 0 0 0\nRETURN 1"), std::string::npos);
    // The opcodes of main are gathered by hand because listInstructions also lists nested
    // functions, and the TAILCALL of f would be found there.
    std::string main;
    for (const auto& i : r.main->instructions) main += std::to_string(i.op) + " ";
    EXPECT_EQ(main.find(std::to_string(int(sq::Op::TAILCALL)) + " "), std::string::npos);
}

// Checks both ways to run out of registers, named locals and pending call arguments, and then the
// largest number of locals that fits.
TEST(CompilerLimits, TooManyRegistersIsAnError) {
    std::string src = "local v0 = 0";
    for (int i = 1; i < 300; ++i) src += ", v" + std::to_string(i) + " = " + std::to_string(i);
    sq::CompileResult r = compileText(src);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(sqtest::u8(r.error->message), "internal compiler error: too many locals");

    // The call has 301 arguments, 300 from the loop and the last one. Each needs its own register
    // until the call is made, so they hit the same limit as locals do.
    std::string call = "f(";
    for (int i = 0; i < 300; ++i) call += "1,";
    call += "1)";
    EXPECT_EQ(compileMessage(call), "internal compiler error: too many locals");

    // 254 locals after `this` still fit the register file.
    std::string fits = "local v0 = 0";
    // v0 to v253 take registers 1 to 254; with register 0 for `this` that makes the stack size of
    // 255 expected below.
    for (int i = 1; i < 254; ++i) fits += ", v" + std::to_string(i);
    r = compileText(fits);
    ASSERT_TRUE(r.main) << sqtest::u8(r.error->message);
    EXPECT_EQ(r.main->stackSize, 255);
}

TEST(CompilerLimits, DeepNestingIsAnErrorNotACrash) {
    // Nesting that needs no registers ends at the depth limit ...
    const std::string deep[] = {"(", "function() { return ", "-", "!typeof "};
    for (const std::string& open : deep) {
        std::string src = "local q = ";
        for (int i = 0; i < 20000; ++i) src += open;
        // None of the 20000 openings is closed. The depth error must therefore come before the
        // parser reaches the end of the text, which would give a different message.
        src += "1";
        EXPECT_EQ(compileMessage(src), "nesting too deep") << open;
    }
    std::string blocks;
    // Statements nest by another route than expressions, so blocks are tried as well.
    for (int i = 0; i < 20000; ++i) blocks += "if (1) { ";
    EXPECT_EQ(compileMessage(blocks), "nesting too deep");
    // ... nesting that holds a register per level may reach the register limit first.
    const std::string holding[] = {"[", "a.b(", "x = ", "{a = "};
    for (const std::string& open : holding) {
        std::string src = "local q = ";
        for (int i = 0; i < 20000; ++i) src += open;
        src += "1";
        std::string m = compileMessage(src);
        // Which limit is met first depends on how many registers a level holds, so either message
        // is accepted, but no other.
        EXPECT_TRUE(m == "nesting too deep" || m == "internal compiler error: too many locals") << open << ": " << m;
    }

    // Long flat chains are loops, not recursion; a few hundred levels are fine.
    std::string chain = "local s = 0";
    // 20000 terms would overrun the register file if each kept its register, so this also needs
    // operands to be released after every addition.
    for (int i = 0; i < 20000; ++i) chain += " + 1";
    EXPECT_EQ(compileMessage(chain), "compiled");
    std::string commas = "x <- 0";
    for (int i = 0; i < 20000; ++i) commas += ", 1";
    EXPECT_EQ(compileMessage(commas), "compiled");
    std::string elses = "local v = 0; if (v == 0) v = 1;";
    // Each else if is nested in the else before it, so these 399 branches do use up depth and must
    // stay below the limit.
    for (int i = 1; i < 400; ++i) elses += "\nelse if (v == " + std::to_string(i) + ") v = 1;";
    EXPECT_EQ(compileMessage(elses), "compiled");
}

} // namespace
