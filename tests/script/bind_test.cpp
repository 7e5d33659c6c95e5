// Binding by signature: every signature the game binds, called with good, missing, extra and
// wrong-typed arguments through the C API; method binding; the full-size function pointers.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "script/ScriptObject.h"
#include "tests/script/script_env.h"

using namespace scripttest;

namespace {

// What the last native received, written as text. Recorder clears it on each call, while the Probe
// methods assign to it; a test that expects no call has to clear it itself.
std::u16string g_record;
int g_calls = 0;
// Only the addresses matter. Argument k points at element k, and element 7 is kept for results, so
// a result cannot be mistaken for an argument.
int g_targets[8];

std::u16string num(long long n) {
    return u16(std::to_string(n));
}

// The show overloads turn one argument into a short tag, picked by its C++ type, so the record
// also proves which type the native was given. The machine has no value worth comparing and is
// always "vm".
std::u16string show(HSQUIRRELVM) {
    return u"vm";
}
std::u16string show(int32_t i) {
    return u"i" + num(i);
}
// std::to_string writes six decimals, so 0.5 becomes "f0.500000". Expected texts go through the
// same function and match exactly.
std::u16string show(float f) {
    return u"f" + u16(std::to_string(f));
}
std::u16string show(bool b) {
    return b ? u"b1" : u"b0";
}
// Null must be told apart here: it is the fallback for a string that could not be read, and
// building a u16string from it would be undefined.
std::u16string show(const char16_t* s) {
    return s ? u"s" + std::u16string(s) : u"s<null>";
}
// Pointers are shown by their index in g_targets, which keeps addresses out of the failure text.
// An unknown pointer that is not null becomes "p?".
std::u16string show(void* p) {
    for (int k = 0; k < 8; ++k)
        if (p == &g_targets[k]) return u"p" + num(k);
    return p ? u"p?" : u"p<null>";
}
std::u16string show(const ScriptObject& o) {
    // An object without a machine is shown before its type is looked at. "o<userdata>" turns up
    // when a native is called without arguments and its first one is an object.
    if (!o.vm) return u"o<none>";
    if (o.type() == OT_INTEGER) return u"o" + num(o.object._unVal.nInteger);
    if (o.type() == OT_USERDATA) return u"o<userdata>";
    return u"o?";
}

// The fixed answer of a native for each return type. expectResult looks for the same values, so
// the two have to change together. A type without a specialisation fails at link time.
template <class R>
R resultOf();
template <>
void resultOf<void>() {}
template <>
int32_t resultOf<int32_t>() {
    return 42;
}
template <>
float resultOf<float>() {
    return 1.5f;
}
template <>
bool resultOf<bool>() {
    return true;
}
template <>
const char16_t* resultOf<const char16_t*>() {
    return u"res";
}
template <>
void* resultOf<void*>() {
    return &g_targets[7];
}
template <>
ScriptObject resultOf<ScriptObject>() {
    // An integer is held in the object itself, so no machine is needed to build this result.
    ScriptObject r(nullptr);
    r.assignInteger(7);
    return r;
}

// Splits a function type into result and parameters and offers a plain static function of just
// that signature, whose address can be bound.
template <class Sig>
struct Recorder;
template <class R, class... P>
struct Recorder<R(P...)> {
    static R call(P... p) {
        ++g_calls;
        // The fold below runs from left to right and puts a comma after each argument: (vm, 10)
        // gives "vm,i10,". The old text has to go first, or calls would pile up in one record.
        g_record.clear();
        ((g_record += show(p) + u","), ...);
        return resultOf<R>();
    }
};

// Gives each signature the same C++ type, void(ScriptObject&, const char16_t*), so that one table
// can hold them all.
template <class F>
void bindAs(ScriptObject& table, const char16_t* name) {
    table.bindFunction(name, &Recorder<F>::call);
}

// The text is not just a label: the test derives the arguments, the expected record and the
// expected errors from it. It has to agree with the type bound beside it.
struct SigRow {
    const char* text;
    void (*bind)(ScriptObject&, const char16_t*);
};

namespace sig {
using vm = HSQUIRRELVM;
using i = int32_t;
using f = float;
using b = bool;
using s = const char16_t*;
using p = void*;
using o = ScriptObject;

// Variadic because the commas inside a signature would otherwise split it into several macro
// arguments; __VA_ARGS__ puts them together again.
#define ROW(text, ...) {text, &bindAs<__VA_ARGS__>}
// Every signature of the game's natives and of the standard natives.
const SigRow kSignatures[] = {
    ROW("v(vm)", void(vm)), ROW("v(vm,i)", void(vm, i)), ROW("v(vm,s)", void(vm, s)), ROW("v(vm,b)", void(vm, b)),
    ROW("v(vm,f)", void(vm, f)), ROW("v(vm,o)", void(vm, o)), ROW("v(vm,p)", void(vm, p)),
    ROW("v(vm,i,i)", void(vm, i, i)), ROW("v(vm,i,f)", void(vm, i, f)), ROW("v(vm,i,b)", void(vm, i, b)),
    ROW("v(vm,i,s)", void(vm, i, s)), ROW("v(vm,f,f)", void(vm, f, f)), ROW("v(vm,o,o)", void(vm, o, o)),
    ROW("v(vm,i,i,i)", void(vm, i, i, i)), ROW("v(vm,f,f,f)", void(vm, f, f, f)),
    ROW("v(vm,o,o,o)", void(vm, o, o, o)), ROW("v(vm,s,s,b)", void(vm, s, s, b)),
    ROW("v(vm,i,i,f)", void(vm, i, i, f)), ROW("v(vm,i,i,i,i)", void(vm, i, i, i, i)),
    ROW("v(vm,f,f,f,f)", void(vm, f, f, f, f)), ROW("v(vm,i,f,f,f)", void(vm, i, f, f, f)),
    ROW("v(vm,i,s,i,i)", void(vm, i, s, i, i)), ROW("v(vm,i,i,i,i,i)", void(vm, i, i, i, i, i)),
    ROW("i(vm)", i(vm)), ROW("i(vm,i)", i(vm, i)), ROW("i(vm,i,i)", i(vm, i, i)), ROW("i(vm,p)", i(vm, p)),
    ROW("i(vm,o)", i(vm, o)),
    ROW("f(vm)", f(vm)), ROW("f(vm,i)", f(vm, i)), ROW("f(vm,i,i)", f(vm, i, i)),
    ROW("b(vm)", b(vm)), ROW("b(vm,i)", b(vm, i)), ROW("b(vm,i,o)", b(vm, i, o)),
    ROW("s(vm,i)", s(vm, i)),
    ROW("p(vm)", p(vm)), ROW("p(vm,i)", p(vm, i)), ROW("p(vm,s)", p(vm, s)), ROW("p(vm,p)", p(vm, p)),
    ROW("p(vm,i,i)", p(vm, i, i)), ROW("p(vm,i,s)", p(vm, i, s)), ROW("p(vm,p,s)", p(vm, p, s)),
    ROW("p(vm,i,i,i)", p(vm, i, i, i)),
    ROW("o(vm)", o(vm)), ROW("o(vm,i)", o(vm, i)), ROW("o(vm,s)", o(vm, s)), ROW("o(vm,o)", o(vm, o)),
    ROW("o(vm,i,o)", o(vm, i, o)), ROW("o(vm,p)", o(vm, p)), ROW("o(vm,p,p,s)", o(vm, p, p, s)),
    ROW("v(p)", void(p)), ROW("v(p,i)", void(p, i)), ROW("v(p,b)", void(p, b)), ROW("v(p,f)", void(p, f)),
    ROW("v(p,i,i)", void(p, i, i)), ROW("v(p,f,f,f)", void(p, f, f, f)), ROW("v(p,i,i,i,i)", void(p, i, i, i, i)),
    ROW("i(p)", i(p)), ROW("f(p)", f(p)), ROW("p(p,p,o)", p(p, p, o)), ROW("f(f)", f(f)), ROW("f(f,f)", f(f, f)),
};
#undef ROW
} // namespace sig

// Pins the number of rows, so that a signature cannot be added or dropped without this line being
// changed too.
static_assert(sizeof(sig::kSignatures) / sizeof(sig::kSignatures[0]) == 62);

struct Parsed {
    char result;
    // The machine is passed by the binding and is no script argument, so it is left out of args
    // and takes up no stack index.
    bool vmFirst;
    std::string args;  // letters of the script arguments
};

// Reads a row's text. "v(vm,i,s)" has 9 characters: the result is 'v', and the 6 characters from
// position 2 are "vm,i,s", which give vmFirst and the args "is".
Parsed parse(const std::string& text) {
    Parsed p{text[0], false, ""};
    std::string inner = text.substr(2, text.size() - 3);
    size_t pos = 0;
    // The comparison includes the end, so empty brackets get one pass whose empty item is ignored.
    // After the last item pos is size + 1 and the loop stops.
    while (pos <= inner.size()) {
        size_t comma = inner.find(',', pos);
        if (comma == std::string::npos) comma = inner.size();
        std::string item = inner.substr(pos, comma - pos);
        if (item == "vm")
            p.vmFirst = true;
        else if (!item.empty())
            p.args += item[0];
        pos = comma + 1;
    }
    return p;
}

// The error expected from the reader of one argument. The index is the stack index: 1 is the
// script's this, so argument k is reported as k + 2, and a bad first integer ends in "get integer
// from stack(2)".
std::u16string readerMessage(char letter, int32_t index) {
    const char* kind = "";
    switch (letter) {
    case 'i': kind = "get integer from stack"; break;
    case 'f': kind = "get float from stack"; break;
    case 'b': kind = "get bool from stack"; break;
    case 's': kind = "get string from stack"; break;
    case 'p': kind = "get user pointer from stack"; break;
    case 'o': kind = "get stack object"; break;
    }
    return u"[] Script Error: " + u16(kind) + u"(" + num(index) + u")";
}

class BindTest : public ScriptFixture {
protected:
    HSQUIRRELVM v() { return vm->vm(); }

