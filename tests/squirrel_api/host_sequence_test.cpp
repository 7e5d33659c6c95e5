// The script host's own sequences over the C API: natives bound as closures with one free
// variable, a closure read through a read callback, the main body, init, the work coroutine
// suspended every frame and woken on later calls, calls made between frames, the error report's
// stack walk with locals, collection and close.
#include <cstring>

#include "tests/squirrel_api/api_fixture.h"

namespace sqtest {
namespace {

std::vector<SQInteger> ticks;
std::vector<std::string> notes;

SQInteger nativeTick(HSQUIRRELVM v, SQInteger count) {
    SQInteger n = -1;
    EXPECT_EQ(count, 3);  // this, the argument, the bound pointer
    EXPECT_EQ(sq_getinteger(v, 2, &n), SQ_OK);
    ticks.push_back(n);
    return 0;
}

SQInteger nativeNote(HSQUIRRELVM v, SQInteger) {
    const SQChar* s = nullptr;
    if (SQ_FAILED(sq_getstring(v, 2, &s))) return SQ_ERROR;
    notes.push_back(utf8(s));
    return 0;
}

SQInteger nativeTwice(HSQUIRRELVM v, SQInteger) {
    SQInteger n = 0;
    sq_getinteger(v, 2, &n);
    sq_pushinteger(v, n * 2);
    return 1;
}

SQInteger nativeWaitFrame(HSQUIRRELVM v, SQInteger) { return sq_suspendvm(v); }

// Calls its argument (a closure) with the root table as `this`, raising errors.
SQInteger nativeInvoke(HSQUIRRELVM v, SQInteger) {
    sq_push(v, 2);
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, SQTrue))) return SQ_ERROR;
    return 1;
}

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
    size_t calls = 0;
};

SQInteger readMemory(SQUserPointer up, SQUserPointer buf, SQInteger size) {
    auto* r = static_cast<MemoryReader*>(up);
    r->calls++;
    size_t n = std::min(size_t(size), r->bytes->size() - r->pos);
    if (n) std::memcpy(buf, r->bytes->data() + r->pos, n);
    r->pos += n;
    return SQInteger(n);
}

SQInteger writeMemory(SQUserPointer up, SQUserPointer buf, SQInteger size) {
    auto* out = static_cast<std::vector<uint8_t>*>(up);
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    out->insert(out->end(), p, p + size);
    return size;
}

// A three-float vector class with its floats as instance user data.
SQInteger vecConstructor(HSQUIRRELVM v, SQInteger count) {
    SQUserPointer up = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &up, nullptr))) return SQ_ERROR;
    float* f = static_cast<float*>(up);
    if (count - 2 == 3)
        for (int i = 0; i < 3; ++i) sq_getfloat(v, 2 + i, &f[i]);
    return 0;
}

SQInteger vecSum(HSQUIRRELVM v, SQInteger) {
    SQUserPointer up = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &up, nullptr))) return SQ_ERROR;
    const float* f = static_cast<const float*>(up);
    sq_pushfloat(v, f[0] + f[1] + f[2]);
    return 1;
}

class HostSequence : public ApiVm {
protected:
    void SetUp() override {
        ApiVm::SetUp();
        ticks.clear();
        notes.clear();
        sq_pushroottable(v);
        bind(-1, "tick", nativeTick);
        bind(-1, "note", nativeNote);
        bind(-1, "twice", nativeTwice);
        bind(-1, "waitFrame", nativeWaitFrame);
        bind(-1, "invoke", nativeInvoke);
        sq_pop(v, 1);
        ASSERT_EQ(sq_gettop(v), 0);
    }

