// Values and the object header shared by every heap object of the VM.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "squirrel/squirrel.h"

namespace sq {

using ::SQChar;
using ::SQInteger;
using ::SQFloat;

// Type ids as Squirrel numbers them (the stream format and native type masks depend on them):
// the public interface header is their one definition.
using ObjectType = ::SQObjectType;
using enum ::tagSQObjectType;
constexpr uint32_t kRefCounted = SQOBJECT_REF_COUNTED;
constexpr uint32_t kNumeric = SQOBJECT_NUMERIC;
constexpr uint32_t kDelegable = SQOBJECT_DELEGABLE;
constexpr uint32_t kCanBeFalse = SQOBJECT_CANBEFALSE;
constexpr uint32_t kTypeMask = 0x00FFFFFF;

const char* typeName(ObjectType t);

struct SharedState;
struct WeakRef;
struct String;
struct Table;
struct Array;
struct Closure;
struct NativeClosure;
struct FuncProto;
struct Generator;
struct Class;
struct Instance;
struct UserData;
class VM;
class Collector;

// Every heap object: a reference count, a creation number (the hash of object keys, so table
// order does not depend on addresses) and the weak reference that watches it, if any.
struct RefCounted {
    uint32_t refs = 0;
    uint32_t serial = 0;
    WeakRef* weak = nullptr;
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted();
    // Called when the count reaches zero.
    virtual void destroy() { delete this; }
};

inline void releaseRef(RefCounted* p) {
    if (--p->refs == 0) p->destroy();
}

class Value {
public:
    ObjectType type;
    union {
        uint64_t raw;
        int32_t i;
        float f;
        bool b;
        void* up;
        RefCounted* rc;
        String* s;
        Table* t;
        Array* a;
        Closure* cl;
        NativeClosure* nc;
        FuncProto* fp;
        Generator* g;
        Class* c;
        Instance* in;
        UserData* ud;
        WeakRef* wr;
        VM* th;
    };

    Value() : type(OT_NULL), raw(0) {}
    Value(const Value& o) : type(o.type), raw(o.raw) {
        if (type & kRefCounted) rc->refs++;
    }
    Value(Value&& o) noexcept : type(o.type), raw(o.raw) {
        o.type = OT_NULL;
        o.raw = 0;
    }
    ~Value() {
        if (type & kRefCounted) releaseRef(rc);
    }
    Value& operator=(const Value& o) {
        ObjectType ot = type;
        RefCounted* old = rc;
        type = o.type;
        raw = o.raw;
        if (type & kRefCounted) rc->refs++;
        if (ot & kRefCounted) releaseRef(old);
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            ObjectType ot = type;
            RefCounted* old = rc;
            type = o.type;
            raw = o.raw;
            o.type = OT_NULL;
            o.raw = 0;
            if (ot & kRefCounted) releaseRef(old);
        }
        return *this;
    }

    static Value integer(int32_t v) {
        Value x;
        x.type = OT_INTEGER;
        x.i = v;
        return x;
    }
    static Value real(float v) {
        Value x;
        x.type = OT_FLOAT;
        x.f = v;
        return x;
    }
    static Value boolean(bool v) {
        Value x;
        x.type = OT_BOOL;
        x.b = v;
        return x;
    }
    static Value userPointer(void* p) {
        Value x;
        x.type = OT_USERPOINTER;
        x.up = p;
        return x;
    }
    // Wraps a heap object (adds a reference).
    static Value object(ObjectType t, RefCounted* p) {
        Value x;
        if (!p) return x;
        x.type = t;
        x.rc = p;
        p->refs++;
        return x;
    }
    Value(String* p);
    Value(Table* p);
    Value(Array* p);
    Value(Closure* p);
    Value(NativeClosure* p);
    Value(Generator* p);
    Value(Class* p);
    Value(Instance* p);
    Value(UserData* p);
    Value(WeakRef* p);
    Value(VM* p);

    // The setters are hot in the interpreter: always inlined.
    [[gnu::always_inline]] void setInt(int32_t v) {
        RefCounted* old = (type & kRefCounted) ? rc : nullptr;
        type = OT_INTEGER;
        raw = 0;
        i = v;
        if (old) releaseRef(old);
    }
    [[gnu::always_inline]] void setFloat(float v) {
        RefCounted* old = (type & kRefCounted) ? rc : nullptr;
        type = OT_FLOAT;
        raw = 0;
        f = v;
        if (old) releaseRef(old);
    }
    [[gnu::always_inline]] void setBool(bool v) {
        RefCounted* old = (type & kRefCounted) ? rc : nullptr;
        type = OT_BOOL;
        raw = 0;
        b = v;
        if (old) releaseRef(old);
    }
    void setNull() {
        if (type & kRefCounted) {
            RefCounted* old = rc;
            type = OT_NULL;
            raw = 0;
            releaseRef(old);
            return;
        }
        type = OT_NULL;
        raw = 0;
    }
    bool isNull() const { return type == OT_NULL; }
    bool isRef() const { return type & kRefCounted; }
    bool isNumber() const { return type & kNumeric; }
    // Falsehood: null, false, 0 and 0.0/-0.0.
    bool isFalse() const {
        if (!(type & kCanBeFalse)) return false;
        switch (type) {
        case OT_NULL: return true;
        case OT_BOOL: return !b;
        case OT_INTEGER: return i == 0;
        case OT_FLOAT: return f == 0.0f;
        default: return false;
        }
    }
    float toFloat() const { return type == OT_INTEGER ? float(i) : f; }
    int32_t toInt() const;  // floats truncate; out of range gives the smallest integer
    // Same object or same scalar bits (raw identity).
    bool sameAs(const Value& o) const { return type == o.type && raw == o.raw; }
};

int32_t floatToInt(float f);
inline int32_t Value::toInt() const { return type == OT_INTEGER ? i : floatToInt(f); }

// Heap objects that can take part in reference cycles: they sit in the VM's object list and
// can enumerate and drop their references for the cycle collector.
struct Collectable : RefCounted {
    SharedState* ss;
    Collectable* gcNext = nullptr;
    Collectable* gcPrev = nullptr;
    bool marked = false;
    explicit Collectable(SharedState* s);
    ~Collectable() override;
    virtual void markChildren(Collector& c) = 0;
    // Drops every reference this object holds (cycle collection).
    virtual void finalize() = 0;
};

// Interned UTF-16 string: equal texts are the same object.
struct String : RefCounted {
    SharedState* ss;
    String* bucketNext;
    uint32_t hash;
    uint32_t bucketHash;  // the interning table's hash (also samples the end of long strings)
    int32_t len;
    SQChar data[1];  // len units follow, then a terminating 0
    std::u16string_view view() const { return {data, size_t(len)}; }
    void destroy() override;
};

uint32_t hashString(const SQChar* s, size_t len);

// Watches one object without keeping it alive; the object clears it when it dies.
struct WeakRef : RefCounted {
    ObjectType objType = OT_NULL;
    RefCounted* obj = nullptr;
    Value get() const { return obj ? Value::object(objType, obj) : Value(); }
    ~WeakRef() override;
};

} // namespace sq
