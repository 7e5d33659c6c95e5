// Values and the object header shared by every heap object of the VM.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace sq {

using SQChar = char16_t;
using SQInteger = int32_t;
using SQFloat = float;

// Type ids as Squirrel numbers them: the low 24 bits are a one-bit kind mask (native type
// masks use it), the high bits mark reference counting, numbers, delegation and falsehood.
enum ObjectType : uint32_t {
    OT_NULL = 0x01000001,
    OT_INTEGER = 0x05000002,
    OT_FLOAT = 0x05000004,
    OT_BOOL = 0x01000008,
    OT_STRING = 0x08000010,
    OT_TABLE = 0x0A000020,
    OT_ARRAY = 0x08000040,
    OT_USERDATA = 0x0A000080,
    OT_CLOSURE = 0x08000100,
    OT_NATIVECLOSURE = 0x08000200,
    OT_GENERATOR = 0x08000400,
    OT_USERPOINTER = 0x00000800,
    OT_THREAD = 0x08001000,
    OT_FUNCPROTO = 0x08002000,
    OT_CLASS = 0x08004000,
    OT_INSTANCE = 0x0A008000,
    OT_WEAKREF = 0x08010000,
};
constexpr uint32_t kRefCounted = 0x08000000;
constexpr uint32_t kNumeric = 0x04000000;
constexpr uint32_t kDelegable = 0x02000000;
constexpr uint32_t kCanBeFalse = 0x01000000;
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

    void setInt(int32_t v) {
        if (type & kRefCounted) {
            *this = integer(v);
            return;
        }
        type = OT_INTEGER;
        raw = 0;
        i = v;
    }
    void setFloat(float v) {
        if (type & kRefCounted) {
            *this = real(v);
            return;
        }
        type = OT_FLOAT;
        raw = 0;
        f = v;
    }
    void setBool(bool v) {
        if (type & kRefCounted) {
            *this = boolean(v);
            return;
        }
        type = OT_BOOL;
        raw = 0;
        b = v;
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