    // The compiled stream of a script, as the host's files hold it.
    std::vector<uint8_t> compiled(const std::string& source) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(compile(source, "host.nut"));
        EXPECT_EQ(sq_writeclosure(v, writeMemory, &bytes), SQ_OK);
        sq_pop(v, 1);
        return bytes;
    }

    void defineVec() {
        SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, u"Vec", -1);
        ASSERT_EQ(sq_newclass(v, SQFalse), SQ_OK);
        ASSERT_EQ(sq_setclassudsize(v, -1, 12), SQ_OK);
        bind(-1, "constructor", vecConstructor);
        bind(-1, "sum", vecSum);
        ASSERT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK);
        sq_settop(v, top);
    }
};

TEST_F(HostSequence, MainInitAndWorkCoroutineAcrossFrames) {
    const std::string script = R"(
note("main");
function init() { note("init"); return { ready = twice(21) }; }
function work() {
    local frame = 0;
    while (frame < 3) {
        frame++;
        tick(frame);
        suspend();
    }
    return "done";
}
)";
    std::vector<uint8_t> bytes = compiled(script);
    // Read through the callback: exactly the stream's bytes are asked for, even with more after it.
    std::vector<uint8_t> file = bytes;
    file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    MemoryReader reader{&file};
    ASSERT_EQ(sq_readclosure(v, readMemory, &reader), SQ_OK);
    EXPECT_EQ(reader.pos, bytes.size());
    ASSERT_EQ(sq_gettype(v, -1), OT_CLOSURE);

    // Main body: closure and root table, called, result dropped, top restored.
    sq_pushroottable(v);
    ASSERT_EQ(sq_call(v, 1, SQTrue, SQTrue), SQ_OK);
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
    sq_settop(v, 0);
    EXPECT_EQ(notes, std::vector<std::string>{"main"});

    // init returns a table.
    ASSERT_TRUE(pushGlobal("init"));
    sq_pushroottable(v);
    ASSERT_EQ(sq_call(v, 1, SQTrue, SQTrue), SQ_OK);
    ASSERT_EQ(sq_gettype(v, -1), OT_TABLE);
    sq_pushstring(v, u"ready", -1);
    ASSERT_EQ(sq_get(v, -2), SQ_OK);
    SQInteger ready = 0;
    EXPECT_EQ(sq_getinteger(v, -1, &ready), SQ_OK);
    EXPECT_EQ(ready, 42);
    sq_settop(v, 0);

    // work: the first call runs to the first suspend; closure, `this` and the frame stay.
    const SQInteger saved = sq_gettop(v);
    ASSERT_TRUE(pushGlobal("work"));
    sq_pushroottable(v);
    ASSERT_EQ(sq_call(v, 1, SQTrue, SQTrue), SQ_OK);
    ASSERT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
    EXPECT_EQ(ticks, std::vector<SQInteger>{1});
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);  // suspend() handed out nothing
    sq_pop(v, 1);
    EXPECT_GE(sq_gettop(v), saved + 2);
    EXPECT_EQ(sq_gettype(v, saved + 1), OT_CLOSURE);
    EXPECT_EQ(sq_gettype(v, saved + 2), OT_TABLE);

    defineVec();
    for (SQInteger frame = 2; frame <= 4; ++frame) {
        // Between frames the host uses the suspended VM: slots, and a call that builds a vector.
        const SQInteger top = sq_gettop(v);
        ASSERT_TRUE(pushGlobal("Vec"));
        sq_pushroottable(v);
        sq_pushfloat(v, 1.0f);
        sq_pushfloat(v, 2.0f);
        sq_pushfloat(v, SQFloat(frame));
        ASSERT_EQ(sq_call(v, 4, SQTrue, SQTrue), SQ_OK) << lastError(v);
        ASSERT_EQ(sq_gettype(v, -1), OT_INSTANCE);
        SQUserPointer up = nullptr;
        ASSERT_EQ(sq_getinstanceup(v, -1, &up, nullptr), SQ_OK);
        EXPECT_EQ(static_cast<float*>(up)[2], float(frame));
        EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
        sq_settop(v, top);

        ASSERT_EQ(sq_wakeupvm(v, SQFalse, SQTrue, SQTrue), SQ_OK) << lastError(v);
        if (frame < 4) {
            ASSERT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
            EXPECT_EQ(ticks.size(), size_t(frame));
            sq_pop(v, 1);
            EXPECT_EQ(sq_gettop(v), top);
        }
    }
    // The coroutine ended: its result is on top; the host restores its saved top.
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
    const SQChar* result = nullptr;
    ASSERT_EQ(sq_getstring(v, -1, &result), SQ_OK);
    EXPECT_EQ(utf8(result), "done");
    sq_settop(v, saved);
    EXPECT_EQ(ticks, (std::vector<SQInteger>{1, 2, 3}));
    EXPECT_EQ(sq_wakeupvm(v, SQFalse, SQTrue, SQTrue), SQ_ERROR);
    EXPECT_EQ(lastError(v), "cannot resume a vm that is not running any code");
}

