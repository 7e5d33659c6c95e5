// Every native of the match's players, controllers, brains and cameras, and the system API's
// player reader, called in a VM of each kind on the demo match with good and bad arguments:
// wrong types, indices out of range, tokens that are stale, of another kind or another
// player's. A probe VM of the match's host takes the owner words of the object whose natives
// it tests. Fatal reports are recorded, not raised, so each case shows its fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/BulletManager.h"
#include "game/Camera.h"
#include "game/Controller.h"
#include "game/Match.h"
#include "game/Player.h"
#include "script/ScriptHost.h"
#include "script/ScriptVM.h"
#include "script/ScriptVec3.h"
#include "tests/game/match_fixture.h"
#include "tests/support/log/log_capture.h"

namespace {

// One argument as a script passes it.
struct Arg {
    // The kind picks which sq_push call the fixture's call() uses, so a test can send a value of
    // the wrong type on purpose.
    enum Kind { integer, real, boolean, string, pointer, object, null };
    explicit Arg(Kind k) : kind(k) {}
    Kind kind;
    // Holds integers, booleans and the bits of user pointers alike. Only strings, floats and
    // script objects have fields of their own.
    int64_t i = 0;
    float f = 0;
    std::u16string s;
    // Built on no VM at all. O() replaces it with a handle of the probe's VM before call() pushes
    // it.
    ScriptObject o{nullptr};
};
Arg I(int64_t v) {
    Arg a(Arg::integer);
    a.i = v;
    return a;
}
Arg F(float v) {
    Arg a(Arg::real);
    a.f = v;
    return a;
}
Arg B(bool v) {
    Arg a(Arg::boolean);
    a.i = v;
    return a;
}
Arg S(const std::u16string& v) {
    Arg a(Arg::string);
    a.s = v;
    return a;
}
// Tokens travel as user pointers but share the signed field i. call() turns the bits back through
// uintptr_t, so the value survives the round trip unchanged.
Arg P(uint64_t v) {
    Arg a(Arg::pointer);
    a.i = static_cast<int64_t>(v);
    return a;
}
Arg O(const ScriptObject& v) {
    Arg a(Arg::object);
    a.o = v;
    return a;
}

// Widens digit by digit, which works because decimal digits and the minus sign are ASCII. The
// tests use it to splice handles into the source of script tables.
std::u16string text(int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Builds the report a native makes when an argument has the wrong type or is missing. The index is
// a Squirrel stack position: 1 is "this", so a script's first argument is 2 and its second is 3.
// reader("string", 2) ends in "get string from stack(2)". Only one digit is written, so the index
// must be 0 to 9.
std::u16string reader(const char* kind, int index) {
    return u"[] Script Error: get " + std::u16string(kind, kind + std::strlen(kind)) + u" from stack(" +
           std::u16string(1, static_cast<char16_t>(u'0' + index)) + u")";
}
// The report for an argument that should be a Vec3 instance and is not. Unlike the reader's text
// it names no stack position, so it is the same whichever argument was refused.
const std::u16string kInstanceUp = u"[] Script Error: can't get instance up";

// Starts a fresh demo match for each test, with player 0 and a brain-driven player 1. A test
// builds probe VMs with probe(), calls natives through good() or bad(), which check the reports,
// and reads the handle that comes back with integerOf() and its siblings.
class Natives : public gametest::MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        // A fatal failure in the base only returns from its own SetUp, so it must be looked up
        // here before the settings and the match are used.
        if (HasFatalFailure()) return;
        tz::EngineSettings settings = demoSettings();
        // Player 1 must be driven by a brain for the brain tests, which cast its controller to
        // ControllerBrain and expect to read level 3 back.
        settings.brainLevel[1] = 3;
        match = startMatch(99, settings);
        RunOptions one;
        one.frames = 1;  // the bodies and aim points are computed
        run(*match, one);
        // Checked before the capture exists, so a failed start is caught here and does not mix
        // with the reports of the natives under test.
        ASSERT_EQ(fatalCount(), 0);
        p0 = match->player(0);
        p1 = match->player(1);
        log = std::make_unique<testsupport::LogCapture>();
    }
    // The order matters: the probes were created on the match's script host, so they are destroyed
    // while the match still lives. Google Test runs this even after a fatal failure in SetUp, when
    // the list is empty and the pointers are null, and resetting those does nothing.
    void TearDown() override {
        for (ScriptVM* vm : probes) vm->destroy();
        probes.clear();
        log.reset();
        match.reset();
        MatchTest::TearDown();
    }

    // A VM of the match's host as owner B's own script would have it.
    ScriptVM* probe(void (*bind)(ScriptObject&), void* ownerB, void* ownerA = nullptr) {
        ScriptVM* vm = new ScriptVM(match->scriptHost());
        ScriptObject root = vm->getRootTable();
        bind(root);
        // Owner A is the match unless a test passes another address to see what the natives do
        // with an owner that is no match.
        vm->owner().ownerA = ownerA ? ownerA : static_cast<void*>(match.get());
        vm->owner().ownerB = ownerB;
        // The fixture keeps the VM until TearDown, so a test uses the returned pointer without
        // destroying it.
        probes.push_back(vm);
        return vm;
    }

    // root.name(args...): the result (the null handle for none), with the reports it made.
    ScriptObject call(ScriptVM* vm, const char16_t* name, std::vector<Arg> args) {
        HSQUIRRELVM v = vm->vm();
        // The height before anything is pushed. Going back to it at the end removes the function
        // and whatever the call left, on success and on failure alike.
        const SQInteger top = sq_gettop(v);
        ScriptObject fn = vm->getRootTable().getSlot(name);
        // This check does not stop the call. With a missing native the null handle is pushed,
        // sq_call fails on it and the result stays null.
        EXPECT_FALSE(fn.isNull()) << "no native " << std::string(name, name + std::char_traits<char16_t>::length(name));
        sq_pushobject(v, fn.object);
        // The root table goes in as "this" and takes position 1, which is why the first script
        // argument is reported as stack position 2.
        sq_pushroottable(v);
        for (const Arg& a : args) {
            switch (a.kind) {
            case Arg::integer: sq_pushinteger(v, static_cast<SQInteger>(a.i)); break;
            case Arg::real: sq_pushfloat(v, a.f); break;
            case Arg::boolean: sq_pushbool(v, a.i ? SQTrue : SQFalse); break;
            case Arg::string: sq_pushstring(v, a.s.c_str(), -1); break;
            case Arg::pointer:
                // Reverses the cast made in P(): the signed 64 bits go back to an unsigned
                // address-sized value first, then to a pointer.
                sq_pushuserpointer(v, reinterpret_cast<SQUserPointer>(static_cast<uintptr_t>(a.i)));
                break;
            case Arg::object: sq_pushobject(v, a.o.object); break;
            case Arg::null: sq_pushnull(v); break;
            }
        }
        ScriptObject result(v);
        // The parameter count includes "this", hence the + 1. The third argument asks for the
        // return value on the stack, where fromStackTop() picks it up before the stack is cut
        // back.
        if (SQ_SUCCEEDED(sq_call(v, static_cast<SQInteger>(args.size()) + 1, SQTrue, SQFalse)))
            result = ScriptObject::fromStackTop(v);
        sq_settop(v, top);
        return result;
    }
    // The call must make no report.
    ScriptObject good(ScriptVM* vm, const char16_t* name, std::vector<Arg> args = {}) {
        // Reports of earlier calls are dropped first, so the check below concerns this one call.
        log->clear();
        ScriptObject r = call(vm, name, std::move(args));
        EXPECT_TRUE(log->errors().empty()) << "unexpected report: " << log->dump();
        return r;
    }
    // The call must make exactly this report.
    ScriptObject bad(ScriptVM* vm, const char16_t* name, std::vector<Arg> args, const std::u16string& report) {
        log->clear();
        ScriptObject r = call(vm, name, std::move(args));
        // Comparing the whole list checks the number of reports as well as the text: a native that
        // goes on after a refused argument and reports a second time fails here.
        EXPECT_EQ(log->errors(), std::vector<std::u16string>{report}) << log->dump();
        return r;
    }

