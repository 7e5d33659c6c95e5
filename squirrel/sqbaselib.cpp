// The base library: the root table's functions and values.
#include "squirrel/sqbaselib.h"

#include "squirrel/sqclass.h"
#include "squirrel/sqgc.h"
#include "squirrel/sqvm.h"

namespace sq {

// The natives below end with this when they have a result: the 1 says that a value was pushed.
// They return 0 for no result and -1 after a failed helper.
int32_t nativeReturn(VM* v, const Value& x) {
    v->push(x);
    return 1;
}

// The caller must put the returned object into a Value, as registerNative does. nparams counts
// `this`, and a negative number is a minimum: compilestring's -2 requires the source and leaves
// the name optional. A null mask sets no type check.
NativeClosure* makeNative(SharedState* ss, const char* name, NativeFn fn, int32_t nparams, const char* mask) {
    NativeClosure* nc = new NativeClosure(ss, fn);
    nc->name = ss->str(name);
    nc->paramsCheck = nparams;
    if (mask) compileTypeMask(mask, nc->typeCheck);
    return nc;
}

void registerNative(SharedState* ss, Table* t, const char* name, NativeFn fn, int32_t nparams, const char* mask) {
    NativeClosure* nc = makeNative(ss, name, fn, nparams, mask);
    t->newSlot(ss->str(name), Value(nc));
}

namespace {

// Returns false and leaves out untouched for anything but an integer, float or string. String text
// is copied, so the ProtoValue does not depend on the VM's string object.
bool protoValueOf(const Value& v, ProtoValue& out) {
    switch (v.type) {
    case OT_INTEGER: out = ProtoValue::ofInt(v.i); return true;
    case OT_FLOAT: out = ProtoValue::ofFloat(v.f); return true;
    case OT_STRING: out = ProtoValue::ofString(std::u16string(v.s->view())); return true;
    default: return false;
    }
}

// The constants a compilation sees are the constant table's: string keys with scalar values,
// and tables of them for enums.
CompileConstants constantsOf(const Value& constTable) {
    CompileConstants out;
    if (constTable.type != OT_TABLE) return out;
    Value key, val;
    // The position starts at 0 and next returns a negative one at the end. From a table holding A
    // = 1, E = {X = 2, Y = {}} and an integer key, the result is A and an enum E with the single
    // member X.
    for (int32_t pos = 0; (pos = constTable.t->next(pos, key, val)) >= 0;) {
        if (key.type != OT_STRING) continue;
        CompileConstant c;
        c.name = key.s->view();
        // Marks the entry as already stored, so that storeConstants writes back only what the
        // compilation added.
        c.fromTable = true;
        if (val.type == OT_TABLE) {
            c.isEnum = true;
            Value mk, mv;
            for (int32_t mpos = 0; (mpos = val.t->next(mpos, mk, mv)) >= 0;) {
                ProtoValue p;
                if (mk.type == OT_STRING && protoValueOf(mv, p)) c.members.emplace_back(mk.s->view(), std::move(p));
            }
        } else if (!protoValueOf(val, c.value)) {
            // A value that is neither table nor scalar hides the whole constant from the compiler,
            // whereas an unusable enum member is dropped alone.
            continue;
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Enters the constants a compilation declared into the constant table.
void storeConstants(SharedState* ss, const CompileConstants& consts) {
    if (ss->constTable.type != OT_TABLE) return;
    auto toValue = [&](const ProtoValue& p) -> Value {
        switch (p.kind) {
        case ProtoValue::Kind::Integer: return Value::integer(p.integer);
        case ProtoValue::Kind::Float: return Value::real(p.real);
        case ProtoValue::Kind::String: return ss->str(p.string);
        default: return Value();
        }
    };
    for (const CompileConstant& c : consts) {
        if (c.fromTable) continue;
        Value key = ss->str(c.name);
        if (c.isEnum) {
            // A declaration replaces the name's earlier value, enum table or not.
            Table* t = Table::create(ss);
            for (const auto& m : c.members) t->newSlot(ss->str(m.first), toValue(m.second));
            ss->constTable.t->newSlot(key, Value(t));
        } else {
            ss->constTable.t->newSlot(key, toValue(c.value));
        }
    }
}

} // namespace

// Constants declared by one compilation reach the next through the shared constant table: it is
// read before compile and extended afterwards. The storing does not depend on the result, so
// callers must test r.main themselves.
CompileResult compileInVM(SharedState* ss, std::u16string_view src, std::u16string_view name) {
    CompileOptions opts;
    opts.lineInfo = ss->debugInfo;
    CompileConstants consts = constantsOf(ss->constTable);
    CompileResult r = compile(src, name, opts, consts);
    storeConstants(ss, consts);
    return r;
}

// On failure an error is raised on v and false reaches callers such as base_compilestring, which
// then return -1.
bool compileToClosure(VM* v, std::u16string_view src, std::u16string_view name, Value& out) {
    SharedState* ss = v->shared();
    CompileResult r = compileInVM(ss, src, name);
    if (!r.main) {
        CompileError e = r.error.value_or(CompileError{u"compilation failed", 0, 0});
        // The host's callback gets the full error and source name before the raise, which carries
        // only the message text.
        if (ss->compileError) ss->compileError(v, e, name);
        return v->raiseU(e.message);
    }
    std::string error;
    if (!loadImage(v, *r.main, out, error)) return v->raise(error);
    return true;
}

namespace {

int32_t base_seterrorhandler(VM* v) {
    const Value& f = v->arg(1);
    // Null removes the handler. A value of another type is ignored and the current handler stays.
    if (f.type == OT_CLOSURE || f.type == OT_NATIVECLOSURE || f.isNull()) v->errorHandler = f;
    return 0;
}

int32_t base_setdebughook(VM* v) {
    const Value& f = v->arg(1);
    if (f.type == OT_CLOSURE || f.type == OT_NATIVECLOSURE || f.isNull()) v->debugHook = f;
    return 0;
}

int32_t base_enabledebuginfo(VM* v) {
    // Anything but null switches line info on, even false or 0. compileInVM reads the flag, so it
    // affects later compilations and not code already compiled.
    v->shared()->debugInfo = !v->arg(1).isNull();
    return 0;
}

int32_t base_getstackinfos(VM* v) {
    int32_t level = v->arg(1).toInt();
    // Level 0 is this native's own frame.
    if (level < 0 || size_t(level) >= v->frames.size()) return 0;
    const Frame& f = v->frames[v->frames.size() - 1 - size_t(level)];
    SharedState* ss = v->shared();
    Table* t = Table::create(ss);
    // The Value holds a reference to the new table while further strings and tables are created;
    // lv does the same for the locals.
    Value tv(t);
    Value fname = ss->str("unknown"), src = ss->str("unknown");
    int32_t line = -1;
    Table* locals = Table::create(ss);
    Value lv(locals);
    if (f.native) {
        if (f.native->name.type == OT_STRING) fname = f.native->name;
        src = ss->str("NATIVE");
    } else if (f.closure) {
        FuncProto* p = f.closure->proto;
        if (p->name.type == OT_STRING) fname = p->name;
        if (p->sourceName.type == OT_STRING) src = p->sourceName;
        size_t pc = size_t(f.ip - p->code.data());
        line = p->lineOf(pc);
        // Free variables go in before locals, so a live local of the same name replaces the free
        // variable in the result.
        for (size_t i = 0; i < p->outerNames.size() && i < f.closure->outers.size(); ++i)
            if (p->outerNames[i].type == OT_STRING) locals->newSlot(p->outerNames[i], f.closure->outers[i]);
        // The running instruction is the one before ip (the call of this native).
        for (const FuncProto::Local& l : p->locals) {
            // With ip at offset 8 the call is instruction 7, and locals are tested against 7. The
            // register must also lie within the function's own stack frame.
            if (l.liveAt(int64_t(pc) - 1) && int32_t(l.reg) < p->stackSize)
                locals->newSlot(l.name, v->stack[size_t(f.base) + l.reg]);
        }
    }
    t->newSlot(ss->str("func"), fname);
    t->newSlot(ss->str("src"), src);
    t->newSlot(ss->str("line"), Value::integer(line));
    t->newSlot(ss->str("locals"), lv);
    return nativeReturn(v, tv);
}

int32_t base_getroottable(VM* v) { return nativeReturn(v, v->roottable); }

int32_t base_setroottable(VM* v) {
    const Value& t = v->arg(1);
    // The root table belongs to this VM alone and may be null, which is why loadImage checks its
    // type before reading it.
    if (t.type == OT_TABLE || t.isNull()) v->roottable = t;
    return 0;
}

int32_t base_getconsttable(VM* v) { return nativeReturn(v, v->shared()->constTable); }

int32_t base_setconsttable(VM* v) {
    const Value& t = v->arg(1);
    // The constant table sits in the shared state, so a change reaches all VMs created on that
    // state. Null is ignored here, unlike in setroottable.
    if (t.type == OT_TABLE) v->shared()->constTable = t;
    return 0;
}

int32_t base_assert(VM* v) {
    if (v->arg(1).isFalse()) return v->nativeError("assertion failed");
    return 0;
}

int32_t base_print(VM* v) {
    Value s;
    if (!v->toString(v->arg(1), s)) return -1;
    SharedState* ss = v->shared();
    if (ss->print) {
        std::u16string_view text = s.s->view();
        // Output stops at the first NUL character: a string of "ab", NUL, "cd" prints as "ab".
        size_t nul = text.find(u'\0');
        if (nul != std::u16string_view::npos) text = text.substr(0, nul);
        ss->print(text);
    }
    return 0;
}

int32_t base_compilestring(VM* v) {
    std::u16string_view name = u"unnamedbuffer";
    // Argument 0 is `this`, so a count above 2 means that a name was passed after the source.
    if (v->nargs() > 2) name = v->arg(2).s->view();
    Value src = v->arg(1);
    Value out;
    if (!compileToClosure(v, src.s->view(), name, out)) return -1;
    return nativeReturn(v, out);
}

int32_t base_newthread(VM* v) {
    const Value& f = v->arg(1);
    if (f.type != OT_CLOSURE) return v->nativeError("a native function cannot run as a thread");
    // The thread shares this VM's state but has a stack of its own, created with size 65536. It
    // starts with the same root table, yet a later setroottable in either VM leaves the other's
    // setting alone.
    VM* t = new VM(v->shared(), 1 << 16);
    Value tv(t);
    t->roottable = v->roottable;
    // The function waits in the bottom slot with top just above it; nothing runs until the thread
    // is started.
    t->stack[0] = f;
    t->top = 1;
    return nativeReturn(v, tv);
}

int32_t base_suspend(VM* v) {
    if (!v->canSuspend())
        return v->nativeError("cannot suspend through native calls/metamethods");
    // Without an argument the value is reset to null, so one from an earlier suspend cannot be
    // seen again. The native itself only records the request and then returns normally.
    v->suspendValue = v->nargs() > 1 ? v->arg(1) : Value();
    v->suspendRequested = true;
    return 0;
}

int32_t base_array(VM* v) {
    Array* a = Array::create(v->shared());
    // Owning the array before the resize means that it is released when a bad size makes the
    // function return early.
    Value av(a);
    if (resizeArray(v, a, v->arg(1).toInt(), v->nargs() > 2 ? v->arg(2) : Value()) < 0) return -1;
    return nativeReturn(v, av);
}

int32_t base_type(VM* v) { return nativeReturn(v, v->shared()->str(typeName(v->arg(1).type))); }

int32_t base_dummy(VM*) { return 0; }

int32_t base_collectgarbage(VM* v) { return nativeReturn(v, Value::integer(collectGarbage(v->shared()))); }

} // namespace

// Growing appends copies of fill and shrinking drops the tail without using it. Sizes run from 0
// to 67108864 inclusive; outside that an error is raised and the array is unchanged.
int32_t resizeArray(VM* v, Array* a, int32_t n, const Value& fill) {
    if (n < 0) return v->nativeError("negative size");
    if (size_t(n) > (size_t(1) << 26)) return v->nativeError("not enough memory");
    a->values.resize(size_t(n), fill);
    return 0;
}

void registerBaseLib(VM* vm) {
    SharedState* ss = vm->shared();
    // The root table is used without a type check, so openVM must create it before calling this.
    Table* rt = vm->roottable.t;
    registerNative(ss, rt, "seterrorhandler", base_seterrorhandler, 2, nullptr);
    registerNative(ss, rt, "setdebughook", base_setdebughook, 2, nullptr);
    registerNative(ss, rt, "enabledebuginfo", base_enabledebuginfo, 2, nullptr);
    registerNative(ss, rt, "getstackinfos", base_getstackinfos, 2, ".n");
    registerNative(ss, rt, "getroottable", base_getroottable, 1, nullptr);
    registerNative(ss, rt, "setroottable", base_setroottable, 2, nullptr);
    registerNative(ss, rt, "getconsttable", base_getconsttable, 1, nullptr);
    registerNative(ss, rt, "setconsttable", base_setconsttable, 2, nullptr);
    registerNative(ss, rt, "assert", base_assert, 2, nullptr);
    registerNative(ss, rt, "print", base_print, 2, nullptr);
    registerNative(ss, rt, "compilestring", base_compilestring, -2, ".ss");
    registerNative(ss, rt, "newthread", base_newthread, 2, ".c");
    registerNative(ss, rt, "suspend", base_suspend, -1, nullptr);
    registerNative(ss, rt, "array", base_array, -2, ".n");
    registerNative(ss, rt, "type", base_type, 2, nullptr);
    registerNative(ss, rt, "dummy", base_dummy, 0, nullptr);
    registerNative(ss, rt, "collectgarbage", base_collectgarbage, 1, "t");
    rt->newSlot(ss->str("_version_"), ss->str("Squirrel 2.2.2 stable"));
    rt->newSlot(ss->str("_charsize_"), Value::integer(2));
    rt->newSlot(ss->str("_intsize_"), Value::integer(4));
}

VM* openVM(size_t stackSize) {
    SharedState* ss = new SharedState();
    VM* vm = new VM(ss, stackSize);
    vm->refs++;  // the state's own reference to its root VM
    // The order matters: the root table has to exist before registerBaseLib fills it.
    ss->rootVM = vm;
    vm->roottable = Value(Table::create(ss));
    registerDelegates(ss);
    registerBaseLib(vm);
    return vm;
}

bool loadImage(VM* vm, const ProtoImage& img, Value& closure, std::string& error) {
    // Validation comes before anything is built, so a refused image leaves closure as it was. Both
    // compileToClosure and sq_readclosure load through here.
    if (!validateProto(img, error)) return false;
    FuncProto* p = FuncProto::fromImage(vm->shared(), img);
    Closure* c = new Closure(vm->shared(), p);
    closure = Value(c);
    // A main function has no creating frame: its symbol outers are read from the root table
    // now (null when missing), so every outer index the code uses exists.
    for (size_t i = 0; i < p->outers.size(); ++i) {
        Value v;
        // The value is copied once, so assigning a new value to that root slot later does not
        // change the outer. Other kinds of outer get null.
        if (p->outers[i].kind == OuterKind::Symbol && vm->roottable.type == OT_TABLE)
            vm->roottable.t->get(p->outerSymbols[i], v);
        // Pushing on every pass, null included, keeps c->outers[i] in step with p->outers[i].
        c->outers.push_back(v);
    }
    return true;
}

} // namespace sq
