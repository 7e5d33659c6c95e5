// The VM on behaviour the corpus does not pin down: the sound replacements for the reference's
// crashes, table order for object keys, and closures written by our writer running again.
#include <gtest/gtest.h>

#include "squirrel/sqbaselib.h"
#include "squirrel/sqcompiler.h"
#include "squirrel/sqgc.h"
#include "squirrel/sqvm.h"

namespace {

// Text printed before a failure stays in out. The error tells the stages apart: "compile error", a
// "load: " prefix, or the bare text of the script's error.
struct RunResult {
    std::string out;
    bool ok = false;
    std::string error;
};

std::string valueText(sq::VM* vm, const sq::Value& v) {
    sq::Value s;
    vm->toString(v, s);
    return sq::toUtf8(s.s->view());
}

// Every run gets a VM of its own, so globals, creation numbers and pending errors cannot pass from
// one run to the next.
RunResult runImage(const sq::ProtoImage& image) {
    RunResult r;
    sq::VM* vm = sq::openVM(1 << 16);
    // The callback holds a reference to r, which is sound because the VM is closed before r goes
    // out of scope. Several prints add up in one string.
    vm->shared()->print = [&r](std::u16string_view s) { r.out += sq::toUtf8(s); };
    sq::Value main;
    std::string error;
    if (!sq::loadImage(vm, image, main, error)) {
        r.error = "load: " + error;
        sq::closeVM(vm);
        return r;
    }
    {
        vm->push(vm->roottable);
        // Declared in an inner block so that the value is released before the VM that owns its
        // object is closed.
        sq::Value result;
        // The count of 1 is the root table pushed above, which serves as `this`.
        r.ok = vm->call(main, 1, result, false);
        if (!r.ok) r.error = valueText(vm, vm->lastError);
    }
    // main lives until the function returns, so its reference is dropped by hand while the VM
    // still exists.
    main.setNull();
    sq::closeVM(vm);
    return r;
}

// A compile error is recorded as a non-fatal failure, because an ASSERT cannot be used in a
// function that returns a value. The result is then null, and callers have to test it before use.
std::unique_ptr<sq::ProtoImage> compileText(const char* src) {
    sq::CompileConstants constants;
    sq::CompileResult c = sq::compile(sq::fromUtf8(src), u"test.nut", sq::CompileOptions{}, constants);
    if (c.error) ADD_FAILURE() << sq::toUtf8(c.error->message) << " at " << c.error->line << ":" << c.error->column;
    return std::move(c.main);
}

RunResult run(const char* src) {
    auto image = compileText(src);
    if (!image) return RunResult{"", false, "compile error"};
    return runImage(*image);
}

TEST(SquirrelVM, ArithmeticFaultsOfTheReferenceAreSound) {
    struct Case {
        const char* src;
        const char* out;
        const char* error;
    };
    // The lowest integer divided by -1 would be 2147483648, which 32 bits cannot hold, so it wraps
    // to itself with remainder 0. Shift counts use their low five bits: 33 acts as 1, -1 as 31 and
    // 36 as 4, so -256 >>> 36 is 0xFFFFFF00 moved by 4, or 268435440. Floats out of range on
    // either side, and NaN, all become -2147483648. A slice from -10 in a text of three starts at
    // -7 and is refused.
    const Case cases[] = {
        {"local a = -2147483647 - 1; print(a / -1);", "-2147483648", ""},
        {"local a = -2147483647 - 1; print(a % -1);", "0", ""},
        {"local a = 7; print(a % 0);", "", "division by zero"},
        {"local a = 7; print(a / 0);", "", "division by zero"},
        {"local s = 33; print(1 << s);", "2", ""},
        {"local s = -1; print(1 << s);", "-2147483648", ""},
        {"local s = 36; print(-256 >> s);", "-16", ""},
        {"local s = 36; print(-256 >>> s);", "268435440", ""},
        {"local f = 3.0e10; print(f.tointeger());", "-2147483648", ""},
        {"local f = -3.0e10; print(f.tointeger());", "-2147483648", ""},
        {"local z = 0.0; print((z / z).tointeger());", "-2147483648", ""},
        {"print(\"abc\".slice(-10));", "", "slice out of range"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.src);
        // Checked for the failing cases too, where it shows that nothing was printed before the
        // fault.
        EXPECT_EQ(r.out, c.out) << c.src;
        EXPECT_EQ(r.error, c.error) << c.src;
    }
}

TEST(SquirrelVM, DeepRecursionIsAScriptError) {
    // The addition still waiting for its result keeps f(n + 1) from being a tail call, so each
    // level needs a new frame until the limit is met. The error must then be catchable by the
    // script.
    RunResult r = run("function f(n) { return 1 + f(n + 1); } try { f(0); } catch (e) { print(e); }");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, "stack overflow");
}