    // A result of another type fails the test but still reads as 0, so the test goes on. The other
    // readers below work the same way with their own empty value.
    static int32_t integerOf(const ScriptObject& r) {
        EXPECT_EQ(r.type(), OT_INTEGER);
        return r.type() == OT_INTEGER ? static_cast<int32_t>(r.object._unVal.nInteger) : 0;
    }
    static float floatOf(const ScriptObject& r) {
        EXPECT_EQ(r.type(), OT_FLOAT);
        return r.type() == OT_FLOAT ? r.object._unVal.fFloat : 0.0f;
    }
    static bool boolOf(const ScriptObject& r) {
        EXPECT_EQ(r.type(), OT_BOOL);
        // Squirrel keeps a boolean in the integer member of the value, so any non-zero integer
        // there is true.
        return r.type() == OT_BOOL && r.object._unVal.nInteger != 0;
    }
    static uint64_t pointerOf(const ScriptObject& r) {
        EXPECT_EQ(r.type(), OT_USERPOINTER);
        return r.type() == OT_USERPOINTER ? reinterpret_cast<uintptr_t>(r.object._unVal.pUserPointer) : 0;
    }
    static std::u16string stringOf(const ScriptObject& r) {
        EXPECT_EQ(r.type(), OT_STRING);
        if (r.type() != OT_STRING) return {};
        // The text can only be read from the stack of the VM the value belongs to. It is copied
        // into the result before the pop, so the string does not depend on the VM afterwards.
        sq_pushobject(r.vm, r.object);
        const SQChar* s = nullptr;
        sq_getstring(r.vm, -1, &s);
        std::u16string out = s ? s : u"";
        sq_pop(r.vm, 1);
        return out;
    }
    static std::vector<float> vec3Of(const ScriptObject& r) {
        const ScriptVec3* v = scriptGetVec3(r);
        // A value that is no Vec3 gives an empty list. Compared with three numbers that fails
        // cleanly, with no null pointer followed.
        return v ? std::vector<float>{v->x, v->y, v->z} : std::vector<float>{};
    }
    // The match stores lengths as integers with 1024 steps to a unit, so 512 reads as 0.5.
    // Dividing by a power of two adds no rounding here, which lets the tests compare these floats
    // with EXPECT_EQ.
    static std::vector<float> unitsOf(const int32_t fixed[3]) {
        return {fixed[0] / 1024.0f, fixed[1] / 1024.0f, fixed[2] / 1024.0f};
    }
    ScriptObject vec3(ScriptVM* vm, float x, float y, float z) { return vm->newVec3(x, y, z); }
    // {"notifyPlayers": [values...]}
    ScriptObject pairsTable(ScriptVM* vm, const std::vector<int32_t>& values) {
        HSQUIRRELVM v = vm->vm();
        sq_newtable(v);
        sq_pushstring(v, u"notifyPlayers", -1);
        // The stack now holds the table, the key and the array. Each value is pushed on top, which
        // puts the array at -2 for the append.
        sq_newarray(v, 0);
        for (int32_t x : values) {
            sq_pushinteger(v, x);
            sq_arrayappend(v, -2);
        }
        // Takes the key and the array off the stack and stores them in the table at -3, so the
        // table is on top for the handle below.
        sq_newslot(v, -3, SQFalse);
        ScriptObject t = ScriptObject::fromStackTop(v);
        sq_pop(v, 1);
        return t;
    }

    // A table from a script expression, evaluated in the probe's VM.
    ScriptObject table(ScriptVM* vm, const std::u16string& source) {
        HSQUIRRELVM v = vm->vm();
        // A compiled buffer is a function, so the expression needs a "return" for its value to
        // come back from the call.
        const std::u16string code = u"return " + source + u";";
        EXPECT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, code.c_str(), static_cast<SQInteger>(code.size()), u"table", SQTrue)));
        sq_pushroottable(v);
        ScriptObject t(v);
        if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue))) t = ScriptObject::fromStackTop(v);
        // A finished call takes its "this" away but leaves the function, with the result above it:
        // two values to pop.
        sq_pop(v, 2);
        EXPECT_EQ(t.type(), OT_TABLE) << "the source is no table expression";
        return t;
    }

    std::unique_ptr<tz::Engine> match;
    // Borrowed from the match, as is p1. Both are valid only until TearDown releases it.
    tz::Player* p0 = nullptr;
    tz::Player* p1 = nullptr;
    std::vector<ScriptVM*> probes;
    std::unique_ptr<testsupport::LogCapture> log;
};

