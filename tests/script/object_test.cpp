// Handles and argument readers over a VM's stack, through the C API (no scripts needed).
#include <cmath>
#include <functional>
#include <limits>

#include "script/ScriptObject.h"
#include "tests/script/script_env.h"

using namespace scripttest;

namespace {

// Adds the raw VM handle, so the tests can push values themselves and compare the stack top before
// and after each group of handle calls.
class ObjectTest : public ScriptFixture {
protected:
    HSQUIRRELVM v() { return vm->vm(); }
};

// The typed getters never fail: a value of another kind or a missing key gives 0, 0.0 or an empty
// string, and nothing is logged. Floats read as integers are cut toward zero, so 2.75 gives 2 and
// -2.9 gives -2, where rounding down would give -3.
TEST_F(ObjectTest, TableSlotsReadWithTheirConversionsAndRestoreTheStack) {
    SQInteger top = sq_gettop(v());
    ScriptObject t = scriptNewTable(v());
    t.setSlotInt(u"i", 7);
    t.setSlotFloat(u"f", 2.75f);
    t.setSlotFloat(u"neg", -2.9f);
    ScriptObject s(v());
    {
        // fromStackTop leaves the value on the stack, so the test pops it. From then on the
        // handle's own reference must keep the string alive.
        sq_pushstring(v(), u"text", -1);
        s = ScriptObject::fromStackTop(v());
        sq_pop(v(), 1);
    }
    t.setSlot(u"s", s);
    // A handle built from a VM alone holds null, so this key exists but its value is null. That is
    // a different case from "missing", which was never set.
    t.setSlot(u"nul", ScriptObject(v()));

    EXPECT_EQ(t.getSlotInt(u"i"), 7);
    EXPECT_EQ(t.getSlotInt(u"f"), 2);
    EXPECT_EQ(t.getSlotInt(u"neg"), -2);
    EXPECT_EQ(t.getSlotInt(u"s"), 0);
    EXPECT_EQ(t.getSlotInt(u"missing"), 0);
    EXPECT_EQ(t.getSlotFloat(u"i"), 7.0f);
    EXPECT_EQ(t.getSlotFloat(u"f"), 2.75f);
    EXPECT_EQ(t.getSlotFloat(u"s"), 0.0f);
    EXPECT_EQ(std::u16string(t.getSlotString(u"s")), u"text");
    EXPECT_EQ(std::u16string(t.getSlotString(u"i")), u"");
    EXPECT_EQ(std::u16string(t.getSlotString(u"missing")), u"");
    EXPECT_TRUE(t.hasSlot(u"i"));
    EXPECT_FALSE(t.hasSlot(u"nul")) << "a key holding null counts as absent";
    EXPECT_FALSE(t.hasSlot(u"missing"));
    // The handle for a missing key has no VM at all, which lets a caller tell it from a slot that
    // was found.
    EXPECT_EQ(t.getSlot(u"missing").vm, nullptr);
    EXPECT_TRUE(log.errors().empty()) << log.dump();

    // The result of pushSlot tells the caller whether there is something to pop: true leaves one
    // value above the old top, false leaves the stack as it was.
    EXPECT_TRUE(t.pushSlot(u"i"));
    EXPECT_EQ(sq_gettop(v()), top + 1) << "pushSlot leaves only the value";
    sq_pop(v(), 1);
    EXPECT_FALSE(t.pushSlot(u"missing"));
    EXPECT_EQ(sq_gettop(v()), top);
}

// findSlot and getSlotUserPointer report what getSlot and the number getters pass over in silence.
// The error log is compared as a whole, so the order and the number of reports count as well as
// their texts.
TEST_F(ObjectTest, FailingSlotOperationsReportTheirTexts) {
    SQInteger top = sq_gettop(v());
    ScriptObject t = scriptNewTable(v());
    t.setSlotInt(u"i", 1);

    EXPECT_TRUE(t.findSlot(u"nokey").isNull());
    EXPECT_EQ(t.getSlotUserPointer(u"nokey"), nullptr);
    // The key exists but holds an integer, which gives a different text from the missing key
    // above.
    EXPECT_EQ(t.getSlotUserPointer(u"i"), nullptr);
    EXPECT_EQ(log.errors(), (std::vector<std::u16string>{
                                u"[] Script Error: can't find object(nokey)",
                                u"[] Script Error: can't find slot(nokey) for user pointer",
                                u"[] Script Error: can't get user pointer",
                            }));
    log.clear();

    // An array of 3 has the indices 0 to 2, and elements that were never set read as null without
    // a report.
    ScriptObject a = scriptNewArray(v(), 3);
    a.setSlot(1, 2.5f);
    EXPECT_EQ(a.getSlotFloat(1), 2.5f);
    EXPECT_EQ(a.getSlotInt(1), 2);
    EXPECT_TRUE(a.getSlot(0).isNull());
    a.setSlot(2, t);
    EXPECT_EQ(a.getSlot(2).getSlotInt(u"i"), 1);
    // Writing past the end does not grow the array. Both setters, for a number and for an object,
    // report the index and push nothing that stays behind.
    a.setSlot(5, 1.0f);
    a.setSlot(6, t);
    EXPECT_TRUE(a.findSlot(7).isNull());
    EXPECT_EQ(log.errors(), (std::vector<std::u16string>{
                                u"[] Script Error: can't set value(5)",
                                u"[] Script Error: can't set value(6)",
                                u"[] Script Error: can't find object(7)",
                            }));
    EXPECT_EQ(sq_gettop(v()), top);
}

// getSize counts table slots, array elements or string units, so an empty table gives 0 and "abc"
// gives 3.
TEST_F(ObjectTest, SizesOfTablesStringsAndTheReportForOtherTypes) {
    SQInteger top = sq_gettop(v());
    EXPECT_EQ(scriptNewTable(v()).getSize(), 0);
    EXPECT_EQ(scriptNewArray(v(), 4).getSize(), 4);
    sq_pushstring(v(), u"abc", -1);
    ScriptObject s = ScriptObject::fromStackTop(v());
    sq_pop(v(), 1);
    EXPECT_EQ(s.getSize(), 3);
    EXPECT_TRUE(log.errors().empty());

    // An integer has no size. The negative result keeps this failure apart from the valid size 0
    // of an empty table.
    ScriptObject n(v());
    n.assignInteger(5);
    EXPECT_LT(n.getSize(), 0);
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{u"[] Script Error: can't get object size"});
    EXPECT_EQ(sq_gettop(v()), top);
}

