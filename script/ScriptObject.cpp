/*
 * Reads and writes Squirrel values from C++ through counted handles, and reads the arguments of
 * native calls with type checks. Slot operations push the container and key on the VM stack, let
 * Squirrel do the access, copy the result into a handle and put the stack top back. Lookups go
 * through sq_get and so honour delegates, while writes are raw. A lookup that fails gives a handle
 * without a VM, which later slot reads and writes accept quietly. Failures that are reported go to
 * the log before the fallback is returned.
 */
#include "script/ScriptObject.h"

#include <cstring>
#include <utility>

#include "platform/brkLog.h"
#include "script/ScriptMessages.h"

const char16_t scriptTag[] = u"";

int32_t scriptTruncate(float value) {
    // The upper bound is exclusive because INT32_MAX has no exact float, and 2147483648.0f is
    // already one too large. NaN fails both comparisons. So -2.7 gives -2 and 3e9 gives INT32_MIN.
    if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
    return INT32_MIN;
}

namespace {

HSQOBJECT nullObject() {
    HSQOBJECT o;
    sq_resetobject(&o);
    return o;
}

// Restores the stack top of a VM when it goes out of scope.
class TopGuard {
public:
    explicit TopGuard(HSQUIRRELVM vm) : vm_(vm), top_(sq_gettop(vm)) {}
    ~TopGuard() { sq_settop(vm_, top_); }
    TopGuard(const TopGuard&) = delete;
    TopGuard& operator=(const TopGuard&) = delete;

private:
    HSQUIRRELVM vm_;
    SQInteger top_;
};

// Keys and values as the slot operations push them.
void push(HSQUIRRELVM vm, const char16_t* key) {
    // Length -1 makes Squirrel measure the string, so key must be zero-terminated.
    sq_pushstring(vm, key, -1);
}
void push(HSQUIRRELVM vm, int32_t value) {
    sq_pushinteger(vm, value);
}
void push(HSQUIRRELVM vm, float value) {
    sq_pushfloat(vm, value);
}
void push(HSQUIRRELVM vm, const ScriptObject& value) {
    sq_pushobject(vm, value.object);
}

// Pushes object[key] (delegates and _get take part) and returns true, or leaves the stack as
// it was and returns false.
template <class Key>
bool pushSlotOf(HSQUIRRELVM vm, const HSQOBJECT& object, Key key) {
    if (!vm) return false;
    sq_pushobject(vm, object);
    push(vm, key);
    if (SQ_SUCCEEDED(sq_get(vm, -2))) {
        // The get has replaced the key with the value, so the stack is object, value. Taking out
        // the object leaves just the value.
        sq_remove(vm, -2);
        return true;
    }
    // A failed get has popped the key already.
    sq_pop(vm, 1);
    return false;
}

template <class Key>
ScriptObject slotOf(const ScriptObject& self, Key key) {
    if (!self.vm) return ScriptObject(nullptr);
    // The returned handle takes its own reference before this guard pops the value, so the value
    // cannot die in between.
    TopGuard guard(self.vm);
    if (!self.pushSlot(key)) return ScriptObject(nullptr);
    return ScriptObject::fromStackTop(self.vm);
}

// object[key] = value without metamethods; false when Squirrel refuses. The top is restored.
template <class Key, class Value>
bool rawSet(HSQUIRRELVM vm, const HSQOBJECT& object, Key key, const Value& value) {
    // Squirrel pops key and value itself but leaves the object; the guard clears up whatever
    // remains, on success and on refusal. A missing table key is created, but an array does not
    // grow: an index outside it is refused.
    TopGuard guard(vm);
    sq_pushobject(vm, object);
    push(vm, key);
    push(vm, value);
    return SQ_SUCCEEDED(sq_rawset(vm, -3));
}

} // namespace

// ---- handle basics ----

ScriptObject::ScriptObject(HSQUIRRELVM vm) : vm(vm), object(nullObject()) {}