// Follows the tokens of geometries and animation entries through the player API: handed out, used,
// refused for the wrong kind or the wrong player, and stale once their geometry is gone.
TEST_F(Natives, PlayerModelsAndAnimations) {
    ScriptVM* vm = probe(tz::registerPlayerApi, p0);
    ScriptVM* other = probe(tz::registerPlayerApi, p1);
    EXPECT_EQ(integerOf(good(vm, u"playerGetId")), 0);
    EXPECT_EQ(integerOf(good(other, u"playerGetId")), 1);

    const uint64_t g = pointerOf(good(vm, u"playerLoadGeometry", {S(u"red")}));
    EXPECT_NE(g, 0u);
    EXPECT_EQ(g % 8, 0u) << "pointer tokens are spaced by 8";
    // One geometry came with the player's start, and "red" is the second.
    EXPECT_EQ(p0->geometries.size(), 2u);
    bad(vm, u"playerLoadGeometry", {I(5)}, reader("string", 2));

    const uint64_t walk = pointerOf(good(vm, u"playerGetAnimation", {P(g), S(u"walk")}));
    EXPECT_EQ(pointerOf(good(vm, u"playerGetAnimation", {P(g), S(u"WALK")})), walk) << "names without case";
    // The default entry is also what an unknown name gives, so a misspelt animation makes no
    // report and still returns a usable token.
    const uint64_t fallback = pointerOf(good(vm, u"playerGetAnimationDefault", {P(g)}));
    EXPECT_EQ(pointerOf(good(vm, u"playerGetAnimation", {P(g), S(u"no such")})), fallback);
    const uint64_t attack = pointerOf(good(vm, u"playerGetAnimation", {P(g), S(u"attack")}));
    bad(vm, u"playerGetAnimation", {P(g), I(3)}, reader("string", 3));
    // an entry is no geometry
    bad(vm, u"playerGetAnimation", {P(walk), S(u"walk")}, reader("user pointer", 2));
    // never handed out
    bad(vm, u"playerGetAnimation", {P(8 * 100000), S(u"walk")}, reader("user pointer", 2));
    // The bits are those of a good token but the type is integer, so it is the type alone that
    // gets refused.
    bad(vm, u"playerGetAnimation", {I(static_cast<int64_t>(g)), S(u"walk")}, reader("user pointer", 2));
    // Live and of the right kind, so ownership is the one thing that can refuse it below. It is
    // read now because it is used again after its geometry has been destroyed.
    const uint64_t foreign = p1->geometries.front()->token.value();
    // the other player's
    bad(vm, u"playerGetAnimation", {P(foreign), S(u"walk")}, reader("user pointer", 2));
    bad(vm, u"playerGetAnimationDefault", {P(foreign)}, reader("user pointer", 2));

    EXPECT_EQ(integerOf(good(vm, u"playerGetAnimationLastFrame", {P(walk)})), 40);
    EXPECT_EQ(integerOf(good(vm, u"playerGetAnimationLoopFrame", {P(walk)})), 1);
    EXPECT_EQ(integerOf(good(vm, u"playerGetAnimationLastFrame", {P(attack)})), 30);
    EXPECT_EQ(integerOf(good(vm, u"playerGetAnimationLoopFrame", {P(attack)})), 30) << "min(29 + 1, 30)";
    EXPECT_EQ(integerOf(good(vm, u"playerGetAnimationLastFrame", {P(fallback)})), 0);
    EXPECT_EQ(integerOf(good(vm, u"playerGetAnimationLoopFrame", {P(fallback)})), 0);
    // A geometry's token where an entry's is wanted. The refused call still returns the integer 0,
    // so a script can go on with it.
    EXPECT_EQ(integerOf(bad(vm, u"playerGetAnimationLastFrame", {P(g)}, reader("user pointer", 2))), 0);

    const uint64_t current = pointerOf(good(vm, u"playerGetCurrentAnimation"));
    EXPECT_EQ(current, p0->currentAnimation->token.value());
    good(vm, u"playerSetCurrentAnimation", {P(walk)});
    EXPECT_EQ(pointerOf(good(vm, u"playerGetCurrentAnimation")), walk);
    // Only the animation was set. The geometry changed with it, because the entry belongs to the
    // geometry loaded above.
    EXPECT_EQ(p0->currentGeometry->token.value(), g);
    good(vm, u"playerAddCurrentAnimation", {P(attack)});
    EXPECT_EQ(pointerOf(good(vm, u"playerGetCurrentAnimation")), walk) << "added, not made current";
    const uint64_t foreignEntry = p1->currentAnimation->token.value();
    bad(vm, u"playerSetCurrentAnimation", {P(foreignEntry)}, reader("user pointer", 2));
    bad(vm, u"playerAddCurrentAnimation", {P(g)}, reader("user pointer", 2));
    EXPECT_EQ(p0->currentAnimation->token.value(), walk) << "refused calls change nothing";

    EXPECT_TRUE(boolOf(good(vm, u"playerIsDraw")));
    good(vm, u"playerSetDraw", {B(false)});
    EXPECT_FALSE(boolOf(good(vm, u"playerIsDraw")));
    EXPECT_TRUE(p0->flags & tz::Object::kHidden);
    // The boolean reader does not convert: an integer 1 is refused although it would count as true
    // in C++.
    bad(vm, u"playerSetDraw", {I(1)}, reader("bool", 2));
    good(vm, u"playerSetDraw", {B(true)});
    EXPECT_FALSE(p0->flags & tz::Object::kHidden);

    // Tokens of geometries that are gone are stale: refused, never followed.
    p1->destroyGeometries();
    // These calls run as player 1, the owner of both tokens, so this time it is not ownership that
    // refuses them but the destroyed geometry.
    bad(other, u"playerGetAnimationDefault", {P(foreign)}, reader("user pointer", 2));
    bad(other, u"playerSetCurrentAnimation", {P(foreignEntry)}, reader("user pointer", 2));
}