    // Pushes the good value of a letter for argument k and returns how the native shows it.
    std::u16string pushGood(char letter, int k) {
        // Most values depend on k, so swapped arguments show in the record: integers at positions
        // 0 and 1 are 10 and 11. A bool is true at each position.
        switch (letter) {
        case 'i': sq_pushinteger(v(), 10 + k); return show(int32_t(10 + k));
        case 'f': sq_pushfloat(v(), 0.5f + k); return show(0.5f + k);
        case 'b': sq_pushbool(v(), SQTrue); return show(true);
        case 's': {
            std::u16string s = u"s" + num(k);
            // A length of -1 means up to the terminator. Squirrel keeps its own copy, so the local
            // string may go out of scope before the call.
            sq_pushstring(v(), s.c_str(), -1);
            return show(s.c_str());
        }
        case 'p': sq_pushuserpointer(v(), &g_targets[k]); return show(static_cast<void*>(&g_targets[k]));
        case 'o': {
            sq_pushinteger(v(), 100 + k);
            return u"o" + num(100 + k);
        }
        }
        return u"";
    }

    // Pushes a value the letter's reader refuses and returns how the fallback shows.
    std::u16string pushWrong(char letter) {
        // Integers and floats convert into each other, so both get a string as the wrong value.
        // 'o' has no case because its reader takes any value; callers skip that letter.
        switch (letter) {
        case 'i': sq_pushstring(v(), u"x", -1); return show(int32_t(0));
        case 'f': sq_pushstring(v(), u"x", -1); return show(0.0f);
        // An integer is not accepted as a bool, not even 1: the native gets false.
        case 'b': sq_pushinteger(v(), 1); return show(false);
        case 's': sq_pushinteger(v(), 5); return show(static_cast<const char16_t*>(nullptr));
        case 'p': sq_pushnull(v()); return show(static_cast<void*>(nullptr));
        }
        return u"";
    }

