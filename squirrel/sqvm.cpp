// The interpreter loop, calls, frames, traps and generators.
#include "squirrel/sqvm.h"

#include <cmath>

#include "squirrel/sqclass.h"
#include "squirrel/sqgc.h"

namespace sq {

namespace {
// Runs compiled functions on one register stack shared by script frames and native calls. Outside
// calls come through call or callWith into callValue, which pushes a root frame and starts run;
// calls from script to script push further frames in the same loop. A failure travels as a false
// result with its message in lastError, until handleError jumps to a trap or unwinds to the depth
// where run began. Varargs and traps lie in shared stacks whose ends belong to the newest frame
// that has some, so frames must leave in order. Generators carry their registers, varargs and
// traps away at a yield and bring them back at a resume.
constexpr int32_t kNativeSlack = 64;  // stack slots kept free above a frame for native pushes
// Limits how deeply callNative and run may be entered inside one another, since each level uses
// C++ stack. Level 100 is accepted and level 101 refused. Calls from script to script stay in one
// loop and do not count.
constexpr int32_t kMaxNested = 100;
// Bounds script recursion at 1,048,576 frames; enterClosure and resumeGenerator test it before
// they push a frame.
constexpr size_t kMaxFrames = 1 << 20;
constexpr size_t kInitialStack = 1024;  // stack slots filled when a VM is made
} // namespace

// Reserves the whole requested size but fills at most 1024 slots. The reserved capacity is the
// real limit afterwards, because growStack works inside it and refuses anything larger.
VM::VM(SharedState* s, size_t stackSize) : Collectable(s) {
    stack.reserve(stackSize);
    stack.resize(std::min(stackSize, kInitialStack));
    frames.reserve(64);
}

// Makes at least n slots usable by doubling the filled part, cut off at the capacity: with 1024
// filled and 1100 needed, the size becomes 2048 if the capacity allows. Resizing a vector within
// its capacity does not move its storage, so the register pointer R that run holds stays valid
// while nested calls grow the stack.
bool VM::growStack(size_t n) {
    if (n > stack.capacity()) return false;
    stack.resize(std::min(stack.capacity(), std::max(n, stack.size() * 2)));
    return true;
}

// A thread freed while suspended still holds the closures of its frames.
VM::~VM() {
    // Frames count their closure through a raw pointer, so the reference has to be given back by
    // hand. After finalize the list is empty and nothing is released twice.
    for (Frame& f : frames)
        if (f.closure) releaseRef(f.closure);
}

// Shows the collector what this VM refers to. The whole filled stack is marked, including slots
// above top, because returned callees may leave values there. The closure and native of a frame
// are raw pointers and are wrapped in a Value first. A new Value member of the VM belongs both
// here and in finalize.
void VM::markChildren(Collector& c) {
    for (const Value& v : stack) c.mark(v);
    for (const Value& v : vargs) c.mark(v);
    for (const Frame& f : frames) {
        if (f.closure) c.mark(Value::object(OT_CLOSURE, f.closure));
        if (f.native) c.mark(Value::object(OT_NATIVECLOSURE, f.native));
    }
    c.mark(roottable);
    c.mark(errorHandler);
    c.mark(debugHook);
    c.mark(lastError);
    c.mark(retval);
    c.mark(suspendValue);
}

// Drops the references the VM holds, which breaks cycles that pass through it. The stack slots are
// set to null and not removed, so the stack keeps its size.
void VM::finalize() {
    while (!frames.empty()) {
        if (frames.back().closure) releaseRef(frames.back().closure);
        frames.pop_back();
    }
    traps.clear();
    for (Value& v : stack) v.setNull();
    vargs.clear();
    roottable.setNull();
    errorHandler.setNull();
    debugHook.setNull();
    lastError.setNull();
    retval.setNull();
    suspendValue.setNull();
}

// Room is checked before top moves; on a full stack the value is not stored and lastError holds
// the message.
bool VM::push(const Value& v) {
    if (!stackFits(size_t(top) + 1)) return raise("stack overflow");
    stack[size_t(top++)] = v;
    return true;
}

// Nulls the slots as it goes, so their references are dropped at once and do not wait to be
// overwritten. It stops at the bottom of the stack if n is too large, and does nothing for zero or
// a negative n.
void VM::pop(int32_t n) {
    while (n-- > 0 && top > 0) stack[size_t(--top)].setNull();
}

// Returns false so that a failing function can end with "return raise(...)". The error handler is
// not called here; that happens later, in handleError, callValue or call, while the text waits in
// lastError.
bool VM::raise(const char* msg) {
    lastError = ss->str(msg);
    return false;
}

bool VM::raiseU(std::u16string_view msg) {
    lastError = ss->str(msg);
    return false;
}

// ---- calls ----

bool VM::enterClosure(Closure* cl, int32_t base, int32_t nargs, int32_t target, bool root, bool tail) {
    // The arguments already lie at base with `this` first, so they become the callee's first
    // registers without being copied. nargs and nparams both count `this`. Every refusal below
    // comes before the vararg list or the frame list is changed, so a caller only has to restore
    // its own top.
    FuncProto* p = cl->proto;
    const int32_t nparams = int32_t(p->parameters.size());
    if (!stackFits(size_t(base) + size_t(p->stackSize) + kNativeSlack) || frames.size() >= kMaxFrames)
        return raise("stack overflow");
    int32_t vargc = 0;
    const int32_t vbase = int32_t(vargs.size());
    if (nargs < nparams) {
        const int32_t ndef = int32_t(cl->defaults.size());
        if (nparams - nargs > ndef) return raise("wrong number of parameters");
        // Defaults belong to the last parameters, so they are indexed from the end. With 4
        // parameters, 2 arguments and 3 defaults, registers 2 and 3 receive defaults 1 and 2;
        // default 0 belongs to parameter 1, which was passed.
        for (int32_t i = nargs; i < nparams; ++i) stack[size_t(base + i)] = cl->defaults[size_t(ndef - (nparams - i))];
    } else if (nargs > nparams) {
        if (!p->varargs) return raise("wrong number of parameters");
        vargc = nargs - nparams;
        for (int32_t i = nparams; i < nargs; ++i) {
            // Surplus arguments must leave the registers, because the slots behind the parameters
            // are the callee's locals and temporaries. With 2 parameters and 5 arguments, base + 2
            // to base + 4 move to vargs and vargc is 3.
            vargs.push_back(std::move(stack[size_t(base + i)]));
        }
    }
    // A bound environment replaces the `this` that the caller passed. It is held through a weak
    // reference, and when that yields null the passed `this` stays.
    if (!cl->env.isNull()) {
        Value e = cl->env.wr->get();
        if (!e.isNull()) stack[size_t(base)] = e;
    }
    if (tail) {
        // A tail call reuses the newest frame. Its base, target, prevTop and root flag stay as
        // they are, so the new function's result goes straight to whoever called the replaced one.
        Frame& f = frames.back();
        // Drop the replaced frame's varargs, keeping the new ones.
        if (f.vargc) {
            vargs.erase(vargs.begin() + f.vargsBase, vargs.begin() + f.vargsBase + f.vargc);
        }
        // The new closure is counted before the old one is released. In a self-recursive tail call
        // both are the same object, and the other order could free it in between.
        cl->refs++;
        releaseRef(f.closure);
        f.closure = cl;
        f.ip = p->code.data();
        // Recomputed from the end, because erasing the old varargs slides the new ones down. With
        // 2 old ones at 5 and 6 and 3 new ones at 7 to 9, the size drops from 10 to 8 and the base
        // becomes 5.
        f.vargsBase = int32_t(vargs.size()) - vargc;
        f.vargc = vargc;
        f.top = base + p->stackSize;
        top = f.top;
        return true;
    }
    Frame f;
    cl->refs++;  // a frame keeps its closure alive (a tail call may overwrite every register)
    f.closure = cl;
    f.ip = p->code.data();
    f.base = base;
    f.top = base + p->stackSize;
    // Remembers where the caller's part of the stack ended; unwindFrame uses it to tell slots it
    // may clear from the arguments that lie in the caller's range.
    f.prevTop = top;
    f.target = target;
    f.vargsBase = vbase;
    f.vargc = vargc;
    f.root = root;
    frames.push_back(f);
    top = f.top;
    // Comes last because the hook is itself called with its arguments at top, which must already
    // lie beyond the new frame's registers.
    if (!debugHook.isNull() && !inDebugHook) debugCall('c', frames.back(), p->lineOf(0));
    return true;
}

bool VM::checkParams(NativeClosure* nc, int32_t base, int32_t nargs) {
    // A positive count must match exactly, a negative one is a minimum and zero turns the test
    // off. The count includes `this`, so -2 accepts `this` and one or more arguments.
    const int32_t pc = nc->paramsCheck;
    if ((pc > 0 && nargs != pc) || (pc < 0 && nargs < -pc)) return raise("wrong number of parameters");
    // Covers the positions that have both a mask and an argument, so arguments beyond the mask
    // list go unchecked. Position 0 is `this`, and for a mask with several kinds one matching bit
    // is enough.
    const size_t n = std::min(nc->typeCheck.size(), size_t(nargs));
    for (size_t i = 0; i < n; ++i) {
        uint32_t mask = nc->typeCheck[i];
        const Value& v = stack[size_t(base) + i];
        if (mask != 0xFFFFFFFFu && !(mask & (v.type & kTypeMask))) {
            std::string list;
            static const ObjectType kinds[] = {OT_NULL, OT_INTEGER, OT_FLOAT, OT_BOOL, OT_STRING, OT_TABLE,
                                               OT_ARRAY, OT_USERDATA, OT_CLOSURE, OT_NATIVECLOSURE,
                                               OT_GENERATOR, OT_USERPOINTER, OT_THREAD, OT_FUNCPROTO,
                                               OT_CLASS, OT_INSTANCE, OT_WEAKREF};
            for (ObjectType k : kinds)
                if (mask & (k & kTypeMask)) {
                    if (!list.empty()) list += "|";
                    list += typeName(k);
                }
            return raise("parameter " + std::to_string(i) + " has an invalid type '" + typeName(v.type) +
                         "' ; expected: '" + list + "'");
        }
    }
    return true;
}

bool VM::callNative(NativeClosure* nc, int32_t base, int32_t nargs, Value& result) {
    // The limits and the parameter check come before the frame is pushed, so a refusal here leaves
    // top, the frames and nestedCalls unchanged.
    if (nestedCalls + 1 > kMaxNested) return raise("Native stack overflow");
    if (!stackFits(size_t(base + nargs) + nc->outers.size() + kNativeSlack)) return raise("stack overflow");
    if (!checkParams(nc, base, nargs)) return false;
    const int32_t savedTop = top;
    nestedCalls++;
    Frame f;
    f.native = nc;
    f.base = base;
    f.vargsBase = int32_t(vargs.size());
    frames.push_back(f);
    top = base + nargs;
    // Free variables follow the arguments, so the native sees them as extra stack values. With
    // `this`, one argument and one free variable, the free variable is at base + 2, which is index
    // 3 for the native.
    for (const Value& o : nc->outers) stack[size_t(top++)] = o;
    if (!nc->env.isNull()) {
        Value e = nc->env.wr->get();
        if (!e.isNull()) stack[size_t(base)] = e;
    }
    int32_t r = nc->fn(this);
    nestedCalls--;
    // Only the result's slot is cleared; whatever else the native pushed stays until overwritten.
    if (r > 0 && top > base) {
        result = std::move(stack[size_t(top - 1)]);
        stack[size_t(top - 1)].setNull();
    } else {
        // Reached when the native returned zero or a negative value, or claimed a result with
        // nothing above its base. The caller then gets null and no leftover from an earlier call.
        result.setNull();
    }
    // A plain pop is enough, without unwindFrame: this frame was given no closure reference,
    // varargs or traps to hand back.
    frames.pop_back();
    top = savedTop;
    return r >= 0;
}

namespace {
// A constructor takes surplus arguments silently (as the reference does).
int32_t constructorArgs(const Closure* ctor, int32_t nargs) {
    const int32_t nparams = int32_t(ctor->proto->parameters.size());
    // With 2 parameters, `this` included, 5 arguments are cut to 2. Too few arguments pass through
    // unchanged, so that enterClosure can fill in defaults or raise.
    return !ctor->proto->varargs && nargs > nparams ? nparams : nargs;
}
} // namespace

// Calls a value whose arguments already sit at base, `this` first, and comes back when the callee
// has ended or suspended. A script closure gets a root frame and a run of its own. The other kinds
// do not report their failures to the error handler here; that is left to call or to the
// surrounding run.
bool VM::callValue(const Value& fn, int32_t base, int32_t nargs, Value& result, bool report) {
    switch (fn.type) {
    case OT_CLOSURE: {
        // Calling a generator function only builds the generator object; its body starts with the
        // first resume.
        if (fn.cl->proto->generator) return startGenerator(fn.cl, base, nargs, result);
        const int32_t savedTop = top;
        // Taken before the callee's frame is pushed, so it is both the index of that frame and the
        // frame count to which run unwinds on an uncaught error.
        const size_t depth = frames.size();
        if ((nestedCalls + 1 > kMaxNested && !raise("Native stack overflow")) ||
            !enterClosure(fn.cl, base, nargs, -1, true, false)) {
            // Refused before its first instruction: no run reports it, so report it here.
            top = savedTop;
            if (report) callErrorHandler(lastError);
            return false;
        }
        nestedCalls++;
        bool ok = run(depth, report);
        nestedCalls--;
        if (suspended) {
            // The C++ call that started this run is about to return, so wakeup needs its bounds to
            // start another one. top is left alone, because the suspended frames still use the
            // slots below it. The nesting count is stored without this run's level, which wakeup
            // adds again.
            suspendExitDepth = depth;
            suspendReport = report;
            suspendNested = nestedCalls;
            suspendBase = savedTop;
            return ok;
        }
        top = savedTop;
        // leaveFrame put the root frame's result into retval, because a root frame has no register
        // in a caller to receive it.
        if (ok) result = std::move(retval);
        return ok;
    }
    case OT_NATIVECLOSURE: return callNative(fn.nc, base, nargs, result);
    case OT_CLASS: {
        Instance* inst = createInstance(fn.c);
        // This reference keeps the instance alive even if the constructor assigns over its own
        // `this` register.
        Value iv(inst);
        Value ctor = fn.c->constructor;
        if (!ctor.isNull()) {
            stack[size_t(base)] = iv;
            if (ctor.type == OT_CLOSURE) nargs = constructorArgs(ctor.cl, nargs);
            Value ignored;
            // What the constructor returns is dropped. It runs unreported, since call reports a
            // failure for a class callee and the handler would otherwise be called twice for one
            // error.
            if (!callValue(ctor, base, nargs, ignored, false)) return false;
        }
        result = iv;
        return true;
    }
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA: {
        Value mm;
        if (getMetaMethod(fn, MT_CALL, mm)) {
            // The arguments are copied because callWith lays out a new set on the stack. The
            // called object becomes `this` and the original `this` moves behind it, so the
            // metamethod receives the object, the old `this` and then the remaining arguments.
            std::vector<Value> args(stack.begin() + base, stack.begin() + base + nargs);
            if (callMeta(mm, fn, args.data(), nargs, result)) return true;
        }
        break;
    }
    default: break;
    }
    return raise(std::string("attempt to call '") + typeName(fn.type) + "'");
}

bool VM::call(const Value& fn, int32_t n, Value& result, bool reportErrors) {
    const int32_t base = top - n;
    // The reference may name a stack slot that the call overwrites, so the callee is copied. The
    // copy also keeps it alive and is still there for the type test after the call.
    Value f = fn;
    bool ok = callValue(f, base, n, result, reportErrors);
    // A suspended call keeps its slots: its frames still have their registers there, so nothing
    // may be popped yet.
    if (suspended) return ok;
    // A script function's run reports its own errors where they are raised.
    if (!ok && reportErrors && (f.type != OT_CLOSURE || f.cl->proto->generator)) callErrorHandler(lastError);
    while (top > base) stack[size_t(--top)].setNull();
    return ok;
}

// Lays self and the n arguments above top and calls with n + 1 values, for callers whose arguments
// are not on the stack. The room check includes the slack that natives rely on. After a suspension
// top stays where the suspended frames need it.
bool VM::callWith(const Value& fn, const Value& self, const Value* args, int32_t n, Value& result,
                  bool reportErrors) {
    const int32_t base = top;
    if (!stackFits(size_t(top + n + 1) + kNativeSlack)) return raise("stack overflow");
    stack[size_t(top++)] = self;
    for (int32_t i = 0; i < n; ++i) stack[size_t(top++)] = args[i];
    bool ok = call(fn, n + 1, result, reportErrors);
    if (!suspended) top = base;
    return ok;
}

// Metamethods run without reporting. A failure comes back as false, and the operation that asked
// for the metamethod decides whether to fall back or to raise, so the handler is not called for an
// error that is still being dealt with.
bool VM::callMeta(const Value& fn, const Value& self, const Value* args, int32_t n, Value& result) {
    return callWith(fn, self, args, n, result, false);
}

void VM::callErrorHandler(const Value& err) {
    // The flag is shared by the error handler and the debug hook. While one of them runs, errors
    // and debug events inside it call neither, which stops a failing handler from calling itself
    // without end.
    if (errorHandler.isNull() || inDebugHook) return;
    if (errorHandler.type != OT_CLOSURE && errorHandler.type != OT_NATIVECLOSURE) return;
    // The handler is copied because it may install another one while it runs, and lastError is
    // saved because calls made by the handler can replace it. The caller still needs the first
    // error afterwards.
    Value h = errorHandler;
    Value saved = lastError;
    Value ignored;
    inDebugHook = true;
    callWith(h, roottable, &err, 1, ignored, false);
    inDebugHook = false;
    lastError = saved;
}

// Calls the hook with the event's character code, the source name, the line and the function name;
// for a line event the first is 'l', which is 108. The call pushes frames and may move the frame
// list, so callers must fetch their Frame pointers again afterwards.
void VM::debugCall(char type, Frame& f, int32_t line) {
    if (debugHook.isNull() || inDebugHook || !f.closure) return;
    FuncProto* p = f.closure->proto;
    Value args[4] = {Value::integer(type), p->sourceName, Value::integer(line), p->name};
    Value ignored;
    Value saved = lastError;
    inDebugHook = true;
    Value hook = debugHook;
    callWith(hook, roottable, args, 4, ignored, false);
    inDebugHook = false;
    lastError = saved;
}

void VM::unwindFrame() {
    Frame& f = frames.back();
    // Also reached when an error throws the generator's frame away. Its registers are lost then,
    // so a later resume has to raise and must not continue.
    if (f.gen) f.gen->state = Generator::Dead;
    // Cuts the shared list back to where this frame's varargs began. This is right only for the
    // newest frame, as anything above that point goes too.
    if (f.vargc) vargs.resize(size_t(f.vargsBase));
    if (f.traps) traps.resize(traps.size() - size_t(f.traps));
    // Values stay in registers until overwritten or their frame returns: a returning frame
    // clears its slots above the caller's top, up to and including its own top. Slots in the
    // caller's part (the arguments, and callee values left in caller temporaries) stay.
    const int32_t end = std::min(f.top, int32_t(stack.size()) - 1);
    // Example: with base 10, prevTop 14 and top 20, slots 14 to 20 are cleared and 10 to 13, which
    // the caller also uses, keep their values.
    for (int32_t i = std::max(f.base, f.prevTop); i <= end; ++i) stack[size_t(i)].setNull();
    // Kept aside because f is gone after the pop. The release comes last, so the frame list never
    // holds a pointer to a closure that has just been freed.
    Closure* c = f.closure;
    frames.pop_back();
    if (c) releaseRef(c);
}

// Ends the newest frame and hands its result on. True means it was the root frame of the current
// run, which must then return; false means the loop goes on in the caller's frame.
bool VM::leaveFrame(const Value& result) {
    Frame& f = frames.back();
    if (!debugHook.isNull() && !inDebugHook && f.closure) debugCall('r', f, f.closure->proto->lineOf(size_t(f.ip - f.closure->proto->code.data())));
    // Fetched again because the hook above may have made the frame list move.
    Frame& g = frames.back();
    const bool root = g.root;
    const int32_t target = g.target;
    // A copy is needed before unwinding, which clears registers that the passed reference could
    // name.
    Value r = result;
    unwindFrame();
    if (root) {
        retval = std::move(r);
        return true;
    }
    // A target of -1 drops the result, as for a script constructor, whose caller already has the
    // instance in its result register.
    if (target >= 0) stack[size_t(target)] = std::move(r);
    top = frames.back().top;
    return false;
}

// exitDepth is the frame count from before this run began. With 3, a trap in frame 3 or above is
// handled here, while one in frame 2 belongs to an outer run, which sees the error once this one
// has returned false.
bool VM::handleError(size_t exitDepth, bool report) {
    // A trap of a frame inside this run catches the error.
    if (!traps.empty() && size_t(traps.back().frame) >= exitDepth) {
        // Copied because the unwinding and the pop below change the trap list.
        Trap t = traps.back();
        while (frames.size() > size_t(t.frame) + 1) unwindFrame();
        traps.pop_back();
        Frame& f = frames.back();
        f.traps--;
        // Moves the frame to its handler; run picks the new position up when it reloads. The error
        // value lands in the register chosen when the trap was set.
        f.ip = t.handler;
        top = f.top;
        stack[size_t(f.base + t.target)] = lastError;
        return true;
    }
    // The handler is called before unwinding, while the failed frames are still in place for it to
    // inspect.
    if (report) callErrorHandler(lastError);
    while (frames.size() > exitDepth) unwindFrame();
    return false;
}

// ---- generators ----

void Generator::markChildren(Collector& c) {
    c.mark(closure);
    for (const Value& v : regs) c.mark(v);
    for (const Value& v : vargs) c.mark(v);
}

// Marking it dead matters because the closure is gone: resumeGenerator tests the state before it
// touches the closure.
void Generator::finalize() {
    closure.setNull();
    regs.clear();
    vargs.clear();
    state = Dead;
}

bool VM::startGenerator(Closure* cl, int32_t base, int32_t nargs, Value& result) {
    const size_t vb = vargs.size();
    // Set the frame up in place (parameters, defaults, varargs), then keep its registers.
    if (!enterClosure(cl, base, nargs, -1, true, false)) return false;
    Frame& f = frames.back();
    Generator* g = new Generator(ss, Value(cl));
    Value gv(g);
    // The registers move to the generator because the stack range is given back at once.
    // Parameters, defaults and varargs were settled by enterClosure, so a wrong argument count
    // raises at this call and not at the first resume.
    g->regs.assign(stack.begin() + f.base, stack.begin() + f.top);
    g->vargs.assign(vargs.begin() + long(vb), vargs.end());
    for (int32_t i = f.base; i < f.top; ++i) stack[size_t(i)].setNull();
    vargs.resize(vb);
    // Gives back the count that enterClosure took for the frame. The generator already holds its
    // own reference by now, so the closure cannot be freed here.
    releaseRef(f.closure);
    frames.pop_back();
    top = frames.empty() ? base : frames.back().top;
    g->ip = 0;
    result = gv;
    return true;
}

bool VM::resumeGenerator(Generator* g, int32_t target) {
    if (g->state == Generator::Dead) return raise("resuming dead generator");
    if (g->state == Generator::Running) return raise("resuming active generator");
    Closure* cl = g->closure.cl;
    FuncProto* p = cl->proto;
    // The registers are laid out at the current top, which may differ from the place they had
    // before the yield. Saved state therefore has to be relative: register order, an instruction
    // offset and trap targets counted from the base.
    const int32_t base = top;
    if (!stackFits(size_t(base) + size_t(p->stackSize) + kNativeSlack) || frames.size() >= kMaxFrames)
        return raise("stack overflow");
    // The generator keeps copies of its registers as they were at the resume, until its next
    // yield replaces them or it is collected, also after it has finished.
    for (size_t i = 0; i < g->regs.size(); ++i) stack[size_t(base) + i] = g->regs[i];
    Frame f;
    cl->refs++;
    f.closure = cl;
    f.ip = p->code.data() + g->ip;
    f.base = base;
    f.top = base + p->stackSize;
    f.prevTop = top;
    f.target = target;
    f.vargsBase = int32_t(vargs.size());
    f.vargc = int32_t(g->vargs.size());
    for (Value& v : g->vargs) vargs.push_back(std::move(v));
    g->vargs.clear();
    f.gen = g;
    f.traps = int32_t(g->traps.size());
    const int32_t fi = int32_t(frames.size());
    for (Trap t : g->traps) {
        // The generator may be resumed at another call depth than before, so its traps are bound
        // to the new frame index. Their handler addresses point into the function's code and stay
        // valid.
        t.frame = fi;
        traps.push_back(t);
    }
    g->traps.clear();
    frames.push_back(f);
    top = f.top;
    // While it is in this state a second resume, for example from its own body, raises and cannot
    // set up the same registers twice.
    g->state = Generator::Running;
    return true;
}

// Moves the newest frame's state into its generator and gives the yielded value to the register
// named by the resume. A frame without a generator raises and stays untouched.
bool VM::yieldGenerator(const Value& v, bool hasValue) {
    Frame& f = frames.back();
    Generator* g = f.gen;
    if (!g) return raise("yield outside a generator");
    // Taken before the registers are moved out, since the passed reference could name one of them.
    Value out = hasValue ? v : Value();
    g->regs.clear();
    for (int32_t i = f.base; i < f.top; ++i) g->regs.push_back(std::move(stack[size_t(i)]));
    if (f.vargc) {
        // The yielding frame is the newest, so everything from its vargsBase to the end of the
        // list is its own. The traps below are taken from the end for the same reason.
        g->vargs.assign(std::make_move_iterator(vargs.begin() + f.vargsBase), std::make_move_iterator(vargs.end()));
        vargs.resize(size_t(f.vargsBase));
    }
    if (f.traps) {
        g->traps.assign(traps.end() - f.traps, traps.end());
        traps.resize(traps.size() - size_t(f.traps));
    }
    // The saved pointer already stands behind the yield instruction, so the resumed body continues
    // with the next one. It is kept as an offset from the start of the code.
    g->ip = size_t(f.ip - f.closure->proto->code.data());
    g->state = Generator::Suspended;
    const int32_t target = f.target;
    Closure* c = f.closure;
    // Popped by hand because unwindFrame would mark the generator dead; its varargs and traps have
    // already been taken out above.
    frames.pop_back();
    releaseRef(c);
    stack[size_t(target)] = std::move(out);
    top = frames.back().top;
    return true;
}

// ---- closures ----

bool VM::createClosure(const Instruction& in, int32_t base, Value& dest) {
    Frame& fr = frames.back();
    FuncProto* fp = fr.closure->proto->functions[size_t(in.arg1)];
    Closure* c = new Closure(ss, fp);
    // Holds the new closure while its outer values are collected, so a failed lookup below returns
    // without leaving it behind.
    Value cv(c);
    Value* R = &stack[size_t(base)];
    for (size_t i = 0; i < fp->outers.size(); ++i) {
        const OuterInfo& o = fp->outers[i];
        switch (o.kind) {
        // Captures the value the register holds now. A later assignment to the local does not
        // reach the closure.
        case OuterKind::Local: c->outers.push_back(R[o.source.integer]); break;
        case OuterKind::Symbol: {
            Value v;
            if (!get(R[0], fp->outerSymbols[i], v, false, true)) return indexError(fp->outerSymbols[i]);
            c->outers.push_back(v);
            break;
        }
        // The frame is fetched afresh because a lookup for an earlier symbol may have run script
        // code and moved the frame list; fr could be stale by now.
        case OuterKind::Outer: c->outers.push_back(frames.back().closure->outers[size_t(o.source.integer)]); break;
        }
    }
    // Defaults are read from the registers when the closure is created, so later calls reuse these
    // values and evaluate nothing again.
    for (int32_t r : fp->defaultParams) c->defaults.push_back(R[r]);
    dest = cv;
    return true;
}

// ---- the interpreter ----

namespace {
// The value of an existing own slot of a table or a field of an instance, for in-place updates
// (what a get followed by a set of the same key would reach).
[[gnu::always_inline]] inline Value* ownSlot(const Value& o, const Value& key) {
    if (o.type == OT_TABLE) {
        if (Table::Node* n = o.t->find(key)) return &n->val;
    } else if (o.type == OT_INSTANCE) {
        Value h;
        Class* c = o.in->klass();
        // The class maps the key to a handle, and only a field handle is an index into the
        // instance's own values. Other handles, missing keys and other types give null, which
        // sends the opcode to its general path.
        if (c && c->members.t->get(key, h) && handleIsField(h.i)) return &o.in->values[size_t(handleIndex(h.i))];
    }
    return nullptr;
}
} // namespace

// Executes from the newest frame on until its root frame returns, an error leaves it or a native
// suspends. f, ip, R and K cache the newest frame. A handler must store ip before it raises or
// enters another frame, fetch f again after a call that may grow the frame list, and reload all
// four when the newest frame has changed.
bool VM::run(size_t exitDepth, bool report) {
    // Counts the run loops active on the C++ stack, which canSuspend reads. The destructor lowers
    // the count on each way out, including the early return for a suspension.
    struct DepthGuard {
        int32_t& d;
        explicit DepthGuard(int32_t& x) : d(x) { ++d; }
        ~DepthGuard() { --d; }
    } guard(runDepth);
    Frame* f = &frames.back();
    const Instruction* ip = f->ip;
    Value* R = &stack[size_t(f->base)];
    const Value* K = f->closure->proto->literals.data();

// Needed after a frame was pushed, popped or replaced. It reads the stored ip, so the values come
// from whichever frame is newest now.
#define SQ_RELOAD()                                  \
    do {                                             \
        f = &frames.back();                          \
        ip = f->ip;                                  \
        R = &stack[size_t(f->base)];                 \
        K = f->closure->proto->literals.data();      \
    } while (0)
// ip has already moved past the current instruction, so what is stored is the place to continue
// after a call, a yield or a suspension.
#define SQ_SYNC() (f->ip = ip)
#define SQ_CHECK(x)                                  \
    do {                                             \
        if (!(x)) goto error;                        \
    } while (0)

    // Handlers without objects of their own fetch the next instruction and jump to its handler
    // themselves (one dispatch jump each predicts better than a shared one); handlers that hold
    // objects leave their scope first, through next_instruction, so the objects are destroyed.
#define SQ_LABEL(name, value) &&op_##name,
    // The opcode number is the index, so the order of SQ_OPCODE_LIST has to agree with the numbers
    // in the instructions. Taking the address of a label is a GCC and Clang extension.
    static void* const kHandlers[kOpCount] = {SQ_OPCODE_LIST(SQ_LABEL)};
#undef SQ_LABEL
#define SQ_NEXT()                                    \
    do {                                             \
        in = *ip++;                                  \
        if (in.op >= kOpCount) goto bad_opcode;      \
        goto* kHandlers[in.op];                      \
    } while (0)

    Instruction in;
next_instruction:
    SQ_NEXT();
    {
        op_LINE:
            if (!debugHook.isNull() && !inDebugHook) {
                SQ_SYNC();
                debugCall('l', *f, in.arg1);
                // The hook's own frames may have moved the list. ip needs no reload, because the
                // hook returns to this same point.
                f = &frames.back();
            }
            SQ_NEXT();
        op_LOAD: R[in.arg0] = K[in.arg1]; SQ_NEXT();
        op_LOADINT: R[in.arg0].setInt(in.arg1); SQ_NEXT();
        op_LOADFLOAT: {
            float v;
            // The operand carries the bits of the float, not a number to convert: 0x3F800000 loads
            // 1.0.
            std::memcpy(&v, &in.arg1, 4);
            R[in.arg0].setFloat(v);
            goto next_instruction;
        }
        op_DLOAD:
            R[in.arg0] = K[in.arg1];
            R[in.arg2] = K[in.arg3];
            SQ_NEXT();
        op_TAILCALL:
        op_CALL: {
            Value fn = R[in.arg1];
            SQ_SYNC();
            if (fn.type == OT_CLOSURE && !fn.cl->proto->generator) {
                // A frame that belongs to a generator must stay linked to it, and open traps point
                // to handlers in the current function. In both cases a tail call is carried out as
                // an ordinary one.
                if (Op(in.op) == Op::TAILCALL && !f->gen && f->traps == 0) {
                    // The replaced frame's other registers keep their values.
                    for (int32_t i = 0; i < in.arg3; ++i) R[i] = R[in.arg2 + i];
                    SQ_CHECK(enterClosure(fn.cl, f->base, in.arg3, -1, false, true));
                } else {
                    // The argument registers become the callee's first registers, and the result
                    // register is passed as an absolute stack index, since the callee's base
                    // differs.
                    SQ_CHECK(enterClosure(fn.cl, f->base + in.arg2, in.arg3, f->base + in.arg0, false, false));
                }
                SQ_RELOAD();
                goto next_instruction;
            }
            if (fn.type == OT_CLASS && fn.c->constructor.type == OT_CLOSURE &&
                !fn.c->constructor.cl->proto->generator) {
                // The instance is the call's result at once; its script constructor then runs
                // as a plain call in this loop, its own result dropped.
                Closure* ctor = fn.c->constructor.cl;
                Value iv(createInstance(fn.c));
                R[in.arg0] = iv;
                R[in.arg2] = iv;
                SQ_CHECK(enterClosure(ctor, f->base + in.arg2, constructorArgs(ctor, in.arg3), -1, false, false));
                SQ_RELOAD();
                goto next_instruction;
            }
            Value res;
            if (fn.type == OT_NATIVECLOSURE) {
                bool ok = callNative(fn.nc, f->base + in.arg2, in.arg3, res);
                f = &frames.back();
                if (suspendRequested) {
                    // A native that asked to suspend and then failed does not suspend.
                    suspendRequested = false;
                    if (!ok) goto error;
                    // Leaves run with the frames in place and ip stored behind the call. wakeup
                    // later writes the wake-up value to suspendTarget and starts a new run from
                    // there.
                    suspended = true;
                    suspendTarget = f->base + in.arg0;
                    return true;
                }
                SQ_CHECK(ok);
            } else {
                // Unreported, because a failure goes to this loop's own error path, where a trap
                // may still catch it.
                bool ok = callValue(fn, f->base + in.arg2, in.arg3, res, false);
                f = &frames.back();
                top = f->top;
                SQ_CHECK(ok);
            }
            R[in.arg0] = std::move(res);
            goto next_instruction;
        }
        op_PREPCALL:
        op_PREPCALLK: {
            {
                // Fast path: a function in a table's own slot, or a member of an instance.
                const Value& k = Op(in.op) == Op::PREPCALLK ? K[in.arg1] : R[in.arg1];
                const Value& obj = R[in.arg2];
                if (obj.type == OT_TABLE) {
                    if (Table::Node* n = obj.t->find(k); n && n->val.type != OT_WEAKREF) {
                        // Copied before the registers are written: arg0 or arg3 may be the
                        // register that obj names, and overwriting it could free the table that n
                        // points into.
                        Value fn = n->val;
                        R[in.arg3] = obj;
                        R[in.arg0] = std::move(fn);
                        goto next_instruction;
                    }
                } else if (obj.type == OT_INSTANCE) {
                    Value fn;
                    if (obj.in->get(k, fn) && fn.type != OT_WEAKREF) {
                        R[in.arg3] = obj;
                        R[in.arg0] = std::move(fn);
                        goto next_instruction;
                    }
                }
            }
            Value key = Op(in.op) == Op::PREPCALLK ? K[in.arg1] : R[in.arg1];
            Value o = R[in.arg2];
            Value tmp;
            SQ_SYNC();
            if (o.type == OT_CLASS) {
                if (o.c->getMember(key, tmp)) {
                    // A member taken from a class keeps the running function's own `this`, so a
                    // method fetched from a parent class acts on the current object and not on the
                    // class.
                    R[in.arg3] = R[0];
                } else if (getDefaultDelegate(o, key, tmp)) {
                    R[in.arg3] = o;
                } else if (in.arg2 == 0 && roottable.type == OT_TABLE && get(Value(roottable), key, tmp, false, false)) {
                    f = &frames.back();
                    R[in.arg3] = o;
                } else {
                    indexError(key);
                    goto error;
                }
                R[in.arg0] = std::move(tmp);
                goto next_instruction;
            }
            if (o.type != OT_INSTANCE && o.type != OT_TABLE && o.type != OT_USERDATA &&
                       key.type == OT_STRING && getDefaultDelegate(o, key, tmp)) {
                // Strings, arrays, numbers and functions: a named member is their delegate's.
                R[in.arg3] = o;
                R[in.arg0] = std::move(tmp);
                goto next_instruction;
            }
            // Register 0 is `this`. The last argument permits the fallback to the root table only
            // for a lookup there, so a missing key on some other object does not turn into a
            // global.
            bool found = get(o, key, tmp, false, in.arg2 == 0);
            f = &frames.back();
            if (!found) {
                indexError(key);
                goto error;
            }
            R[in.arg3] = o;
            R[in.arg0] = std::move(tmp);
            goto next_instruction;
        }
        op_GETK:
        op_GET: {
            // The two forms use their operands differently: GETK has the object in arg2 and a
            // literal key in arg1, GET has the object in arg1 and the key in arg2.
            const Value& o = Op(in.op) == Op::GETK ? R[in.arg2] : R[in.arg1];
            const Value& key = Op(in.op) == Op::GETK ? K[in.arg1] : R[in.arg2];
            if (o.type == OT_TABLE) {
                if (Table::Node* n = o.t->find(key); n && n->val.type != OT_WEAKREF) {
                    R[in.arg0] = n->val;
                    goto next_instruction;
                }
            } else if (o.type == OT_ARRAY && key.type == OT_INTEGER) {
                if (key.i >= 0 && size_t(key.i) < o.a->values.size() &&
                    o.a->values[size_t(key.i)].type != OT_WEAKREF) {
                    R[in.arg0] = o.a->values[size_t(key.i)];
                    goto next_instruction;
                }
            } else if (o.type == OT_INSTANCE) {
                Value member;
                if (o.in->get(key, member) && member.type != OT_WEAKREF) {
                    R[in.arg0] = std::move(member);
                    goto next_instruction;
                }
            }
            SQ_SYNC();
            // Copies keep the object and key alive while the lookup runs, as script code called
            // from it can release other references to them.
            Value ov = o, kv = key, tmp;
            bool found = get(ov, kv, tmp, false, (Op(in.op) == Op::GETK ? in.arg2 : in.arg1) == 0);
            f = &frames.back();
            if (!found) {
                indexError(kv);
                goto error;
            }
            R[in.arg0] = std::move(tmp);
            goto next_instruction;
        }
        op_MOVE: R[in.arg0] = R[in.arg1]; SQ_NEXT();
        op_NEWSLOT: {
            SQ_SYNC();
            Value o = R[in.arg1], k = R[in.arg2], v = R[in.arg3];
            // Creating a slot may call script code, hence the copies above and the fresh f below.
            bool ok = newSlot(o, k, v, false);
            f = &frames.back();
            SQ_CHECK(ok);
            if (in.arg0 != in.arg3) R[in.arg0] = v;
            goto next_instruction;
        }
        op_DELETE: {
            SQ_SYNC();
            Value o = R[in.arg1], k = R[in.arg2], res;
            bool ok = deleteSlot(o, k, res);
            f = &frames.back();
            SQ_CHECK(ok);
            R[in.arg0] = std::move(res);
            goto next_instruction;
        }
        op_SET: {
            const Value& o = R[in.arg1];
            if (Value* slot = ownSlot(o, R[in.arg2])) {
                // An existing table slot or instance field: what set() would write.
                *slot = R[in.arg3];
                if (in.arg0 != in.arg3) R[in.arg0] = R[in.arg3];
                goto next_instruction;
            } else if (o.type == OT_ARRAY && R[in.arg2].type == OT_INTEGER) {
                int32_t i = R[in.arg2].i;
                if (i >= 0 && size_t(i) < o.a->values.size()) {
                    o.a->values[size_t(i)] = R[in.arg3];
                    if (in.arg0 != in.arg3) R[in.arg0] = R[in.arg3];
                    goto next_instruction;
                }
            }
            SQ_SYNC();
            Value ov = o, k = R[in.arg2], v = R[in.arg3];
            bool ok = set(ov, k, v, in.arg1 == 0);
            f = &frames.back();
            if (!ok) {
                if (lastError.isNull()) indexError(k);
                goto error;
            }
            if (in.arg0 != in.arg3) R[in.arg0] = v;
            goto next_instruction;
        }
        op_EQ:
        op_NE: {
            // A nonzero arg3 takes this operand from the literals, which spares loading it into a
            // register first.
            const Value& b = in.arg3 != 0 ? K[in.arg1] : R[in.arg1];
            bool e = equal(R[in.arg2], b);
            R[in.arg0].setBool(Op(in.op) == Op::EQ ? e : !e);
            goto next_instruction;
        }
        op_ARITH: {
            // The fast paths hold only references and numbers, so they may dispatch directly.
            const Value& a = R[in.arg2];
            const Value& b = R[in.arg1];
            if (a.type == OT_INTEGER && b.type == OT_INTEGER) {
                // Unsigned arithmetic gives overflow a defined result: 2147483647 + 1 wraps to
                // -2147483648.
                uint32_t x = uint32_t(a.i), y = uint32_t(b.i);
                switch (in.arg3) {
                case kAdd: R[in.arg0].setInt(int32_t(x + y)); SQ_NEXT();
                case kSub: R[in.arg0].setInt(int32_t(x - y)); SQ_NEXT();
                case kMul: R[in.arg0].setInt(int32_t(x * y)); SQ_NEXT();
                case kDiv:
                    if (b.i == 0 || b.i == -1) break;  // errors and overflow: arith() below
                    R[in.arg0].setInt(a.i / b.i);
                    SQ_NEXT();
                case kMod:
                    // The lowest integer % -1 overflows in C++ just as the division does, so -1
                    // also leaves this path.
                    if (b.i == 0 || b.i == -1) break;
                    R[in.arg0].setInt(a.i % b.i);
                    SQ_NEXT();
                default: break;
                }
            } else if (a.type == OT_FLOAT && b.type == OT_FLOAT) {
                switch (in.arg3) {
                case kAdd: R[in.arg0].setFloat(a.f + b.f); SQ_NEXT();
                case kSub: R[in.arg0].setFloat(a.f - b.f); SQ_NEXT();
                case kMul: R[in.arg0].setFloat(a.f * b.f); SQ_NEXT();
                case kDiv: R[in.arg0].setFloat(a.f / b.f); SQ_NEXT();
                default: break;
                }
            } else if (a.isNumber() && b.isNumber()) {
                // A mixed pair is computed in 32-bit floats, so large integers lose their low
                // bits: 16777217 + 0.0 gives 16777216.
                const float x = a.toFloat(), y = b.toFloat();
                switch (in.arg3) {
                case kAdd: R[in.arg0].setFloat(x + y); SQ_NEXT();
                case kSub: R[in.arg0].setFloat(x - y); SQ_NEXT();
                case kMul: R[in.arg0].setFloat(x * y); SQ_NEXT();
                case kDiv: R[in.arg0].setFloat(x / y); SQ_NEXT();
                default: break;
                }
            }
            SQ_SYNC();
            Value av = a, bv = b, res;
            bool ok = arith(in.arg3, av, bv, res);
            f = &frames.back();
            SQ_CHECK(ok);
            R[in.arg0] = std::move(res);
            goto next_instruction;
        }
        op_BITW: {
            const Value& a = R[in.arg2];
            const Value& b = R[in.arg1];
            if (a.type != OT_INTEGER || b.type != OT_INTEGER) {
                SQ_SYNC();
                raise(std::string("bitwise op between '") + typeName(a.type) + "' and '" + typeName(b.type) + "'");
                goto error;
            }
            int32_t x = a.i, y = b.i, r = 0;
            switch (in.arg3) {
            case kBwAnd: r = x & y; break;
            case kBwOr: r = x | y; break;
            case kBwXor: r = x ^ y; break;
            // Shift counts are taken modulo 32, so a shift by 33 acts like one by 1, where C++
            // would leave the result undefined. For -8 shifted right by 1, kShr keeps the sign and
            // gives -4, while kUShr gives 2147483644.
            case kShl: r = int32_t(uint32_t(x) << (y & 31)); break;
            case kShr: r = x >> (y & 31); break;
            case kUShr: r = int32_t(uint32_t(x) >> (y & 31)); break;
            default: break;
            }
            R[in.arg0].setInt(r);
            goto next_instruction;
        }
        op_RETURN: {
            SQ_SYNC();
            // An arg0 of 255 marks a return without a value, which yields null.
            Value res = in.arg0 != 255 ? R[in.arg1] : Value();
            if (f->gen) f->gen->state = Generator::Dead;
            if (leaveFrame(res)) return true;
            SQ_RELOAD();
            goto next_instruction;
        }
        op_LOADNULLS:
            for (int32_t i = 0; i < in.arg1; ++i) R[in.arg0 + i].setNull();
            SQ_NEXT();
        op_LOADROOTTABLE: R[in.arg0] = roottable; SQ_NEXT();
        op_LOADBOOL: R[in.arg0].setBool(in.arg1 != 0); SQ_NEXT();
        op_DMOVE:
            R[in.arg0] = R[in.arg1];
            R[in.arg2] = R[in.arg3];
            SQ_NEXT();
        // The offset counts from the following instruction, as ip has already advanced: 0 falls
        // through and -1 lands on the jump itself. The conditional jumps below count the same way.
        op_JMP: ip += in.arg1; SQ_NEXT();
        op_JNZ:
            if (!R[in.arg0].isFalse()) ip += in.arg1;
            SQ_NEXT();
        op_JZ:
            if (R[in.arg0].isFalse()) ip += in.arg1;
            SQ_NEXT();
        op_LOADFREEVAR: R[in.arg0] = f->closure->outers[size_t(in.arg1)]; SQ_NEXT();
        op_VARGC: R[in.arg0].setInt(f->vargc); SQ_NEXT();
        op_GETVARGV: {
            const Value& k = R[in.arg1];
            SQ_SYNC();
            if (!k.isNumber()) {
                raise(std::string("indexing 'vargv' with ") + typeName(k.type));
                goto error;
            }
            if (f->vargc == 0) {
                raise("the function doesn't have var args");
                goto error;
            }
            int32_t i = k.toInt();
            if (i < 0 || i >= f->vargc) {
                raise("vargv index out of range");
                goto error;
            }
            // Indices start at this frame's part of the shared list: with vargsBase 5, index 2
            // reads vargs[7]. The range check above keeps the read out of other frames' varargs.
            R[in.arg0] = vargs[size_t(f->vargsBase + i)];
            goto next_instruction;
        }
        // The operand is a size hint and is clamped to 0 to 65536, so a negative or huge number
        // does not reach the allocation.
        op_NEWTABLE: R[in.arg0] = Value(Table::create(ss, uint32_t(std::clamp(in.arg1, 0, 1 << 16)))); SQ_NEXT();
        op_NEWARRAY: {
            Array* a = Array::create(ss);
            // Reserves room for at most 4096 elements. The array still starts empty and grows as
            // elements are appended.
            a->values.reserve(size_t(std::clamp(in.arg1, 0, 1 << 12)));
            R[in.arg0] = Value(a);
            goto next_instruction;
        }
        op_APPENDARRAY: {
            if (R[in.arg0].type != OT_ARRAY) {
                SQ_SYNC();
                raise(std::string("indexing ") + typeName(R[in.arg0].type) + " with integer");
                goto error;
            }
            R[in.arg0].a->values.push_back(in.arg3 != 0 ? K[in.arg1] : R[in.arg1]);
            goto next_instruction;
        }
        op_GETPARENT: {
            const Value& o = R[in.arg1];
            if (o.type == OT_TABLE) {
                R[in.arg0] = Value(o.t->delegate);
            } else if (o.type == OT_CLASS) {
                R[in.arg0] = Value(o.c->base);
            } else {
                SQ_SYNC();
                raise(std::string("the ") + typeName(o.type) + " type doesn't have a parent slot");
                goto error;
            }
            goto next_instruction;
        }
        op_COMPARITH: {
            {
                // Fast path: an integer slot of a table or an instance field.
                const Value& v = R[in.arg1 & 0xFFFF];
                // arg1 packs two register numbers, the object in the high 16 bits and the operand
                // in the low 16. 0x00030005 means the object in R[3] and the operand in R[5]; the
                // key is in R[arg2].
                Value* slot = ownSlot(R[(in.arg1 >> 16) & 0xFFFF], R[in.arg2]);
                if (slot && slot->type == OT_INTEGER && v.type == OT_INTEGER &&
                    (in.arg3 == kAdd || in.arg3 == kSub || in.arg3 == kMul)) {
                    uint32_t x = uint32_t(slot->i), y = uint32_t(v.i);
                    int32_t r = int32_t(in.arg3 == kAdd ? x + y : in.arg3 == kSub ? x - y : x * y);
                    slot->i = r;
                    R[in.arg0].setInt(r);
                    goto next_instruction;
                }
            }
            SQ_SYNC();
            Value o = R[(in.arg1 >> 16) & 0xFFFF], v = R[in.arg1 & 0xFFFF], k = R[in.arg2], cur, res;
            bool rootFb = ((in.arg1 >> 16) & 0xFFFF) == 0;
            // The general form reads, computes and writes in three steps. Each of them may run
            // script code, so the operands are copied and f is fetched again every time.
            bool ok = get(o, k, cur, false, rootFb);
            f = &frames.back();
            if (!ok) {
                indexError(k);
                goto error;
            }
            ok = arith(in.arg3, cur, v, res);
            f = &frames.back();
            SQ_CHECK(ok);
            ok = set(o, k, res, rootFb);
            f = &frames.back();
            if (!ok) {
                if (lastError.isNull()) indexError(k);
                goto error;
            }
            R[in.arg0] = std::move(res);
            goto next_instruction;
        }
        op_COMPARITHL: {
            SQ_SYNC();
            Value a = R[in.arg1], b = R[in.arg2], res;
            bool ok = arith(in.arg3, a, b, res);
            f = &frames.back();
            SQ_CHECK(ok);
            R[in.arg0] = res;
            R[in.arg1] = std::move(res);
            goto next_instruction;
        }
        op_INC:
        op_PINC: {
            if (Value* slot = ownSlot(R[in.arg1], R[in.arg2]); slot && slot->type == OT_INTEGER) {
                const int32_t old = slot->i;
                // The step is a signed byte, so 255 counts as -1 and decrements share the opcode.
                // The addition is unsigned and wraps on overflow.
                slot->i = int32_t(uint32_t(old) + uint32_t(int32_t(int8_t(in.arg3))));
                R[in.arg0].setInt(Op(in.op) == Op::INC ? slot->i : old);
                goto next_instruction;
            }
            SQ_SYNC();
            Value o = R[in.arg1], k = R[in.arg2], res;
            bool ok = incOp(o, k, int8_t(in.arg3), res, Op(in.op) == Op::PINC, in.arg1 == 0);
            f = &frames.back();
            SQ_CHECK(ok);
            R[in.arg0] = std::move(res);
            goto next_instruction;
        }
        op_INCL:
        op_PINCL: {
            Value& a = R[in.arg1];
            const int32_t s = int8_t(in.arg3);
            if (a.type == OT_INTEGER) {
                int32_t old = a.i;
                a.i = int32_t(uint32_t(old) + uint32_t(s));
                R[in.arg0].setInt(Op(in.op) == Op::INCL ? a.i : old);
                SQ_NEXT();  // only references and numbers in scope
            }
            SQ_SYNC();
            Value old = a, res;
            bool ok = arith(kAdd, old, Value::integer(s), res);
            f = &frames.back();
            SQ_CHECK(ok);
            // The variable is written before the result. If both are the same register, the
            // postfix form leaves the old value there, as the integer path above does.
            R[in.arg1] = res;
            R[in.arg0] = Op(in.op) == Op::INCL ? std::move(res) : std::move(old);
            goto next_instruction;
        }
        op_CMP: {
            const Value& a = R[in.arg2];
            const Value& b = R[in.arg1];
            if (a.type == OT_INTEGER && b.type == OT_INTEGER) {
                int32_t d = int32_t(uint32_t(a.i) - uint32_t(b.i));
                bool r = false;
                switch (in.arg3) {
                case kCmpG: r = d > 0; break;
                case kCmpGE: r = d >= 0; break;
                case kCmpL: r = d < 0; break;
                case kCmpLE: r = d <= 0; break;
                default: break;
                }
                R[in.arg0].setBool(r);
                SQ_NEXT();  // only references and numbers in scope
            }
            SQ_SYNC();
            Value av = a, bv = b, res;
            bool ok = cmpOp(in.arg3, av, bv, res);
            f = &frames.back();
            SQ_CHECK(ok);
            R[in.arg0] = std::move(res);
            goto next_instruction;
        }
        op_EXISTS: {
            // A hit in the table's own slots settles the question; a miss proves nothing yet and
            // goes on to the full test.
            if (R[in.arg1].type == OT_TABLE && R[in.arg1].t->find(R[in.arg2])) {
                R[in.arg0].setBool(true);
                goto next_instruction;
            }
            SQ_SYNC();
            bool found = false;
            Value c = R[in.arg1], k = R[in.arg2];
            bool ok = exists(c, k, found);
            f = &frames.back();
            SQ_CHECK(ok);
            R[in.arg0].setBool(found);
            goto next_instruction;
        }
        op_INSTANCEOF: {
            SQ_SYNC();
            bool r = false;
            SQ_CHECK(instanceOf(R[in.arg1], R[in.arg2], r));
            R[in.arg0].setBool(r);
            goto next_instruction;
        }
        op_AND:
            // A false left side is itself the result and the jump skips the right side. Otherwise
            // the following instructions compute the right side; OR mirrors this.
            if (R[in.arg2].isFalse()) {
                R[in.arg0] = R[in.arg2];
                ip += in.arg1;
            }
            SQ_NEXT();
        op_OR:
            if (!R[in.arg2].isFalse()) {
                R[in.arg0] = R[in.arg2];
                ip += in.arg1;
            }
            SQ_NEXT();
        op_NEG: {
            const Value& a = R[in.arg1];
            if (a.type == OT_INTEGER) {
                // Subtracting from an unsigned zero keeps the lowest integer defined: -2147483648
                // negates to itself.
                R[in.arg0].setInt(int32_t(0u - uint32_t(a.i)));
                goto next_instruction;
            }
            if (a.type == OT_FLOAT) {
                R[in.arg0].setFloat(-a.f);
                goto next_instruction;
            }
            SQ_SYNC();
            Value av = a, mm, res;
            if ((av.type == OT_TABLE || av.type == OT_INSTANCE || av.type == OT_USERDATA) &&
                getMetaMethod(av, MT_UNM, mm)) {
                bool ok = callMeta(mm, av, nullptr, 0, res);
                f = &frames.back();
                if (ok) {
                    R[in.arg0] = std::move(res);
                    goto next_instruction;
                }
            }
            raise(std::string("attempt to negate a ") + typeName(av.type));
            goto error;
        }
        op_NOT: R[in.arg0].setBool(R[in.arg1].isFalse()); SQ_NEXT();
        op_BWNOT: {
            const Value& a = R[in.arg1];
            if (a.type != OT_INTEGER) {
                SQ_SYNC();
                raise(std::string("attempt to perform a bitwise op on a ") + typeName(a.type));
                goto error;
            }
            R[in.arg0].setInt(~a.i);
            goto next_instruction;
        }
        op_CLOSURE: {
            SQ_SYNC();
            Value c;
            bool ok = createClosure(in, f->base, c);
            f = &frames.back();
            SQ_CHECK(ok);
            R[in.arg0] = std::move(c);
            goto next_instruction;
        }
        op_YIELD: {
            SQ_SYNC();
            SQ_CHECK(yieldGenerator(in.arg0 != 255 ? R[in.arg1] : Value(), in.arg0 != 255));
            // The generator's frame is gone, so execution continues in the frame that resumed it,
            // behind its resume instruction.
            SQ_RELOAD();
            goto next_instruction;
        }
        op_RESUME: {
            SQ_SYNC();
            const Value& g = R[in.arg1];
            if (g.type != OT_GENERATOR) {
                raise(std::string("trying to resume a '") + typeName(g.type) + "',only genenerator can be resumed");
                goto error;
            }
            // This absolute slot receives the value of the next yield, or the return value if the
            // body ends first.
            SQ_CHECK(resumeGenerator(g.g, f->base + in.arg0));
            SQ_RELOAD();
            goto next_instruction;
        }
        op_FOREACH: {
            SQ_SYNC();
            bool produced = false, jump = false;
            const int32_t base = f->base;
            const size_t depth = frames.size();
            bool ok = foreachStep(in, base, produced, jump);
            if (!ok) {
                f = &frames.back();
                goto error;
            }
            if (frames.size() != depth) {
                // A generator was resumed: it runs now, and POSTFOREACH follows its yield.
                SQ_RELOAD();
                goto next_instruction;
            }
            f = &frames.back();
            // For other containers the step is complete: jump leaves the loop, and a produced
            // element skips the POSTFOREACH behind this instruction.
            if (jump)
                ip += in.arg1;
            else if (produced)
                ip += 1;
            goto next_instruction;
        }
        op_POSTFOREACH: {
            const Value& g = R[in.arg0];
            // A dead generator returned and yielded no further element, so the loop ends. The -1
            // makes up for standing one instruction later: with an arg1 of 5, FOREACH at 10 jumps
            // to 11 + 5 = 16 and POSTFOREACH at 11 to 12 + 4 = 16.
            if (g.type == OT_GENERATOR && g.g->state == Generator::Dead) ip += in.arg1 - 1;
            goto next_instruction;
        }
        op_DELEGATE: {
            SQ_SYNC();
            Value o = R[in.arg1], d = R[in.arg2];
            SQ_CHECK(setDelegate(o, d));
            R[in.arg0] = o;
            goto next_instruction;
        }
        op_CLONE: {
            SQ_SYNC();
            Value o = R[in.arg1], res;
            bool ok = clone(o, res);
            f = &frames.back();
            SQ_CHECK(ok);
            R[in.arg0] = std::move(res);
            goto next_instruction;
        }
        op_TYPEOF: {
            SQ_SYNC();
            Value o = R[in.arg1], res;
            bool ok = typeOf(o, res);
            f = &frames.back();
            SQ_CHECK(ok);
            R[in.arg0] = std::move(res);
            goto next_instruction;
        }
        op_PUSHTRAP:
            // Records the frame index, the register for the error value and the handler's address,
            // counted from the next instruction. The frame's own count tells unwinding how many
            // entries to drop.
            traps.push_back({int32_t(frames.size() - 1), in.arg0, ip + in.arg1});
            f->traps++;
            SQ_NEXT();
        op_POPTRAP:
            // Bounded by the frame's count, so that a caller's traps stay on the list.
            for (int32_t i = 0; i < in.arg0 && f->traps > 0; ++i) {
                traps.pop_back();
                f->traps--;
            }
            SQ_NEXT();
        op_THROW:
            SQ_SYNC();
            // The thrown value is kept as it is and need not be a string.
            lastError = R[in.arg0];
            goto error;
        op_CLASS: {
            SQ_SYNC();
            Value baseCls, attrs;
            if (in.arg1 != -1) {
                baseCls = R[in.arg1];
                if (baseCls.type != OT_CLASS) {
                    raise(std::string("trying to inherit from a ") + typeName(baseCls.type));
                    goto error;
                }
            }
            if (in.arg2 != 255) attrs = R[in.arg2];
            Class* c = Class::create(ss, baseCls.isNull() ? nullptr : baseCls.c);
            Value cv(c);
            c->attributes = attrs;
            if (!c->meta[MT_INHERITED].isNull()) {
                Value ignored;
                Value mm = c->meta[MT_INHERITED];
                callMeta(mm, cv, &attrs, 1, ignored);
                f = &frames.back();
            }
            R[in.arg0] = std::move(cv);
            goto next_instruction;
        }
        op_NEWSLOTA: {
            SQ_SYNC();
            Value o = R[in.arg1], k = R[in.arg2], v = R[in.arg3];
            // When the flag is set, the attributes sit in the register just before the key: with
            // the key in R[6] they are in R[5].
            Value attrs = (in.arg0 & kNewSlotAttributes) ? R[in.arg2 - 1] : Value();
            bool ok = true;
            if (o.type == OT_CLASS) {
                Value mm = o.c->meta[MT_NEWMEMBER];
                bool done = false;
                if (!mm.isNull()) {
                    Value args[3] = {k, v, attrs};
                    Value ignored;
                    done = callMeta(mm, o, args, 3, ignored);
                    f = &frames.back();
                }
                // A metamethod that succeeds takes the place of the normal insertion; without one,
                // or after it failed, the member is added here.
                if (!done) {
                    if (o.c->locked) {
                        ok = raise("trying to modify a class that has already been instantiated");
                    } else if (k.isNull()) {
                        ok = raise("null cannot be used as index");
                    } else {
                        o.c->newMember(k, v, attrs, (in.arg0 & kNewSlotStatic) != 0);
                    }
                }
            } else {
                ok = newSlot(o, k, v, false);
                f = &frames.back();
            }
            SQ_CHECK(ok);
            goto next_instruction;
        }
    }
bad_opcode:
    // Streams are checked when read, so only a fault gets here.
    SQ_SYNC();
    raise("invalid instruction");
error:
    if (!handleError(exitDepth, report)) return false;
    // The error was caught, so the newest frame is now the one that holds the trap and its ip is
    // the handler. The cached pointers may still describe a frame that was unwound.
    SQ_RELOAD();
    SQ_NEXT();
#undef SQ_RELOAD
#undef SQ_SYNC
#undef SQ_CHECK
#undef SQ_NEXT
}

// Continues a suspended call in a new run that takes over the exit depth and nesting saved by
// callValue. If the script suspends again, those saved bounds still hold and the function returns
// without touching the stack.
bool VM::wakeup(const Value& v, Value& result, bool reportErrors) {
    if (!suspended) return raise("cannot wakeup a idle thread");
    suspended = false;
    // The suspending native's call gets its result here, in the register that op_CALL noted.
    if (suspendTarget >= 0) stack[size_t(suspendTarget)] = v;
    top = frames.back().top;
    // Counts the new run as one level, just as callValue did for the first one.
    nestedCalls = suspendNested + 1;
    bool ok = run(suspendExitDepth, reportErrors);
    nestedCalls = suspendNested;
    if (suspended) return ok;
    if (ok) result = std::move(retval);
    while (top > suspendBase) stack[size_t(--top)].setNull();
    return ok;
}

bool VM::canSuspend() const {
    const size_t n = frames.size();
    // A suspension returns out of run, so there must be exactly one loop: a C++ caller between two
    // loops could not be continued later. The newest frame must be a native with another frame
    // below it.
    if (runDepth != 1 || n < 2 || !frames[n - 1].native) return false;
    const Frame& caller = frames[n - 2];
    if (!caller.closure || !caller.ip || caller.ip <= caller.closure->proto->code.data()) return false;
    // The caller's ip was stored behind its call, so the entry before it is the call instruction;
    // the test above makes sure there is one.
    const Instruction& in = caller.ip[-1];
    // Comparing the called register with the running native confirms that this instruction called
    // it directly. A native reached in another way, such as through a metamethod, has no call
    // result register in which a wake-up value could be stored.
    const Value& callee = stack[size_t(caller.base + in.arg1)];
    return (Op(in.op) == Op::CALL || Op(in.op) == Op::TAILCALL) && callee.type == OT_NATIVECLOSURE &&
           callee.nc == frames[n - 1].native;
}

Instance* VM::createInstance(Class* c) { return Instance::create(ss, c); }

} // namespace sq