TEST_F(ObjectTest, NumbersInstancesAndAssignment) {
    struct Row {
        float value;
        int32_t expected;
    };
    // toNumber cuts toward zero like the slot getters. Values with no 32-bit result give
    // INT32_MIN: 3e9 is above the largest int32_t, 2147483647, and NaN has no integer value.
    const Row rows[] = {{2.9f, 2}, {-2.9f, -2}, {0.5f, 0}, {3e9f, INT32_MIN},
                        {std::numeric_limits<float>::quiet_NaN(), INT32_MIN}};
    for (const Row& r : rows) {
        ScriptObject f(v());
        f.assignFloat(r.value);
        EXPECT_EQ(f.type(), OT_FLOAT);
        EXPECT_EQ(f.toNumber(), r.expected) << r.value;
    }
    // The value is true, so a result of 1 would mean that the bool had been converted. toNumber
    // gives 0 instead.
    ScriptObject b(v());
    sq_pushbool(v(), SQTrue);
    b = ScriptObject::fromStackTop(v());
    sq_pop(v(), 1);
    EXPECT_EQ(b.toNumber(), 0) << "a bool is not numeric";

    EXPECT_EQ(scriptNewTable(v()).getInstanceUp(), nullptr);
    // The whole log is compared, so this also shows that the conversions above, even those out of
    // range, reported nothing.
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{u"[] Script Error: can't get instance up"});
}

TEST_F(ObjectTest, CopiesAndSelfAssignmentKeepTheObjectAlive) {
    // The handle is the only reference: releasing before taking would free the table.
    ScriptObject t = scriptNewTable(v());
    t.setSlotInt(u"k", 11);
    // Assigning through the reference makes source and target the same handle.
    ScriptObject& alias = t;
    t = alias;
    sq_collectgarbage(v());
    EXPECT_EQ(t.getSlotInt(u"k"), 11);

    // The copy must take a reference of its own. After t is released it is the only thing that
    // keeps the table and its slot k alive.
    ScriptObject copy = t;
    t.release();
    EXPECT_TRUE(t.isNull());
    sq_collectgarbage(v());
    EXPECT_EQ(copy.getSlotInt(u"k"), 11);

    // Moving hands the reference over and leaves the source null, so the two destructors do not
    // release the same reference twice.
    ScriptObject moved = std::move(copy);
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(moved.getSlotInt(u"k"), 11);
    ScriptObject root = scriptGetRootTable(v());
    EXPECT_EQ(root.type(), OT_TABLE);
    // The slot is there although no script has run in this test, so it comes from setting up the
    // VM.
    EXPECT_TRUE(root.hasSlot(u"sysError"));
}