TEST(SquirrelVM, ObjectKeysIterateInCreationOrderEveryRun) {
    // Keys hash by creation number, so the order is the same whatever the addresses are.
    const char* src =
        "local keys = []\nfor (local i = 0; i < 20; i++) keys.append({id = i})\n"
        "local t = {}\nforeach (k in keys) t[k] <- k.id\n"
        "foreach (k, v in t) print(v + \" \")\n";
    RunResult first = run(src);
    // Without this, runs that all fail with the same empty output would compare as equal.
    ASSERT_TRUE(first.ok) << first.error;
    for (int i = 0; i < 3; ++i) {
        // A new VM starts numbering afresh while its objects may lie at other addresses, so an
        // order that depended on addresses could differ here.
        RunResult again = run(src);
        EXPECT_EQ(again.out, first.out);
    }
}

TEST(SquirrelVM, DefaultsCannotBeSkippedForPlainParameters) {
    // Only c has a default, so a call needs at least a and b; f() gives neither and is refused
    // before the body runs.
    RunResult r = run("function f(a, b, c = 1) { return a; } try { f(); } catch (e) { print(e); }");
    EXPECT_EQ(r.out, "wrong number of parameters");
}

TEST(SquirrelVM, WrittenClosuresRunTheSameAfterReadingBack) {
    const char* src =
        "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
        "local t = {a = 1.5, b = \"x\", c = [1, 2, 3].len()};\n"
        "foreach (k, v in t) print(k + \"=\" + v + \";\");\n"
        "print(fib(15) + \" \" + 1.0e20 + \" \" + (0.1 + 0.2));";
    auto image = compileText(src);
    ASSERT_TRUE(image);
    RunResult direct = runImage(*image);
    ASSERT_TRUE(direct.ok) << direct.error;
    auto bytes = sq::writeClosureStream(*image);
    std::string error;
    auto back = sq::readClosureStream(bytes, error);
    ASSERT_TRUE(back) << error;
    RunResult reread = runImage(*back);
    EXPECT_EQ(reread.out, direct.out);
    // Comparing the two runs alone would miss a fault they share, so the text is fixed too. The
    // table lists c before b, which is its hash order and not the order of writing, and 0.1 + 0.2
    // shows as 0.3 after rounding to six digits.
    EXPECT_EQ(direct.out, "a=1.5;c=3;b=x;610 1e+020 0.3");
}

TEST(SquirrelVM, FloatTextFollowsTheOldRuntimeStyle) {
    struct Case {
        float value;
        const char* text;
    };
    // Six significant digits are kept, so 1234567 rounds to 1.23457e+006 while 100000 still fits
    // without an exponent. 0.00001 falls below the range for plain notation, and exponents have at
    // least three digits.
    const Case cases[] = {
        {1e10f, "1e+010"},        {1234567.0f, "1.23457e+006"}, {0.00001f, "1e-005"},
        {-0.0f, "-0"},            {0.5f, "0.5"},                {100000.0f, "100000"},
        {1.0f / 0.0f, "1.#INF"},  {-1.0f / 0.0f, "-1.#INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(sq::formatFloat(c.value), c.text) << c.text;
    // NaN is built from the library constant and negated, since its sign decides which of the two
    // texts appears.
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(sq::formatFloat(nan), "1.#QNAN");
    EXPECT_EQ(sq::formatFloat(-nan), "-1.#IND");
}

TEST(SquirrelVM, CollectorFreesRingsAndKeepsReachableObjects) {
    // The first collection counts 1 for a ring of two tables: the collector frees one and
    // reference counting then frees the other. The second ring is still held by a local, so 0 is
    // counted and the table stays usable.
    RunResult r = run(
        "local a = {}, b = {}\na.b <- b\nb.a <- a\na = null\nb = null\n"
        "print(collectgarbage() + \" \");\n"
        "local kept = {}\nkept.me <- kept\nprint(collectgarbage() + \" \" + (kept.me == kept));\n");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, "1 0 true");
    // A thread dropped while suspended frees its frames by reference counting: nothing is left
    // for the collector.
    r = run("local th = newthread(function() { local x = {}; suspend(1); });\n"
            "th.call();\nth = null;\nprint(collectgarbage());\n");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, "0");
}