    // Calls root.name with the values pushed by push(); returns the result handle.
    template <class Push>
    ScriptObject call(const char16_t* name, Push push) {
        // The height is kept so that the stack can be put back whether the call succeeds or not;
        // the function object and any result would otherwise pile up over the many calls.
        SQInteger top = sq_gettop(v());
        ScriptObject fn = vm->getRootTable().getSlot(name);
        sq_pushobject(v(), fn.object);
        // The root table is the script's this at index 1, which moves the first real argument to
        // index 2.
        sq_pushroottable(v());
        int n = push();
        ScriptObject result(nullptr);
        // n + 1 because this counts as a parameter. SQTrue leaves the return value on the stack,
        // and it has to be taken into a handle before sq_settop drops it.
        if (SQ_SUCCEEDED(sq_call(v(), n + 1, SQTrue, SQFalse))) result = ScriptObject::fromStackTop(v());
        sq_settop(v(), top);
        return result;
    }
};

// Compares a result with the value resultOf gives for that letter. An ASSERT here leaves this
// helper only, and the caller goes on with its next check.
void expectResult(char letter, const ScriptObject& r, const std::string& text) {
    SCOPED_TRACE(text);
    switch (letter) {
    // A void native leaves null as the value of the call.
    case 'v': EXPECT_EQ(r.type(), OT_NULL); break;
    case 'i':
        ASSERT_EQ(r.type(), OT_INTEGER);
        EXPECT_EQ(r.object._unVal.nInteger, 42);
        break;
    case 'f':
        ASSERT_EQ(r.type(), OT_FLOAT);
        EXPECT_EQ(r.object._unVal.fFloat, 1.5f);
        break;
    case 'b':
        ASSERT_EQ(r.type(), OT_BOOL);
        EXPECT_NE(r.object._unVal.nInteger, 0);
        break;
    // Only the type; the caller checks the text by reading it back through a table.
    case 's': ASSERT_EQ(r.type(), OT_STRING); break;
    case 'p':
        ASSERT_EQ(r.type(), OT_USERPOINTER);
        EXPECT_EQ(r.object._unVal.pUserPointer, &g_targets[7]);
        break;
    case 'o':
        ASSERT_EQ(r.type(), OT_INTEGER);
        EXPECT_EQ(r.object._unVal.nInteger, 7);
        break;
    }
}

TEST_F(BindTest, EverySignatureReadsItsArgumentsAndPushesItsResult) {
    ScriptObject root = vm->getRootTable();
    for (const SigRow& row : sig::kSignatures) {
        SCOPED_TRACE(row.text);
        Parsed p = parse(row.text);
        // Each row uses the same name, so a row also relies on a new binding replacing the old
        // one.
        row.bind(root, u"native");
        const int n = static_cast<int>(p.args.size());
        std::u16string prefix = p.vmFirst ? u"vm," : u"";

        // Good arguments, then the same with two extra ones (ignored).
        for (int extra : {0, 2}) {
            log.clear();
            g_calls = 0;
            std::u16string expected = prefix;
            ScriptObject r = call(u"native", [&] {
                // The expected record grows while the values are pushed, so both follow the same
                // order.
                for (int k = 0; k < n; ++k) expected += pushGood(p.args[k], k) + u",";
                // Pushed last, above the real arguments. 999 is none of the good values and would
                // stand out in the record.
                for (int k = 0; k < extra; ++k) sq_pushinteger(v(), 999);
                return n + extra;
            });
            EXPECT_EQ(g_calls, 1);
            EXPECT_EQ(u8(g_record), u8(expected)) << "extra " << extra;
            EXPECT_TRUE(log.errors().empty()) << log.dump();
            expectResult(p.result, r, row.text);
            if (p.result == 's' && r.type() == OT_STRING) {
                // The object has no direct string getter in use here, so the text goes through a
                // slot of a fresh table.
                ScriptObject t = scriptNewTable(v());
                t.setSlot(u"r", r);
                EXPECT_EQ(std::u16string(t.getSlotString(u"r")), u"res");
            }
        }

        // No arguments: index 2 is the free variable and the rest are beyond the stack; the
        // highest index is reported first, and an object argument takes the userdata.
        log.clear();
        g_calls = 0;
        call(u"native", [] { return 0; });
        EXPECT_EQ(g_calls, 1) << "the native still runs with the fallbacks";
        std::vector<std::u16string> expectedErrors;
        // For "v(vm,i,f)" n is 2, so the float at index 3 is expected first and the integer at
        // index 2 after it. The record itself still runs from left to right.
        for (int k = n - 1; k >= 0; --k) {
            int32_t index = k + 2;
            // The free variable at index 2 is a userdata. The object reader accepts it without an
            // error, while the other readers report it as a wrong type.
            if (index == 2 && p.args[k] == 'o') continue;
            expectedErrors.push_back(readerMessage(p.args[k], index));
        }
        EXPECT_EQ(log.errors(), expectedErrors) << log.dump();
        if (n > 0 && p.args[0] == 'o') {
            // Shows which value the object picked up. Further object arguments lie beyond the
            // stack and are reported like the rest.
            EXPECT_NE(g_record.find(u"o<userdata>"), std::u16string::npos);
        }

        // One wrong-typed argument at a time (any value is a valid object).
        for (int bad = 0; bad < n; ++bad) {
            if (p.args[bad] == 'o') continue;
            log.clear();
            std::u16string expected = prefix;
            call(u"native", [&] {
                // The other arguments stay good, so one bad value must neither disturb its
                // neighbours nor cause a second error.
                for (int k = 0; k < n; ++k) expected += (k == bad ? pushWrong(p.args[k]) : pushGood(p.args[k], k)) + u",";
                return n;
            });
            EXPECT_EQ(log.errors(), std::vector<std::u16string>{readerMessage(p.args[bad], bad + 2)})
                << "bad argument " << bad << "\n" << log.dump();
            EXPECT_EQ(u8(g_record), u8(expected));
        }
    }
}

TEST_F(BindTest, RebindingReplacesAndChains) {
    ScriptObject root = vm->getRootTable();
    ScriptObject& same = root.bindFunction(u"a", &Recorder<int32_t(HSQUIRRELVM)>::call)
                             .bindFunction(u"a", &Recorder<float(HSQUIRRELVM)>::call);
    // The same object comes back, not a copy, so a chain of bindings keeps working on one table.
    EXPECT_EQ(&same, &root);
    ScriptObject r = call(u"a", [] { return 0; });
    EXPECT_EQ(r.type(), OT_FLOAT) << "the second binding replaced the first";
}

void* nullPointer() {
    return nullptr;
}

// A null void* must not turn into the script's null: the type stays user pointer and only its
// value is zero.
TEST_F(BindTest, NullPointerResultIsAUserPointerNotNull) {
    vm->getRootTable().bindFunction(u"np", nullPointer);
    ScriptObject r = call(u"np", [] { return 0; });
    EXPECT_EQ(r.type(), OT_USERPOINTER);
    EXPECT_EQ(r.object._unVal.pUserPointer, nullptr);
}

TEST_F(BindTest, FunctionPointersAreStoredAtFullSize) {
    // Functions of a position-independent executable sit above 4 GiB; a cut pointer would
    // not call back here.
    EXPECT_GT(reinterpret_cast<uintptr_t>(&Recorder<int32_t(int32_t)>::call), uintptr_t(0xFFFFFFFFu));
    vm->getRootTable().bindFunction(u"n", &Recorder<int32_t(int32_t)>::call);
    ScriptObject fn = vm->getRootTable().getSlot(u"n");
    ASSERT_EQ(fn.type(), OT_NATIVECLOSURE);
    g_calls = 0;
    // This signature has no machine parameter, so 3 is the whole record: "i3,".
    call(u"n", [&] {
        sq_pushinteger(v(), 3);
        return 1;
    });
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(u8(g_record), "i3,");
}

// Instance user data for the method signatures.
struct Probe {
    // Lives in the instance's user data, where no constructor runs, so a test has to set it before
    // the first read.
    float value;
    // Takes the arguments as a whole instead of one by one. The count leaves out this: two pushed
    // values give "args2".
    void args(const ScriptArgs& a) {
        g_record = u"args" + num(a.argumentCount());
    }
    float get() { return value; }
    float getKey(const char16_t* key) {
        g_record = show(key);
        return value;
    }
    float setKey(const char16_t* key, float f) {
        g_record = show(key) + show(f);
        value = f;
        return f;
    }
    // The machine parameter is filled in by the binding for methods too, so scaled and with still
    // read their first script argument at index 2.
    ScriptObject self(HSQUIRRELVM) {
        g_record = u"self";
        return resultOf<ScriptObject>();
    }
    ScriptObject scaled(HSQUIRRELVM, float k) {
        g_record = show(k);
        return resultOf<ScriptObject>();
    }
    ScriptObject with(HSQUIRRELVM, ScriptObject o) {
        g_record = show(o);
        return resultOf<ScriptObject>();
    }
};

// 16 bytes placed in front of ValueBase, so that the second base of Multi does not start where the
// whole object starts.
struct PadBase {
    int32_t words[4];
};
struct ValueBase {
    float b;
    float getB() { return b; }
};
// The method pointer of the second base carries a this-adjustment in its second word.
struct Multi : PadBase, ValueBase {};

class MethodTest : public BindTest {
protected:
    // A class "name" whose instances carry size bytes of user data.
    ScriptObject makeClass(const char16_t* name, SQInteger size) {
        SQInteger top = sq_gettop(v());
        // The stack now builds up as root table, name, class. sq_newslot at -3 therefore addresses
        // the root table and takes name and class off again.
        sq_pushroottable(v());
        sq_pushstring(v(), name, -1);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_newclass(v(), SQFalse)));
        // Set on the class before any instance exists, because the memory is reserved when an
        // instance is made.
        sq_setclassudsize(v(), -1, size);
        // Held before sq_newslot pops the class, so that the caller can still bind methods to it.
        ScriptObject cls = ScriptObject::fromStackTop(v());
        sq_newslot(v(), -3, SQFalse);
        sq_settop(v(), top);
        return cls;
    }
    // Calling a class makes an instance. The one parameter is this, so no argument reaches a
    // constructor.
    ScriptObject instanceOf(const ScriptObject& cls) {
        SQInteger top = sq_gettop(v());
        sq_pushobject(v(), cls.object);
        sq_pushroottable(v());
        ScriptObject r(nullptr);
        if (SQ_SUCCEEDED(sq_call(v(), 1, SQTrue, SQFalse))) r = ScriptObject::fromStackTop(v());
        sq_settop(v(), top);
        return r;
    }
    template <class Push>
    ScriptObject callMethod(const ScriptObject& self, const char16_t* name, Push push) {
        SQInteger top = sq_gettop(v());
        // Looked up through the object itself, and the object is then passed as this at index 1,
        // where the binding finds the instance data. In BindTest::call that place holds the root
        // table.
        ScriptObject fn = self.getSlot(name);
        sq_pushobject(v(), fn.object);
        sq_pushobject(v(), self.object);
        int n = push();
        ScriptObject result(nullptr);
        if (SQ_SUCCEEDED(sq_call(v(), n + 1, SQTrue, SQFalse))) result = ScriptObject::fromStackTop(v());
        sq_settop(v(), top);
        return result;
    }
};