// Values pushed at indices 2.. above the root table, read back through a ScriptArgs view.
TEST_F(ObjectTest, ReadersAcceptTheirKindsAndReportTheRest) {
    SQInteger top = sq_gettop(v());
    static int payloadTarget;
    sq_pushroottable(v());
    // Returns the index of the value just pushed, which is the new top. This holds only while each
    // callback pushes exactly one value.
    auto push = [&](const std::function<void()>& f) {
        f();
        return static_cast<int32_t>(sq_gettop(v()));
    };
    int32_t iFloat = push([&] { sq_pushfloat(v(), 2.9f); });
    int32_t iNegFloat = push([&] { sq_pushfloat(v(), -2.9f); });
    int32_t iInt = push([&] { sq_pushinteger(v(), 3); });
    int32_t iTrue = push([&] { sq_pushbool(v(), SQTrue); });
    int32_t iOne = push([&] { sq_pushinteger(v(), 1); });
    int32_t iStr = push([&] { sq_pushstring(v(), u"abc", -1); });
    int32_t iNull = push([&] { sq_pushnull(v()); });
    int32_t iPtr = push([&] { sq_pushuserpointer(v(), &payloadTarget); });
    // sq_newuserdata pushes the block and returns its address, so the payload can be written in
    // place.
    int32_t iData = push([&] { *static_cast<int*>(sq_newuserdata(v(), sizeof(int))) = 77; });
    int32_t iTable = push([&] { sq_newtable(v()); });
    ScriptArgs args(v());
    // The first index above the stack, used below for reads out of range.
    int32_t out = args.count + 1;

    // Numbers convert both ways: the float 2.9 reads as the integer 2, and the integer 3 reads as
    // 3.0. No other kind is converted, as the table of refused reads shows.
    EXPECT_EQ(args.getInteger(iFloat), 2);
    EXPECT_EQ(args.getInteger(iNegFloat), -2);
    EXPECT_EQ(args.getInteger(iInt), 3);
    EXPECT_EQ(args.getFloat(iInt), 3.0f);
    EXPECT_EQ(args.getFloat(iFloat), 2.9f);
    EXPECT_TRUE(args.getBool(iTrue));
    EXPECT_EQ(std::u16string(args.getString(iStr)), u"abc");
    EXPECT_EQ(args.getUserPointer(iPtr), &payloadTarget);
    EXPECT_EQ(*static_cast<int*>(args.getUserData(iData)), 77);
    EXPECT_EQ(args.getType(iTable), OT_TABLE);
    EXPECT_EQ(args.getObject(iTable).type(), OT_TABLE);
    EXPECT_TRUE(log.errors().empty()) << log.dump();

    struct Bad {
        std::function<void()> read;
        std::u16string message;
    };
    auto n = [](int32_t i) { return u16(std::to_string(i)); };
    // Each row pairs a refused read with its fallback value and a report that names the index. A
    // bool is no integer and the integer 1 is no bool, and a user pointer is not user data. The
    // int-sized user data that read as 77 above is refused once 64 is passed with it. Stack
    // indices start at 1, so 0 is refused just like the index past the top.
    const Bad bad[] = {
        {[&] { EXPECT_EQ(args.getInteger(iTrue), 0); }, u"[] Script Error: get integer from stack(" + n(iTrue) + u")"},
        {[&] { EXPECT_EQ(args.getInteger(iStr), 0); }, u"[] Script Error: get integer from stack(" + n(iStr) + u")"},
        {[&] { EXPECT_EQ(args.getFloat(iStr), 0.0f); }, u"[] Script Error: get float from stack(" + n(iStr) + u")"},
        {[&] { EXPECT_FALSE(args.getBool(iOne)); }, u"[] Script Error: get bool from stack(" + n(iOne) + u")"},
        {[&] { EXPECT_EQ(args.getString(iInt), nullptr); }, u"[] Script Error: get string from stack(" + n(iInt) + u")"},
        {[&] { EXPECT_EQ(args.getUserPointer(iNull), nullptr); },
         u"[] Script Error: get user pointer from stack(" + n(iNull) + u")"},
        {[&] { EXPECT_EQ(args.getUserData(iPtr), nullptr); },
         u"[] Script Error: get user data from stack(" + n(iPtr) + u")"},
        {[&] { EXPECT_EQ(args.getUserData(iData, 64), nullptr); },
         u"[] Script Error: get user data from stack(" + n(iData) + u")"},
        {[&] { EXPECT_EQ(args.getInstanceUp(iTable), nullptr); },
         u"[] Script Error: get instance up from stack(" + n(iTable) + u")"},
        {[&] { EXPECT_EQ(args.getInteger(0), 0); }, u"[] Script Error: get integer from stack(0)"},
        {[&] { EXPECT_EQ(args.getInteger(out), 0); }, u"[] Script Error: get integer from stack(" + n(out) + u")"},
        {[&] { EXPECT_EQ(args.getObject(out).vm, nullptr); }, u"[] Script Error: get stack object(" + n(out) + u")"},
        {[&] { EXPECT_EQ(args.getType(out), OT_NULL); }, u"[] Script Error: get stack type(" + n(out) + u")"},
    };
    for (const Bad& b : bad) {
        // Clearing first means the comparison sees the reports of this read alone, and there must
        // be exactly one.
        log.clear();
        b.read();
        EXPECT_EQ(log.errors(), std::vector<std::u16string>{b.message}) << u8(b.message);
    }
    // Drops the root table and all the pushed values in one step.
    sq_settop(v(), top);
}

} // namespace