TEST(SquirrelVM, SuspendThroughNativesOrMetamethodsIsRefused) {
    // Each script runs `body` in a thread; a refused suspend must neither suspend the thread
    // nor stay pending until some later native call.
    struct Case {
        const char* body;
        const char* out;
    };
    // In the allowed case call() returns 7, wakeup(8) makes suspend return 8, and the thread then
    // ends with "end". The refused cases run on to their return inside the first call; the sort
    // case also calls the native len() afterwards, which would expose a suspend left pending.
    // Through _get the refusal reaches the script as a missing index.
    const Case cases[] = {
        {"local r = suspend(7); print(\"woke \" + r + \";\"); return \"end\";", "got 7woke 8;end"},
        {"try { [2, 1].sort(suspend); } catch (e) { print(e + \";\"); } print([1].len() + \";\"); return \"end\";",
         "cannot suspend through native calls/metamethods;1;got end"},
        {"try { suspend.call(this, 1); } catch (e) { print(e + \";\"); } return \"end\";",
         "cannot suspend through native calls/metamethods;got end"},
        {"local d = {_get = function(k) { return suspend(k); }};\n"
         "local t = delegate d : {}; local v = null;\n"
         "try { v = t.missing; } catch (e) { print(e + \";\"); } return \"end\";",
         "the index 'missing' does not exist;got end"},
    };
    for (const Case& c : cases) {
        // The thread is woken only if it is really suspended, so a refused suspend prints "got
        // end" and nothing after it.
        std::string src = std::string("local th = newthread(function() {\n") + c.body +
                          "\n});\nlocal r = th.call();\nprint(\"got \" + r);\n"
                          "if (th.getstatus() == \"suspended\") print(th.wakeup(8));\n";
        RunResult r = run(src.c_str());
        EXPECT_TRUE(r.ok) << r.error << " in " << c.body;
        EXPECT_EQ(r.out, c.out) << c.body;
    }
}

TEST(SquirrelVM, ErrorHandlerSeesEachReportingCallOnce) {
    // An error is reported once by every call()/acall() it leaves uncaught, also when that call
    // refuses its function before it runs; pcall and caught errors inside one run are silent.
    struct Case {
        const char* body;
        const char* seen;
    };
    // With nested call()s the same error leaves both, giving two reports; a try inside the inner
    // function stops it after the first. The argument faults never reach the function body: two
    // takes two arguments and is given three by call() and none by acall().
    const Case cases[] = {
        {"try { fails(); } catch (e) {}", ""},
        {"try { fails.call(this); } catch (e) {}", "oops;"},
        {"try { fails.pcall(this); } catch (e) {}", ""},
        {"try { (function() { fails.call(this); }).call(this); } catch (e) {}", "oops;oops;"},
        {"try { (function() { try { fails.call(this); } catch (e) {} }).call(this); } catch (e) {}", "oops;"},
        {"try { two.call(this, 1, 2, 3); } catch (e) {}", "wrong number of parameters;"},
        {"try { two.acall([this]); } catch (e) {}", "wrong number of parameters;"},
        {"try { gen.call(this); } catch (e) {}", "wrong number of parameters;"},
        {"try { print.call(this, 1, 2); } catch (e) {}", "wrong number of parameters;"},
    };
    for (const Case& c : cases) {
        // The handler collects its texts in a root table slot, which the last line can read from
        // outside the handler. The slot is created by the first report, so a missing slot means
        // silence and prints as empty.
        std::string src = std::string(
                              "local seen = \"\";\n"
                              "seterrorhandler(function(e) : (seen) { ::seenText <- (\"seenText\" in getroottable() ? ::seenText : \"\") + e + \";\"; });\n"
                              "function fails() { throw \"oops\"; }\n"
                              "function two(a, b) { return a + b; }\n"
                              "function gen(a) { yield a; }\n") +
                          c.body + "\nprint(\"seenText\" in getroottable() ? ::seenText : \"\");\n";
        RunResult r = run(src.c_str());
        EXPECT_TRUE(r.ok) << r.error << " in " << c.body;
        EXPECT_EQ(r.out, c.seen) << c.body;
    }
}

TEST(SquirrelVM, Utf8ConversionKeepsPairsAndReplacesBadSequences) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // The four-byte sequence becomes a surrogate pair. A bad sequence gives one U+FFFD however
    // many bytes it spans, and the valid x after a stray byte is kept.
    const Case cases[] = {
        {"a\xC3\xA9\xE3\x81\x82", u"a\u00E9\u3042"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x90\x80\x80", u"\uFFFD"},  // beyond U+10FFFF
        {"\xC3", u"\uFFFD"},              // cut short
        {"\x80x", u"\uFFFDx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sq::fromUtf8(c.utf8), c.utf16) << c.utf8;
        // A replaced sequence cannot be turned back into its original bytes, so the way back is
        // tested just for the valid texts.
        if (c.utf16.find(u'\uFFFD') == std::u16string::npos) {
            EXPECT_EQ(sq::toUtf8(c.utf16), c.utf8);
        }
    }
}

} // namespace
