// One Squirrel VM per scripted object: the standard natives and the class "Vec3" in its root
// table, the object's compiled script, the two owner words its natives find their object by,
// and the per-frame "work" coroutine.
//
// Run model: runFile loads "<path>.cnut" (packs first, then the disk), runs its main body with
// the root table as `this`, then its "init" when the main body defined one. The first work()
// starts the root function "work"; each later work() resumes it once after its `suspend`.
// When "work" returns, later calls do nothing.
#pragma once
#include <cstdint>
#include <string>

#include "platform/brkContainer.h"
#include "platform/brkFile.h"
#include "script/ScriptObject.h"

class ScriptHost;
class ScriptVM;

// The block the VM's foreign pointer points at; natives reach their owners through it.
struct ScriptOwner {
    ScriptVM* self;
    void* ownerA;
    void* ownerB;
    const char16_t* folder;  // interned folder of the running script, or null
};

// One prepared call: the closure (or class) and `this` are pushed; push arguments with the
// push helpers (or push them yourself and count them in pushed), then run.
class ScriptCall {
public:
    ScriptCall(HSQUIRRELVM vm, int32_t savedTop, int32_t* suspendSlot)
        : vm(vm), pushed(0), savedTop(savedTop), suspendSlot(suspendSlot) {}

    ScriptCall& pushInteger(int32_t value);
    ScriptCall& pushFloat(float value);
    ScriptCall& pushObject(const ScriptObject& value);

    // The function's result (for a class: the new instance), or the null handle on failure.
    // When the function suspends, its closure, `this` and arguments stay on the stack and the
    // top to restore goes into the suspend slot.
    ScriptObject run();

    HSQUIRRELVM vm;  // null: a refused call, which runs nothing
    int32_t pushed;
    int32_t savedTop;
    int32_t* suspendSlot;
};

class ScriptVM {
public:
    // Opens the VM and links it at the tail of the host's list. Delete only through destroy.
    explicit ScriptVM(ScriptHost* host);
    ScriptVM(const ScriptVM&) = delete;
    ScriptVM& operator=(const ScriptVM&) = delete;

    // Unlinks from the host, closes the VM and frees this object.
    void destroy();

    // Loads and runs "<path>.cnut"; returns the result of "init" (callInit), else the null
    // handle. A missing file returns the null handle and leaves the owners as they were.
    ScriptObject runFile(const char16_t* path, void* ownerA, void* ownerB, bool callInit);
    ScriptObject run(const char16_t* path, void* ownerA, void* ownerB);
    // The name made absolute against folder, then runFile with init.
    ScriptObject runInFolder(const char16_t* folder, const char16_t* name, void* ownerA, void* ownerB);
    // One frame of the "work" coroutine.
    ScriptObject work();

    ScriptObject getRootTable() const;
    // A new instance of this VM's class "Vec3".
    ScriptObject newVec3(float x, float y, float z);

    // Reads "<path>.cnut" into closure; returns the script's interned folder, or null (and
    // closure untouched) when there is no such file or the path does not fit 127 units.
    const char16_t* loadCompiled(const char16_t* path, ScriptObject& closure);
    ScriptCall prepareCall(const ScriptObject& closure);
    ScriptObject wakeUp();
    bool isSuspended() const;

    HSQUIRRELVM vm() const { return vm_; }
    ScriptHost* host() const { return host_; }
    ScriptOwner& owner() { return owner_; }
    const ScriptOwner& owner() const { return owner_; }
    void* ownerA() const { return owner_.ownerA; }
    void* ownerB() const { return owner_.ownerB; }
    const char16_t* folder() const { return owner_.folder; }
    const ScriptObject& vec3Class() const { return vec3Class_; }
    // -1 while no call is suspended.
    int32_t savedTop() const { return savedTop_; }

    // The owner block and the ScriptVM of a VM handle (what natives receive).
    static ScriptOwner* ownerOf(HSQUIRRELVM vm) { return static_cast<ScriptOwner*>(sq_getforeignptr(vm)); }
    static ScriptVM* fromVM(HSQUIRRELVM vm) {
        ScriptOwner* o = ownerOf(vm);
        return o ? o->self : nullptr;
    }

private:
    ~ScriptVM() = default;
    friend class ScriptHost;

    // Field order as the host's list expects: the link is found by its offset.
    ScriptHost* host_;
    HSQUIRRELVM vm_;
    int32_t savedTop_;
    ScriptOwner owner_;
    bool workNotStarted_;
    BRENK_LIST_NODE link_;
    ScriptObject vec3Class_;
    // The class's own constructor, and whether newVec3 may fill instances itself: once the
    // class has had an instance it is locked, so a constructor still the native one stays it.
    ScriptObject vec3Constructor_;
    bool vec3Direct_ = false;

public:
    static uint32_t linkOffset();
};

// The loader's file: one open platform handle.
class File {
public:
    File() = default;
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens for reading (packs before the disk); a failure is reported.
    bool create(const char16_t* path);
    // Reads under the file layer's section; returns the bytes really read (a short read is
    // reported, after a line that names the file).
    uint32_t read(uint32_t size, void* buffer);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    // Once per file, a message-level line naming it as a script that failed to load (the
    // reports that follow do not name it).
    void nameInLog();

private:
    BRENK_FILE* handle_ = nullptr;
    std::u16string path_;
    bool named_ = false;
};

// The read callback given to sq_readclosure (user pointer = the File).
SQInteger _scriptReadFile(SQUserPointer file, SQUserPointer buffer, SQInteger size);
// Reads one closure from the File; the null handle (null vm) on failure.
ScriptObject scriptReadClosure(HSQUIRRELVM vm, File* file);