TEST_F(Natives, PlayerParametersMovementAndTurning) {
    ScriptVM* vm = probe(tz::registerPlayerApi, p0);
    EXPECT_EQ(integerOf(good(vm, u"playerGetParameterValue", {I(0)})), 1000);
    // The player has two parameters, so 2 is the first index past the end. An index out of range
    // is no error for a script: reads give 0, writes do nothing, and no report is made.
    for (int64_t index : {-1, 2, 100}) {
        EXPECT_EQ(integerOf(good(vm, u"playerGetParameterValue", {I(index)})), 0) << index;
        good(vm, u"playerSetParameterValue", {I(index), I(5)});
        good(vm, u"playerSetParameterRange", {I(index), I(0), I(9)});
        good(vm, u"playerSetParameterFlag", {I(index), I(9)});
        good(vm, u"playerInitParameterValue", {I(index)});
    }
    ASSERT_EQ(p0->parameterCount(), 2) << "nothing was written outside the table";
    // The value is held within the definition's range: 1500 stops at 1000 and -5 at 0.
    good(vm, u"playerSetParameterValue", {I(0), I(1500)});
    EXPECT_EQ(p0->parameters[0].value, 1000);
    good(vm, u"playerSetParameterValue", {I(0), I(-5)});
    EXPECT_EQ(p0->parameters[0].value, 0);
    good(vm, u"playerInitParameterValue", {I(0)});
    EXPECT_EQ(p0->parameters[0].value, 1000);
    // Equal ends give a range of 0, which means no limits at all, so 500 is stored as it is. A
    // later range of 0 to 100 is applied to the stored value at once and brings it down to 100.
    good(vm, u"playerSetParameterRange", {I(1), I(10), I(10)});
    EXPECT_EQ(p0->parameters[1].range, 0.0f);
    good(vm, u"playerSetParameterValue", {I(1), I(500)});
    EXPECT_EQ(p0->parameters[1].value, 500) << "unbounded";
    good(vm, u"playerSetParameterRange", {I(1), I(0), I(100)});
    EXPECT_EQ(p0->parameters[1].value, 100);
    good(vm, u"playerSetParameterFlag", {I(0), I(9)});
    EXPECT_EQ(p0->parameters[0].flag, 9);
    bad(vm, u"playerSetParameterValue", {I(0)}, reader("integer", 3));
    bad(vm, u"playerGetParameterValue", {S(u"0")}, reader("integer", 2));
    // The system script may grow the definitions after the reset: the player's own table
    // still holds two records, so index 3 is refused even though a definition exists.
    tz::growTable(match->playerParameterDefines, match->playerParameterDefineCount, 4);
    // Makes index 3 valid as a definition, so the table size of the player is the only thing left
    // that can refuse it.
    match->playerParameterDefines[3] = {77, 0, 100, 0};
    good(vm, u"playerInitParameterValue", {I(3)});
    EXPECT_EQ(p0->parameterCount(), 2);

    EXPECT_EQ(vec3Of(good(vm, u"playerGetPos")), unitsOf(p0->position));
    good(vm, u"playerSetMoveFlags", {I(1)});
    EXPECT_EQ(p0->moveFlags, 1);
    good(vm, u"playerSetMoveResult", {I(77)});
    EXPECT_EQ(integerOf(good(vm, u"playerGetMoveResult")), 77);

    // A plain move sets the target velocity to the same value as the velocity. In steps of 1/1024,
    // 0.25 is 256 and -0.5 is -512.
    good(vm, u"playerMove", {O(vec3(vm, 0.25f, 0.0f, -0.5f))});
    EXPECT_EQ(std::vector<int32_t>(p0->velocity, p0->velocity + 3), (std::vector<int32_t>{256, 0, -512}));
    EXPECT_EQ(std::vector<int32_t>(p0->targetVelocity, p0->targetVelocity + 3), (std::vector<int32_t>{256, 0, -512}));
    // The arguments are the starting velocity, the target velocity and the acceleration, in that
    // order: 2 units become 2048 and 0.5 becomes 512.
    good(vm, u"playerMoveAccel", {O(vec3(vm, 1, 0, 0)), O(vec3(vm, 2, 0, 0)), O(vec3(vm, 0.5f, 0, 0))});
    EXPECT_EQ(p0->acceleration[0], 512);
    EXPECT_EQ(p0->targetVelocity[0], 2048);
    // The third vector is a factor for each axis, with 1024 standing for 1. Setting a bias also
    // clears the acceleration left by the call before.
    good(vm, u"playerMoveBias", {O(vec3(vm, 1, 1, 1)), O(vec3(vm, 0, 0, 0)), O(vec3(vm, 0.5f, 0.25f, 1))});
    EXPECT_EQ(std::vector<int32_t>(p0->bias, p0->bias + 3), (std::vector<int32_t>{512, 256, 1024}));
    EXPECT_EQ(p0->acceleration[0], 0);
    bad(vm, u"playerMove", {I(3)}, kInstanceUp);
    bad(vm, u"playerMoveBias", {O(vec3(vm, 1, 1, 1)), O(vec3(vm, 0, 0, 0)), F(0.5f)}, kInstanceUp);
    EXPECT_EQ(p0->bias[0], 512) << "refused: nothing written";
    good(vm, u"playerMoveStop");
    // A stop puts each bias back to 1024, a factor of one, and not to 0.
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(p0->velocity[a], 0);
        EXPECT_EQ(p0->bias[a], 1024);
    }

    // The three axis families: forward is z, side x, up y.
    struct Family {
        const char16_t *move, *accel, *bias, *stop;
        // The index into the three-element velocity, target, bias and acceleration arrays that
        // this family's natives should write.
        int axis;
    } families[] = {
        {u"playerMoveForward", u"playerMoveForwardAccel", u"playerMoveForwardBias", u"playerMoveForwardStop", 2},
        {u"playerMoveSide", u"playerMoveSideAccel", u"playerMoveSideBias", u"playerMoveSideStop", 0},
        {u"playerMoveUp", u"playerMoveUpAccel", u"playerMoveUpBias", u"playerMoveUpStop", 1},
    };
    for (const Family& f : families) {
        good(vm, f.move, {F(0.25f)});
        EXPECT_EQ(p0->velocity[f.axis], 256);
        EXPECT_EQ(p0->targetVelocity[f.axis], 256);
        good(vm, f.accel, {F(1), F(-1), F(0.125f)});
        EXPECT_EQ(p0->velocity[f.axis], 1024);
        EXPECT_EQ(p0->targetVelocity[f.axis], -1024);
        EXPECT_EQ(p0->acceleration[f.axis], 128);
        good(vm, f.bias, {F(1), F(2), F(0.5f)});
        EXPECT_EQ(p0->bias[f.axis], 512);
        EXPECT_EQ(p0->acceleration[f.axis], 0);
        good(vm, f.stop);
        EXPECT_EQ(p0->velocity[f.axis], 0);
        EXPECT_EQ(p0->bias[f.axis], 1024);
        bad(vm, f.move, {S(u"x")}, reader("float", 2));
        // Two of three arguments: the missing one would be at stack position 4, and reading past
        // the last argument makes the same report as a wrong type.
        bad(vm, f.accel, {F(1), F(1)}, reader("float", 4));
    }

    // Degrees are stored as radians times 1024: 90 degrees is 1608.5 steps, cut to 1608. Reading
    // it back gives 1608 / 1024 radians, or 89.972 degrees, so a set angle does not return
    // exactly.
    good(vm, u"playerSetRot", {F(90)});
    EXPECT_EQ(p0->rotationAngle, 1608);
    EXPECT_NEAR(floatOf(good(vm, u"playerGetRot")), 89.972f, 0.001f);
    // A negative angle is kept as the positive one a turn further on: 4826 / 1024 radians is about
    // 270 degrees.
    good(vm, u"playerSetRot", {F(-90)});
    EXPECT_EQ(p0->rotationAngle, 4826);
    bad(vm, u"playerSetRot", {}, reader("float", 2));
    // Written straight into the field: 3217 / 1024 radians is almost exactly a half turn.
    p0->damageRotation = 3217;
    EXPECT_NEAR(floatOf(good(vm, u"playerGetDamageRot")), 180.0f, 0.01f);
}