TEST_F(MethodTest, EveryMethodSignatureReadsFromIndexTwoOnward) {
    ScriptObject cls = makeClass(u"Probe", sizeof(Probe));
    cls.bindFunction(u"args", &Probe::args)
        .bindFunction(u"get", &Probe::get)
        .bindFunction(u"getKey", &Probe::getKey)
        .bindFunction(u"setKey", &Probe::setKey)
        .bindFunction(u"self", &Probe::self)
        .bindFunction(u"scaled", &Probe::scaled)
        .bindFunction(u"with", &Probe::with);
    ScriptObject inst = instanceOf(cls);
    ASSERT_EQ(inst.type(), OT_INSTANCE);
    auto* probe = static_cast<Probe*>(inst.getInstanceUp());
    ASSERT_NE(probe, nullptr);
    // Written through the instance's own memory, so get returning 4.0 shows that the method ran on
    // this very instance.
    probe->value = 4.0f;

    EXPECT_EQ(callMethod(inst, u"args", [&] {
                  sq_pushinteger(v(), 1);
                  sq_pushinteger(v(), 2);
                  return 2;
              }).type(),
              OT_NULL);
    EXPECT_EQ(u8(g_record), "args2");
    ScriptObject r = callMethod(inst, u"get", [] { return 0; });
    EXPECT_EQ(r.object._unVal.fFloat, 4.0f);
    callMethod(inst, u"getKey", [&] {
        sq_pushstring(v(), u"k", -1);
        return 1;
    });
    EXPECT_EQ(u8(g_record), "sk");
    r = callMethod(inst, u"setKey", [&] {
        sq_pushstring(v(), u"k", -1);
        // An integer for a float parameter: it is converted to 9.0 without an error, as the empty
        // log below confirms.
        sq_pushinteger(v(), 9);
        return 2;
    });
    EXPECT_EQ(r.object._unVal.fFloat, 9.0f);
    EXPECT_EQ(probe->value, 9.0f);
    r = callMethod(inst, u"self", [] { return 0; });
    EXPECT_EQ(r.object._unVal.nInteger, 7);
    callMethod(inst, u"scaled", [&] {
        sq_pushinteger(v(), 2);
        return 1;
    });
    EXPECT_EQ(u8(g_record), u8(show(2.0f)));
    callMethod(inst, u"with", [&] {
        sq_pushinteger(v(), 55);
        return 1;
    });
    EXPECT_EQ(u8(g_record), "o55");
    EXPECT_TRUE(log.errors().empty()) << log.dump();

    // Bad arguments: the float of (s, f) is read first, then the string.
    callMethod(inst, u"setKey", [&] {
        // The two types are swapped: an integer where the key belongs, at index 2, and a string
        // where the number belongs, at index 3.
        sq_pushinteger(v(), 1);
        sq_pushstring(v(), u"x", -1);
        return 2;
    });
    EXPECT_EQ(log.errors(), (std::vector<std::u16string>{u"[] Script Error: get float from stack(3)",
                                                         u"[] Script Error: get string from stack(2)"}));
    log.clear();
    // Without an argument index 2 is again not a number, so the float reader reports it as it does
    // for plain functions.
    callMethod(inst, u"scaled", [] { return 0; });
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{u"[] Script Error: get float from stack(2)"});
}

