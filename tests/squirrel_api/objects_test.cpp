// Tables, arrays, classes and instances through the API: slot access with and without
// metamethods, class user data and its lock, type tags, iteration.
#include <cstring>

#include "tests/squirrel_api/api_fixture.h"

namespace sqtest {
namespace {

using ObjectApi = ApiVm;

// The table stays at index 1 for the whole test. With a key and a value above it the table is at
// -3, with a key alone it is at -2. Calls that fail must also consume their operands, because the
// next push sequence reuses the same relative index and would otherwise hit a leftover value.
TEST_F(ObjectApi, TableSlotsGetSetRaw) {
    sq_newtable(v);
    sq_pushstring(v, u"a", -1);
    sq_pushinteger(v, 1);
    ASSERT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK);
    EXPECT_EQ(sq_gettop(v), 1);
    // set on a missing slot fails; on an existing one it writes.
    sq_pushstring(v, u"b", -1);
    sq_pushinteger(v, 2);
    EXPECT_EQ(sq_set(v, -3), SQ_ERROR);
    EXPECT_EQ(lastError(v), "the index 'b' does not exist");
    sq_pushstring(v, u"a", -1);
    sq_pushinteger(v, 5);
    EXPECT_EQ(sq_set(v, -3), SQ_OK);
    // rawset creates.
    sq_pushstring(v, u"c", -1);
    sq_pushinteger(v, 9);
    EXPECT_EQ(sq_rawset(v, -3), SQ_OK);
    // The two slots are "a" and "c"; the failed set of "b" added nothing.
    EXPECT_EQ(sq_getsize(v, -1), 2);
    // get pops the key and pushes the value; a missing key pops the key only.
    sq_pushstring(v, u"a", -1);
    ASSERT_EQ(sq_get(v, -2), SQ_OK);
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(n, 5);
    sq_pop(v, 1);
    sq_pushstring(v, u"zz", -1);
    EXPECT_EQ(sq_get(v, -2), SQ_ERROR);
    EXPECT_EQ(lastError(v), "the index doesn't exist");
    EXPECT_EQ(sq_gettop(v), 1);
    sq_pushnull(v);
    sq_pushinteger(v, 1);
    EXPECT_EQ(sq_rawset(v, -3), SQ_ERROR);
    EXPECT_EQ(lastError(v), "null key");
    sq_pushstring(v, u"c", -1);
    // SQTrue asks for the deleted value, so 9 is pushed where the key was. Only "a" is left in the
    // table afterwards.
    ASSERT_EQ(sq_deleteslot(v, -2, SQTrue), SQ_OK);
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(n, 9);
    sq_pop(v, 1);
    EXPECT_EQ(sq_getsize(v, -1), 1);
    EXPECT_EQ(sq_gettop(v), 1);
}

TEST_F(ObjectApi, GetUsesDelegatesAndMetamethodsRawGetDoesNot) {
    // `obj` has no slots of its own, so whatever a lookup finds must come from `proto`. A real
    // slot in the delegate wins over `_get`: "inherited" yields 3, not "meta inherited", and only
    // "anything" reaches the metamethod.
    ASSERT_TRUE(run("proto <- { _get = function(k) { return \"meta \" + k; }, inherited = 3 }\n"
                    "obj <- delegate proto : {}\n"))
        << lastError(v);
    ASSERT_TRUE(pushGlobal("obj"));
    sq_pushstring(v, u"inherited", -1);
    ASSERT_EQ(sq_get(v, -2), SQ_OK);
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(n, 3);
    sq_pop(v, 1);
    sq_pushstring(v, u"anything", -1);
    ASSERT_EQ(sq_get(v, -2), SQ_OK);
    const SQChar* s = nullptr;
    sq_getstring(v, -1, &s);
    EXPECT_EQ(utf8(s), "meta anything");
    sq_pop(v, 1);
    sq_pushstring(v, u"inherited", -1);
    // The raw lookup sees only the empty table itself, so the key that sq_get resolved above is
    // now missing. The key is popped even though the call fails.
    EXPECT_EQ(sq_rawget(v, -2), SQ_ERROR);
    EXPECT_EQ(sq_gettop(v), 1);
}

// The array goes from [null, null] to [null, null, 7] by the append, then to [null, 4, 7] by the
// rawset at index 1. The iteration and the pop below rely on that content.
TEST_F(ObjectApi, ArraysAndIteration) {
    sq_newarray(v, 2);
    EXPECT_EQ(sq_getsize(v, -1), 2);
    sq_pushinteger(v, 7);
    ASSERT_EQ(sq_arrayappend(v, -2), SQ_OK);
    sq_pushinteger(v, 1);
    sq_pushinteger(v, 4);
    ASSERT_EQ(sq_rawset(v, -3), SQ_OK);
    sq_pushinteger(v, 3);
    sq_pushinteger(v, 4);
    EXPECT_EQ(sq_rawset(v, -3), SQ_ERROR);  // an array's index must exist
    EXPECT_EQ(sq_arrayremove(v, -1, 5), SQ_ERROR);
    std::vector<std::string> seen;
    // The null is the starting iterator, kept directly above the array, which is why sq_next gets
    // -2. Each step updates the iterator in place and pushes a key and a value. Popping exactly
    // those two puts the iterator back on top for the next step.
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -2))) {
        SQInteger k = -1;
        sq_getinteger(v, -2, &k);
        seen.push_back(std::to_string(k) + "=" + (sq_gettype(v, -1) == OT_NULL ? "null" : "v"));
        sq_pop(v, 2);
    }
    // The iterator is still on the stack when sq_next fails at the end, so it has to be dropped
    // before -1 means the array again.
    sq_pop(v, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"0=null", "1=v", "2=v"}));
    ASSERT_EQ(sq_arraypop(v, -1, SQTrue), SQ_OK);
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(n, 7);
    sq_pop(v, 1);
    ASSERT_EQ(sq_arrayresize(v, -1, 0), SQ_OK);
    EXPECT_EQ(sq_arraypop(v, -1, SQFalse), SQ_ERROR);
    EXPECT_EQ(lastError(v), "empty array");
    // A negative size pushes nothing, so the empty array remains the only value.
    sq_newarray(v, -1);
    EXPECT_EQ(sq_gettop(v), 1);
    sq_pushinteger(v, 3);
    // Index -1 names the pushed 3 itself here, not the array below it.
    EXPECT_EQ(sq_arrayappend(v, -1), SQ_ERROR);  // not an array
}

