// Handles of script values and the argument view of a native call.
//
// A ScriptObject names one value of a VM; while its type is reference counted it holds one
// reference in the VM's reference table, so the value lives as long as the handle. A handle
// must be released before its VM is closed. Every failing operation reports a fatal
// "[%ls] Script Error: ..." line (level 0) and yields its fallback only if the log's after-hook
// returns. Every operation that pushes restores the stack top on every path.
#pragma once
#include <cstdint>

#include "squirrel/squirrel.h"

// The tag in the leading brackets of every script report: a constant empty string.
extern const char16_t scriptTag[];

// Float to integer as the x86 truncating conversion does it: toward zero, and the integer
// indefinite 0x80000000 for NaN and values out of range (never undefined behaviour).
int32_t scriptTruncate(float value);

class ScriptArgs;

class ScriptObject {
public:
    // The null handle bound to vm.
    explicit ScriptObject(HSQUIRRELVM vm = nullptr);
    // A handle of object; takes a reference when the type is reference counted.
    ScriptObject(HSQUIRRELVM vm, const HSQOBJECT& object);
    ScriptObject(const ScriptObject& other);
    ScriptObject(ScriptObject&& other) noexcept;
    // Takes the new reference first, so self-assignment keeps the object alive.
    ScriptObject& operator=(const ScriptObject& other);
    ScriptObject& operator=(ScriptObject&& other) noexcept;
    ~ScriptObject();

    // A handle of the value on top of the stack (the stack is not changed).
    static ScriptObject fromStackTop(HSQUIRRELVM vm);

    bool isNull() const { return object._type == OT_NULL; }
    SQObjectType type() const { return object._type; }
    // Drops the reference; the handle becomes the null handle of the same VM.
    void release();

    // Slots by string key. pushSlot leaves the value on the stack and returns true, or leaves
    // the stack as it was and returns false.
    bool pushSlot(const char16_t* key) const;
    ScriptObject getSlot(const char16_t* key) const;
    // A key that holds null counts as absent.
    bool hasSlot(const char16_t* key) const;
    ScriptObject findSlot(const char16_t* key) const;
    int32_t getSlotInt(const char16_t* key) const;
    float getSlotFloat(const char16_t* key) const;
    void* getSlotUserPointer(const char16_t* key) const;
    // The string under key (valid while the value lives), or the empty tag string.
    const char16_t* getSlotString(const char16_t* key) const;
    void setSlotInt(const char16_t* key, int32_t value) const;
    void setSlotFloat(const char16_t* key, float value) const;
    void setSlot(const char16_t* key, const ScriptObject& value) const;

    // Slots by integer index.
    bool pushSlot(int32_t index) const;
    ScriptObject getSlot(int32_t index) const;
    ScriptObject findSlot(int32_t index) const;
    int32_t getSlotInt(int32_t index) const;
    float getSlotFloat(int32_t index) const;
    const char16_t* getSlotString(int32_t index) const;
    void setSlot(int32_t index, float value) const;
    void setSlot(int32_t index, const ScriptObject& value) const;

    // Slots of a table, length of an array or string, bytes of a userdata; negative (reported)
    // for other types.
    int32_t getSize() const;

    // An integer unchanged, a float truncated toward zero, anything else 0.
    int32_t toNumber() const;
    void assignInteger(int32_t value);
    void assignFloat(float value);

    // The user pointer of a class instance. With a type tag, only instances of a class that
    // carries it are accepted; anything else is reported as "can't get instance up".
    void* getInstanceUp(SQUserPointer typeTag = nullptr) const;

    // Registers a native under name in this table or class (an existing slot is replaced) and
    // returns this handle so that registrations chain. fn is a plain function whose
    // parameters are int32_t, float, bool, const char16_t*, pointers, ScriptObject (and an
    // optional HSQUIRRELVM first, an optional const ScriptArgs&), or a member function of the
    // class whose objects are the user data of this class's instances.
    template <class Sig>
    ScriptObject& bindFunction(const char16_t* name, Sig* fn);
    template <class Sig, class C>
    ScriptObject& bindFunction(const char16_t* name, Sig C::*fn);

    // Public like the fields of a plain record: the VM (null in a handle from a failed lookup)
    // and the Squirrel object.
    HSQUIRRELVM vm;
    HSQOBJECT object;

private:
    void addRef();
    void bindNative(const char16_t* name, SQFUNCTION dispatch, const void* fn, uint32_t fnSize);
};

// A handle of the root table, a new empty table, a new array of size null elements.
ScriptObject scriptGetRootTable(HSQUIRRELVM vm);
ScriptObject scriptNewTable(HSQUIRRELVM vm);
ScriptObject scriptNewArray(HSQUIRRELVM vm, int32_t size);

// The arguments of one native call: index 1 is `this`, the script's arguments start at 2, and
// the bound function's userdata (the one free variable) sits at index count.
class ScriptArgs {
public:
    explicit ScriptArgs(HSQUIRRELVM vm);
    ScriptArgs(HSQUIRRELVM vm, int32_t count) : vm(vm), count(count) {}

    int32_t getInteger(int32_t index) const;
    float getFloat(int32_t index) const;
    const char16_t* getString(int32_t index) const;
    bool getBool(int32_t index) const;
    void* getUserPointer(int32_t index) const;
    // The same reads without a report: false when the argument is missing or of a type the
    // reporting reader refuses (readers that refuse more, such as token readers, report
    // themselves with the same texts).
    bool tryGetInteger(int32_t index, int32_t& out) const;
    bool tryGetUserPointer(int32_t index, void*& out) const;
    // Payload of a userdata; with minSize, a smaller payload is refused like a wrong type.
    void* getUserData(int32_t index, uint32_t minSize = 0) const;
    void* getInstanceUp(int32_t index, SQUserPointer typeTag = nullptr) const;
    ScriptObject getObject(int32_t index) const;
    ScriptObject getObjectArg(int32_t index) const { return getObject(index); }
    SQObjectType getType(int32_t index) const;
    // Script arguments of the call (this and the free variable excluded).
    int32_t argumentCount() const { return count - 2; }

    HSQUIRRELVM vm;
    int32_t count;

private:
    bool inRange(int32_t index) const { return index >= 1 && index <= count; }
};

#include "script/ScriptBind.h"