// Covers attack definitions and their handles, the natives that look at the opponent, and the
// controller flags and values a player script can set.
TEST_F(Natives, PlayerAttacksOtherPlayerAndController) {
    ScriptVM* vm = probe(tz::registerPlayerApi, p0);
    ScriptVM* other = probe(tz::registerPlayerApi, p1);
    // The array is read as index and delta pairs: 3 and -10 make one pair, the 5 has no partner.
    // An end marker follows the last pair, so the list has two entries.
    const int32_t a = integerOf(good(vm, u"playerDefineAttack", {O(pairsTable(vm, {3, -10, 5}))}));
    ASSERT_GT(a, 0);
    // Points at the definition itself, not at the slot in the list, so it stays good when the
    // second attack is added below.
    const tz::AttackDefinition* defined = p0->attacks.back().get();
    ASSERT_EQ(defined->pairs.size(), 2u) << "an odd last element is ignored";
    EXPECT_EQ(defined->pairs[0].index, 3);
    EXPECT_EQ(defined->pairs[0].delta, -10);
    EXPECT_EQ(defined->pairs[1].index, tz::kPairsEnd);
    const int32_t empty = integerOf(good(vm, u"playerDefineAttack", {O(scriptNewTable(vm->vm()))}));
    EXPECT_EQ(p0->attacks.back()->pairs.size(), 1u) << "no pairs: only the end";
    EXPECT_NE(empty, a);

    EXPECT_EQ(integerOf(good(vm, u"playerGetAttackDefine")), 0);
    good(vm, u"playerSetAttackDefine", {I(a)});
    EXPECT_EQ(integerOf(good(vm, u"playerGetAttackDefine")), a);
    good(vm, u"playerSetAttackDefine", {I(0)});
    EXPECT_EQ(p0->currentAttack, nullptr) << "0 clears the attack";
    good(vm, u"playerSetAttackDefine", {I(a)});
    good(vm, u"playerClearAttackDefine");
    EXPECT_EQ(p0->currentAttack, nullptr);
    // A live handle of the right kind. It is refused only because the attack belongs to player 1.
    const int32_t theirs = integerOf(good(other, u"playerDefineAttack", {O(pairsTable(other, {0, -1}))}));
    // the other player's attack
    bad(vm, u"playerSetAttackDefine", {I(theirs)}, reader("integer", 2));
    bad(vm, u"playerSetAttackDefine", {I(999999)}, reader("integer", 2));
    bad(vm, u"playerSetAttackDefine", {I(-3)}, reader("integer", 2));
    bad(vm, u"playerSetAttackDefine", {P(8)}, reader("integer", 2));
    EXPECT_EQ(p0->currentAttack, nullptr);

    // The first argument is the player and the second the parameter. A player or parameter that
    // does not exist reads 0 without a report.
    EXPECT_EQ(integerOf(good(vm, u"otherGetParameterValue", {I(1), I(0)})), 1000);
    EXPECT_EQ(integerOf(good(vm, u"otherGetParameterValue", {I(2), I(0)})), 0);
    EXPECT_EQ(integerOf(good(vm, u"otherGetParameterValue", {I(1), I(9)})), 0);
    EXPECT_EQ(vec3Of(good(vm, u"otherGetDamageTarget", {I(1)})), unitsOf(p1->aimPoint));
    EXPECT_EQ(vec3Of(good(vm, u"otherGetDamageTarget", {I(-1)})), (std::vector<float>{0, 0, 0}));
    bad(vm, u"otherGetDamageTarget", {}, reader("integer", 2));

    // The controller: each flag family written and read, buttons outside 0-15 refused.
    tz::Controller* c = p0->controller();
    struct Flag {
        const char16_t *get, *set;
        tz::Controller::Flag flag;
    } flags[] = {{u"ctrlGetEvent", u"ctrlSetEvent", tz::Controller::kPressed},
                 {u"ctrlGetStatus", u"ctrlSetStatus", tz::Controller::kHeld},
                 {u"ctrlGetIntr", u"ctrlSetIntr", tz::Controller::kSpecial}};
    // Buttons 16 and -1 are ignored on writing and read as false, with no report. A missing value
    // argument is reported.
    for (const Flag& f : flags) {
        good(vm, f.set, {I(3), B(true)});
        EXPECT_TRUE(c->flag(f.flag, 3));
        EXPECT_TRUE(boolOf(good(vm, f.get, {I(3)})));
        EXPECT_FALSE(boolOf(good(vm, f.get, {I(4)})));
        good(vm, f.set, {I(16), B(true)});
        good(vm, f.set, {I(-1), B(true)});
        EXPECT_FALSE(boolOf(good(vm, f.get, {I(16)})));
        EXPECT_FALSE(boolOf(good(vm, f.get, {I(-1)})));
        bad(vm, f.set, {I(3)}, reader("bool", 3));
        good(vm, f.set, {I(3), B(false)});
        EXPECT_FALSE(c->flag(f.flag, 3));
    }
    good(vm, u"ctrlSetValue", {I(2), F(0.75f)});
    EXPECT_FLOAT_EQ(floatOf(good(vm, u"ctrlGetValue", {I(2)})), 0.75f);
    EXPECT_FLOAT_EQ(floatOf(good(vm, u"ctrlGetValue", {I(99)})), 0.0f);
    good(vm, u"ctrlSetEvent", {I(5), B(true)});
    // Clears both the flags and the analog values, so the 0.75 set above is gone too.
    good(vm, u"ctrlClear");
    EXPECT_FALSE(c->pressed(5));
    EXPECT_FLOAT_EQ(c->value(2), 0.0f);
    // The other player's controller is its own.
    good(other, u"ctrlSetValue", {I(2), F(1.0f)});
    // The clear left this at 0, so a write from player 1 that landed in the wrong controller would
    // show up here as 1.
    EXPECT_FLOAT_EQ(c->value(2), 0.0f);
}