// Only the addresses serve as type tags; the values are not read.
int tagA, tagB;

// Index 1 holds the base class, index 2 the derived one and index 3, for a while, the instance.
// The tag is set on the base alone, so a match on the instance shows that the check climbs the
// inheritance chain.
TEST_F(ObjectApi, ClassUserDataTypeTagsAndLock) {
    sq_newclass(v, SQFalse);
    ASSERT_EQ(sq_setclassudsize(v, -1, 12), SQ_OK);
    ASSERT_EQ(sq_settypetag(v, -1, &tagA), SQ_OK);
    // Creating a derived class consumes the base on top of the stack. The extra copy keeps the
    // base reachable at index 1, giving a top of 2 afterwards.
    sq_push(v, -1);
    ASSERT_EQ(sq_newclass(v, SQTrue), SQ_OK);  // derived: inherits size and chain tag
    EXPECT_EQ(sq_gettop(v), 2);
    ASSERT_EQ(sq_createinstance(v, -1), SQ_OK);
    SQUserPointer up = nullptr;
    // A null tag skips the type check and just returns the user data pointer.
    ASSERT_EQ(sq_getinstanceup(v, -1, &up, nullptr), SQ_OK);
    ASSERT_NE(up, nullptr);
    const uint8_t zero[12] = {};
    EXPECT_EQ(std::memcmp(up, zero, 12), 0);  // user data starts zeroed
    EXPECT_EQ(sq_getinstanceup(v, -1, &up, &tagA), SQ_OK);
    EXPECT_EQ(sq_getinstanceup(v, -1, &up, &tagB), SQ_ERROR);
    EXPECT_EQ(lastError(v), "invalid type tag");
    SQUserPointer tag = nullptr;
    EXPECT_EQ(sq_gettypetag(v, 1, &tag), SQ_OK);
    EXPECT_EQ(tag, &tagA);
    // Drops the instance so that -1 is the derived class again. The lock outlasts the instance
    // that caused it.
    sq_pop(v, 1);
    // The first instance locks the class and its base.
    EXPECT_EQ(sq_setclassudsize(v, -1, 4), SQ_ERROR);
    EXPECT_EQ(lastError(v), "the class is locked");
    EXPECT_EQ(sq_setclassudsize(v, 1, 4), SQ_ERROR);
    sq_pushstring(v, u"late", -1);
    sq_pushinteger(v, 1);
    EXPECT_EQ(sq_newslot(v, -3, SQFalse), SQ_ERROR);
    EXPECT_EQ(lastError(v), "trying to modify a class that has already been instantiated");
    EXPECT_EQ(sq_gettop(v), 2);
    sq_pushinteger(v, 0);
    // The 0 on top is taken as the base, and a base has to be a class.
    EXPECT_EQ(sq_newclass(v, SQTrue), SQ_ERROR);
    EXPECT_EQ(lastError(v), "invalid base type");
}

