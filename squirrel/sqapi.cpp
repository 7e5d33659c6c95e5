// The C API over the VM: stack access, objects, calls, suspension, handles, debugging.
//
// Indices: positive ones count from the base of the running native (1 is `this`) or, outside any
// native, from the bottom of the stack; negative ones from the top. Nothing the caller passes is
// trusted: a bad index, a wrong type or a missing operand sets the last error and leaves the stack
// as it was (functions returning SQRESULT return SQ_ERROR).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "squirrel/sqapi_internal.h"
#include "squirrel/sqbaselib.h"
#include "squirrel/sqclass.h"
#include "squirrel/sqgc.h"

using sq::Array;
using sq::Class;
using sq::Closure;
using sq::Collectable;
using sq::Frame;
using sq::FuncProto;
using sq::Instance;
using sq::NativeClosure;
using sq::ObjectType;
using sq::SharedState;
using sq::Table;
using sq::UserData;
using sq::Value;
using sq::VM;

namespace sqapi {

namespace {

// sq_open and sq_newthread clamp the requested size into a range: at least 131072 for a root VM or
// 65536 for a thread, and at most 4194304 for either. Smaller requests are raised silently and
// larger ones cut, so the host's number is only a hint.
constexpr size_t kMinRootStack = size_t(1) << 17;
constexpr size_t kMinThreadStack = size_t(1) << 16;
constexpr size_t kMaxStack = size_t(1) << 22;
constexpr SQUnsignedInteger kMaxUserData = 1u << 28;
constexpr SQInteger kMaxArray = 1 << 26;
constexpr size_t kMaxSource = size_t(1) << 26;

// Private registry keys: user pointers to these addresses cannot be made by scripts.
const char kApiStateKey = 0;
// Both key constants hold the same byte. Only their addresses tell the two registry entries apart,
// so they must stay separate objects.
const char kRefTableKey = 0;

// The cast only drops const to fit the user pointer type; the pointer serves as an identity.
Value privateKey(const char* k) { return Value::userPointer(const_cast<char*>(k)); }

// Host callbacks of one state, kept as the bytes of a userdata in the registry so they live
// and die with the state.
struct ApiState {
    // The raw pointer is kept beside the bridge in SharedState::print because sq_getprintfunc has
    // to hand back exactly what the host passed in.
    SQPRINTFUNCTION print;
    // compileText calls this one directly, while compilestring goes through the hook that
    // sq_setcompilererrorhandler installs in the shared state.
    SQCOMPILERERROR compileError;
};

// Finds the userdata holding the callbacks, or makes it when create is set. Null means the
// registry is not a table, or nothing is stored yet and create is false. The creating caller,
// writeApiState, fills the whole block at once, so a fresh block is not read before it is written.
UserData* apiStateData(VM* v, bool create) {
    SharedState* ss = v->shared();
    if (ss->registry.type != sq::OT_TABLE) return nullptr;
    Value key = privateKey(&kApiStateKey), ud;
    if (ss->registry.t->get(key, ud) && ud.type == sq::OT_USERDATA) return ud.ud;
    if (!create) return nullptr;
    UserData* u = UserData::create(ss, sizeof(ApiState));
    ss->registry.t->newSlot(key, Value(u));
    return u;
}

// With nothing stored, both callbacks read as null. Setters read the whole struct, change one
// field and write it all back, which keeps the other callback intact.
ApiState readApiState(VM* v) {
    ApiState s{};
    if (UserData* u = apiStateData(v, false)) std::memcpy(&s, u->data(), sizeof s);
    return s;
}

void writeApiState(VM* v, const ApiState& s) {
    if (UserData* u = apiStateData(v, true)) std::memcpy(u->data(), &s, sizeof s);
}

// The table maps an object to the integer count of sq_addref calls on it. Because the object is
// the key, its entry holds a reference, and that is what keeps it alive for the host. Only
// sq_addref passes create; sq_release treats a missing table as nothing recorded.
Table* refTable(VM* v, bool create) {
    SharedState* ss = v->shared();
    if (ss->registry.type != sq::OT_TABLE) return nullptr;
    Value key = privateKey(&kRefTableKey), t;
    if (ss->registry.t->get(key, t) && t.type == sq::OT_TABLE) return t.t;
    if (!create) return nullptr;
    Table* nt = Table::create(ss);
    ss->registry.t->newSlot(key, Value(nt));
    return nt;
}

// Forwards the base library's print to the host's function, as "%s" and the text.
struct PrintBridge {
    SQPRINTFUNCTION fn;
    VM* vm;
    void operator()(std::u16string_view text) const {
        // A string view need not end in a zero, and "%s" needs one, so the text is copied first.
        std::u16string s(text);
        // The text travels as an argument, not as the format, so a percent sign printed by a
        // script is not read as a directive.
        fn(vm, u"%s", s.c_str());
    }
};

// A negative length means the string ends at its first zero; an explicit length may include zeros.
// A null pointer gives an empty view whatever the length.
std::u16string_view textOf(const SQChar* s, SQInteger len) {
    if (!s) return {};
    if (len < 0) return std::u16string_view(s);
    return std::u16string_view(s, size_t(len));
}

// Each UTF-16 unit outside ASCII becomes one question mark, so a surrogate pair gives two. That is
// enough for type masks, the one use here.
std::string narrow(const SQChar* s) {
    std::string out;
    if (s)
        for (; *s; ++s) out.push_back(*s < 0x80 ? char(*s) : '?');
    return out;
}

// Returning SQ_ERROR lets a caller raise and leave in a single statement.
SQRESULT fail(VM* v, const char* msg) {
    v->raise(msg);
    return SQ_ERROR;
}

SQRESULT fail(VM* v, const std::string& msg) { return fail(v, msg.c_str()); }

// Text of a value in type errors, without calling metamethods.
std::string valueText(const Value& x) {
    char buf[64];
    switch (x.type) {
    // Long strings are cut to their first 50 units to keep the message short.
    case sq::OT_STRING: return sq::toUtf8(x.s->view().substr(0, 50));
    case sq::OT_INTEGER: return std::to_string(x.i);
    case sq::OT_FLOAT: return sq::formatFloat(x.f, 14);
    case sq::OT_BOOL: return x.b ? "true" : "false";
    case sq::OT_NULL: return "null";
    default:
        // The address is cut to 32 bits to fit the eight hex digits, so on a 64-bit build it shows
        // only the low half. A user pointer prints its own value, the other types the address of
        // their object.
        std::snprintf(buf, sizeof buf, "(%s : 0x%08X)", sq::typeName(x.type),
                      uint32_t(reinterpret_cast<uintptr_t>(x.type == sq::OT_USERPOINTER ? x.up : x.rc)));
        return buf;
    }
}

SQRESULT wrongType(VM* v, const Value& got, ObjectType expected) {
    return fail(v, std::string("wrong argument type, expected '") + sq::typeName(expected) + "' got '" +
                       valueText(got) + "'");
}

// An object has at most one weak reference, cached in its `weak` field, so asking twice gives the
// same one. Values that are not reference counted have nothing to track and come back unchanged:
// the integer 5 yields 5.
Value makeWeakRef(const Value& o) {
    if (!o.isRef()) return o;
    if (o.rc->weak) return Value(o.rc->weak);
    sq::WeakRef* w = new sq::WeakRef();
    w->objType = o.type;
    w->obj = o.rc;
    o.rc->weak = w;
    return Value(w);
}

// Host handles carry an arbitrary tag, and the tag decides how the union is read. fromHandle uses
// this filter to turn any unlisted tag into null instead of following its payload as a pointer. A
// new object type must be added here, or its handles read as null.
bool knownType(uint32_t t) {
    switch (t) {
    case sq::OT_NULL:
    case sq::OT_INTEGER:
    case sq::OT_FLOAT:
    case sq::OT_BOOL:
    case sq::OT_STRING:
    case sq::OT_TABLE:
    case sq::OT_ARRAY:
    case sq::OT_USERDATA:
    case sq::OT_CLOSURE:
    case sq::OT_NATIVECLOSURE:
    case sq::OT_GENERATOR:
    case sq::OT_USERPOINTER:
    case sq::OT_THREAD:
    case sq::OT_CLASS:
    case sq::OT_INSTANCE:
    case sq::OT_WEAKREF: return true;
    default: return false;
    }
}

} // namespace

VM* toVM(HSQUIRRELVM v) { return v; }

// The lowest stack position the current caller may consume. A native owns everything from its
// base, including `this` and its arguments. Above a script frame the floor is that frame's top, so
// host calls cannot pop the registers the script is still using.
int32_t stackFloor(VM* v) {
    if (v->frames.empty()) return 0;
    const Frame& f = v->frames.back();
    return f.native ? f.base : f.top;
}

// The null result lets a lookup that returns a Value* raise and return in one statement.
sq::Value* raiseBadIndex(VM* v) {
    v->raise("invalid stack index");
    return nullptr;
}

// Values above the floor that the caller may consume.
bool haveOperands(VM* v, int32_t n) {
    // The operands must lie above both the floor and the index base. With top 12 and both at 10, a
    // request for two passes and a request for three raises the error.
    if (v->top - stackFloor(v) >= n && v->top - stackBase(v) >= n) return true;
    v->raise("not enough params in the stack");
    return false;
}

bool pushValue(VM* v, const Value& x) { return v->push(x); }

constexpr const char* kNotClass = "the object is not a class";
constexpr const char* kNotInstance = "the object is not a class instance";

// The stack value at idx when it has type t; otherwise null, with the error raised.
Value* typedSlot(VM* v, SQInteger idx, ObjectType t, const char* message) {
    // Without a VM there is nowhere to store an error, so this case is silent. The class and
    // instance functions rely on this check and do not test v themselves before calling.
    if (!v) return nullptr;
    Value* x = slot(v, idx);
    if (!x) return nullptr;
    if (x->type != t) {
        fail(v, message);
        return nullptr;
    }
    return x;
}

// Where a class keeps the attributes of key: its own for null, a member's otherwise.
Value* attributeSlot(Class* c, const Value& key) {
    // The result points into the class, so callers must hold the class while they use it. Null
    // means that no member has this key.
    if (key.isNull()) return &c->attributes;
    sq::ClassMember* m = c->findMember(key);
    return m ? &m->attrs : nullptr;
}

Value fromHandle(const HSQOBJECT& o) {
    const uint32_t t = uint32_t(o._type);
    if (!knownType(t)) return Value();
    switch (t) {
    case sq::OT_NULL: return Value();
    case sq::OT_INTEGER: return Value::integer(o._unVal.nInteger);
    case sq::OT_FLOAT: return Value::real(o._unVal.fFloat);
    case sq::OT_BOOL: return Value::boolean(o._unVal.nInteger != 0);
    case sq::OT_USERPOINTER: return Value::userPointer(o._unVal.pUserPointer);
    default: {
        Value x;
        if (o._unVal.raw == 0) return x;
        x.type = ObjectType(t);
        x.raw = o._unVal.raw;
        // Filling type and raw by hand takes no reference, so the count is raised here to match
        // the owning Value that is returned.
        x.rc->refs++;
        return x;
    }
    }
}

// Copies the bits without raising the count. The handle is therefore borrowed: it stays valid only
// while something else holds the object, and a host that wants to keep it longer must call
// sq_addref.
HSQOBJECT toHandle(const Value& x) {
    HSQOBJECT o;
    o._type = SQObjectType(uint32_t(x.type));
    o._unVal.raw = x.raw;
    return o;
}

} // namespace sqapi

