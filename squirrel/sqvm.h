// A Squirrel VM (the root VM or a thread): the value stack, call frames, the interpreter, and
// the operations on values (get/set, arithmetic, comparison, conversion) with their metamethods.
#pragma once
#include <string>

#include "squirrel/sqarray.h"
#include "squirrel/sqfunc.h"
#include "squirrel/sqstate.h"
#include "squirrel/sqtable.h"
#include "squirrel/squtf8.h"

namespace sq {

struct Trap {
    int32_t frame;     // index of the frame that pushed it
    int32_t target;    // register (relative to the frame base) receiving the error
    const Instruction* handler;
};

struct Frame {
    Closure* closure = nullptr;         // script frames
    NativeClosure* native = nullptr;    // native frames
    const Instruction* ip = nullptr;
    int32_t base = 0;       // stack index of R[0] (this)
    int32_t top = 0;        // stack top while this frame runs
    int32_t prevTop = 0;    // the stack top before the call: slots below it are the caller's
    int32_t target = -1;    // caller register (absolute) receiving the result; -1 for none
    int32_t vargsBase = 0;
    int32_t vargc = 0;
    int32_t traps = 0;      // traps pushed by this frame
    bool root = false;      // returning from it ends the current run()
    Generator* gen = nullptr;
};

struct Generator : Collectable {
    enum State : uint8_t { Suspended, Running, Dead };
    State state = Suspended;
    Value closure;
    std::vector<Value> regs;
    std::vector<Value> vargs;
    std::vector<Trap> traps;  // frame field unused; handler and target kept
    size_t ip = 0;            // index of the next instruction
    Generator(SharedState* s, const Value& c) : Collectable(s), closure(c) {}
    void markChildren(Collector& c) override;
    void finalize() override;
};

class VM : public Collectable {
public:
    VM(SharedState* ss, size_t stackSize);
    ~VM() override;
    void markChildren(Collector& c) override;
    void finalize() override;

    SharedState* shared() const { return ss; }

    // ---- the stack, as natives see it ----
    // Its storage is reserved whole when the VM is made (so references into it stay valid) and
    // filled with nulls only as deep as calls have reached, so untouched pages cost no memory.
    std::vector<Value> stack;
    int32_t top = 0;
    // Makes slots 0..n-1 usable; false when n exceeds the reserved size.
    bool stackFits(size_t n) { return n <= stack.size() || growStack(n); }
    std::vector<Frame> frames;
    std::vector<Trap> traps;
    std::vector<Value> vargs;
    Value roottable;
    Value errorHandler;
    Value debugHook;
    Value lastError;
    int32_t nestedCalls = 0;
    int32_t runDepth = 0;
    bool inDebugHook = false;
    void* foreignPtr = nullptr;  // the host's own pointer (sq_setforeignptr)

    enum class ThreadState : uint8_t { Idle, Running, Suspended };
    ThreadState state = ThreadState::Idle;
    bool suspendRequested = false;
    int32_t suspendTarget = -1;  // register (absolute) that receives the wake-up value
    Value suspendValue;

    int32_t nargs() const { return top - frames.back().base; }
    Value& arg(int32_t i) { return stack[size_t(frames.back().base + i)]; }
    bool push(const Value& v);
    void pop(int32_t n = 1);

    // Error helpers: set lastError and return false (or -1 for natives).
    bool raise(const Value& v) {
        lastError = v;
        return false;
    }
    bool raise(const char* msg);
    bool raise(const std::string& msg) { return raise(msg.c_str()); }
    bool raiseU(std::u16string_view msg);
    int32_t nativeError(const char* msg) {
        raise(msg);
        return -1;
    }
    int32_t nativeError(const std::string& msg) { return nativeError(msg.c_str()); }

    // ---- calls ----
    // Calls `fn` with the `nargs` values at the top of the stack (the first is `this`) and pops
    // them. `reportErrors` calls the error handler for an error nobody catches.
    bool call(const Value& fn, int32_t nargs, Value& result, bool reportErrors);
    // Calls a value with explicit arguments (pushed by the helper).
    bool callWith(const Value& fn, const Value& self, const Value* args, int32_t n, Value& result,
                  bool reportErrors = false);
    // Resumes the VM after a suspend: the pending suspend returns `v`.
    bool wakeup(const Value& v, Value& result, bool reportErrors);
    void callErrorHandler(const Value& err);