TEST_F(HostSequence, NativeSuspendTakesTheWakeUpValue) {
    ASSERT_TRUE(run(R"(
function work() {
    for (local i = 0; i < 2; i++) note("got " + waitFrame());
    return 7;
}
)"));
    ASSERT_TRUE(pushGlobal("work"));
    sq_pushroottable(v);
    ASSERT_EQ(sq_call(v, 1, SQFalse, SQTrue), SQ_OK);
    ASSERT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
    sq_pushstring(v, u"first", -1);
    ASSERT_EQ(sq_wakeupvm(v, SQTrue, SQFalse, SQTrue), SQ_OK);
    ASSERT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
    sq_pushinteger(v, 2);
    ASSERT_EQ(sq_wakeupvm(v, SQTrue, SQTrue, SQTrue), SQ_OK);
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
    SQInteger r = 0;
    EXPECT_EQ(sq_getinteger(v, -1, &r), SQ_OK);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(notes, (std::vector<std::string>{"got first", "got 2"}));
}

TEST_F(HostSequence, SuspendIsRefusedWhereItCannotBeResumed) {
    ASSERT_TRUE(run(R"(
function inner() { suspend(); }
function viaNative() { invoke(inner); }
function work() { suspend(); }
function tryAgain() { suspend(); }
)"));
    // Through a native's call the suspend cannot return to the host.
    ASSERT_TRUE(pushGlobal("viaNative"));
    sq_pushroottable(v);
    EXPECT_EQ(sq_call(v, 1, SQFalse, SQFalse), SQ_ERROR);
    EXPECT_EQ(lastError(v), "cannot suspend through native calls/metamethods");
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
    sq_settop(v, 0);
    // Not from the host itself.
    EXPECT_EQ(sq_suspendvm(v), SQ_ERROR);

    // A call made while the VM is suspended may not suspend; the parked call still resumes.
    ASSERT_TRUE(pushGlobal("work"));
    sq_pushroottable(v);
    ASSERT_EQ(sq_call(v, 1, SQFalse, SQTrue), SQ_OK);
    ASSERT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
    const SQInteger top = sq_gettop(v);
    ASSERT_TRUE(pushGlobal("tryAgain"));
    sq_pushroottable(v);
    EXPECT_EQ(sq_call(v, 1, SQFalse, SQFalse), SQ_ERROR);
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
    sq_settop(v, top);
    ASSERT_EQ(sq_wakeupvm(v, SQFalse, SQFalse, SQTrue), SQ_OK);
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
}

TEST_F(HostSequence, SuspendFromAMetamethodIsRefusedAndLeavesNothingPending) {
    sq_pushroottable(v);
    sq_pushstring(v, u"Thing", -1);
    ASSERT_EQ(sq_newclass(v, SQFalse), SQ_OK);
    bind(-1, "_get", nativeWaitFrame);
    ASSERT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK);
    sq_settop(v, 0);
    ASSERT_TRUE(run(R"(
function work() {
    try { local x = Thing().anything; } catch (e) { note("caught"); }
    tick(1);
    return 5;
}
)"));
    ASSERT_TRUE(pushGlobal("work"));
    sq_pushroottable(v);
    ASSERT_EQ(sq_call(v, 1, SQTrue, SQTrue), SQ_OK);
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
    SQInteger r = 0;
    EXPECT_EQ(sq_getinteger(v, -1, &r), SQ_OK);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(notes, std::vector<std::string>{"caught"});
    EXPECT_EQ(ticks, std::vector<SQInteger>{1});
}

TEST_F(HostSequence, SuspendedFrameCannotBePoppedByTheHost) {
    ASSERT_TRUE(run("function work() { local keep = [1, 2, 3]; suspend(); return keep.len(); }"));
    ASSERT_TRUE(pushGlobal("work"));
    sq_pushroottable(v);
    ASSERT_EQ(sq_call(v, 1, SQFalse, SQTrue), SQ_OK);
    const SQInteger top = sq_gettop(v);
    sq_settop(v, 0);
    EXPECT_EQ(sq_gettop(v), top);
    sq_pop(v, top);
    EXPECT_EQ(sq_gettop(v), top);
    sq_remove(v, 1);
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_EQ(sq_collectgarbage(v), 0);
    ASSERT_EQ(sq_wakeupvm(v, SQFalse, SQTrue, SQTrue), SQ_OK);
    SQInteger n = 0;
    EXPECT_EQ(sq_getinteger(v, -1, &n), SQ_OK);
    EXPECT_EQ(n, 3);
}

// The runtime error report: error, call stack from level 1 (level 0 is the handler itself),
// and the locals of the innermost ten levels.
std::vector<std::string> report;
int handlerCalls = 0;

SQInteger errorHandler(HSQUIRRELVM v) {
    // Only the first report is recorded: an error crossing a native that called with raiseerror
    // is reported by each call level that does not catch it.
    if (handlerCalls++ > 0) return 0;
    const SQChar* msg = nullptr;
    report.push_back(SQ_SUCCEEDED(sq_getstring(v, 2, &msg)) ? "error " + utf8(msg) : "error unknown");
    SQStackInfos si;
    EXPECT_EQ(sq_stackinfos(v, 0, &si), SQ_OK);
    EXPECT_EQ(utf8(si.source), "NATIVE");
    for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level)
        report.push_back("func " + (si.funcname ? utf8(si.funcname) : std::string("unknown")) + " " +
                         (si.source ? utf8(si.source) : std::string("unknown")) + " " + std::to_string(si.line));
    for (SQUnsignedInteger level = 0; level < 10; ++level) {
        for (SQUnsignedInteger i = 0;; ++i) {
            const SQInteger top = sq_gettop(v);
            const SQChar* name = sq_getlocal(v, level, i);
            if (!name) {
                EXPECT_EQ(sq_gettop(v), top);
                break;
            }
            std::string line = std::to_string(level) + " " + utf8(name) + " ";
            SQInteger n;
            SQFloat f;
            const SQChar* s;
            switch (sq_gettype(v, -1)) {
            case OT_INTEGER: sq_getinteger(v, -1, &n); line += std::to_string(n); break;
            case OT_FLOAT: sq_getfloat(v, -1, &f); line += std::to_string(f); break;
            case OT_STRING: sq_getstring(v, -1, &s); line += "\"" + utf8(s) + "\""; break;
            case OT_TABLE: line += "TABLE"; break;
            case OT_CLOSURE: line += "CLOSURE"; break;
            default: line += "OTHER"; break;
            }
            report.push_back(line);
            sq_pop(v, 1);
        }
    }
    return 0;
}

TEST_F(HostSequence, ErrorReportWalksScriptAndNativeFrames) {
    report.clear();
    handlerCalls = 0;
    sq_newclosure(v, errorHandler, 0);
    sq_seterrorhandler(v);
    EXPECT_EQ(sq_gettop(v), 0);
    const std::string script =
        "function g(a) {\n"
        "    local inG = 0.5;\n"
        "    throw \"boom\" + a;\n"
        "}\n"
        "function f(b) {\n"
        "    local inF = \"text\";\n"
        "    invoke(function() : (b) { g(b + 1); });\n"
        "}\n"
        "f(41);\n";
    EXPECT_FALSE(run(script));
    EXPECT_EQ(lastError(v), "boom42");
    const std::vector<std::string> expected = {
        "error boom42",
        "func g test.nut 3",
        "func unknown test.nut 7",
        "func unknown NATIVE -1",
        "func f test.nut 7",
        "func main test.nut 9",
        // Locals in the order the function's local table lists them.
        "1 inG 0.500000",
        "1 a 42",
        "1 this TABLE",
        "2 b 41",  // the free variable comes first
        "2 this TABLE",
        "4 inF \"text\"",
        "4 b 41",
        "4 this TABLE",
        "5 this TABLE",
    };
    EXPECT_EQ(report, expected);
    // Not called for an error a try/catch traps.
    report.clear();
    handlerCalls = 0;
    EXPECT_TRUE(run("try { g(1); } catch (e) { note(e); }"));
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(notes, std::vector<std::string>{"boom1"});
}

TEST_F(HostSequence, CollectionFreesRingsAndRespectsHandles) {
    sq_collectgarbage(v);
    // Two tables holding each other, dropped from the stack.
    sq_newtable(v);
    sq_newtable(v);
    sq_pushstring(v, u"other", -1);
    sq_push(v, -3);
    ASSERT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK);
    sq_pushstring(v, u"other", -1);
    sq_push(v, -2);
    ASSERT_EQ(sq_newslot(v, -4, SQFalse), SQ_OK);
    HSQOBJECT held;
    ASSERT_EQ(sq_getstackobj(v, -1, &held), SQ_OK);
    sq_addref(v, &held);
    sq_addref(v, &held);
    sq_settop(v, 0);
    EXPECT_EQ(sq_collectgarbage(v), 0);
    EXPECT_EQ(sq_release(v, &held), SQFalse);
    EXPECT_EQ(sq_collectgarbage(v), 0);
    // The handle still names a live table.
    sq_pushobject(v, held);
    sq_pushstring(v, u"other", -1);
    ASSERT_EQ(sq_rawget(v, -2), SQ_OK);
    EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
    sq_settop(v, 0);
    EXPECT_EQ(sq_release(v, &held), SQTrue);
    // One object per ring: freeing it frees the rest by reference counting.
    EXPECT_EQ(sq_collectgarbage(v), 1);
    EXPECT_EQ(sq_collectgarbage(v), 0);

    // Script rings are counted the same way, and a weak reference dies with its target.
    ASSERT_TRUE(run("ring <- {}\nring.self <- ring\nwatch <- ring.weakref()\nring = null\n")) << lastError(v);
    EXPECT_EQ(sq_collectgarbage(v), 1);
    ASSERT_TRUE(pushGlobal("watch"));
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);  // a get reads through the weak reference
    sq_pushroottable(v);
    sq_pushstring(v, u"watch", -1);
    ASSERT_EQ(sq_rawget(v, -2), SQ_OK);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);  // so does a raw get
    // The weak reference itself, as a function returns it, names nothing any more.
    ASSERT_TRUE(compile("ring <- {}\nring.self <- ring\nreturn ring.weakref()\n")) << lastError(v);
    sq_pushroottable(v);
    ASSERT_EQ(sq_call(v, 1, SQTrue, SQTrue), SQ_OK);
    ASSERT_TRUE(run("ring = null\n")) << lastError(v);
    EXPECT_EQ(sq_collectgarbage(v), 1);
    ASSERT_EQ(sq_gettype(v, -1), OT_WEAKREF);
    ASSERT_EQ(sq_getweakrefval(v, -1), SQ_OK);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
}