// The root table, the key "C" and the class stay on the stack while members are added. The last
// sq_newslot can then store the finished class as a global, with the root table at -3.
TEST_F(ObjectApi, ClassMembersStaticsAndAttributes) {
    sq_pushroottable(v);
    sq_pushstring(v, u"C", -1);
    sq_newclass(v, SQFalse);
    sq_pushstring(v, u"count", -1);
    sq_pushinteger(v, 3);
    // SQTrue makes the member static, which lets the script read it as C.count without an
    // instance.
    ASSERT_EQ(sq_newslot(v, -3, SQTrue), SQ_OK);
    sq_pushstring(v, u"field", -1);
    sq_pushinteger(v, 1);
    ASSERT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK);
    sq_pushstring(v, u"field", -1);
    sq_pushstring(v, u"attr", -1);
    // Takes the member name and the new attribute value, and pushes the previous attributes in
    // their place. None were set before, hence null.
    ASSERT_EQ(sq_setattributes(v, -3), SQ_OK);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);  // the old attributes
    sq_pop(v, 1);
    sq_pushstring(v, u"field", -1);
    ASSERT_EQ(sq_getattributes(v, -2), SQ_OK);
    EXPECT_EQ(sq_gettype(v, -1), OT_STRING);
    sq_pop(v, 1);
    ASSERT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK);
    sq_pop(v, 1);
    // b.field still prints 1 after a.field becomes 5, because instances hold their own copy of a
    // non-static member's default.
    ASSERT_TRUE(run("local a = C(), b = C(); a.field = 5; print(C.count + \" \" + b.field + \" \" + a.field);"));
    EXPECT_EQ(printed, "3 1 5");
}

TEST_F(ObjectApi, UserDataReleaseHookAndDelegate) {
    // The hook is a lambda without captures, as a C callback must be, so it can report only
    // through static storage. The reset matters when the test is repeated in one process.
    static int released = 0;
    released = 0;
    void* p = sq_newuserdata(v, 8);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 8);
    sq_setreleasehook(v, -1, [](SQUserPointer q, SQInteger size) -> SQInteger {
        // The three outcomes stay apart: 0 means the hook did not run, 1 that it saw the right
        // size and intact bytes, -1 that it saw something else.
        released = size == 8 && static_cast<uint8_t*>(q)[7] == 0xAB ? 1 : -1;
        return 0;
    });
    EXPECT_EQ(sq_getsize(v, -1), 8);
    sq_newtable(v);
    ASSERT_EQ(sq_setdelegate(v, -2), SQ_OK);
    ASSERT_EQ(sq_getdelegate(v, -1), SQ_OK);
    EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
    // The stack holds the only reference to the user data. Emptying it drops the count to zero,
    // and the hook runs before sq_settop returns.
    sq_settop(v, 0);
    EXPECT_EQ(released, 1);
}

struct CharReader {
    const char* p;
};

// Returns 0 at the terminator without advancing, so further calls at the end keep returning 0 and
// do not read past the string.
SQInteger nextChar(SQUserPointer up) {
    auto* r = static_cast<CharReader*>(up);
    return *r->p ? SQInteger(*r->p++) : 0;
}

TEST_F(ObjectApi, ClosuresFreeVariablesAndCompileFromAReader) {
    CharReader r{"local k = 10;\nreturn function(x) : (k) { return x + k; };\n"};
    ASSERT_EQ(sq_compile(v, nextChar, &r, u"reader.nut", SQTrue), SQ_OK);
    sq_pushroottable(v);
    // Runs the compiled chunk with the root table as `this`; its return value is the inner
    // function that captured k. The chunk stays below the result and is removed next.
    ASSERT_EQ(sq_call(v, 1, SQTrue, SQTrue), SQ_OK);
    sq_remove(v, -2);
    SQUnsignedInteger np = 0, nf = 0;
    ASSERT_EQ(sq_getclosureinfo(v, -1, &np, &nf), SQ_OK);
    EXPECT_EQ(np, 2u);  // this and x
    EXPECT_EQ(nf, 1u);
    // Returns the variable's name and also pushes its value, which the code below reads as 10 and
    // pops. An index out of range returns null and pushes nothing.
    const SQChar* name = sq_getfreevariable(v, -1, 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(utf8(name), "k");
    SQInteger k = 0;
    sq_getinteger(v, -1, &k);
    EXPECT_EQ(k, 10);
    sq_pop(v, 1);
    EXPECT_EQ(sq_getfreevariable(v, -1, 1), nullptr);
    sq_pushinteger(v, 100);
    // Pops the 100 and stores it as the captured k, so the later call with x = 5 gives 5 + 100 =
    // 105.
    ASSERT_EQ(sq_setfreevariable(v, -2, 0), SQ_OK);
    sq_pushinteger(v, 1);
    EXPECT_EQ(sq_setfreevariable(v, -2, 3), SQ_ERROR);
    // The failed sq_setfreevariable leaves its value behind. It must go, or the call below would
    // not find the closure under its arguments.
    sq_pop(v, 1);
    sq_pushroottable(v);
    sq_pushinteger(v, 5);
    ASSERT_EQ(sq_call(v, 2, SQTrue, SQTrue), SQ_OK);
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(n, 105);
    // A closure with free variables cannot be written.
    sq_pop(v, 1);
    // The callback accepts whatever it is given, so the error can only come from the closure
    // itself.
    EXPECT_EQ(sq_writeclosure(v, [](SQUserPointer, SQUserPointer, SQInteger s) -> SQInteger { return s; }, nullptr),
              SQ_ERROR);
}

} // namespace
} // namespace sqtest