using namespace sqapi;

// ---- VM ----

HSQUIRRELVM sq_open(SQInteger initialstacksize) {
    size_t n = initialstacksize > 0 ? size_t(initialstacksize) : 0;
    // Worked values: a request of 1024 or of -5 gives 131072, 200000 stays as it is, and 10000000
    // gives 4194304.
    n = std::min(std::max(n, kMinRootStack), kMaxStack);
    return sq::openVM(n);
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize) {
    if (!friendvm) return nullptr;
    VM* f = toVM(friendvm);
    size_t n = initialstacksize > 0 ? size_t(initialstacksize) : 0;
    n = std::min(std::max(n, kMinThreadStack), kMaxStack);
    VM* t = new VM(f->shared(), n);
    // The Value owns the thread from here, so a failed push releases it. On success the friend's
    // stack slot holds it; the returned pointer carries no reference of its own, so popping that
    // slot can end the thread unless it is held elsewhere.
    Value tv(t);
    // The thread shares the table itself, so new globals show up in both VMs. Replacing the root
    // table or the error handler on one VM later does not affect the other.
    t->roottable = f->roottable;
    t->errorHandler = f->errorHandler;
    t->debugHook = f->debugHook;
    if (!pushValue(f, tv)) return nullptr;
    return t;
}

void sq_seterrorhandler(HSQUIRRELVM v) {
    if (!v || !haveOperands(v, 1)) return;
    Value h = v->stack[size_t(v->top - 1)];
    // The value leaves the stack before its type is looked at, so it is consumed even when it is
    // rejected. Null is accepted and removes the handler.
    v->pop();
    if (h.type == sq::OT_CLOSURE || h.type == sq::OT_NATIVECLOSURE || h.isNull())
        v->errorHandler = h;
    else
        v->raise("the error handler must be a closure or null");
}

void sq_close(HSQUIRRELVM v) {
    if (!v) return;
    SharedState* ss = v->shared();
    // A call that arrives during shutdown, for example from a release hook, must not start a
    // second close.
    if (ss->closing) return;
    // Closing through any thread closes the whole state, by way of its root VM. Every handle and
    // thread of that state is unusable afterwards.
    sq::closeVM(ss->rootVM ? ss->rootVM : v);
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) {
    if (v) foreignPtr(v) = p;
}

SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v ? foreignPtr(v) : nullptr; }

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc) {
    if (!v) return;
    // The function is stored twice: as the raw pointer for sq_getprintfunc, and wrapped in a
    // PrintBridge for the base library. The bridge is tied to the root VM when there is one,
    // because v may be a thread that is gone long before the state is, so the callback receives
    // the root VM rather than the thread that printed.
    ApiState s = readApiState(v);
    s.print = printfunc;
    writeApiState(v, s);
    SharedState* ss = v->shared();
    if (printfunc)
        ss->print = PrintBridge{printfunc, ss->rootVM ? ss->rootVM : v};
    else
        ss->print = nullptr;
}

SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return v ? readApiState(v).print : nullptr; }

SQRESULT sq_suspendvm(HSQUIRRELVM v) {
    if (!v) return SQ_ERROR;
    if (v->suspended) return fail(v, "cannot suspend an already suspended vm");
    // Native calls and metamethods in progress live on the C++ stack, which cannot be set aside
    // and continued later.
    if (!v->canSuspend()) return fail(v, "cannot suspend through native calls/metamethods");
    v->suspendValue.setNull();
    // Nothing stops here; only the request is noted. sq_call and sq_wakeupvm learn that the VM did
    // stop from `suspended`, and pass on suspendValue, which is cleared above so that no older
    // value is reported.
    v->suspendRequested = true;
    return SQ_OK;
}