TEST_F(Natives, BrainReadsTheMatchAndSetsItsButtons) {
    auto* brain = static_cast<tz::ControllerBrain*>(p1->controller());
    // The cast above checks nothing at run time, so the kind is confirmed before the brain is
    // used.
    ASSERT_EQ(brain->getKind(), tz::Controller::kBrain);
    ScriptVM* vm = probe(tz::registerBrainApi, brain);
    EXPECT_EQ(integerOf(good(vm, u"brainGetLevel")), 3);
    EXPECT_EQ(integerOf(good(vm, u"brainGetPlayerId")), 1);
    good(vm, u"ctrlSetValue", {I(3), F(1.0f)});
    EXPECT_FLOAT_EQ(brain->value(3), 1.0f);
    good(vm, u"ctrlSetValue", {I(16), F(1.0f)});
    good(vm, u"ctrlSetValue", {I(-1), F(1.0f)});
    bad(vm, u"ctrlSetValue", {I(3)}, reader("float", 3));

    EXPECT_EQ(stringOf(good(vm, u"playerGetName", {I(0)})), u"tz/player/miral/");
    EXPECT_EQ(stringOf(good(vm, u"playerGetName", {I(2)})), u"");
    EXPECT_EQ(stringOf(good(vm, u"playerGetName", {I(-1)})), u"");
    bad(vm, u"playerGetName", {S(u"0")}, reader("integer", 2));
    // Here the player comes first and the parameter second, while the player API's native of the
    // same name takes only the parameter.
    EXPECT_EQ(integerOf(good(vm, u"playerGetParameterValue", {I(0), I(0)})), 1000);
    EXPECT_EQ(integerOf(good(vm, u"playerGetParameterValue", {I(0), I(7)})), 0);
    EXPECT_EQ(integerOf(good(vm, u"playerGetParameterValue", {I(3), I(0)})), 0);

    ScriptObject body = good(vm, u"playerGetCollMove", {I(0)});
    EXPECT_FLOAT_EQ(body.getSlotFloat(u"radius"), p0->body.radius / 1024.0f);
    // Makes sure the body was really computed by the frame run in SetUp. Without it the
    // comparisons could all pass on zeros.
    EXPECT_GT(body.getSlotFloat(u"radius"), 0.3f);
    EXPECT_FLOAT_EQ(body.getSlotFloat(u"top"), p0->body.top / 1024.0f);
    EXPECT_FLOAT_EQ(body.getSlotFloat(u"bottom"), p0->body.bottom / 1024.0f);
    // A missing player still gives a table with its slots present and zero, so a script can read
    // them without testing first.
    ScriptObject none = good(vm, u"playerGetCollMove", {I(9)});
    EXPECT_EQ(none.getSlotFloat(u"radius"), 0.0f);
    EXPECT_TRUE(none.hasSlot(u"top"));
    EXPECT_EQ(vec3Of(good(vm, u"playerGetPos", {I(1)})), unitsOf(p1->position));
    EXPECT_EQ(vec3Of(good(vm, u"playerGetPos", {I(2)})), (std::vector<float>{0, 0, 0}));
    EXPECT_NEAR(floatOf(good(vm, u"playerGetRot", {I(0)})), 180.0f, 0.01f) << "facing 3217";
    EXPECT_EQ(floatOf(good(vm, u"playerGetRot", {I(5)})), 0.0f);
    EXPECT_EQ(vec3Of(good(vm, u"playerGetDamageTarget", {I(0)})), unitsOf(p0->aimPoint));

    ScriptObject box = good(vm, u"stageGetCollMove");
    EXPECT_FLOAT_EQ(box.getSlotFloat(u"minX"), -7.5f);
    EXPECT_FLOAT_EQ(box.getSlotFloat(u"maxY"), 10.0f);
    EXPECT_FLOAT_EQ(box.getSlotFloat(u"maxZ"), 7.5f);

    // A VM whose owner B is no brain of this match reads nothing and writes nothing.
    ScriptVM* stray = probe(tz::registerBrainApi, p1);
    // The real id is 1, so reading 0 shows the fallback. Player 0 would not have told the two
    // apart.
    EXPECT_EQ(integerOf(good(stray, u"brainGetPlayerId")), 0);
    good(stray, u"ctrlSetValue", {I(4), F(1.0f)});
    EXPECT_FLOAT_EQ(p1->controller()->value(4), 1.0f) << "owner B is the player: its controller";
    // A valid address that is no match. The brain in owner B is genuine and its level is 3, so the
    // 0 and the empty name below come from owner A being refused.
    int notAMatch = 0;
    ScriptVM* foreign = probe(tz::registerBrainApi, brain, &notAMatch);
    EXPECT_EQ(integerOf(good(foreign, u"brainGetLevel")), 0);
    EXPECT_EQ(stringOf(good(foreign, u"playerGetName", {I(0)})), u"");
}

