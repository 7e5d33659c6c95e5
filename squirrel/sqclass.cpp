/*
 * Implements script classes, their instances and raw user data. A class keeps one member table
 * that maps names to integer handles, each leading into either the field list or the method list.
 * An instance looks names up through its class and stores only its own copies of the field values,
 * so the handle index also picks the value slot. Instances and user data share one raw allocation
 * with their trailing storage, which is why create and destroy work as a pair.
 */
#include "squirrel/sqclass.h"

#include <cstddef>
#include <cstring>

#include "squirrel/sqfunc.h"
#include "squirrel/sqgc.h"
#include "squirrel/sqtable.h"

namespace sq {

// A derived class starts from copies of its base's table and lists. Since the lists keep their
// order, the cloned handles stay valid, and new members are appended after the inherited ones.
// Members added to the base later do not reach it.
Class::Class(SharedState* s, Class* baseClass) : Collectable(s) {
    if (baseClass) {
        base = Value(baseClass);
        members = Value(baseClass->members.t->clone());
        fields = baseClass->fields;
        methods = baseClass->methods;
        for (int i = 0; i < MT_COUNT; ++i) meta[i] = baseClass->meta[i];
        constructor = baseClass->constructor;
        udSize = baseClass->udSize;
    } else {
        members = Value(Table::create(s));
    }
}

void Class::newMember(const Value& key, const Value& val, const Value& attrs, bool isStatic) {
    const bool isFunction = val.type == OT_CLOSURE || val.type == OT_NATIVECLOSURE;
    // A function named like a metamethod goes only into meta, so member lookups do not find it.
    if (key.type == OT_STRING && isFunction) {
        for (int i = 0; i < MT_COUNT; ++i)
            if (key.s == ss->metaNames[i].s) {
                meta[i] = val;
                return;
            }
    }
    if (key.type == OT_STRING && key.s == ss->constructorName.s) constructor = val;
    Value h;
    if (members.t->get(key, h)) {
        ClassMember& m = handleIsField(h.i) ? fields[size_t(handleIndex(h.i))] : methods[size_t(handleIndex(h.i))];
        // A plain value replaces whatever entry the name has, even one in methods. A function or
        // static only replaces a method entry; over a field it falls through and gets a new method
        // slot. The old field entry stays, so the other field indexes do not shift.
        if (!(isFunction || isStatic) || !handleIsField(h.i)) {
            m.val = val;
            // Null attributes leave the existing ones, inherited ones included, in place.
            if (!attrs.isNull()) m.attrs = attrs;
            return;
        }
    }
    if (isFunction || isStatic) {
        methods.push_back({val, attrs});
        members.t->newSlot(key, Value::integer(methodHandle(methods.size() - 1)));
    } else {
        fields.push_back({val, attrs});
        members.t->newSlot(key, Value::integer(fieldHandle(fields.size() - 1)));
    }
}

// The pointer leads into a vector, so a later newMember that grows the list can invalidate it.
ClassMember* Class::findMember(const Value& key) {
    Value h;
    if (!members.t->get(key, h)) return nullptr;
    return handleIsField(h.i) ? &fields[size_t(handleIndex(h.i))] : &methods[size_t(handleIndex(h.i))];
}

bool Class::getMember(const Value& key, Value& out) const {
    Value h;
    if (!members.t->get(key, h)) return false;
    out = handleIsField(h.i) ? fields[size_t(handleIndex(h.i))].val : methods[size_t(handleIndex(h.i))].val;
    return true;
}

void Class::lock() {
    for (Class* c = this; c; c = c->base.isNull() ? nullptr : c->base.c) c->locked = true;
}

void Class::markChildren(Collector& c) {
    c.mark(base);
    c.mark(members);
    for (const ClassMember& m : fields) {
        c.mark(m.val);
        c.mark(m.attrs);
    }
    for (const ClassMember& m : methods) {
        c.mark(m.val);
        c.mark(m.attrs);
    }
    for (const Value& v : meta) c.mark(v);
    c.mark(attributes);
    c.mark(constructor);
}

// Drops each Value held, so references that run in a circle through the class are let go. Member
// lookups need the table and must not follow.
void Class::finalize() {
    base.setNull();
    members.setNull();
    fields.clear();
    methods.clear();
    for (Value& v : meta) v.setNull();
    attributes.setNull();
    constructor.setNull();
}

namespace {
// Field values follow the object in its allocation.
constexpr size_t kInstanceHead = (sizeof(Instance) + alignof(Value) - 1) / alignof(Value) * alignof(Value);

// User data after the values, aligned as operator new aligns.
size_t userDataOffset(size_t fieldCount) {
    // Rounds up to a multiple of a: with a = 16, an end of 40 gives (40 + 15) / 16 * 16 = 48.
    const size_t end = kInstanceHead + fieldCount * sizeof(Value);
    constexpr size_t a = alignof(std::max_align_t);
    return (end + a - 1) / a * a;
}

} // namespace

Instance* Instance::create(SharedState* s, Class* c) {
    char* mem = static_cast<char*>(::operator new(userDataOffset(c->fields.size()) + c->udSize));
    Value* storage = reinterpret_cast<Value*>(mem + kInstanceHead);
    uint8_t* userData = c->udSize ? reinterpret_cast<uint8_t*>(mem + userDataOffset(c->fields.size())) : nullptr;
    return new (mem) Instance(s, c, storage, userData);
}

Instance::Instance(SharedState* s, Class* c, Value* storage, uint8_t* userData)
    : Collectable(s),
      cls(c),
      values(storage),
      valueCount(uint32_t(c->fields.size())),
      userDataSize(c->udSize),
      userData(userData) {
    // The storage is raw memory, so each value is constructed in place; an assignment would treat
    // garbage as an old value.
    for (size_t i = 0; i < valueCount; ++i) new (&values[i]) Value(c->fields[i].val);
    if (userData) std::memset(userData, 0, userDataSize);
    c->lock();
}

Instance::~Instance() {
    // The hook runs while the field values still exist. It gets userPointer if one is set,
    // otherwise the built-in bytes, and in both cases the class's size.
    if (releaseHook) releaseHook(userPointer ? userPointer : userData, int32_t(userDataSize));
    for (size_t i = 0; i < valueCount; ++i) values[i].~Value();
}

void Instance::destroy() {
    // The block is larger than the object and came from ::operator new, so destruction and release
    // are separate steps.
    this->~Instance();
    ::operator delete(this);
}

bool Instance::get(const Value& key, Value& out) const {
    Value h;
    Class* c = klass();
    if (!c || !c->members.t->get(key, h)) return false;
    out = handleIsField(h.i) ? values[size_t(handleIndex(h.i))] : c->methods[size_t(handleIndex(h.i))].val;
    return true;
}

bool Instance::set(const Value& key, const Value& val) {
    Value h;
    Class* c = klass();
    // Only fields can be written through an instance; a method or static name fails just like an
    // unknown one.
    if (!c || !c->members.t->get(key, h) || !handleIsField(h.i)) return false;
    values[size_t(handleIndex(h.i))] = val;
    return true;
}

void Instance::markChildren(Collector& c) {
    c.mark(cls);
    for (size_t i = 0; i < valueCount; ++i) c.mark(values[i]);
}

void Instance::finalize() {
    // The slots become null but stay constructed, so the destructor can still run over them.
    for (size_t i = 0; i < valueCount; ++i) values[i].setNull();
    cls.setNull();
}

void UserData::markChildren(Collector& c) { c.mark(delegate); }

namespace {
constexpr size_t kUserDataHead = (sizeof(UserData) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                 alignof(std::max_align_t);
} // namespace

UserData* UserData::create(SharedState* s, size_t n) {
    void* mem = ::operator new(kUserDataHead + n);
    uint8_t* storage = static_cast<uint8_t*>(mem) + kUserDataHead;
    std::memset(storage, 0, n);
    return new (mem) UserData(s, storage, n);
}

void UserData::destroy() {
    this->~UserData();
    ::operator delete(this);
}

UserData::~UserData() {
    if (releaseHook) releaseHook(data(), int32_t(byteCount));
}

} // namespace sq