namespace {

// The bookkeeping of a suspended call, set aside while the host makes another call on the VM.
struct SuspendedCall {
    // Lets sq_call run restore unconditionally: when nothing was parked, it does nothing.
    bool active = false;
    int32_t target = -1;
    size_t exitDepth = 0;
    bool report = false;
    int32_t nested = 0;
    int32_t base = 0;
    Value value;

    // Copies the suspend fields out and clears `suspended`, so that the next v->call starts like
    // one on a VM that was not suspended. Each park needs a matching restore, because runDepth is
    // raised here and lowered there.
    void park(VM* v) {
        active = true;
        target = v->suspendTarget;
        exitDepth = v->suspendExitDepth;
        report = v->suspendReport;
        nested = v->suspendNested;
        base = v->suspendBase;
        value = v->suspendValue;
        v->suspended = false;
        // A suspend inside the nested call would have to give up the parked one: refuse it.
        v->runDepth++;
    }
    void restore(VM* v) {
        if (!active) return;
        v->runDepth--;
        v->suspended = true;
        v->suspendTarget = target;
        v->suspendExitDepth = exitDepth;
        v->suspendReport = report;
        v->suspendNested = nested;
        v->suspendBase = base;
        v->suspendValue = value;
        // A request left over from the nested call must not take effect in the parked one when it
        // is woken.
        v->suspendRequested = false;
    }
};

} // namespace

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
    if (!v) return SQ_ERROR;
    if (params < 0 || !haveOperands(v, params + 1)) return fail(v, "not enough params in the stack");
    // `params` counts `this`. With top 10 and params 3, the closure is at 6, `base` is 7, and
    // slots 7 to 9 hold `this` and two arguments. After an ordinary return the top is back at 7,
    // so the closure stays for the caller to pop or call again.
    Value fn = v->stack[size_t(v->top - params - 1)];
    const int32_t base = v->top - params;
    SuspendedCall parked;
    if (v->suspended) parked.park(v);
    Value result;
    // The earlier state comes back after a finished call, so a call made from inside a native
    // leaves the VM running, while one made by an idle host leaves it idle.
    const VM::ThreadState before = v->state;
    v->state = VM::ThreadState::Running;
    bool ok = v->call(fn, params, result, raiseerror != 0);
    if (v->suspended) {
        // The closure, `this`, the arguments and the frame stay; the suspend's value is the result.
        v->state = VM::ThreadState::Suspended;
        // Moving the value out and clearing the field keeps the VM from holding on to it until the
        // next suspend.
        Value sv = std::move(v->suspendValue);
        v->suspendValue.setNull();
        if (retval) pushValue(v, sv);
        return SQ_OK;
    }
    while (v->top > base) v->stack[size_t(--v->top)].setNull();
    parked.restore(v);
    v->state = before;
    if (!ok) return SQ_ERROR;
    // Pushed only after the arguments are gone, so the result lands directly above the closure. A
    // failed call pushes nothing, even when retval is set; the caller has to check the return code
    // before reading the stack.
    if (retval) pushValue(v, result);
    return SQ_OK;
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror) {
    if (!v) return SQ_ERROR;
    // suspendExitDepth is the index of the suspended call's own frame, so there must be more
    // frames than that. The lookup of callBase below depends on it.
    if (!v->suspended || v->frames.size() <= v->suspendExitDepth)
        return fail(v, "cannot resume a vm that is not running any code");
    Value wake;
    if (resumedret) {
        // The wake value must lie above the suspended frame's top. Without this check the pop
        // would take one of the registers the script needs when it continues.
        if (v->top <= v->frames.back().top) return fail(v, "not enough params in the stack");
        wake = v->stack[size_t(v->top - 1)];
        v->pop();
    }
    // Read before waking, because the frame no longer exists once the call has finished.
    const int32_t callBase = v->frames[v->suspendExitDepth].base;
    v->state = VM::ThreadState::Running;
    Value result;
    bool ok = v->wakeup(wake, result, raiseerror != 0);
    if (v->suspended) {
        v->state = VM::ThreadState::Suspended;
        Value sv = std::move(v->suspendValue);
        v->suspendValue.setNull();
        if (retval) pushValue(v, sv);
        return SQ_OK;
    }
    // Unlike sq_call there is no earlier state to put back: the call that was suspended is
    // finished, whether it succeeded or failed.
    v->state = VM::ThreadState::Idle;
    // As after an ordinary call: `this` and the arguments are gone, the closure stays.
    while (v->top > callBase) v->stack[size_t(--v->top)].setNull();
    if (!ok) return SQ_ERROR;
    if (retval) pushValue(v, result);
    return SQ_OK;
}

SQInteger sq_getvmstate(HSQUIRRELVM v) {
    if (!v) return SQ_VMSTATE_IDLE;
    // Tested first, because a suspended VM still has its frames and would otherwise be reported as
    // running.
    if (v->suspended) return SQ_VMSTATE_SUSPENDED;
    return v->frames.empty() ? SQ_VMSTATE_IDLE : SQ_VMSTATE_RUNNING;
}

// ---- compiler ----

namespace {

SQRESULT compileText(VM* v, std::u16string_view src, const SQChar* sourcename, SQBool raiseerror) {
    SharedState* ss = v->shared();
    std::u16string name = sourcename ? std::u16string(sourcename) : std::u16string();
    sq::CompileResult r = sq::compileInVM(ss, src, name);
    if (!r.main) {
        sq::CompileError e = r.error.value_or(sq::CompileError{u"compilation failed", 0, 0});
        if (raiseerror) {
            if (SQCOMPILERERROR h = readApiState(v).compileError) h(v, e.message.c_str(), name.c_str(), e.line, e.column);
        }
        v->raiseU(e.message);
        return SQ_ERROR;
    }
    Value closure;
    std::string error;
    // A failure to load the compiled image has no source position, so it goes to the last error
    // only and not to the compile error handler.
    if (!sq::loadImage(v, *r.main, closure, error)) return fail(v, error);
    return pushValue(v, closure) ? SQ_OK : SQ_ERROR;
}

} // namespace

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename,
                    SQBool raiseerror) {
    if (!v) return SQ_ERROR;
    if (!read) return fail(v, "invalid read function");
    std::u16string src;
    // A zero from the reader ends the source, so the text itself cannot contain one. The size is
    // checked before each character is added, so a reader that never returns zero is stopped at
    // 67108864 characters instead of using up memory.
    for (;;) {
        SQInteger c = read(p);
        if (c == 0) break;
        if (src.size() >= kMaxSource) return fail(v, "source too long");
        src.push_back(SQChar(c));
    }
    return compileText(v, src, sourcename, raiseerror);
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                          SQBool raiseerror) {
    if (!v) return SQ_ERROR;
    if (!s && size != 0) return fail(v, "invalid source buffer");
    if (size < 0) return fail(v, "invalid source size");
    // A null pointer gets this far only with size 0, where an empty literal stands in for it.
    return compileText(v, std::u16string_view(s ? s : u"", size_t(size)), sourcename, raiseerror);
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) {
    // The flag sits in the shared state, so it applies to every thread of it and not just to v.
    if (v) v->shared()->debugInfo = enable != 0;
}

void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) {
    if (!v) return;
    // The handler goes to two places: the stored struct, which compileText reads, and the shared
    // hook set below. Both must change together, or sq_compile and compilestring would report to
    // different handlers.
    ApiState s = readApiState(v);
    s.compileError = f;
    writeApiState(v, s);
    // compilestring reports through the state's hook.
    if (f)
        v->shared()->compileError = [f](VM* vm, const sq::CompileError& e, std::u16string_view source) {
            // The source name comes as a view, so it is copied to give the C callback a
            // zero-terminated string.
            std::u16string name(source);
            f(vm, e.message.c_str(), name.c_str(), e.line, e.column);
        };
    else
        v->shared()->compileError = nullptr;
}