TEST_F(MethodTest, AMethodOnANonInstanceIsReportedAndNotCalled) {
    ScriptObject cls = makeClass(u"Probe", sizeof(Probe));
    cls.bindFunction(u"args", &Probe::args);
    ScriptObject table = scriptNewTable(v());
    // The class's bound function is put into a plain table, so that the script's this is a table
    // and has no instance data.
    table.setSlot(u"args", cls.getSlot(u"args"));
    g_record.clear();
    callMethod(table, u"args", [] { return 0; });
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{u"[] Script Error: get instance up from stack(1)"});
    // Plain functions run with fallback values after an error. A method has no object to run on,
    // so it must not be entered at all.
    EXPECT_TRUE(g_record.empty());
}

TEST_F(MethodTest, MemberPointersKeepTheirThisAdjustment) {
    // getB belongs to ValueBase. Converting it to a pointer of Multi adds the distance to that
    // base, 16 bytes, as the adjustment of this.
    float (Multi::*getB)() = &Multi::getB;
    // Two words, the function and the adjustment. A binding that stored only the first would lose
    // the 16.
    static_assert(sizeof(getB) == 2 * sizeof(void*));
    ScriptObject cls = makeClass(u"Multi", sizeof(Multi));
    cls.bindFunction(u"getB", getB);
    ScriptObject inst = instanceOf(cls);
    // The object is built in the instance's user data, which is why the class was given
    // sizeof(Multi). The braces zero the padding words, so a call without the adjustment would
    // read 0 from them instead of 2.5.
    auto* m = new (inst.getInstanceUp()) Multi{};
    m->b = 2.5f;
    ScriptObject r = callMethod(inst, u"getB", [] { return 0; });
    ASSERT_EQ(r.type(), OT_FLOAT);
    EXPECT_EQ(r.object._unVal.fFloat, 2.5f);
}

} // namespace