// Takes bullets through the script side of their life: define a type, define a motion on it, ask
// whether one can be added, add it, and see it start at the manager's next update. Then it tries
// the handles that must be refused.
TEST_F(Natives, PlayerBulletNatives) {
    ScriptVM* vm = probe(tz::registerPlayerApi, p0);
    ScriptVM* other = probe(tz::registerPlayerApi, p1);
    tz::BulletManager& bullets = match->bulletManager();
    // The odd third element of "notifyPlayers" is dropped as in an attack, which leaves the pair
    // 0, -7 and the end marker.
    const ScriptObject typeTable = table(vm, u"{ geometryName = \"shotRed\", notifyPlayers = [0, -7, 1], "
                                             u"victimLevel = -3, victimCost = 2, erosionLevel = 2, erosionCost = 5, count = 3 }");
    const int32_t t = integerOf(good(vm, u"bulletDefineType", {O(typeTable)}));
    const tz::BulletType* type = bullets.findType(t);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->side, 0);
    EXPECT_EQ(type->victimLevel, 0) << "below 0 counts as 0";
    EXPECT_EQ(type->victimCost, 2);
    EXPECT_TRUE(type->erodes());
    ASSERT_EQ(type->pairs.size(), 2u);
    EXPECT_EQ(type->pairs[0].index, 0);
    EXPECT_EQ(type->pairs[0].delta, -7);
    // The bullets of a type are all created when it is defined. "count" is therefore the most that
    // can be in flight at once.
    ASSERT_EQ(type->bullets.size(), 3u);
    for (const auto& b : type->bullets) {
        EXPECT_EQ(b->folder, p0->folder);
        ASSERT_NE(b->animations[tz::kBulletFlying], nullptr) << "the model from the player's folder";
        EXPECT_NE(b->animations[tz::kBulletHit], nullptr);
        EXPECT_EQ(b->currentAnimation, b->animations[tz::kBulletFlying]);
    }
    EXPECT_EQ(type->bullets[1]->currentGeometry->model.data.get(), type->bullets[0]->currentGeometry->model.data.get())
        << "the later bullets share the first one's model";
    // Without "count" (or with a negative one) nothing can fire; no model, no pairs.
    const int32_t none = integerOf(good(vm, u"bulletDefineType", {O(table(vm, u"{ count = -2 }"))}));
    ASSERT_NE(bullets.findType(none), nullptr);
    EXPECT_EQ(bullets.findType(none)->pairs.size(), 1u);
    EXPECT_EQ(bullets.findType(none)->count, 0);
    // A value that is no table reads as an empty one (every key missing).
    const int32_t empty = integerOf(good(vm, u"bulletDefineType", {I(5)}));
    ASSERT_NE(bullets.findType(empty), nullptr);
    EXPECT_EQ(bullets.findType(empty)->count, 0);

    const std::u16string motionSource =
        u"{ type = " + text(t) +
        u", flags = 1, timeout = 30, notifyPlayers = [1, -3], events = [{ frame = 2, move = \"0.5\" }] }";
    const int32_t m = integerOf(good(vm, u"bulletDefineMotion", {O(table(vm, motionSource))}));
    const tz::BulletMotion* motion = bullets.findMotion(m);
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->type, type);
    EXPECT_EQ(motion->flags, 1);
    EXPECT_EQ(motion->timeout, 30);
    // The pairs of a motion are optional: present, they are used in place of the type's own;
    // absent, as in the borrowed motion below, the type's pairs count.
    ASSERT_TRUE(motion->pairs.has_value());
    EXPECT_EQ((*motion->pairs)[0].delta, -3);
    ASSERT_EQ(motion->steps.size(), 1u);
    EXPECT_EQ(motion->steps[0].move.speed, 512);
    // The other side may take this side's type; without "notifyPlayers" the type's pairs hit.
    const std::u16string borrowSource = u"{ type = " + text(t) + u" }";
    const int32_t borrowed = integerOf(good(other, u"bulletDefineMotion", {O(table(other, borrowSource))}));
    ASSERT_NE(bullets.findMotion(borrowed), nullptr);
    EXPECT_FALSE(bullets.findMotion(borrowed)->pairs.has_value());
    // A motion without a live type is none: 0.
    for (const char16_t* source : {u"{}", u"{ type = 0 }", u"{ type = 99999 }", u"{ type = -4 }"})
        EXPECT_EQ(integerOf(good(vm, u"bulletDefineMotion", {O(table(vm, source))})), 0);
    EXPECT_EQ(integerOf(good(vm, u"bulletDefineMotion", {O(table(vm, u"{ type = " +
                                 text(m) + u" }"))})),
              0)
        << "a motion is no type";
    // The number is a good type handle, but it is not inside a table, so there is no "type" key to
    // find.
    EXPECT_EQ(integerOf(good(vm, u"bulletDefineMotion", {I(t)})), 0) << "no table: no type";

    // bulletCanAdd and bulletAdd: three bullets, then none until one ends; 0 is none.
    const int32_t noneMotion = integerOf(good(vm, u"bulletDefineMotion",
                                              {O(table(vm, u"{ type = " +
                                                               text(none) + u" }"))}));
    // The motion itself is live, so the false answers below come from a type with no bullets and
    // not from a refused handle.
    ASSERT_GT(noneMotion, 0);
    EXPECT_FALSE(boolOf(good(vm, u"bulletCanAdd", {I(noneMotion)})));
    EXPECT_FALSE(boolOf(good(vm, u"bulletAdd", {I(noneMotion), O(scriptNewTable(vm->vm()))})));
    EXPECT_FALSE(boolOf(good(vm, u"bulletCanAdd", {I(0)})));
    EXPECT_FALSE(boolOf(good(vm, u"bulletAdd", {I(0), O(scriptNewTable(vm->vm()))})));
    const ScriptObject spawn =
        table(vm, u"{ pos = Vec3(0.0, 1.0, 2.0), rotAxis = Vec3(0.0, 2.0, 0.0), rotAngle = 90.0, target = 1, "
                  u"targetOffset = Vec3(0.0, 0.5, 0.0) }");
    // Each add only queues a request, but the request already holds one of the type's three
    // bullets. That is why the fourth is turned down before any has started.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(boolOf(good(vm, u"bulletCanAdd", {I(m)}))) << i;
        EXPECT_TRUE(boolOf(good(vm, u"bulletAdd", {I(m), O(spawn)}))) << i;
    }
    EXPECT_FALSE(boolOf(good(vm, u"bulletCanAdd", {I(m)})));
    EXPECT_FALSE(boolOf(good(vm, u"bulletAdd", {I(m), O(spawn)})));
    // All three requests are alike, so it does not matter which one stands first.
    tz::SpawnRequest* r = bullets.firstRequest();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->ownerRelative);
    EXPECT_EQ(r->target, p1);
    EXPECT_EQ(std::vector<int32_t>(r->position, r->position + 3), (std::vector<int32_t>{0, 1024, 2048}));
    EXPECT_EQ(std::vector<int32_t>(r->targetOffset, r->targetOffset + 3), (std::vector<int32_t>{0, 512, 0}));
    // A quaternion holds the sine of half the angle: sin(45 degrees) is the square root of 0.5. An
    // axis of length 2 that was not normalised would give twice that.
    EXPECT_NEAR(r->rotation.y, std::sqrt(0.5f), 1e-6f) << "the axis normalised, 90 degrees";
    // The spawns start at the next update, turned and moved into the player's axes.
    match->bulletManager().update();
    // The list head is a bare link, so its next pointer is read as a BulletLink to reach the
    // bullet that owns it.
    const tz::Bullet* flying = reinterpret_cast<tz::BulletLink*>(bullets.active(0).next)->bullet;
    EXPECT_EQ(flying->motion, motion);
    EXPECT_EQ(flying->position[1], p0->position[1] + 1024);
    // The spawn lies two units ahead of the player, and ahead is toward -z here, so 2048 is
    // subtracted. One step of tolerance covers the rounding of the turn.
    EXPECT_NEAR(flying->position[2], p0->position[2] - 2048, 1) << "player 0 faces -z";
    EXPECT_FALSE(boolOf(good(vm, u"bulletCanAdd", {I(m)}))) << "all three in flight";

    // Targets: 2 (or any other index) is none; a rotation angle without an axis is no turn.
    const int32_t theirType = integerOf(good(other, u"bulletDefineType", {O(table(other, u"{ count = 1 }"))}));
    const int32_t theirs = integerOf(good(other, u"bulletDefineMotion", {O(table(other, u"{ type = " + text(theirType) + u" }"))}));
    ASSERT_GT(theirs, 0);
    EXPECT_TRUE(boolOf(good(vm, u"bulletCanAdd", {I(theirs)}))) << "the other side's motions are live handles";
    bullets.removeSide(1);  // every bullet ends; side 1's types and motions go
    // The loop below adds from this type, so its three bullets have to be idle again first.
    ASSERT_EQ(type->idle.count, 3u);
    // The source "7" is not evaluated: it stands for passing the integer 7 where a table is
    // expected, which reads as an empty table.
    for (const char16_t* source : {u"{ target = 2 }", u"{ target = -1 }", u"{ rotAngle = 45.0 }", u"{}", u"7"}) {
        SCOPED_TRACE(std::string(source, source + std::char_traits<char16_t>::length(source)));
        const std::u16string code = source;
        EXPECT_TRUE(boolOf(good(vm, u"bulletAdd", {I(m), code == u"7" ? I(7) : O(table(vm, code))})));
        r = bullets.firstRequest();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->target, nullptr);
        EXPECT_EQ(r->rotation.w, 1.0f);
        // Undoes the add by hand, the count first and then the request, so the next pass starts
        // with an empty queue and firstRequest() returns its own.
        r->motion->type->pendingCount = 0;
        bullets.dropRequest(r);
    }
    // Stale handles (the reset of a side ends its motions and types) and other kinds are
    // refused by the reader.
    const int32_t attack = integerOf(good(vm, u"playerDefineAttack", {O(scriptNewTable(vm->vm()))}));
    EXPECT_TRUE(boolOf(good(vm, u"bulletCanAdd", {I(borrowed)}))) << "side 1's motion of a side 0 type stays";
    // In order: a motion that ended with its side, an attack, a bullet type, and a number that is
    // no motion's handle. The reader refuses all four with one report and the native answers
    // false.
    for (int32_t refused : {theirs, attack, t, 77777}) {
        EXPECT_FALSE(boolOf(bad(vm, u"bulletCanAdd", {I(refused)}, reader("integer", 2)))) << refused;
        EXPECT_FALSE(boolOf(bad(vm, u"bulletAdd", {I(refused), O(spawn)}, reader("integer", 2)))) << refused;
    }
    bad(vm, u"bulletCanAdd", {S(u"1")}, reader("integer", 2));
}