// ---- stack ----

void sq_push(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return;
    if (Value* x = slot(v, idx)) {
        // x points into the very stack that is about to be pushed to. The copy keeps the value
        // independent of whatever the push does there.
        Value copy = *x;
        pushValue(v, copy);
    }
}

void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop) {
    if (!v || nelemstopop <= 0) return;
    if (!haveOperands(v, nelemstopop)) return;
    v->pop(nelemstopop);
}

void sq_poptop(HSQUIRRELVM v) { sq_pop(v, 1); }

void sq_remove(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return;
    int32_t a = absIndex(v, idx);
    // The floor check keeps a host call from closing up the registers of a running script frame,
    // which would shift its variables.
    if (a < 0 || a < stackFloor(v)) {
        v->raise("invalid stack index");
        return;
    }
    // Moves everything above the gap down by one and then pops the spare top slot. Removing B from
    // A, B, C, D leaves A, C, D.
    for (int32_t i = a; i + 1 < v->top; ++i) v->stack[size_t(i)] = std::move(v->stack[size_t(i + 1)]);
    v->pop();
}

SQInteger sq_gettop(HSQUIRRELVM v) { return v ? v->top - stackBase(v) : 0; }

void sq_settop(HSQUIRRELVM v, SQInteger newtop) {
    if (!v) return;
    // Added in 64 bits, since a large newtop plus the base could overflow 32 bits and pass the
    // checks as a negative number. Shrinking clears each dropped slot so its reference is
    // released, and growing fills the new slots with null.
    const int64_t target = int64_t(stackBase(v)) + newtop;
    if (newtop < 0 || target < stackFloor(v)) {
        v->raise("invalid stack index");
        return;
    }
    if (!v->stackFits(size_t(target))) {
        v->raise("stack overflow");
        return;
    }
    while (v->top > target) v->stack[size_t(--v->top)].setNull();
    while (v->top < target) v->stack[size_t(v->top++)].setNull();
}

void sq_reservestack(HSQUIRRELVM v, SQInteger nsize) {
    if (!v) return;
    // Only tests whether that many more values would fit. The top does not move, so nothing has to
    // be undone afterwards.
    if (nsize < 0 || !v->stackFits(size_t(int64_t(v->top) + nsize))) v->raise("stack overflow");
}

SQInteger sq_cmp(HSQUIRRELVM v) {
    if (!v || !haveOperands(v, 2)) return 0;
    // The value pushed first is the left operand: with 3 below 5 the result is -1. Both values
    // stay on the stack.
    Value a = v->stack[size_t(v->top - 2)], b = v->stack[size_t(v->top - 1)];
    // Equality comes first, so equal values give 0 without needing an order between them.
    if (VM::equal(a, b)) return 0;
    int32_t r = 0;
    // A failed comparison returns 0 as well, so 0 alone does not prove that the values are equal.
    if (!v->compare(a, b, r)) return 0;
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx) {
    if (!dest || !src) return;
    // Objects belong to one shared state. A reference on another state's stack would outlive the
    // state that has to release it.
    if (dest->shared() != src->shared()) {
        dest->raise("cannot move values between states");
        return;
    }
    // A bad index concerns the source stack, so the error is set on src, while a failed push
    // concerns dest.
    if (Value* x = slot(src, idx)) {
        Value copy = *x;
        pushValue(dest, copy);
    }
}

// ---- object creation ----

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size) {
    if (!v) return nullptr;
    if (size > kMaxUserData) {
        v->raise("userdata too big");
        return nullptr;
    }
    UserData* u = UserData::create(v->shared(), size);
    Value uv(u);
    if (!pushValue(v, uv)) return nullptr;
    // The block belongs to the userdata, which at this point is held by the stack slot. The
    // pointer is good only as long as the userdata is referenced somewhere.
    return u->data();
}

void sq_newtable(HSQUIRRELVM v) {
    if (v) pushValue(v, Value(Table::create(v->shared())));
}

void sq_newarray(HSQUIRRELVM v, SQInteger size) {
    if (!v) return;
    if (size < 0 || size > kMaxArray) {
        v->raise("invalid array size");
        return;
    }
    pushValue(v, Value(Array::create(v->shared(), size_t(size))));
}

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
    if (!v) return;
    if (!func) {
        v->raise("invalid native function");
        return;
    }
    // The limit of 255 also makes the casts to int32_t below lossless.
    if (nfreevars > 255 || !haveOperands(v, int32_t(nfreevars))) return;
    NativeClosure* nc = new NativeClosure(v->shared(), func);
    Value cv(nc);
    // Free variables keep the order in which they were pushed: after pushing A and then B with
    // nfreevars 2, A is number 0 and B number 1, which are the indices sq_setfreevariable uses.
    // They are copied before the pop releases their slots.
    const int32_t first = v->top - int32_t(nfreevars);
    for (int32_t i = first; i < v->top; ++i) nc->outers.push_back(v->stack[size_t(i)]);
    v->pop(int32_t(nfreevars));
    pushValue(v, cv);
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
    if (!v) return SQ_ERROR;
    Value* x = slot(v, -1);
    if (!x) return SQ_ERROR;
    if (x->type != sq::OT_NATIVECLOSURE) return fail(v, "native closure expected");
    NativeClosure* nc = x->nc;
    if (typemask) {
        // The mask is parsed into a local first, so an invalid string leaves the closure's
        // existing check untouched.
        std::vector<uint32_t> masks;
        if (!sq::compileTypeMask(narrow(typemask), masks)) return fail(v, "invalid typemask");
        nc->typeCheck = std::move(masks);
        // With this marker the count follows from the mask: one that compiles to three entries
        // makes paramsCheck 3. Without a mask the marker becomes 0.
        if (nparamscheck == SQ_MATCHTYPEMASKSTRING) nparamscheck = SQInteger(nc->typeCheck.size());
    } else {
        nc->typeCheck.clear();
        if (nparamscheck == SQ_MATCHTYPEMASKSTRING) nparamscheck = 0;
    }
    nc->paramsCheck = nparamscheck;
    return SQ_OK;
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
    if (!v) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    if (x->type != sq::OT_NATIVECLOSURE) return fail(v, "the object is not a nativeclosure");
    // A null name clears the one set before.
    x->nc->name = name ? v->makeString(std::u16string_view(name)) : Value();
    return SQ_OK;
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
    if (!v) return;
    if (!s) {
        pushValue(v, Value());
        return;
    }
    pushValue(v, v->makeString(textOf(s, len)));
}

void sq_pushfloat(HSQUIRRELVM v, SQFloat f) {
    if (v) pushValue(v, Value::real(f));
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger n) {
    if (v) pushValue(v, Value::integer(n));
}

void sq_pushbool(HSQUIRRELVM v, SQBool b) {
    if (v) pushValue(v, Value::boolean(b != 0));
}

void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) {
    if (v) pushValue(v, Value::userPointer(p));
}

void sq_pushnull(HSQUIRRELVM v) {
    if (v) pushValue(v, Value());
}

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return OT_NULL;
    Value* x = slot(v, idx);
    // A bad index gives OT_NULL, just as a real null does, so the type alone does not tell the two
    // apart.
    return x ? SQObjectType(uint32_t(x->type)) : OT_NULL;
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    switch (x->type) {
    // Lengths are in UTF-16 units for strings, entries for tables and arrays, and bytes for
    // userdata. Failure comes back through the same return value as SQ_ERROR, so callers have to
    // test for that before using the number as a size.
    case sq::OT_STRING: return x->s->len;
    case sq::OT_TABLE: return SQInteger(x->t->count);
    case sq::OT_ARRAY: return SQInteger(x->a->values.size());
    case sq::OT_USERDATA: return SQInteger(x->ud->size());
    default: return fail(v, std::string("unexpected type ") + sq::typeName(x->type));
    }
}

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    if (x->type != sq::OT_CLASS) return fail(v, "invalid type");
    Value b = x->c->base;
    return pushValue(v, b) ? SQ_OK : SQ_ERROR;
}

