/*
 * Loads compiled scripts into a Squirrel VM and runs them as calls that may suspend and be resumed
 * later. A load goes from path to file to closure; prepareCall then records the stack top, and
 * ScriptCall::run restores it or, on a suspend, parks it in savedTop_. That field ties the calls
 * together: -1 means that nothing is parked, and any other value blocks new prepared calls until
 * wakeUp has finished the old one. Since work looks up a function that the script defines, it
 * starts nothing until runFile has found a script.
 */
#include "script/ScriptVM.h"

#include <cstddef>

#include "platform/brkLog.h"
#include "platform/brkString.h"
#include "script/ScriptHost.h"
#include "script/ScriptMessages.h"
#include "script/ScriptNatives.h"
#include "script/ScriptReport.h"
#include "script/ScriptVec3.h"

namespace {
constexpr SQInteger kInitialStack = 1024;
}

// ---- the loader ----

bool File::create(const char16_t* path) {
    // A File can be reused: the former handle is closed first, and clearing named_ lets the new
    // path be named in the log once more.
    close();
    path_ = path ? path : u"";
    named_ = false;
    handle_ = brkFileOpen(BRENK_FILE_READ, path, 0);
    if (!handle_) {
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantOpenFile, "File::create", path);
        return false;
    }
    return true;
}

// Without an open handle got stays 0, so a nonzero request ends in the error report. A request for
// 16 bytes with 10 left is reported too, but still returns 10.
uint32_t File::read(uint32_t size, void* buffer) {
    uint64_t got = 0;
    BRENK_RESULT result = BRENK_E_NOTREADY;
    if (handle_) {
        brkFileEnter();
        result = brkFileRead(size, buffer, handle_, &got);
        brkFileLeave();
    }
    if (result < 0 || got != size) {
        nameInLog();
        brkLogf(BRENK_LOG_ERR, scriptmsg::kFileError, "File::read");
    }
    // Clamped before the 64-bit count is narrowed, so the caller never sees more bytes than it
    // asked for.
    return got > size ? size : static_cast<uint32_t>(got);
}

void File::nameInLog() {
    // A short read calls this first, and scriptReadClosure calls it again when the load then
    // fails; the flag keeps that to one line.
    if (named_) return;
    named_ = true;
    brkLogf(BRENK_LOG_MES, scriptmsg::kCantLoadScript, scriptTag, path_.c_str());
}

void File::close() {
    // The null test lets loadCompiled close the file early and the destructor call this again.
    if (handle_) brkFileClose(handle_);
    handle_ = nullptr;
}

SQInteger _scriptReadFile(SQUserPointer file, SQUserPointer buffer, SQInteger size) {
    // An empty request is answered here, without a read that could log an error.
    if (size <= 0) return size == 0 ? 0 : -1;
    // The bytes really read: a short file then fails in the stream reader instead of handing
    // it whatever the buffer held before.
    return static_cast<SQInteger>(static_cast<File*>(file)->read(static_cast<uint32_t>(size), buffer));
}

ScriptObject scriptReadClosure(HSQUIRRELVM vm, File* file) {
    SQInteger top = sq_gettop(vm);
    if (SQ_FAILED(sq_readclosure(vm, _scriptReadFile, file))) {
        sq_settop(vm, top);
        file->nameInLog();
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantReadClosure, scriptTag);
        return ScriptObject(nullptr);
    }
    // The handle has to be taken while the closure is still on the stack, because restoring the
    // top removes it.
    ScriptObject closure = ScriptObject::fromStackTop(vm);
    sq_settop(vm, top);
    return closure;
}

// ---- calls ----

ScriptCall& ScriptCall::pushInteger(int32_t value) {
    // A refused call has a null vm and ignores its arguments, so callers can chain pushes and run
    // without testing it.
    if (vm) {
        sq_pushinteger(vm, value);
        ++pushed;
    }
    return *this;
}

ScriptCall& ScriptCall::pushFloat(float value) {
    if (vm) {
        sq_pushfloat(vm, value);
        ++pushed;
    }
    return *this;
}

ScriptCall& ScriptCall::pushObject(const ScriptObject& value) {
    if (vm) {
        sq_pushobject(vm, value.object);
        ++pushed;
    }
    return *this;
}