// Puts bullets at known distances from the brain's player and checks that the report lists the
// nearest four, closest first.
TEST_F(Natives, BrainReadsTheNearestEnemyBullets) {
    auto* brain = static_cast<tz::ControllerBrain*>(p1->controller());
    ScriptVM* vm = probe(tz::registerBrainApi, brain);
    tz::BulletManager& bullets = match->bulletManager();
    bullets.removeSide(1);  // the brain may have fired in the first frame: every bullet ends
    // No enemy bullet: count 0 and an empty array; the same for a missing player.
    for (int64_t player : {0, 1, 2, -1}) {
        const ScriptObject report = good(vm, u"bulletGetReport", {I(player)});
        EXPECT_EQ(report.getSlotInt(u"count"), 0) << player;
        EXPECT_EQ(report.getSlot(u"data").type(), OT_ARRAY);
        EXPECT_EQ(report.getSlot(u"data").getSize(), 0);
    }
    bad(vm, u"bulletGetReport", {}, reader("integer", 2));

    // Five of player 0's bullets ahead of player 1 at distances 5, 1, 4, 2, 3.
    tz::BulletTypeDefinition d;
    // The type and motion are defined directly in the manager, without a script, so the test
    // depends only on the report native.
    d.side = 0;
    d.folder = p0->folder;
    d.geometryName = u"shotRed";
    d.count = 5;
    tz::BulletType* type = bullets.defineType(d);
    tz::MotionDefinition md;
    md.type = static_cast<int32_t>(type->token.value());
    md.events.emplace_back().move = u"0.25";
    tz::BulletMotion* motion = bullets.compileMotion(md);
    const D3DXQUATERNION facing{0, 0, 0, 1};
    // Deliberately out of order: the sorted result below cannot come from the order of spawning.
    for (int32_t distance : {5, 1, 4, 2, 3}) {
        // Measured from the aim point along z, so the distance in the report should be the spawn
        // distance plus the way flown.
        const int32_t at[3] = {p1->aimPoint[0], p1->aimPoint[1], p1->aimPoint[2] + distance * 1024}, zero[3] = {};
        ASSERT_TRUE(bullets.requestSpawn(at, facing, *motion, false, nullptr, zero));
    }
    bullets.update();
    // The report of this frame is taken before the bullets move again: they sit 0.25 further.
    const ScriptObject report = good(vm, u"bulletGetReport", {I(1)});
    // Five bullets are in flight but four are reported, so the one at distance 5 is left out.
    ASSERT_EQ(report.getSlotInt(u"count"), 4);
    const ScriptObject data = report.getSlot(u"data");
    // Each bullet takes four elements in a row: position, forward direction, forward speed and
    // distance. Entry k starts at 4 * k.
    ASSERT_EQ(data.getSize(), 16);
    for (int k = 0; k < 4; ++k) {
        // The bullets flew 0.25 in their one step, so the distances are 1.25, 2.25, 3.25 and 4.25.
        EXPECT_NEAR(data.getSlotFloat(4 * k + 3), (k + 1) + 0.25f, 1e-4f) << k;
        const std::vector<float> at = vec3Of(data.getSlot(4 * k));
        ASSERT_EQ(at.size(), 3u);
        EXPECT_NEAR(at[2], p1->aimPoint[2] / 1024.0f + (k + 1) + 0.25f, 1e-4f);
        EXPECT_EQ(vec3Of(data.getSlot(4 * k + 1)), (std::vector<float>{0, 0, 1})) << "the forward direction";
        EXPECT_FLOAT_EQ(data.getSlotFloat(4 * k + 2), 0.25f) << "the forward speed";
    }
    // Player 0 sees none of its own side.
    EXPECT_EQ(good(vm, u"bulletGetReport", {I(0)}).getSlotInt(u"count"), 0);
}

// Checks the camera API, which can also write player parameters, and the parameter reader of the
// system API.
TEST_F(Natives, CameraAndSystemReadThePlayers) {
    tz::Camera* camera = match->camera(0);
    ASSERT_NE(camera, nullptr);
    ScriptVM* vm = probe(tz::registerCameraApi, camera);
    EXPECT_EQ(integerOf(good(vm, u"cameraGetPlayerId")), 0);
    good(vm, u"cameraSetPerspective", {F(90), F(1), F(1), F(10)});
    EXPECT_NEAR(camera->projection._22, 1.0f, 1e-6f) << "cot(45 degrees)";
    // The eye is five units out on z looking at the origin, so the right-handed view moves the
    // scene by -5. The up vector has length 3 to show that only its direction counts.
    good(vm, u"cameraSetView", {O(vec3(vm, 0, 0, 5)), O(vec3(vm, 0, 0, 0)), O(vec3(vm, 0, 3, 0))});
    EXPECT_NEAR(camera->view._43, -5.0f, 1e-5f);
    bad(vm, u"cameraSetView", {O(vec3(vm, 0, 0, 5)), O(vec3(vm, 0, 0, 0)), I(1)}, kInstanceUp);

    EXPECT_EQ(integerOf(good(vm, u"playerGetParameterValue", {I(1), I(0)})), 1000);
    struct Write {
        int64_t player, index, value;
        // What player 1's first parameter holds after the write. The rows build on each other: the
        // third leaves 0, so the last three, which name a missing player or parameter, must leave
        // that 0 alone.
        int32_t stored;
    } writes[] = {{1, 0, 150, 150}, {1, 0, 5000, 1000}, {1, 0, -5, 0}, {3, 0, 7, 0}, {1, 9, 7, 0}, {-1, 0, 8, 0}};
    for (const Write& w : writes) {
        good(vm, u"playerSetParameterValue", {I(w.player), I(w.index), I(w.value)});
        EXPECT_EQ(p1->parameters[0].value, w.stored) << w.player << " " << w.index << " " << w.value;
    }
    bad(vm, u"playerSetParameterValue", {I(1), I(0)}, reader("integer", 4));
    EXPECT_EQ(p0->parameterCount(), 2);
    ScriptObject body = good(vm, u"playerGetCollMove", {I(1)});
    EXPECT_FLOAT_EQ(body.getSlotFloat(u"top"), p1->body.top / 1024.0f);
    EXPECT_EQ(vec3Of(good(vm, u"playerGetPos", {I(0)})), unitsOf(p0->position));
    // Player 1 faces 0 degrees and player 0 faces 180, so the two checks would notice swapped
    // players.
    EXPECT_EQ(floatOf(good(vm, u"playerGetRot", {I(1)})), 0.0f);
    EXPECT_NEAR(floatOf(good(vm, u"playerGetRot", {I(0)})), 180.0f, 0.01f);

    ScriptVM* system = probe(tz::registerSystemApi, match.get());
    // Still 1000: the camera's writes above went to player 1 and left player 0 alone.
    EXPECT_EQ(integerOf(good(system, u"playerGetParameterValue", {I(0), I(0)})), 1000);
    EXPECT_EQ(integerOf(good(system, u"playerGetParameterValue", {I(1), I(1)})), 0);
    EXPECT_EQ(integerOf(good(system, u"playerGetParameterValue", {I(2), I(0)})), 0);
    EXPECT_EQ(integerOf(good(system, u"playerGetParameterValue", {I(0), I(-1)})), 0);
    bad(system, u"playerGetParameterValue", {I(0)}, reader("integer", 3));
}

} // namespace
