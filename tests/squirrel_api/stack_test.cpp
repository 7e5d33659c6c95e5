// Stack indices and argument types: every bad index or wrong type is a Squirrel error with the
// stack left as it was.
#include "tests/squirrel_api/api_fixture.h"

namespace sqtest {
namespace {

using StackApi = ApiVm;

TEST_F(StackApi, IndicesCountFromBaseAndTop) {
    sq_pushinteger(v, 10);
    sq_pushinteger(v, 20);
    sq_pushinteger(v, 30);
    SQInteger n = 0;
    // With three values on the stack, positive index i and negative index i - 4 name the same
    // slot: 1 and -3 both read 10, 3 and -1 both read 30.
    const struct {
        SQInteger idx;
        SQInteger expected;
    } rows[] = {{1, 10}, {2, 20}, {3, 30}, {-1, 30}, {-3, 10}};
    for (const auto& r : rows) {
        ASSERT_EQ(sq_getinteger(v, r.idx, &n), SQ_OK) << r.idx;
        EXPECT_EQ(n, r.expected) << r.idx;
    }
    // Removing the middle value shifts 30 down from index 3 to index 2.
    sq_remove(v, 2);
    EXPECT_EQ(sq_gettop(v), 2);
    sq_getinteger(v, 2, &n);
    EXPECT_EQ(n, 30);
    // Raising the top from 2 to 4 fills the new slots with null. The pops of one and two below
    // then bring it to 1.
    sq_settop(v, 4);
    EXPECT_EQ(sq_gettype(v, 4), OT_NULL);
    EXPECT_EQ(sq_gettop(v), 4);
    sq_poptop(v);
    sq_pop(v, 2);
    EXPECT_EQ(sq_gettop(v), 1);
}

// With one value on the stack only 1 and -1 are valid. The list takes zero, the first index past
// either end, and values large enough to upset index arithmetic that is done before the range
// check.
TEST_F(StackApi, BadIndicesFailAndChangeNothing) {
    sq_pushinteger(v, 1);
    SQInteger n = 0;
    const SQChar* s = nullptr;
    for (SQInteger idx : {SQInteger(0), SQInteger(2), SQInteger(-2), SQInteger(1000000), SQInteger(-2147483647 - 1),
                          SQInteger(2147483647)}) {
        // Clears the message from the previous round, so the text checked below must come from
        // this round's sq_getinteger.
        sq_reseterror(v);
        EXPECT_EQ(sq_getinteger(v, idx, &n), SQ_ERROR) << idx;
        EXPECT_EQ(lastError(v), "invalid stack index") << idx;
        EXPECT_EQ(sq_getstring(v, idx, &s), SQ_ERROR);
        EXPECT_EQ(sq_gettype(v, idx), OT_NULL);
        EXPECT_EQ(sq_getsize(v, idx), SQ_ERROR);
        EXPECT_EQ(sq_get(v, idx), SQ_ERROR);
        EXPECT_EQ(sq_newslot(v, idx, SQFalse), SQ_ERROR);
        // These two calls return no status, so the unchanged top is the only sign that they did
        // nothing.
        sq_push(v, idx);
        sq_remove(v, idx);
        EXPECT_EQ(sq_gettop(v), 1) << idx;
    }
    // Asking to pop more than the stack holds pops nothing at all, not even the one value present.
    sq_pop(v, 5);
    EXPECT_EQ(sq_gettop(v), 1);
    sq_settop(v, -1);
    EXPECT_EQ(sq_gettop(v), 1);
    sq_settop(v, 1 << 30);
    EXPECT_EQ(lastError(v), "stack overflow");
    EXPECT_EQ(sq_gettop(v), 1);
    // Operands missing from the stack.
    sq_settop(v, 0);
    // Two free variables are requested from an empty stack, so no closure is pushed.
    sq_newclosure(v, [](HSQUIRRELVM) -> SQInteger { return 0; }, 2);
    EXPECT_EQ(sq_gettop(v), 0);
    EXPECT_EQ(sq_call(v, 0, SQFalse, SQFalse), SQ_ERROR);
    EXPECT_EQ(sq_call(v, -1, SQFalse, SQFalse), SQ_ERROR);
    EXPECT_EQ(sq_gettop(v), 0);
}

// The six slots hold, in order, a string, an integer, a float, a bool, a null user pointer and
// null. Numbers convert between integer and float, the other getters want their exact type, and
// none of them pops, so the top is still 6 at the end.
TEST_F(StackApi, GettersCheckTypes) {
    sq_pushstring(v, u"text", -1);
    sq_pushinteger(v, 7);
    sq_pushfloat(v, -2.9f);
    sq_pushbool(v, SQTrue);
    sq_pushuserpointer(v, nullptr);
    sq_pushnull(v);
    SQInteger n = 0;
    SQFloat f = 0;
    SQBool b = SQFalse;
    // Starts as a non-null address, so reading nullptr later proves that the getter wrote to it.
    SQUserPointer p = &n;
    const SQChar* s = nullptr;
    EXPECT_EQ(sq_getstring(v, 1, &s), SQ_OK);
    EXPECT_EQ(utf8(s), "text");
    EXPECT_EQ(sq_getsize(v, 1), 4);
    EXPECT_EQ(sq_getstring(v, 2, &s), SQ_ERROR);
    // For an integer the message quotes the value, here 7, not the type name.
    EXPECT_EQ(lastError(v), "wrong argument type, expected 'string' got '7'");
    EXPECT_EQ(sq_getinteger(v, 3, &n), SQ_OK);
    EXPECT_EQ(n, -2);  // truncated toward zero
    EXPECT_EQ(sq_getfloat(v, 2, &f), SQ_OK);
    EXPECT_EQ(f, 7.0f);
    EXPECT_EQ(sq_getinteger(v, 4, &n), SQ_ERROR);  // a bool is not a number
    EXPECT_EQ(sq_getbool(v, 2, &b), SQ_ERROR);     // nor an integer a bool
    EXPECT_EQ(sq_getbool(v, 4, &b), SQ_OK);
    EXPECT_EQ(b, SQTrue);
    EXPECT_EQ(sq_getuserpointer(v, 5, &p), SQ_OK);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(sq_gettype(v, 5), OT_USERPOINTER);  // a null pointer is still a user pointer
    EXPECT_EQ(sq_getuserpointer(v, 6, &p), SQ_ERROR);
    EXPECT_EQ(sq_getsize(v, 2), SQ_ERROR);
    EXPECT_EQ(lastError(v), "unexpected type integer");
    EXPECT_EQ(sq_getinstanceup(v, 1, &p, nullptr), SQ_ERROR);
    EXPECT_EQ(lastError(v), "the object is not a class instance");
    EXPECT_EQ(sq_setclassudsize(v, 1, 4), SQ_ERROR);
    EXPECT_EQ(lastError(v), "the object is not a class");
    EXPECT_EQ(sq_gettop(v), 6);
}

TEST_F(StackApi, HandlesKeepObjectsAndRoundTripScalars) {
    sq_pushstring(v, u"kept", -1);
    HSQOBJECT o;
    ASSERT_EQ(sq_getstackobj(v, -1, &o), SQ_OK);
    // sq_getstackobj takes no reference of its own. Without this one, the pop below could free the
    // string while the handle still points to it.
    sq_addref(v, &o);
    sq_pop(v, 1);
    EXPECT_EQ(utf8(sq_objtostring(&o)), "kept");
    sq_pushobject(v, o);
    EXPECT_EQ(sq_gettype(v, -1), OT_STRING);
    sq_pop(v, 1);
    // SQTrue reports that the handle held the last reference, since both stack copies are gone by
    // now.
    EXPECT_EQ(sq_release(v, &o), SQTrue);

    HSQOBJECT n;
    sq_resetobject(&n);
    EXPECT_EQ(n._type, OT_NULL);
    EXPECT_EQ(sq_release(v, &n), SQTrue);  // not counted: nothing to do
    sq_pushfloat(v, 2.5f);
    sq_pushbool(v, SQTrue);
    HSQOBJECT fo, bo;
    sq_getstackobj(v, -2, &fo);
    sq_getstackobj(v, -1, &bo);
    EXPECT_EQ(sq_objtofloat(&fo), 2.5f);
    // The conversion drops the fraction, as sq_getinteger does: 2.5 becomes 2.
    EXPECT_EQ(sq_objtointeger(&fo), 2);
    EXPECT_EQ(sq_objtobool(&bo), SQTrue);
    sq_settop(v, 0);
    // A bool carries its value inside the handle, so it can be pushed again after the stack is
    // cleared and without sq_addref.
    sq_pushobject(v, bo);
    SQBool b = SQFalse;
    EXPECT_EQ(sq_getbool(v, -1, &b), SQ_OK);
    EXPECT_EQ(b, SQTrue);
    // A handle with a type word the VM does not know pushes null.
    HSQOBJECT junk;
    junk._type = SQObjectType(0x12345678);
    junk._unVal.raw = 0xDEADBEEF;
    sq_pushobject(v, junk);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
}

TEST_F(StackApi, LastErrorAndThrow) {
    // Stores the message and returns SQ_ERROR, which lets a native raise an error with a single
    // return statement, as the lambda below does.
    EXPECT_EQ(sq_throwerror(v, u"my error"), SQ_ERROR);
    EXPECT_EQ(lastError(v), "my error");
    sq_reseterror(v);
    sq_getlasterror(v);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
    sq_pop(v, 1);
    // A native raising through sq_throwerror makes the call fail with that error.
    sq_newclosure(v, [](HSQUIRRELVM vm) -> SQInteger { return sq_throwerror(vm, u"native failed"); }, 0);
    sq_pushroottable(v);
    EXPECT_EQ(sq_call(v, 1, SQTrue, SQFalse), SQ_ERROR);
    EXPECT_EQ(lastError(v), "native failed");
    EXPECT_EQ(sq_gettop(v), 1);  // the closure stays
}

TEST_F(StackApi, ParamsCheckOfNatives) {
    sq_pushroottable(v);
    sq_pushstring(v, u"needsString", -1);
    sq_newclosure(v, [](HSQUIRRELVM) -> SQInteger { return 0; }, 0);
    // The count of 2 includes `this`. In the mask "." accepts any type for `this`, and "s" demands
    // a string for the first argument a script passes. The closure must be on top, as the call
    // takes no index.
    ASSERT_EQ(sq_setparamscheck(v, 2, u".s"), SQ_OK);
    ASSERT_EQ(sq_setnativeclosurename(v, -1, u"needsString"), SQ_OK);
    ASSERT_EQ(sq_newslot(v, -3, SQFalse), SQ_OK);
    sq_pop(v, 1);
    EXPECT_TRUE(run("needsString(\"ok\");"));
    EXPECT_FALSE(run("needsString(1);"));
    // Positions in the message start at `this` as 0, so the script's first argument is parameter
    // 1.
    EXPECT_EQ(lastError(v), "parameter 1 has an invalid type 'integer' ; expected: 'string'");
    EXPECT_FALSE(run("needsString();"));
    EXPECT_EQ(lastError(v), "wrong number of parameters");
    sq_pushinteger(v, 1);
    // The integer on top is not a native closure, so there is nothing to attach a check to.
    EXPECT_EQ(sq_setparamscheck(v, 1, u"s"), SQ_ERROR);
}

} // namespace
} // namespace sqtest