    // ---- operations on values ----
    bool get(const Value& self, const Value& key, Value& dest, bool raw, bool rootFallback);
    // An own slot of a table, a member of a class or instance, or an array element: no
    // delegates or metamethods; a weak reference stored there reads as its object.
    static bool rawGet(const Value& self, const Value& key, Value& dest);
    bool set(const Value& self, const Value& key, const Value& val, bool rootFallback);
    bool newSlot(const Value& self, const Value& key, const Value& val, bool raw);
    bool deleteSlot(const Value& self, const Value& key, Value& out);
    bool arith(uint8_t op, const Value& a, const Value& b, Value& dest);
    bool compare(const Value& a, const Value& b, int32_t& result);
    bool cmpOp(uint8_t op, const Value& a, const Value& b, Value& dest);
    static bool equal(const Value& a, const Value& b);
    bool toString(const Value& v, Value& dest);
    bool typeOf(const Value& v, Value& dest);
    bool clone(const Value& v, Value& dest);
    bool getDefaultDelegate(const Value& self, const Value& key, Value& dest);
    bool getMetaMethod(const Value& self, MetaMethod m, Value& fn);
    bool callMeta(const Value& fn, const Value& self, const Value* args, int32_t n, Value& result);
    bool exists(const Value& container, const Value& key, bool& found);
    bool instanceOf(const Value& cls, const Value& obj, bool& result);
    bool setDelegate(const Value& self, const Value& del);
    bool foreachStep(const Instruction& in, int32_t base, bool& produced, bool& jump);

    // Text of a key for "the index '...' does not exist".
    std::string keyText(const Value& k);
    bool indexError(const Value& k);

    // Natives use these.
    Value makeString(std::u16string_view s) { return ss->str(s); }
    Value makeString(const char* s) { return ss->str(s); }

    Value retval;           // result of the root frame that ended the last run()
    bool suspended = false;  // the last run() stopped at a suspend
    size_t suspendExitDepth = 0;
    bool suspendReport = false;
    int32_t suspendNested = 0;
    int32_t suspendBase = 0;

    // A suspend may only come from a native that a script's call instruction called directly
    // at the outermost run: the interpreter takes the request right after that call, and
    // anywhere else (a metamethod, a native called by a native) it would stay pending.
    bool canSuspend() const;
    bool run(size_t exitDepth, bool report);
    bool callValue(const Value& fn, int32_t base, int32_t nargs, Value& result, bool report);
    Instance* createInstance(Class* c);

private:
    bool growStack(size_t n);
    friend struct Generator;
    bool handleError(size_t exitDepth, bool report);
    bool enterClosure(Closure* cl, int32_t base, int32_t nargs, int32_t target, bool root, bool tail);
    bool callNative(NativeClosure* nc, int32_t base, int32_t nargs, Value& result);
    bool startGenerator(Closure* cl, int32_t base, int32_t nargs, Value& result);
    bool resumeGenerator(Generator* g, int32_t target);
    bool yieldGenerator(const Value& v, bool hasValue);
    bool leaveFrame(const Value& result);  // true when the frame was a run's root
    void unwindFrame();
    bool checkParams(NativeClosure* nc, int32_t base, int32_t nargs);
    void debugCall(char type, Frame& f, int32_t line);
    bool createClosure(const Instruction& in, int32_t base, Value& dest);
    bool concat(const Value& a, const Value& b, Value& dest);
    bool incOp(const Value& self, const Value& key, int32_t step, Value& dest, bool postfix, bool rootFallback);
};

// Text of numbers as Squirrel prints them.
std::string formatFloat(float f, int precision = 6);
void appendUtf16(std::u16string& out, std::string_view ascii);
std::u16string toU16(std::string_view ascii);
// String to number as tointeger/tofloat do; false when no valid prefix.
bool parseNumber(std::u16string_view s, bool wantFloat, Value& out);

VM* openVM(size_t stackSize = 1 << 19);
void registerBaseLib(VM* vm);
void registerDelegates(SharedState* ss);
// Builds a closure of a validated prototype image (main function of a stream or a compilation).
bool loadImage(VM* vm, const ProtoImage& img, Value& closure, std::string& error);

} // namespace sq