ScriptObject::ScriptObject(HSQUIRRELVM vm, const HSQOBJECT& object) : vm(vm), object(object) {
    addRef();
}

ScriptObject::ScriptObject(const ScriptObject& other) : vm(other.vm), object(other.object) {
    addRef();
}

ScriptObject::ScriptObject(ScriptObject&& other) noexcept : vm(other.vm), object(other.object) {
    // The source must forget the object, or its destructor would drop the reference that has just
    // moved here.
    other.object = nullObject();
}

ScriptObject& ScriptObject::operator=(const ScriptObject& other) {
    ScriptObject incoming(other);
    release();
    vm = incoming.vm;
    object = incoming.object;
    // The reference held by incoming now belongs to this handle, so incoming is emptied before its
    // destructor runs. On self-assignment with one reference the count goes from 1 to 2 and back
    // to 1.
    incoming.object = nullObject();
    return *this;
}

ScriptObject& ScriptObject::operator=(ScriptObject&& other) noexcept {
    // Without this test a self-move would release the value and then keep a null object.
    if (this != &other) {
        release();
        vm = other.vm;
        object = other.object;
        other.object = nullObject();
    }
    return *this;
}

ScriptObject::~ScriptObject() {
    release();
}

void ScriptObject::addRef() {
    // Null, numbers, bools and user pointers are stored in the object itself and have no count to
    // keep.
    if (vm && ISREFCOUNTED(object._type)) sq_addref(vm, &object);
}

void ScriptObject::release() {
    if (vm && ISREFCOUNTED(object._type)) sq_release(vm, &object);
    // Resetting to null makes a repeated release harmless, so the destructor can follow an
    // explicit call.
    object = nullObject();
}

ScriptObject ScriptObject::fromStackTop(HSQUIRRELVM vm) {
    HSQOBJECT o;
    if (SQ_FAILED(sq_getstackobj(vm, -1, &o))) return ScriptObject(vm);
    return ScriptObject(vm, o);
}

ScriptObject scriptGetRootTable(HSQUIRRELVM vm) {
    TopGuard guard(vm);
    sq_pushroottable(vm);
    return ScriptObject::fromStackTop(vm);
}

ScriptObject scriptNewTable(HSQUIRRELVM vm) {
    // At first just the stack keeps the new table alive. The handle has to be built before the
    // guard restores the top, or the table would be freed.
    TopGuard guard(vm);
    sq_newtable(vm);
    return ScriptObject::fromStackTop(vm);
}

ScriptObject scriptNewArray(HSQUIRRELVM vm, int32_t size) {
    TopGuard guard(vm);
    sq_newarray(vm, size);
    return ScriptObject::fromStackTop(vm);
}

// ---- slots by string key ----

bool ScriptObject::pushSlot(const char16_t* key) const {
    return pushSlotOf(vm, object, key);
}

ScriptObject ScriptObject::getSlot(const char16_t* key) const {
    return slotOf(*this, key);
}

bool ScriptObject::hasSlot(const char16_t* key) const {
    // Goes through getSlot, so a value supplied by a delegate or _get also counts as present.
    return !getSlot(key).isNull();
}

ScriptObject ScriptObject::findSlot(const char16_t* key) const {
    ScriptObject value = getSlot(key);
    // A slot that exists but holds null is reported as well, since isNull cannot tell it from a
    // missing one.
    if (value.isNull()) brkLogf(BRENK_LOG_ERR, scriptmsg::kCantFindObject, scriptTag, key);
    return value;
}

namespace {

float numberAsFloat(const ScriptObject& value) {
    if (value.type() == OT_FLOAT) return value.object._unVal.fFloat;
    // Integers beyond 2^24 may round: 16777217 becomes 16777216.
    if (value.type() == OT_INTEGER) return static_cast<float>(value.object._unVal.nInteger);
    return 0.0f;
}

// The string a handle holds, read through the stack so the pointer is the VM's own.
const char16_t* stringOf(const ScriptObject& value) {
    // Failure gives the tag string instead of null, so callers of getSlotString need no null
    // check.
    if (value.type() != OT_STRING || !value.vm) return scriptTag;
    TopGuard guard(value.vm);
    sq_pushobject(value.vm, value.object);
    const SQChar* s = nullptr;
    if (SQ_FAILED(sq_getstring(value.vm, -1, &s)) || !s) return scriptTag;
    return s;
}

} // namespace