ScriptObject ScriptCall::run() {
    if (!vm) return ScriptObject(nullptr);
    // The count includes `this`: the three floats from newVec3 give 4. The last flag makes
    // Squirrel call the VM's error handler, so the script error is logged before the line below.
    if (SQ_FAILED(sq_call(vm, pushed + 1, SQTrue, SQTrue))) {
        pushed = 0;
        sq_settop(vm, savedTop);
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantRun, scriptTag);
        return ScriptObject(nullptr);
    }
    ScriptObject result = ScriptObject::fromStackTop(vm);
    if (sq_getvmstate(vm) == SQ_VMSTATE_SUSPENDED) {
        // A slot already in use holds the top of an earlier suspended call. It is kept, because
        // overwriting it would lose the place which wakeUp must restore.
        if (*suspendSlot >= 0) {
            pushed = 0;
            sq_settop(vm, savedTop);
            brkLogf(BRENK_LOG_ERR, scriptmsg::kCantSaveTop, scriptTag);
            return result;
        }
        // The closure, `this` and the arguments stay for the resume.
        sq_pop(vm, 1);
        *suspendSlot = savedTop;
    } else {
        sq_settop(vm, savedTop);
    }
    pushed = 0;
    return result;
}

// ---- the VM ----

uint32_t ScriptVM::linkOffset() {
    return static_cast<uint32_t>(offsetof(ScriptVM, link_));
}

ScriptVM::ScriptVM(ScriptHost* host)
    : host_(host),
      vm_(sq_open(kInitialStack)),
      savedTop_(-1),
      owner_{nullptr, nullptr, nullptr, nullptr},
      workNotStarted_(false),
      link_{&link_, &link_},
      vec3Class_(nullptr),
      vec3Constructor_(nullptr) {
    // The foreign pointer is set before any script can run, because natives find this object
    // through it. The Vec3 lookups come last: the class must be in the root table first, and its
    // constructor is remembered before a script has the chance to replace it.
    host_->link(this);
    owner_.self = this;
    sq_setforeignptr(vm_, &owner_);
    sq_setprintfunc(vm_, scriptPrint);
    sq_setcompilererrorhandler(vm_, scriptCompileError);
    SQInteger top = sq_gettop(vm_);
    sq_newclosure(vm_, scriptRuntimeError, 0);
    sq_seterrorhandler(vm_);
    sq_settop(vm_, top);
    ScriptObject root = getRootTable();
    scriptBindSystemNatives(root);
    scriptCreateVec3Class(vm_);
    vec3Class_ = root.findSlot(u"Vec3");
    vec3Constructor_ = vec3Class_.getSlot(u"constructor");
}

void ScriptVM::destroy() {
    // Both handles refer to objects inside the VM, so they are given up before sq_close. The
    // caller's pointer is dead once this returns.
    vec3Constructor_.release();
    vec3Class_.release();
    host_->unlink(this);
    sq_close(vm_);
    vm_ = nullptr;
    delete this;
}

// A non-null result says only that the file was found. If its closure can't be read, closure
// becomes the null handle and the folder is still returned.
const char16_t* ScriptVM::loadCompiled(const char16_t* path, ScriptObject& closure) {
    char16_t file[BRENK_PATH_SHORT];
    char16_t folder[BRENK_PATH_SHORT];
    // A path cut to the buffer would name some other file: it counts as missing.
    if (brkPathJoin(nullptr, file, path, u"cnut") >= BRENK_PATH_SHORT) return nullptr;
    brkPathFolder(folder, file);
    if (brkFileExists(file) < 0) return nullptr;
    File f;
    f.create(file);
    closure = scriptReadClosure(vm_, &f);
    f.close();
    // The local array ends with this call, while owner_ keeps the pointer, so the host's interned
    // string is returned instead.
    return host_->internFolder(folder);
}

ScriptObject ScriptVM::runFile(const char16_t* path, void* ownerA, void* ownerB, bool callInit) {
    ScriptObject closure(vm_);
    const char16_t* folder = loadCompiled(path, closure);
    // Stored before the test, so a missing script clears the folder although the two owner words
    // stay.
    owner_.folder = folder;
    if (!folder) return ScriptObject(nullptr);
    // The owners are set before the main body runs, since natives called from it may already ask
    // for them.
    owner_.ownerA = ownerA;
    owner_.ownerB = ownerB;
    workNotStarted_ = true;
    // The main body's result is dropped, and "init" is looked up afterwards because it is the main
    // body that defines it.
    prepareCall(closure).run();
    if (callInit) {
        ScriptObject root = getRootTable();
        if (root.hasSlot(u"init")) return prepareCall(root.findSlot(u"init")).run();
    }
    return ScriptObject(nullptr);
}

ScriptObject ScriptVM::run(const char16_t* path, void* ownerA, void* ownerB) {
    return runFile(path, ownerA, ownerB, true);
}