TEST_F(HostSequence, RawGetReadsStoredWeakReferencesAsTheirObjects) {
    ASSERT_TRUE(run("target <- {}\n"
                    "class C { m = null; }\n"
                    "C.s <- target.weakref()\n"
                    "inst <- C()\n"
                    "inst.m = target.weakref()\n"
                    "arr <- [target.weakref()]\n"))
        << lastError(v);
    struct Case {
        const char* container;
        bool integerKey;
        const char16_t* key;
    };
    for (const Case& c : {Case{"C", false, u"s"}, Case{"inst", false, u"m"}, Case{"arr", true, nullptr}}) {
        SCOPED_TRACE(c.container);
        ASSERT_TRUE(pushGlobal(c.container));
        if (c.integerKey)
            sq_pushinteger(v, 0);
        else
            sq_pushstring(v, c.key, -1);
        ASSERT_EQ(sq_rawget(v, -2), SQ_OK);
        EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
        sq_settop(v, 0);
    }
}

TEST_F(HostSequence, ForeignPointerAndPrintPerVm) {
    int owner = 0;
    sq_setforeignptr(v, &owner);
    EXPECT_EQ(sq_getforeignptr(v), &owner);
    ASSERT_TRUE(run("print(\"a\" + 1 + \"\\n\"); print(2.5);"));
    EXPECT_EQ(printed, "a1\n2.5");
    HSQUIRRELVM other = sq_open(1024);
    EXPECT_EQ(sq_getforeignptr(other), nullptr);
    EXPECT_EQ(sq_getprintfunc(other), nullptr);
    sq_close(other);
}