int32_t ScriptObject::getSlotInt(const char16_t* key) const {
    // A missing slot reads as 0 without a report, the same as a stored 0; use findSlot where
    // absence matters.
    return getSlot(key).toNumber();
}

float ScriptObject::getSlotFloat(const char16_t* key) const {
    return numberAsFloat(getSlot(key));
}

void* ScriptObject::getSlotUserPointer(const char16_t* key) const {
    ScriptObject value = getSlot(key);
    // An absent slot and a slot of another type get different reports. A stored null user pointer
    // is returned without any.
    if (value.isNull()) {
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantFindSlotUserPointer, scriptTag, key);
        return nullptr;
    }
    if (value.type() != OT_USERPOINTER) {
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantGetUserPointer, scriptTag);
        return nullptr;
    }
    return value.object._unVal.pUserPointer;
}

const char16_t* ScriptObject::getSlotString(const char16_t* key) const {
    // The temporary handle drops its reference on return, so the pointer stays valid just as long
    // as something else, normally the slot, holds the string.
    return stringOf(getSlot(key));
}

void ScriptObject::setSlotInt(const char16_t* key, int32_t value) const {
    // A handle without a VM ignores the write silently; a report is made when Squirrel refuses it.
    if (vm && !rawSet(vm, object, key, value)) brkLogf(BRENK_LOG_ERR, scriptmsg::kCantSetValue, scriptTag, key);
}

void ScriptObject::setSlotFloat(const char16_t* key, float value) const {
    if (vm && !rawSet(vm, object, key, value)) brkLogf(BRENK_LOG_ERR, scriptmsg::kCantSetValue, scriptTag, key);
}

void ScriptObject::setSlot(const char16_t* key, const ScriptObject& value) const {
    // Only value.object is pushed, so value must belong to the same VM as this handle. Storing a
    // null handle makes hasSlot false for the key.
    if (vm && !rawSet(vm, object, key, value)) brkLogf(BRENK_LOG_ERR, scriptmsg::kCantSetValue, scriptTag, key);
}

// ---- slots by integer index ----

bool ScriptObject::pushSlot(int32_t index) const {
    // The index is an integer key: an element position in an array, but in a table the key 1,
    // which differs from "1".
    return pushSlotOf(vm, object, index);
}

ScriptObject ScriptObject::getSlot(int32_t index) const {
    return slotOf(*this, index);
}

ScriptObject ScriptObject::findSlot(int32_t index) const {
    ScriptObject value = getSlot(index);
    if (value.isNull()) brkLogf(BRENK_LOG_ERR, scriptmsg::kCantFindObjectIndex, scriptTag, index);
    return value;
}

int32_t ScriptObject::getSlotInt(int32_t index) const {
    return getSlot(index).toNumber();
}

float ScriptObject::getSlotFloat(int32_t index) const {
    return numberAsFloat(getSlot(index));
}

const char16_t* ScriptObject::getSlotString(int32_t index) const {
    return stringOf(getSlot(index));
}

void ScriptObject::setSlot(int32_t index, float value) const {
    // An integer passed as the value converts to float, so setSlot(3, 5) stores 5.0.
    if (vm && !rawSet(vm, object, index, value))
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantSetValueIndex, scriptTag, index);
}

void ScriptObject::setSlot(int32_t index, const ScriptObject& value) const {
    if (vm && !rawSet(vm, object, index, value))
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantSetValueIndex, scriptTag, index);
}

// ---- values ----

