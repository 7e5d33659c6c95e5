/*
 * Holds the out-of-line parts of the value model: type names, number conversion, string hashing
 * and the teardown of heap objects. An object and the weak reference watching it point at each
 * other, and whichever dies first clears the other's pointer. Collectables enter the shared
 * state's object list on construction and leave it on destruction.
 */
#include "squirrel/sqobject.h"

#include <cmath>

#include "squirrel/sqarray.h"
#include "squirrel/sqclass.h"
#include "squirrel/sqfunc.h"
#include "squirrel/sqgc.h"
#include "squirrel/sqstate.h"
#include "squirrel/sqtable.h"
#include "squirrel/sqvm.h"

namespace sq {

const char* typeName(ObjectType t) {
    switch (t) {
    case OT_NULL: return "null";
    case OT_INTEGER: return "integer";
    case OT_FLOAT: return "float";
    case OT_BOOL: return "bool";
    case OT_STRING: return "string";
    case OT_TABLE: return "table";
    case OT_ARRAY: return "array";
    case OT_USERDATA: return "userdata";
    case OT_CLOSURE: return "function";
    case OT_NATIVECLOSURE: return "function";
    case OT_GENERATOR: return "generator";
    case OT_USERPOINTER: return "userdata";
    case OT_THREAD: return "thread";
    case OT_FUNCPROTO: return "function";
    case OT_CLASS: return "class";
    case OT_INSTANCE: return "instance";
    case OT_WEAKREF: return "weakref";
    }
    return "unknown";
}

// NaN fails both comparisons, so the negated test catches it too; casting such a value directly
// would be undefined behaviour.
int32_t floatToInt(float f) {
    // Out of range, infinities and NaN give the smallest integer (the x86 conversion result).
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
    return int32_t(f);
}

RefCounted::~RefCounted() {
    if (weak) {
        weak->obj = nullptr;
        weak->objType = OT_NULL;
    }
}

WeakRef::~WeakRef() {
    if (obj) obj->weak = nullptr;
}

Collectable::Collectable(SharedState* s) : ss(s) {
    serial = s->nextSerial++;
    s->link(this);
}

Collectable::~Collectable() { ss->unlink(this); }

// The text trails the struct in the same block, so the string is ended by an explicit destructor
// call and a raw delete. It leaves the interning table first, while its text and hash are still
// intact.
void String::destroy() {
    ss->unlinkString(this);
    if (weak) {
        weak->obj = nullptr;
        weak->objType = OT_NULL;
        weak = nullptr;
    }
    this->~String();
    ::operator delete(static_cast<void*>(this));
}

// Reads at most about 32 units or slightly more, and from the front of the string. For length 100
// the step is (100 >> 5) | 1 = 3, which gives 33 rounds over units 0 to 32.
uint32_t hashString(const SQChar* s, size_t len) {
    uint32_t h = uint32_t(len);
    size_t step = (len >> 5) | 1;
    size_t j = 0;
    for (size_t left = len; left >= step; left -= step) h ^= (h << 5) + (h >> 2) + uint16_t(s[j++]);
    return h;
}

Value::Value(String* p) : Value(object(OT_STRING, p)) {}
Value::Value(Table* p) : Value(object(OT_TABLE, p)) {}
Value::Value(Array* p) : Value(object(OT_ARRAY, p)) {}
Value::Value(Closure* p) : Value(object(OT_CLOSURE, p)) {}
Value::Value(NativeClosure* p) : Value(object(OT_NATIVECLOSURE, p)) {}
Value::Value(Generator* p) : Value(object(OT_GENERATOR, p)) {}
Value::Value(Class* p) : Value(object(OT_CLASS, p)) {}
Value::Value(Instance* p) : Value(object(OT_INSTANCE, p)) {}
Value::Value(UserData* p) : Value(object(OT_USERDATA, p)) {}
Value::Value(WeakRef* p) : Value(object(OT_WEAKREF, p)) {}
Value::Value(VM* p) : Value(object(OT_THREAD, p)) {}

void Array::markChildren(Collector& c) {
    for (const Value& v : values) c.mark(v);
}

} // namespace sq
