// What every VM (thread) of one Squirrel state shares: interned strings, the object list, the
// constant table, metamethod names, default delegates and the compile-time constants.
#pragma once
#include <functional>

#include "squirrel/sqcompiler.h"
#include "squirrel/sqobject.h"

namespace sq {

enum MetaMethod : uint8_t {
    MT_ADD, MT_SUB, MT_MUL, MT_DIV, MT_UNM, MT_MODULO, MT_SET, MT_GET, MT_TYPEOF, MT_NEXTI,
    MT_CMP, MT_CALL, MT_CLONED, MT_NEWSLOT, MT_DELSLOT, MT_TOSTRING, MT_NEWMEMBER, MT_INHERITED,
    MT_COUNT
};

struct SharedState {
    SharedState();
    ~SharedState();

    // Strings.
    String* intern(std::u16string_view s);
    String* intern(const char* ascii);
    // The interned text of a followed by b.
    String* concat(std::u16string_view a, std::u16string_view b);
    Value str(std::u16string_view s) { return Value(intern(s)); }
    Value str(const char* ascii) { return Value(intern(ascii)); }
    void unlinkString(String* s);

    // Objects.
    uint32_t nextSerial = 1;
    Collectable* gcHead = nullptr;
    void link(Collectable* o);
    void unlink(Collectable* o);
    // The collector's work lists, kept between collections so their storage is reused.
    std::vector<Collectable*> gcOrder, gcPending, gcHeld;

    Value constTable;
    Value registry;
    Value metaNames[MT_COUNT];
    Value tableDelegate, arrayDelegate, stringDelegate, numberDelegate, closureDelegate,
        generatorDelegate, threadDelegate, classDelegate, instanceDelegate, weakrefDelegate;
    Value constructorName;  // "constructor"
    bool debugInfo = false;
    std::function<void(std::u16string_view)> print;
    // Told of a failed compilation of script text (compilestring); the C API's compile-error handler.
    std::function<void(VM* vm, const CompileError& error, std::u16string_view sourceName)> compileError;
    VM* rootVM = nullptr;
    bool closing = false;

private:
    std::vector<String*> buckets_;
    String* lookup(std::u16string_view s, uint32_t h, uint32_t bh) const;
    String* adopt(String* n, uint32_t h, uint32_t bh);
    uint32_t stringCount_ = 0;
    void growStrings();
};

} // namespace sq