ScriptObject ScriptVM::runInFolder(const char16_t* folder, const char16_t* name, void* ownerA, void* ownerB) {
    char16_t path[BRENK_PATH_SHORT];
    if (brkPathAbsolute(folder, path, BRENK_PATH_SHORT, name) >= BRENK_PATH_SHORT) {
        // Too long to name a file: as a missing script.
        owner_.folder = nullptr;
        return ScriptObject(nullptr);
    }
    return runFile(path, ownerA, ownerB, true);
}

ScriptObject ScriptVM::work() {
    if (workNotStarted_) {
        // Cleared before the call, so a script whose "work" is missing or fails is not started
        // again on the next frame. A new runFile sets it again.
        workNotStarted_ = false;
        ScriptObject root = getRootTable();
        if (root.hasSlot(u"work")) return prepareCall(root.findSlot(u"work")).run();
        return ScriptObject(nullptr);
    }
    if (isSuspended()) return wakeUp();
    return ScriptObject(nullptr);
}

ScriptObject ScriptVM::getRootTable() const {
    return scriptGetRootTable(vm_);
}

// The first vector goes through the constructor. If that succeeds and the class still has its
// native constructor, vec3Direct_ is set and later calls write the three floats straight into a
// fresh instance.
ScriptObject ScriptVM::newVec3(float x, float y, float z) {
    SQInteger saved = sq_gettop(vm_);
    // No prepareCall: building a vector must also work inside a running "work".
    sq_pushobject(vm_, vec3Class_.object);
    if (vec3Direct_) {
        // What the constructor does with three numbers, without calling it.
        SQUserPointer up = nullptr;
        if (SQ_SUCCEEDED(sq_createinstance(vm_, -1)) && SQ_SUCCEEDED(sq_getinstanceup(vm_, -1, &up, nullptr))) {
            ScriptVec3* v = static_cast<ScriptVec3*>(up);
            v->x = x;
            v->y = y;
            v->z = z;
            ScriptObject result = ScriptObject::fromStackTop(vm_);
            sq_settop(vm_, saved);
            return result;
        }
        // A failed direct attempt may have left an instance on the stack, so the stack is reset
        // and the class pushed again for the ordinary call.
        sq_settop(vm_, saved);
        sq_pushobject(vm_, vec3Class_.object);
    }
    // Calling a class makes Squirrel put the new instance in place of this `this`.
    sq_pushroottable(vm_);
    ScriptCall call(vm_, saved, &savedTop_);
    call.pushFloat(x).pushFloat(y).pushFloat(z);
    // run restores the top.
    ScriptObject result = call.run();
    if (!vec3Direct_ && !result.isNull()) {
        const ScriptObject constructor = vec3Class_.getSlot(u"constructor");
        vec3Direct_ = !vec3Constructor_.isNull() && constructor.type() == vec3Constructor_.type() &&
                      constructor.object._unVal.raw == vec3Constructor_.object._unVal.raw;
    }
    return result;
}

ScriptCall ScriptVM::prepareCall(const ScriptObject& closure) {
    // The second test matters while a resumed "work" is running: the VM is then not suspended, but
    // savedTop_ still holds the top that wakeUp will restore.
    if (isSuspended() || savedTop_ >= 0) {
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantPrepare, scriptTag);
        // Should the report return, the call is refused rather than pushed onto a stack that
        // a suspended coroutine still owns.
        return ScriptCall(nullptr, 0, &savedTop_);
    }
    SQInteger saved = sq_gettop(vm_);
    sq_pushobject(vm_, closure.object);
    sq_pushroottable(vm_);
    return ScriptCall(vm_, saved, &savedTop_);
}

ScriptObject ScriptVM::wakeUp() {
    if (!isSuspended() || savedTop_ < 0) {
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantWakeUp, scriptTag);
        return ScriptObject(nullptr);
    }
    // The first flag says that no value is handed in, so `suspend` yields null in the script; the
    // second asks for the result on the stack.
    if (SQ_FAILED(sq_wakeupvm(vm_, SQFalse, SQTrue, SQTrue))) {
        sq_settop(vm_, savedTop_);
        savedTop_ = -1;
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantContinue, scriptTag);
        return ScriptObject(nullptr);
    }
    ScriptObject result = ScriptObject::fromStackTop(vm_);
    if (isSuspended()) {
        // Only the suspend value is popped. If the top was 0 before "work" began, its closure and
        // `this` keep it at 2 between frames, and savedTop_ stays 0 until the function returns.
        sq_pop(vm_, 1);
    } else {
        sq_settop(vm_, savedTop_);
        savedTop_ = -1;
    }
    return result;
}

bool ScriptVM::isSuspended() const {
    return sq_getvmstate(vm_) == SQ_VMSTATE_SUSPENDED;
}