SQBool sq_instanceof(HSQUIRRELVM v) {
    if (!v || !haveOperands(v, 2)) return SQFalse;
    // The instance is on top and the class below it. Both stay on the stack for the caller to pop.
    Value inst = v->stack[size_t(v->top - 1)], cls = v->stack[size_t(v->top - 2)];
    if (inst.type != sq::OT_INSTANCE || cls.type != sq::OT_CLASS) {
        v->raise("invalid param type");
        return SQFalse;
    }
    bool r = false;
    if (!v->instanceOf(cls, inst, r)) return SQFalse;
    return r ? SQTrue : SQFalse;
}

void sq_tostring(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return;
    Value* x = slot(v, idx);
    if (!x) return;
    // The value is held by copy while toString works, since x is only a pointer into the stack. On
    // failure nothing is pushed, so the caller cannot assume a new top.
    Value copy = *x, s;
    if (!v->toString(copy, s)) return;
    pushValue(v, s);
}

void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
    if (!v || !b) return;
    // A bad index yields false, and the output is written either way.
    Value* x = slot(v, idx);
    *b = (x && !x->isFalse()) ? SQTrue : SQFalse;
}

namespace {
// The typed getters: a value of the stack read out when it has the expected type.
template <class Out, class Accepts, class Take>
SQRESULT getTyped(HSQUIRRELVM v, SQInteger idx, Out* out, ObjectType expected, Accepts accepts, Take take) {
    // `accepts` decides what is read and `expected` only names the type in the error message,
    // which is how the number getters can take more than one type. The output is written on
    // success only, so a caller's default survives a failure.
    if (!v || !out) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    if (!accepts(*x)) return wrongType(v, *x, expected);
    *out = take(*x);
    return SQ_OK;
}

auto hasType(ObjectType t) {
    return [t](const Value& x) { return x.type == t; };
}
// sq_getinteger and sq_getfloat both accept either number type and convert, so a float where an
// integer was asked for is not an error.
bool isNumber(const Value& x) { return x.isNumber(); }
} // namespace

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) {
    // The pointer leads into the string object itself. It must not be freed, and it is valid only
    // while the string is referenced, so popping the value may end it.
    return getTyped(v, idx, c, sq::OT_STRING, hasType(sq::OT_STRING),
                    [](const Value& x) -> const SQChar* { return x.s->data; });
}

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
    return getTyped(v, idx, i, sq::OT_INTEGER, isNumber, [](const Value& x) { return x.toInt(); });
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
    return getTyped(v, idx, f, sq::OT_FLOAT, isNumber, [](const Value& x) { return x.toFloat(); });
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
    return getTyped(v, idx, b, sq::OT_BOOL, hasType(sq::OT_BOOL),
                    [](const Value& x) -> SQBool { return x.b ? SQTrue : SQFalse; });
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread) {
    return getTyped(v, idx, thread, sq::OT_THREAD, hasType(sq::OT_THREAD),
                    [](const Value& x) -> HSQUIRRELVM { return x.th; });
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
    return getTyped(v, idx, p, sq::OT_USERPOINTER, hasType(sq::OT_USERPOINTER),
                    [](const Value& x) -> SQUserPointer { return x.up; });
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag) {
    // Checked here because getTyped sees only the address of the local `ud` and could not notice a
    // null p.
    if (!p) return SQ_ERROR;
    sq::UserData* ud = nullptr;
    SQRESULT r = getTyped(v, idx, &ud, sq::OT_USERDATA, hasType(sq::OT_USERDATA),
                          [](const Value& x) { return x.ud; });
    if (r != SQ_OK) return r;
    *p = ud->data();
    if (typetag) *typetag = ud->typeTag;
    return SQ_OK;
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag) {
    if (!v) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    switch (x->type) {
    case sq::OT_USERDATA: x->ud->typeTag = typetag; return SQ_OK;
    // An instance has no tag of its own: sq_getobjtypetag and sq_getinstanceup read it from the
    // class. The class is therefore what has to be tagged.
    case sq::OT_CLASS: x->c->typeTag = typetag; return SQ_OK;
    default: return fail(v, "invalid object type");
    }
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag) {
    if (!v || !typetag) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    HSQOBJECT o = toHandle(*x);
    // sq_getobjtypetag has no VM to report to, so its failure is turned into a last error here.
    // The borrowed handle is enough, as the stack slot keeps the object alive.
    if (SQ_FAILED(sq_getobjtypetag(&o, typetag))) return fail(v, "invalid object type");
    return SQ_OK;
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
    if (!v) return;
    Value* x = slot(v, idx);
    if (!x) return;
    if (x->type == sq::OT_USERDATA)
        x->ud->releaseHook = hook;
    else if (x->type == sq::OT_INSTANCE)
        x->in->releaseHook = hook;
    else
        v->raise("invalid object type");
}

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams,
                           SQUnsignedInteger* nfreevars) {
    if (!v) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    SQUnsignedInteger np = 0, nf = 0;
    if (x->type == sq::OT_CLOSURE) {
        np = SQUnsignedInteger(x->cl->proto->parameters.size());
        nf = SQUnsignedInteger(x->cl->outers.size());
    } else if (x->type == sq::OT_NATIVECLOSURE) {
        // For a native this is the check set through sq_setparamscheck, not the length of a
        // parameter list, as it is for a script closure.
        np = SQUnsignedInteger(x->nc->paramsCheck);
        nf = SQUnsignedInteger(x->nc->outers.size());
    } else {
        return fail(v, "the object is not a closure");
    }
    if (nparams) *nparams = np;
    if (nfreevars) *nfreevars = nf;
    return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p) {
    Value* x = typedSlot(v, idx, sq::OT_INSTANCE, kNotInstance);
    if (!x) return SQ_ERROR;
    x->in->userPointer = p;
    return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag) {
    if (!p) return SQ_ERROR;
    Value* x = typedSlot(v, idx, sq::OT_INSTANCE, kNotInstance);
    if (!x) return SQ_ERROR;
    // A pointer set with sq_setinstanceup takes precedence; without one the result is the
    // instance's own userData block.
    Instance* in = x->in;
    if (typetag) {
        bool found = false;
        // Walks from the instance's class up through its bases. If B extends A and only A carries
        // the tag, an instance of B is still accepted for A's tag. A null typetag skips the check
        // altogether.
        for (Class* c = in->klass(); c; c = c->base.type == sq::OT_CLASS ? c->base.c : nullptr)
            if (c->typeTag == typetag) {
                found = true;
                break;
            }
        if (!found) return fail(v, "invalid type tag");
    }
    *p = in->userPointer ? in->userPointer : in->userData;
    return SQ_OK;
}

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize) {
    Value* x = typedSlot(v, idx, sq::OT_CLASS, kNotClass);
    if (!x) return SQ_ERROR;
    // A locked class may already have instances, whose blocks were made with the old size.
    if (x->c->locked) return fail(v, "the class is locked");
    if (udsize < 0 || SQUnsignedInteger(udsize) > kMaxUserData) return fail(v, "invalid user data size");
    x->c->udSize = uint32_t(udsize);
    return SQ_OK;
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase) {
    if (!v) return SQ_ERROR;
    Class* base = nullptr;
    if (hasbase) {
        if (!haveOperands(v, 1)) return SQ_ERROR;
        const Value& b = v->stack[size_t(v->top - 1)];
        if (b.type != sq::OT_CLASS) return fail(v, "invalid base type");
        base = b.c;
    }
    Value cv(Class::create(v->shared(), base));
    // The base is popped only after the new class exists. `base` is a bare pointer, and the stack
    // slot may be the last thing holding the object.
    if (base) v->pop();
    return pushValue(v, cv) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx) {
    Value* x = typedSlot(v, idx, sq::OT_CLASS, kNotClass);
    if (!x) return SQ_ERROR;
    Value iv(v->createInstance(x->c));
    return pushValue(v, iv) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx) {
    Value* x = typedSlot(v, idx, sq::OT_CLASS, kNotClass);
    if (!x) return SQ_ERROR;
    if (!haveOperands(v, 2)) return SQ_ERROR;
    // The class is copied out before the pop, because idx may be relative to the top. With class,
    // key and value on the stack idx is -3; afterwards the stack holds the class and the old
    // attributes.
    Value cls = *x;
    Value key = v->stack[size_t(v->top - 2)], val = v->stack[size_t(v->top - 1)];
    v->pop(2);
    Value* attrs = attributeSlot(cls.c, key);
    if (!attrs) return fail(v, "wrong index");
    // The old value is saved before it is overwritten, because it is what the function pushes.
    Value old = *attrs;
    *attrs = val;
    return pushValue(v, old) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx) {
    Value* x = typedSlot(v, idx, sq::OT_CLASS, kNotClass);
    if (!x) return SQ_ERROR;
    if (!haveOperands(v, 1)) return SQ_ERROR;
    Value cls = *x;
    Value key = v->stack[size_t(v->top - 1)];
    v->pop();
    Value* attrs = attributeSlot(cls.c, key);
    if (!attrs) return fail(v, "wrong index");
    Value out = *attrs;
    return pushValue(v, out) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx) {
    Value* x = typedSlot(v, idx, sq::OT_INSTANCE, kNotInstance);
    if (!x) return SQ_ERROR;
    Value c = x->in->cls;
    return pushValue(v, c) ? SQ_OK : SQ_ERROR;
}