int32_t ScriptObject::getSize() const {
    // Starting from the error value sends a handle without a VM down the same reporting path as an
    // unsupported type. An empty container gives 0 and no report.
    SQInteger size = SQ_ERROR;
    if (vm) {
        TopGuard guard(vm);
        sq_pushobject(vm, object);
        size = sq_getsize(vm, -1);
    }
    if (size < 0) brkLogf(BRENK_LOG_ERR, scriptmsg::kCantGetObjectSize, scriptTag);
    return size;
}

int32_t ScriptObject::toNumber() const {
    if (object._type == OT_INTEGER) return object._unVal.nInteger;
    if (object._type == OT_FLOAT) return scriptTruncate(object._unVal.fFloat);
    // Bools and numeric strings end here too, so true gives 0.
    return 0;
}

// Changes this handle alone; the slot it may have been read from keeps its value.
void ScriptObject::assignInteger(int32_t value) {
    // Numbers hold no reference, so the value is built in place.
    release();
    object._type = OT_INTEGER;
    // The number may fill only part of the union, and Squirrel compares keys by the raw value, so
    // all of it is set first.
    object._unVal.raw = 0;
    object._unVal.nInteger = value;
}

void ScriptObject::assignFloat(float value) {
    release();
    object._type = OT_FLOAT;
    object._unVal.raw = 0;
    object._unVal.fFloat = value;
}

void* ScriptObject::getInstanceUp(SQUserPointer typeTag) const {
    SQUserPointer p = nullptr;
    SQRESULT r = SQ_ERROR;
    if (vm) {
        TopGuard guard(vm);
        sq_pushobject(vm, object);
        // An instance whose user pointer was never set succeeds with null, so a null result does
        // not always come with a report.
        r = sq_getinstanceup(vm, -1, &p, typeTag);
    }
    if (SQ_FAILED(r)) {
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantGetInstanceUp, scriptTag);
        return nullptr;
    }
    return p;
}

void ScriptObject::bindNative(const char16_t* name, SQFUNCTION dispatch, const void* fn, uint32_t fnSize) {
    if (!vm) return;
    TopGuard guard(vm);
    sq_pushobject(vm, object);
    sq_pushstring(vm, name, -1);
    void* payload = sq_newuserdata(vm, fnSize);
    // Copies the bytes of the function pointer into memory the VM owns, so fn need not outlive
    // this call. dispatch must read them back as the same type.
    std::memcpy(payload, fn, fnSize);
    // Takes the userdata off the stack as the closure's one free variable. The stack is then
    // object, name, closure, which is why the object is at -3 below.
    sq_newclosure(vm, dispatch, 1);
    sq_newslot(vm, -3, SQFalse);
}

// ---- argument readers ----

ScriptArgs::ScriptArgs(HSQUIRRELVM vm) : vm(vm), count(sq_gettop(vm)) {}

bool ScriptArgs::tryGetInteger(int32_t index, int32_t& out) const {
    // The range includes the userdata at index count. For f() index 2 is that userdata, and the
    // type tests below refuse it; out is left unchanged on failure.
    if (!inRange(index)) return false;
    SQObjectType t = sq_gettype(vm, index);
    if (t == OT_INTEGER) {
        SQInteger i = 0;
        sq_getinteger(vm, index, &i);
        out = i;
        return true;
    }
    if (t == OT_FLOAT) {
        SQFloat f = 0.0f;
        sq_getfloat(vm, index, &f);
        // A script may pass a float where an integer is wanted: -1.9 arrives as -1.
        out = scriptTruncate(f);
        return true;
    }
    return false;
}

int32_t ScriptArgs::getInteger(int32_t index) const {
    int32_t i = 0;
    if (tryGetInteger(index, i)) return i;
    brkLogf(BRENK_LOG_ERR, scriptmsg::kGetInteger, scriptTag, index);
    return 0;
}