TEST_F(HostSequence, CompileErrorsGoToTheHandlerOnlyWhenRaised) {
    std::u16string bad = u"local x = ;";
    EXPECT_EQ(sq_compilebuffer(v, bad.data(), SQInteger(bad.size()), u"bad.nut", SQTrue), SQ_ERROR);
    ASSERT_EQ(compileErrors.size(), 1u);
    EXPECT_EQ(compileErrors[0], "bad.nut:1:11 expression expected");
    EXPECT_EQ(lastError(v), "expression expected");
    EXPECT_EQ(sq_compilebuffer(v, bad.data(), SQInteger(bad.size()), u"bad.nut", SQFalse), SQ_ERROR);
    EXPECT_EQ(compileErrors.size(), 1u);
    EXPECT_EQ(sq_gettop(v), 0);
    // A script compiling text at run time reports to the handler too; the error is still thrown.
    EXPECT_TRUE(run("try { compilestring(\"local x = ;\", \"dyn.nut\"); } catch (e) { print(e); }"));
    ASSERT_EQ(compileErrors.size(), 2u);
    EXPECT_EQ(compileErrors[1], "dyn.nut:1:11 expression expected");
    EXPECT_EQ(printed, "expression expected");
}

} // namespace
} // namespace sqtest

namespace sqtest {
namespace {

// Closing is clean whatever is still alive: a suspended call, a suspended generator held by the
// root table, a thread suspended inside its own call.
TEST_F(HostSequence, CloseWithSuspendedCallsGeneratorsAndThreads) {
    ASSERT_TRUE(run(R"(
function gen() { local ring = {}; ring.me <- ring; yield 1; yield 2; }
g <- gen();
resume g;
function work() { local keep = { other = g }; suspend(keep); }
)"));
    HSQUIRRELVM t = sq_newthread(v, 1024);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sq_gettype(v, -1), OT_THREAD);
    sq_pushroottable(t);
    sq_pushstring(t, u"work", -1);
    ASSERT_EQ(sq_get(t, -2), SQ_OK);
    sq_pushroottable(t);
    ASSERT_EQ(sq_call(t, 1, SQTrue, SQTrue), SQ_OK);
    EXPECT_EQ(sq_getvmstate(t), SQ_VMSTATE_SUSPENDED);
    EXPECT_EQ(sq_gettype(t, -1), OT_TABLE);  // the value given to suspend
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);

    ASSERT_TRUE(pushGlobal("work"));
    sq_pushroottable(v);
    ASSERT_EQ(sq_call(v, 1, SQFalse, SQTrue), SQ_OK);
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
    // TearDown closes the state now.
}

} // namespace
} // namespace sqtest