void sq_weakref(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return;
    Value* x = slot(v, idx);
    if (!x) return;
    Value w = makeWeakRef(*x);
    pushValue(v, w);
}

SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t) {
    if (!v) return SQ_ERROR;
    SharedState* ss = v->shared();
    // Integers and floats share one delegate, as do script and native closures. Types without a
    // case, such as bool and userdata, end in the error.
    const Value* d = nullptr;
    switch (uint32_t(t)) {
    case sq::OT_TABLE: d = &ss->tableDelegate; break;
    case sq::OT_ARRAY: d = &ss->arrayDelegate; break;
    case sq::OT_STRING: d = &ss->stringDelegate; break;
    case sq::OT_INTEGER:
    case sq::OT_FLOAT: d = &ss->numberDelegate; break;
    case sq::OT_CLOSURE:
    case sq::OT_NATIVECLOSURE: d = &ss->closureDelegate; break;
    case sq::OT_GENERATOR: d = &ss->generatorDelegate; break;
    case sq::OT_THREAD: d = &ss->threadDelegate; break;
    case sq::OT_CLASS: d = &ss->classDelegate; break;
    case sq::OT_INSTANCE: d = &ss->instanceDelegate; break;
    case sq::OT_WEAKREF: d = &ss->weakrefDelegate; break;
    default: return fail(v, "the type doesn't have a default delegate");
    }
    Value copy = *d;
    return pushValue(v, copy) ? SQ_OK : SQ_ERROR;
}

// ---- object manipulation ----

void sq_pushroottable(HSQUIRRELVM v) {
    if (v) {
        Value r = v->roottable;
        pushValue(v, r);
    }
}

void sq_pushregistrytable(HSQUIRRELVM v) {
    if (v) {
        Value r = v->shared()->registry;
        pushValue(v, r);
    }
}

void sq_pushconsttable(HSQUIRRELVM v) {
    if (v) {
        Value c = v->shared()->constTable;
        pushValue(v, c);
    }
}

SQRESULT sq_setroottable(HSQUIRRELVM v) {
    if (!v || !haveOperands(v, 1)) return SQ_ERROR;
    Value t = v->stack[size_t(v->top - 1)];
    // Null is allowed here, unlike in sq_setconsttable. A rejected value stays on the stack, since
    // the pop comes only after it is accepted.
    if (t.type != sq::OT_TABLE && !t.isNull()) return fail(v, "ivalid type");
    v->roottable = t;
    v->pop();
    return SQ_OK;
}

SQRESULT sq_setconsttable(HSQUIRRELVM v) {
    if (!v || !haveOperands(v, 1)) return SQ_ERROR;
    Value t = v->stack[size_t(v->top - 1)];
    if (t.type != sq::OT_TABLE) return fail(v, "ivalid type, expected table");
    // The constant table belongs to the shared state and changes for all its threads, whereas the
    // root table set above belongs to one VM.
    v->shared()->constTable = t;
    v->pop();
    return SQ_OK;
}

