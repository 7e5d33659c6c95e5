/*
 * Gives each test a fresh VM and gathers what it prints and its compile errors in static members,
 * since the C callbacks receive the VM but no fixture. Natives all run through dispatch: bind
 * stores the function pointer in a userdata, and dispatch fetches it from the top of the stack on
 * each call. Compiling leaves a closure on the stack, which run then calls with the root table.
 */
#include "tests/squirrel_api/api_fixture.h"

#include <cstdarg>
#include <cstring>

#include "squirrel/squtf8.h"

namespace sqtest {

std::string ApiVm::printed;
std::vector<std::string> ApiVm::compileErrors;

std::string utf8(std::u16string_view s) { return sq::toUtf8(s); }

std::string utf8(const SQChar* s) { return s ? utf8(std::u16string_view(s)) : std::string("(null)"); }

// Widens byte by byte, so it is right for ASCII alone.
std::u16string utf16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string lastError(HSQUIRRELVM v) {
    SQInteger top = sq_gettop(v);
    sq_getlasterror(v);
    const SQChar* s = nullptr;
    // The text is copied before the stack is restored, while the string is surely still held.
    std::string out = SQ_SUCCEEDED(sq_getstring(v, -1, &s)) ? utf8(s) : std::string();
    sq_settop(v, top);
    return out;
}

namespace {

void printFn(HSQUIRRELVM, const SQChar* format, ...) {
    // The base library passes "%s" and the text.
    EXPECT_EQ(std::u16string_view(format), u"%s");
    va_list ap;
    va_start(ap, format);
    const SQChar* text = va_arg(ap, const SQChar*);
    va_end(ap);
    ApiVm::printed += utf8(text);
}

void compileErrorFn(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column) {
    ApiVm::compileErrors.push_back(utf8(source) + ":" + std::to_string(line) + ":" + std::to_string(column) + " " +
                                   utf8(desc));
}

SQInteger dispatch(HSQUIRRELVM v) {
    SQInteger count = sq_gettop(v);
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getuserdata(v, count, &p, nullptr))) return sq_throwerror(v, u"no bound function");
    BoundFn fn;
    std::memcpy(&fn, p, sizeof fn);
    return fn(v, count);
}

} // namespace

void ApiVm::SetUp() {
    printed.clear();
    compileErrors.clear();
    v = sq_open(1024);
    ASSERT_NE(v, nullptr);
    sq_setprintfunc(v, printFn);
    sq_setcompilererrorhandler(v, compileErrorFn);
}

void ApiVm::TearDown() {
    // TearDown also runs after a failed SetUp, when v may be null.
    if (v) sq_close(v);
    v = nullptr;
}

void ApiVm::bind(SQInteger idx, const char* name, BoundFn fn) {
    SQInteger top = sq_gettop(v);
    // Copied first, while a relative idx such as -1 still means the caller's table.
    sq_push(v, idx);
    std::u16string n = utf16(name);
    sq_pushstring(v, n.c_str(), -1);
    void* ud = sq_newuserdata(v, sizeof fn);
    ASSERT_NE(ud, nullptr);
    std::memcpy(ud, &fn, sizeof fn);
    sq_newclosure(v, dispatch, 1);
    // The closure has taken the userdata, leaving table, key and closure at -3, -2 and -1.
    ASSERT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK);
    sq_settop(v, top);
}

bool ApiVm::compile(const std::string& source, const char* name) {
    std::u16string src = utf16(source), n = utf16(name);
    return SQ_SUCCEEDED(sq_compilebuffer(v, src.data(), SQInteger(src.size()), n.c_str(), SQTrue));
}

bool ApiVm::run(const std::string& source) {
    SQInteger top = sq_gettop(v);
    if (!compile(source)) return false;
    sq_pushroottable(v);
    bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    // Removes the closure too, which sq_call leaves behind.
    sq_settop(v, top);
    return ok;
}

bool ApiVm::pushGlobal(const char* name) {
    sq_pushroottable(v);
    std::u16string n = utf16(name);
    sq_pushstring(v, n.c_str(), -1);
    if (SQ_FAILED(sq_get(v, -2))) {
        // The failed get has already taken the key, so just the root table remains.
        sq_pop(v, 1);
        return false;
    }
    sq_remove(v, -2);
    return true;
}

} // namespace sqtest
