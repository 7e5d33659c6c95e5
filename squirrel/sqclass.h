// Classes, instances and user data.
#pragma once
#include "squirrel/sqobject.h"
#include "squirrel/sqstate.h"

namespace sq {

struct ClassMember {
    Value val;
    Value attrs;
};

struct Class : Collectable {
    Value base;     // a class or null
    Value members;  // table: name -> integer member handle (see memberHandle)
    std::vector<ClassMember> fields;   // default values of instance fields
    std::vector<ClassMember> methods;  // methods and static members
    Value meta[MT_COUNT];
    Value attributes;
    Value constructor;
    bool locked = false;
    uint32_t udSize = 0;
    void* typeTag = nullptr;

    Class(SharedState* s, Class* baseClass);
    static Class* create(SharedState* s, Class* baseClass) { return new Class(s, baseClass); }
    // Adds or replaces a member; `isStatic` members live in `methods` like functions.
    void newMember(const Value& key, const Value& val, const Value& attrs, bool isStatic);
    bool getMember(const Value& key, Value& out) const;
    ClassMember* findMember(const Value& key);
    void lock();
    void markChildren(Collector& c) override;
    void finalize() override;
};

// Handles stored in a class's member table.
inline bool handleIsField(int32_t h) { return (h & 0x40000000) != 0; }
inline int32_t handleIndex(int32_t h) { return h & 0x00FFFFFF; }
inline int32_t fieldHandle(size_t i) { return int32_t(0x40000000 | i); }
inline int32_t methodHandle(size_t i) { return int32_t(0x20000000 | i); }

struct Instance : Collectable {
    Value cls;
    Value* values;          // one per field of the class, stored right after the object
    uint32_t valueCount;
    uint32_t userDataSize;  // the class's user-data size
    uint8_t* userData;      // zeroed, after the values; null when the size is 0
    void* userPointer = nullptr;
    int32_t (*releaseHook)(void* p, int32_t size) = nullptr;
    // Makes an instance with the class's default field values and its user data (one
    // allocation).
    static Instance* create(SharedState* s, Class* c);
    void destroy() override;
    Class* klass() const { return cls.c; }
    bool get(const Value& key, Value& out) const;
    bool set(const Value& key, const Value& val);
    void markChildren(Collector& c) override;
    void finalize() override;
    ~Instance() override;

private:
    Instance(SharedState* s, Class* c, Value* storage, uint8_t* userData);
};

struct UserData : Collectable {
    Value delegate;
    void* typeTag = nullptr;
    int32_t (*releaseHook)(void* p, int32_t size) = nullptr;
    // n zeroed bytes, stored right after the object (one allocation).
    static UserData* create(SharedState* s, size_t n);
    // The bytes; null when there are none.
    uint8_t* data() const { return byteCount ? bytes : nullptr; }
    size_t size() const { return byteCount; }
    void destroy() override;
    void markChildren(Collector& c) override;
    void finalize() override { delegate.setNull(); }
    ~UserData() override;

private:
    UserData(SharedState* s, uint8_t* storage, size_t n) : Collectable(s), bytes(storage), byteCount(n) {}
    uint8_t* bytes;
    size_t byteCount;
};

} // namespace sq