float ScriptArgs::getFloat(int32_t index) const {
    if (inRange(index)) {
        SQObjectType t = sq_gettype(vm, index);
        if (t == OT_FLOAT) {
            SQFloat f = 0.0f;
            sq_getfloat(vm, index, &f);
            return f;
        }
        if (t == OT_INTEGER) {
            SQInteger i = 0;
            sq_getinteger(vm, index, &i);
            return static_cast<float>(i);
        }
    }
    brkLogf(BRENK_LOG_ERR, scriptmsg::kGetFloat, scriptTag, index);
    return 0.0f;
}

const char16_t* ScriptArgs::getString(int32_t index) const {
    const SQChar* s = nullptr;
    if (inRange(index) && sq_gettype(vm, index) == OT_STRING && SQ_SUCCEEDED(sq_getstring(vm, index, &s)))
        return s;
    brkLogf(BRENK_LOG_ERR, scriptmsg::kGetString, scriptTag, index);
    // Unlike getSlotString, a failed read gives null here, so callers have to test for it.
    return nullptr;
}

bool ScriptArgs::getBool(int32_t index) const {
    SQBool b = SQFalse;
    // Accepts only real bools; an integer 1 is reported and read as false.
    if (inRange(index) && sq_gettype(vm, index) == OT_BOOL && SQ_SUCCEEDED(sq_getbool(vm, index, &b)))
        return b == 1;
    brkLogf(BRENK_LOG_ERR, scriptmsg::kGetBool, scriptTag, index);
    return false;
}

bool ScriptArgs::tryGetUserPointer(int32_t index, void*& out) const {
    SQUserPointer p = nullptr;
    if (!inRange(index) || sq_gettype(vm, index) != OT_USERPOINTER || SQ_FAILED(sq_getuserpointer(vm, index, &p)))
        return false;
    // A null user pointer is a success here, which getUserPointer alone cannot tell from a
    // failure.
    out = p;
    return true;
}

void* ScriptArgs::getUserPointer(int32_t index) const {
    void* p = nullptr;
    if (tryGetUserPointer(index, p)) return p;
    brkLogf(BRENK_LOG_ERR, scriptmsg::kGetUserPointer, scriptTag, index);
    return nullptr;
}

void* ScriptArgs::getUserData(int32_t index, uint32_t minSize) const {
    SQUserPointer p = nullptr;
    // The size is compared last, once the value is known to be a userdata. A 12-byte payload is
    // refused for minSize 16, and a minSize of 0 skips the check.
    if (inRange(index) && sq_gettype(vm, index) == OT_USERDATA &&
        SQ_SUCCEEDED(sq_getuserdata(vm, index, &p, nullptr)) &&
        (minSize == 0 || sq_getsize(vm, index) >= static_cast<SQInteger>(minSize)))
        return p;
    brkLogf(BRENK_LOG_ERR, scriptmsg::kGetUserData, scriptTag, index);
    return nullptr;
}

void* ScriptArgs::getInstanceUp(int32_t index, SQUserPointer typeTag) const {
    SQUserPointer p = nullptr;
    // No type test is needed first, because Squirrel itself refuses values that are not instances.
    if (inRange(index) && SQ_SUCCEEDED(sq_getinstanceup(vm, index, &p, typeTag))) return p;
    brkLogf(BRENK_LOG_ERR, scriptmsg::kGetInstanceUp, scriptTag, index);
    return nullptr;
}

ScriptObject ScriptArgs::getObject(int32_t index) const {
    HSQOBJECT o;
    // The handle takes a reference, so the value may be kept after the native returns. At index
    // count this yields the bound userdata, not an argument.
    if (inRange(index) && SQ_SUCCEEDED(sq_getstackobj(vm, index, &o))) return ScriptObject(vm, o);
    brkLogf(BRENK_LOG_ERR, scriptmsg::kGetStackObject, scriptTag, index);
    return ScriptObject(nullptr);
}

SQObjectType ScriptArgs::getType(int32_t index) const {
    if (inRange(index)) return sq_gettype(vm, index);
    brkLogf(BRENK_LOG_ERR, scriptmsg::kGetStackType, scriptTag, index);
    // A null argument also has this type; what sets the failure apart is the report.
    return OT_NULL;
}