namespace {

// Resolves the container at idx and the key/value pair on top (n = 1: key only; n = 2: key and
// value). False with the error set when something is missing.
bool containerAndOperands(VM* v, SQInteger idx, int32_t n, Value& self) {
    // The index is resolved while the operands are still on the stack, so a negative idx has to
    // count them: a table below a key and a value is at -3. The copy in `self` keeps the container
    // alive after the caller pops.
    Value* x = slot(v, idx);
    if (!x) return false;
    if (!haveOperands(v, n)) return false;
    self = *x;
    return true;
}

} // namespace

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
    if (!v) return SQ_ERROR;
    Value self;
    if (!containerAndOperands(v, idx, 2, self)) return SQ_ERROR;
    Value key = v->stack[size_t(v->top - 2)], val = v->stack[size_t(v->top - 1)];
    // From here on the key and value are gone, also when the call then fails.
    v->pop(2);
    if (key.isNull()) return fail(v, "null is not a valid key");
    if (self.type == sq::OT_CLASS) {
        // Instances that already exist were laid out from the class as it was, so its members are
        // frozen once one has been made.
        if (self.c->locked) return fail(v, "trying to modify a class that has already been instantiated");
        self.c->newMember(key, val, Value(), bstatic != 0);
        return SQ_OK;
    }
    if (self.type != sq::OT_TABLE) return fail(v, "the object is not a table or a class");
    // bstatic has a meaning for classes only; a table ignores it.
    return v->newSlot(self, key, val, false) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    if (!v) return SQ_ERROR;
    Value self;
    if (!containerAndOperands(v, idx, 1, self)) return SQ_ERROR;
    Value key = v->stack[size_t(v->top - 1)];
    v->pop();
    if (key.isNull()) return fail(v, "null is not a valid key");
    Value out;
    if (!v->deleteSlot(self, key, out)) return SQ_ERROR;
    if (pushval) pushValue(v, out);
    return SQ_OK;
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value self;
    if (!containerAndOperands(v, idx, 2, self)) return SQ_ERROR;
    Value key = v->stack[size_t(v->top - 2)], val = v->stack[size_t(v->top - 1)];
    v->pop(2);
    if (key.isNull()) return fail(v, "null cannot be used as index");
    if (v->set(self, key, val, false)) return SQ_OK;
    // An error recorded already says more than the general one, so the index error is filled in
    // only when there is none.
    if (v->lastError.isNull()) v->indexError(key);
    return SQ_ERROR;
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value self;
    if (!containerAndOperands(v, idx, 1, self)) return SQ_ERROR;
    Value key = v->stack[size_t(v->top - 1)];
    v->pop();
    Value out;
    // A null key is not looked up at all and ends in the same error as a key that is absent.
    if (!key.isNull() && v->get(self, key, out, false, false)) return pushValue(v, out) ? SQ_OK : SQ_ERROR;
    return fail(v, "the index doesn't exist");
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value self;
    if (!containerAndOperands(v, idx, 1, self)) return SQ_ERROR;
    Value key = v->stack[size_t(v->top - 1)];
    v->pop();
    Value out;
    bool found = false;
    switch (self.type) {
    case sq::OT_TABLE:
    case sq::OT_INSTANCE:
    case sq::OT_CLASS:
    case sq::OT_ARRAY: found = sq::VM::rawGet(self, key, out); break;
    default: return fail(v, "rawget works only on array/table/instance and class");
    }
    if (!found) return fail(v, "the index doesn't exist");
    return pushValue(v, out) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value self;
    if (!containerAndOperands(v, idx, 2, self)) return SQ_ERROR;
    Value key = v->stack[size_t(v->top - 2)], val = v->stack[size_t(v->top - 1)];
    v->pop(2);
    switch (self.type) {
    case sq::OT_TABLE:
        if (key.isNull()) return fail(v, "null key");
        self.t->newSlot(key, val);
        return SQ_OK;
    case sq::OT_CLASS:
        if (key.isNull()) return fail(v, "null key");
        if (self.c->locked) return fail(v, "trying to modify a class that has already been instantiated");
        // The member is added as non-static; a static one needs sq_newslot with bstatic set.
        self.c->newMember(key, val, Value(), false);
        return SQ_OK;
    case sq::OT_INSTANCE:
        if (self.in->set(key, val)) return SQ_OK;
        v->indexError(key);
        return SQ_ERROR;
    case sq::OT_ARRAY:
        if (key.isNumber()) {
            int32_t i = key.toInt();
            // Only existing elements can be written. For an array of three, the indices 0 to 2
            // work and 3 is an index error; the array does not grow.
            if (i >= 0 && size_t(i) < self.a->values.size()) {
                self.a->values[size_t(i)] = val;
                return SQ_OK;
            }
        }
        v->indexError(key);
        return SQ_ERROR;
    default: return fail(v, "rawset works only on array/table/class and instance");
    }
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    if (!v) return SQ_ERROR;
    Value self;
    if (!containerAndOperands(v, idx, 1, self)) return SQ_ERROR;
    Value key = v->stack[size_t(v->top - 1)];
    v->pop();
    if (self.type != sq::OT_TABLE) return fail(v, "rawdeleteslot works only on tables");
    if (key.isNull()) return fail(v, "null is not a valid key");
    Value old;
    // The value is fetched first so that it can be pushed after the removal. A missing key is no
    // error: the call returns SQ_OK and, with pushval, pushes null.
    if (self.t->get(key, old)) self.t->remove(key);
    if (pushval) pushValue(v, old);
    return SQ_OK;
}

namespace {

// Returns a bare pointer without taking a reference. Callers that pop the stack or drop elements
// wrap it in a Value for as long as they need the array.
Array* arrayAt(VM* v, SQInteger idx) {
    Value* x = slot(v, idx);
    if (!x) return nullptr;
    if (x->type != sq::OT_ARRAY) {
        wrongType(v, *x, sq::OT_ARRAY);
        return nullptr;
    }
    return x->a;
}

} // namespace

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Array* a = arrayAt(v, idx);
    if (!a || !haveOperands(v, 1)) return SQ_ERROR;
    // idx may name the very slot that is popped below, so the array needs a reference of its own
    // until the function returns.
    Value keep(a);
    a->values.push_back(v->stack[size_t(v->top - 1)]);
    v->pop();
    return SQ_OK;
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    if (!v) return SQ_ERROR;
    Array* a = arrayAt(v, idx);
    if (!a) return SQ_ERROR;
    if (a->values.empty()) return fail(v, "empty array");
    // Letting go of an element can set off further releases, so the array is held until the change
    // is complete.
    Value keep(a);
    Value last = std::move(a->values.back());
    a->values.pop_back();
    if (pushval) pushValue(v, last);
    return SQ_OK;
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize) {
    if (!v) return SQ_ERROR;
    Array* a = arrayAt(v, idx);
    if (!a) return SQ_ERROR;
    if (newsize < 0 || newsize > kMaxArray) return fail(v, "negative size");
    Value keep(a);
    // Growing adds nulls and shrinking releases the tail: an array of 1, 2 resized to 4 becomes 1,
    // 2, null, null.
    a->values.resize(size_t(newsize));
    return SQ_OK;
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Array* a = arrayAt(v, idx);
    if (!a) return SQ_ERROR;
    std::reverse(a->values.begin(), a->values.end());
    return SQ_OK;
}

SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx) {
    if (!v) return SQ_ERROR;
    Array* a = arrayAt(v, idx);
    if (!a) return SQ_ERROR;
    if (itemidx < 0 || size_t(itemidx) >= a->values.size()) return fail(v, "index out of range");
    Value keep(a);
    a->values.erase(a->values.begin() + itemidx);
    return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos) {
    if (!v) return SQ_ERROR;
    Array* a = arrayAt(v, idx);
    if (!a || !haveOperands(v, 1)) return SQ_ERROR;
    // A position equal to the size is valid and appends. With three elements the insert positions
    // run from 0 to 3, while sq_arrayremove accepts only 0 to 2.
    if (destpos < 0 || size_t(destpos) > a->values.size()) return fail(v, "index out of range");
    Value keep(a);
    a->values.insert(a->values.begin() + destpos, v->stack[size_t(v->top - 1)]);
    v->pop();
    return SQ_OK;
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value self;
    if (!containerAndOperands(v, idx, 1, self)) return SQ_ERROR;
    Value del = v->stack[size_t(v->top - 1)];
    switch (self.type) {
    case sq::OT_TABLE:
        // A table's delegate is set through the VM, which may refuse it. For userdata the type
        // test below is the whole check.
        if (!v->setDelegate(self, del)) return SQ_ERROR;
        break;
    case sq::OT_USERDATA:
        if (del.type != sq::OT_TABLE && !del.isNull()) return fail(v, "invalid type");
        self.ud->delegate = del;
        break;
    default: return fail(v, "wrong type");
    }
    // Popped on success only; a refused delegate is still on the stack for the caller to remove.
    v->pop();
    return SQ_OK;
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    Value d;
    switch (x->type) {
    case sq::OT_TABLE: d = x->t->delegate; break;
    case sq::OT_USERDATA: d = x->ud->delegate; break;
    default: return fail(v, "wrong type");
    }
    return pushValue(v, d) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    Value src = *x, out;
    if (!v->clone(src, out)) return SQ_ERROR;
    return pushValue(v, out) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
    if (!v) return SQ_ERROR;
    Value self;
    if (!containerAndOperands(v, idx, 1, self)) return SQ_ERROR;
    std::vector<Value>* outers = nullptr;
    if (self.type == sq::OT_CLOSURE)
        outers = &self.cl->outers;
    else if (self.type == sq::OT_NATIVECLOSURE)
        outers = &self.nc->outers;
    else
        return fail(v, "the object is not a closure");
    // Only variables the closure already has can be replaced. nval is unsigned, so this one
    // comparison covers the whole range.
    if (nval >= outers->size()) return fail(v, "invalid free var index");
    (*outers)[nval] = v->stack[size_t(v->top - 1)];
    v->pop();
    return SQ_OK;
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value self;
    if (!containerAndOperands(v, idx, 1, self)) return SQ_ERROR;
    // The iterator is a reference to the caller's slot and is advanced in place. The caller pushes
    // null, calls repeatedly, and pops the key and value after each round so that the iterator is
    // on top again. For an array of 7, 9 the calls give 0 and 7, then 1 and 9, and the third finds
    // position 2 past the end.
    Value& iter = v->stack[size_t(v->top - 1)];
    int32_t pos = 0;
    if (iter.type == sq::OT_INTEGER)
        pos = iter.i;
    else if (!iter.isNull())
        return fail(v, "invalid iterator");
    Value key, val;
    switch (self.type) {
    case sq::OT_TABLE: {
        int32_t nx = self.t->next(pos, key, val);
        // The end of the iteration is returned as SQ_ERROR without raising anything here, so a
        // loop simply stops on the return code. The iterator and the stack are left as they were.
        if (nx < 0) return SQ_ERROR;
        pos = nx;
        break;
    }
    case sq::OT_ARRAY:
        if (pos < 0 || size_t(pos) >= self.a->values.size()) return SQ_ERROR;
        key = Value::integer(pos);
        val = self.a->values[size_t(pos)];
        pos++;
        break;
    case sq::OT_CLASS: {
        Value h;
        // The members table holds only a handle for each key, so `h` is dropped and the actual
        // value is read through getMember.
        int32_t nx = self.c->members.t->next(pos, key, h);
        if (nx < 0) return SQ_ERROR;
        pos = nx;
        self.c->getMember(key, val);
        break;
    }
    default: return fail(v, std::string("cannot iterate ") + sq::typeName(self.type));
    }
    // Written before the pushes, while the reference into the stack is still known to be good.
    iter = Value::integer(pos);
    if (!pushValue(v, key)) return SQ_ERROR;
    if (!pushValue(v, val)) {
        // Takes the key off again so that the caller never finds half a pair.
        v->pop();
        return SQ_ERROR;
    }
    return SQ_OK;
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    if (x->type != sq::OT_WEAKREF) return fail(v, "the object must be a weakref");
    Value t = x->wr->get();
    return pushValue(v, t) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx) {
    if (!v) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    // Clearing releases the elements, which may hold the last other reference to the container
    // itself; the copy keeps it alive until the end.
    Value self = *x;
    switch (self.type) {
    case sq::OT_TABLE: self.t->clear(); return SQ_OK;
    case sq::OT_ARRAY: self.a->values.clear(); return SQ_OK;
    default: return fail(v, "clear only works on table and array");
    }
}

// ---- calls, errors ----

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
    if (!v) return SQ_ERROR;
    if (err)
        v->raiseU(std::u16string_view(err));
    else
        v->lastError.setNull();
    // Returned even when err is null and the last error was just cleared, so a native can always
    // leave with "return sq_throwerror(...)".
    return SQ_ERROR;
}

void sq_reseterror(HSQUIRRELVM v) {
    if (v) v->lastError.setNull();
}

void sq_getlasterror(HSQUIRRELVM v) {
    if (v) {
        // Copied first, because a push that fails may itself replace the last error.
        Value e = v->lastError;
        pushValue(v, e);
    }
}

// ---- handles ----

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po) {
    if (!v || !po) return SQ_ERROR;
    Value* x = slot(v, idx);
    if (!x) return SQ_ERROR;
    *po = toHandle(*x);
    return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) {
    if (v) pushValue(v, fromHandle(obj));
}

void sq_addref(HSQUIRRELVM v, HSQOBJECT* po) {
    if (!v || !po || !ISREFCOUNTED(uint32_t(po->_type))) return;
    Value o = fromHandle(*po);
    // A counted tag with an empty payload becomes null in fromHandle and has nothing to hold.
    if (!o.isRef()) return;
    Table* t = refTable(v, true);
    if (!t) return;
    Value n;
    // An object not yet in the table starts from 0. Two calls make the count 2; the first
    // sq_release then lowers it to 1 and returns SQFalse, and the second removes the entry and
    // returns SQTrue.
    int32_t count = t->get(o, n) && n.type == sq::OT_INTEGER ? n.i : 0;
    t->newSlot(o, Value::integer(count + 1));
}

SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po) {
    if (!v || !po || !ISREFCOUNTED(uint32_t(po->_type))) return SQTrue;
    Value o = fromHandle(*po);
    if (!o.isRef()) return SQTrue;
    Table* t = refTable(v, false);
    Value n;
    // An object that was not recorded by sq_addref gives SQFalse and nothing is changed, so a
    // surplus release cannot take away a reference held by someone else.
    if (!t || !t->get(o, n) || n.type != sq::OT_INTEGER) return SQFalse;
    if (n.i <= 1) {
        // `o` still holds the object during the removal, so it is destroyed at the earliest when
        // this function returns.
        t->remove(o);
        return SQTrue;
    }
    t->newSlot(o, Value::integer(n.i - 1));
    return SQFalse;
}

void sq_resetobject(HSQOBJECT* po) {
    if (!po) return;
    // Only empties the handle. A reference taken with sq_addref is not given back, so sq_release
    // has to come first.
    po->_type = OT_NULL;
    po->_unVal.raw = 0;
}

const SQChar* sq_objtostring(HSQOBJECT* o) {
    // No VM is passed, so a mismatch is reported only by the null result. The returned text is
    // borrowed from the string object and lives no longer than it does.
    if (!o || o->_type != OT_STRING || !o->_unVal.raw) return nullptr;
    return reinterpret_cast<sq::String*>(o->_unVal.pRefCounted)->data;
}

SQBool sq_objtobool(HSQOBJECT* o) {
    if (!o || o->_type != OT_BOOL) return SQFalse;
    // Only the low byte decides: a payload of 0x100 reads as false.
    return o->_unVal.nInteger & 0xFF ? SQTrue : SQFalse;
}

SQInteger sq_objtointeger(HSQOBJECT* o) {
    if (!o) return 0;
    if (o->_type == OT_INTEGER) return o->_unVal.nInteger;
    if (o->_type == OT_FLOAT) return sq::floatToInt(o->_unVal.fFloat);
    // Types other than integer and float give 0; strings are not parsed.
    return 0;
}

SQFloat sq_objtofloat(HSQOBJECT* o) {
    if (!o) return 0.0f;
    if (o->_type == OT_FLOAT) return o->_unVal.fFloat;
    if (o->_type == OT_INTEGER) return SQFloat(o->_unVal.nInteger);
    return 0.0f;
}

SQRESULT sq_getobjtypetag(HSQOBJECT* o, SQUserPointer* typetag) {
    if (!o || !typetag) return SQ_ERROR;
    Value x = fromHandle(*o);
    switch (x.type) {
    // Gives the tag of the instance's own class only and does not search the bases, as
    // sq_getinstanceup does. An instance without a class yields a null tag and still succeeds.
    case sq::OT_INSTANCE: *typetag = x.in->klass() ? x.in->klass()->typeTag : nullptr; return SQ_OK;
    case sq::OT_USERDATA: *typetag = x.ud->typeTag; return SQ_OK;
    case sq::OT_CLASS: *typetag = x.c->typeTag; return SQ_OK;
    default: return SQ_ERROR;
    }
}

// ---- garbage collection ----

SQInteger sq_collectgarbage(HSQUIRRELVM v) { return v ? sq::collectGarbage(v->shared()) : SQ_ERROR; }

// ---- memory ----

void* sq_malloc(SQUnsignedInteger size) { return std::malloc(size ? size : 1); }

void* sq_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger newsize) {
    // A size of zero is raised to one, as in sq_malloc, because realloc with zero may free the
    // block and return null, which a caller would take for a failure. The old size is not needed,
    // since the C allocator keeps track of it.
    return std::realloc(p, newsize ? newsize : 1);
}

// The size is ignored. The pointer must come from sq_malloc or sq_realloc; null is allowed, as for
// free.
void sq_free(void* p, SQUnsignedInteger) { std::free(p); }
