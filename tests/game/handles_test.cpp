// The registry of script handles: token values of both sequences and forms, no reuse, ending a
// token while its object lives; and the binding type through real VMs: tokens pushed and read
// back, stale, foreign-kind, none and malformed arguments refused with the readers' texts,
// VMs that serve no match.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <string>
#include <vector>

#include "game/Match.h"
#include "game/ScriptHandle.h"
#include "os/text/cp932.h"
#include "platform/brkCore.h"
#include "script/ScriptHost.h"
#include "script/ScriptVM.h"
#include "tests/game/game_env.h"
#include "tests/support/log/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using tz::HandleKind;
using tz::HandleRegistry;
using tz::HandleSequence;

// The local sequence's pointer tokens count up from this base, so the first handed out is base + 8
// and the second base + 16.
constexpr uint64_t kLocalPtr = HandleRegistry::kLocalPointerBase;
constexpr uint64_t kLocalInt = HandleRegistry::kLocalIntegerBase;

// Stand-ins of the match's classes, one per kind the tests use.
template <HandleKind K>
struct Thing {
    // Typed calls such as r.find<Geometry>(t) pass no kind, so the class itself has to name it.
    static constexpr HandleKind kHandleKind = K;
    explicit Thing(int32_t id = 0) : id(id) {}
    int32_t id;
    // Being a member, it is destroyed with its object, and that ends the registration. Until
    // begin() is called the object has no token.
    tz::HandleToken token;
};
using Geometry = Thing<HandleKind::geometry>;
using Entry = Thing<HandleKind::animationEntry>;
using Attack = Thing<HandleKind::attack>;
using BulletType = Thing<HandleKind::bulletType>;
using Image = Thing<HandleKind::spriteImage>;
using Rect = Thing<HandleKind::spriteRect>;

int g_dummy;  // an address that must never be accepted as a token

// The rows are one running sequence on one registry: each expected value depends on the rows
// before it, so inserting or moving a row shifts the later ones. The kinds are interleaved on
// purpose, e.g. geometry 8, entry 16, geometry 24, while attack and bullet type take 1 and 2 in
// between.
TEST(HandleRegistry, TokensOfBothSequencesAndForms) {
    HandleRegistry r;
    struct Row {
        HandleKind kind;
        uint64_t token;
    } rows[] = {
        // One counter per sequence and form, shared by its kinds; pointers step by 8.
        {HandleKind::geometry, 8},
        {HandleKind::animationEntry, 16},
        {HandleKind::spriteImage, kLocalPtr + 8},
        {HandleKind::attack, 1},
        {HandleKind::geometry, 24},
        {HandleKind::bulletType, 2},
        {HandleKind::spriteRect, kLocalPtr + 16},
        {HandleKind::bulletMotion, 3},
        {HandleKind::spriteFont, kLocalPtr + 24},
        {HandleKind::spriteRenderer, kLocalPtr + 32},
        {HandleKind::animationEntry, 32},
    };
    for (const Row& row : rows) {
        uint64_t t = r.add(row.kind, &g_dummy);
        EXPECT_EQ(t, row.token) << "kind " << int(row.kind);
        EXPECT_EQ(r.find(row.kind, t), &g_dummy);
    }
    // Both forms count together here: four pointers (8 to 32) and three integers (1 to 3) make 7.
    // Nothing was ended, so the live count is the sum of both sequences, 7 + 4 = 11.
    EXPECT_EQ(r.issued(HandleSequence::simulation), 7u);
    EXPECT_EQ(r.issued(HandleSequence::local), 4u);
    EXPECT_EQ(r.liveCount(), 11u);
    EXPECT_EQ(r.add(HandleKind::geometry, nullptr), 0u) << "no token for no object";
    // The refused add must not use up a number, or the tokens after it would shift.
    EXPECT_EQ(r.issued(HandleSequence::simulation), 7u);
}

TEST(HandleRegistry, LocalTokensDoNotShiftTheSimulations) {
    // Two peers make the same simulation objects; one guide makes sprites in between.
    HandleRegistry quiet, busy;
    // Tokens in the order they were made, expected to be 8, 1, 16, 2, 24 in both registries.
    std::vector<uint64_t> a, b;
    const HandleKind sim[] = {HandleKind::geometry, HandleKind::attack, HandleKind::animationEntry,
                              HandleKind::bulletType, HandleKind::geometry};
    for (HandleKind k : sim) {
        a.push_back(quiet.add(k, &g_dummy));
        // Three local tokens are begun and ended at once, and the image after them stays live, so
        // both ended and live local tokens are shown to leave the simulation counters alone.
        for (int i = 0; i < 3; ++i) busy.end(HandleKind::spriteRect, busy.add(HandleKind::spriteRect, &g_dummy));
        busy.add(HandleKind::spriteImage, &g_dummy);
        b.push_back(busy.add(k, &g_dummy));
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(busy.issued(HandleSequence::simulation), quiet.issued(HandleSequence::simulation));
}

TEST(HandleRegistry, NeverReusedAndRefusedWhenStaleOrOfAnotherKind) {
    HandleRegistry r;
    // The form is part of the key because the two counters may meet on a number: the first
    // geometry is pointer 8 and the eighth attack is integer 8, which is no reuse.
    std::set<std::pair<tz::HandleForm, uint64_t>> seen;  // the forms are different script types
    // Each token is ended in the same round that made it, so a registry that recycled freed
    // numbers would repeat one in the next round of that kind.
    for (int i = 0; i < 1000; ++i) {
        HandleKind k = i % 3 == 0 ? HandleKind::geometry : i % 3 == 1 ? HandleKind::attack : HandleKind::spriteRect;
        uint64_t t = r.add(k, &g_dummy);
        EXPECT_TRUE(seen.insert({tz::formOf(k), t}).second) << "token " << t << " handed out twice";
        EXPECT_NE(t, 0u);
        if (tz::formOf(k) == tz::HandleForm::userPointer) {
            EXPECT_EQ(t % 8, 0u);
        }
        r.end(k, t);
        EXPECT_EQ(r.find(k, t), nullptr);
    }
    EXPECT_EQ(r.liveCount(), 0u);

    // The loop used 334 geometry and 333 attack tokens, so these are pointer 2680 and integer 334.
    // Both are live, so the refusals below come from a wrong kind or a wrong value, not from an
    // ended token.
    const uint64_t geometry = r.add(HandleKind::geometry, &g_dummy);
    const uint64_t attack = r.add(HandleKind::attack, &g_dummy);
    struct Row {
        HandleKind kind;
        uint64_t token;
    } refused[] = {
        {HandleKind::animationEntry, geometry}, {HandleKind::spriteImage, geometry},
        {HandleKind::bulletType, attack},       {HandleKind::bulletMotion, attack},
        {HandleKind::geometry, attack},         {HandleKind::attack, geometry},
        {HandleKind::geometry, 0},              {HandleKind::attack, 0},
        {HandleKind::geometry, geometry + 8},   {HandleKind::geometry, geometry + 1},
    };
    for (const Row& row : refused) EXPECT_EQ(r.find(row.kind, row.token), nullptr) << row.token;
    r.end(HandleKind::animationEntry, geometry);  // another kind's end leaves it
    EXPECT_EQ(r.find(HandleKind::geometry, geometry), &g_dummy);
}

// Two ways for a token to end: the object's destruction, and an explicit end() on an object that
// lives on and may begin again.
TEST(HandleRegistry, TokenEndsWithItsObjectOrEarlier) {
    HandleRegistry r;
    uint64_t t = 0;
    {
        Geometry g(1);
        g.token.begin(r, &g);
        // Copied out because the object and its token are gone when the number is looked up after
        // the block.
        t = g.token.value();
        EXPECT_EQ(r.find<Geometry>(t), &g);
    }
    EXPECT_EQ(r.find<Geometry>(t), nullptr);

    Image image(2);
    image.token.begin(r, &image);
    const uint64_t it = image.token.value();
    image.token.end();  // the image lives on for its rects; scripts lose it at once
    EXPECT_EQ(image.token.value(), 0u);
    EXPECT_EQ(r.find<Image>(it), nullptr);
    EXPECT_EQ(image.id, 2);
    image.token.begin(r, &image);
    EXPECT_NE(image.token.value(), it) << "a new token, never the old one";
    // Just the image's second token is left: the geometry's ended with its block and the image's
    // first by end().
    EXPECT_EQ(r.liveCount(), 1u);
}

// ---- through real VMs ----

std::vector<int32_t> g_seen;  // ids the natives received (-1: null)
// Points at a local of the running test, which sets it back to null before that object goes away.
Geometry* g_made = nullptr;

// The id is a plain argument, evaluated before the call, so callers must test the handle
// themselves before reading it. The -1 keeps a null apart from an object whose id is 0.
int32_t idOf(const void* p, int32_t id) { return p ? id : -1; }

tz::Handle<Geometry> makeGeometry(HSQUIRRELVM) { return g_made; }
tz::Handle<Geometry> makeNone(HSQUIRRELVM) { return nullptr; }
// Runs even when the argument was refused, then with a null handle; that is why one call leaves
// one entry in g_seen whether or not an error was logged.
void useGeometry(HSQUIRRELVM, tz::Handle<Geometry> g) { g_seen.push_back(idOf(g.get(), g ? g->id : 0)); }
void useEntry(HSQUIRRELVM, tz::Handle<Entry> e) { g_seen.push_back(idOf(e.get(), e ? e->id : 0)); }
// HandleOrNone takes a 0 as null without logging, where the plain Handle of the other natives logs
// a refusal for it.
void useAttack(HSQUIRRELVM, tz::HandleOrNone<Attack> a) { g_seen.push_back(idOf(a.get(), a ? a->id : 0)); }
void useBulletType(HSQUIRRELVM, tz::Handle<BulletType> b) { g_seen.push_back(idOf(b.get(), b ? b->id : 0)); }
void useRect(HSQUIRRELVM, tz::Handle<Rect> r) { g_seen.push_back(idOf(r.get(), r ? r->id : 0)); }
// Takes a token in and gives one back, so one call covers both directions of the integer form.
tz::Handle<Attack> echoAttack(HSQUIRRELVM, tz::HandleOrNone<Attack> a) { return a.get(); }

// The functions go into this VM's root table, so a test that makes another VM has to bind them
// there again.
void bindTestNatives(ScriptVM* vm) {
    ScriptObject root = vm->getRootTable();
    root.bindFunction(u"makeGeometry", makeGeometry)
        .bindFunction(u"makeNone", makeNone)
        .bindFunction(u"useGeometry", useGeometry)
        .bindFunction(u"useEntry", useEntry)
        .bindFunction(u"useAttack", useAttack)
        .bindFunction(u"useBulletType", useBulletType)
        .bindFunction(u"useRect", useRect)
        .bindFunction(u"echoAttack", echoAttack);
}

// The index is turned into a single character, so it must be 0 to 9. The tests pass 2: slot 1 of a
// native's stack is `this` and the first script argument is slot 2.
std::u16string pointerRefused(int index) {
    return u"[] Script Error: get user pointer from stack(" + std::u16string(1, char16_t(u'0' + index)) + u")";
}
std::u16string integerRefused(int index) {
    return u"[] Script Error: get integer from stack(" + std::u16string(1, char16_t(u'0' + index)) + u")";
}

// One argument as the script passes it.
struct Value {
    // The string type carries no text of its own, since push() sends a fixed one; missing pushes
    // nothing at all.
    enum Type { pointer, integer, real, string, missing } type;
    // Holds pointers and integers alike. A negative integer is stored as its unsigned bit pattern
    // and cast back in push(), so -1 arrives as -1.
    uint64_t bits = 0;
    float f = 0.0f;
};
Value ptr(uint64_t v) { return {Value::pointer, v}; }
// With two overloads a literal 0 would be ambiguous between number and null pointer, so the null
// case is written ptr(uint64_t{0}).
Value ptr(const void* p) { return {Value::pointer, reinterpret_cast<uintptr_t>(p)}; }
Value integer(int64_t v) { return {Value::integer, static_cast<uint64_t>(v)}; }
Value real(float f) { return {Value::real, 0, f}; }

// Gives each test a fresh match with its own registry, and one VM whose host and owner A both lead
// to that match.
class HandleVM : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        static_cast<::Engine&>(match).setup(nullptr);  // the script host, its context the match
        // Has to follow setup(), which makes the host handed over here.
        vm = new ScriptVM(match.scriptHost());
        // Needed for tokens to resolve: with another owner A the same VM refuses a live token.
        vm->owner().ownerA = &match;
        bindTestNatives(vm);
    }
    // Runs after the test's locals are gone but before the fixture's members are destroyed, so the
    // host is cleared while the match still exists.
    void TearDown() override {
        if (match.scriptHost()) match.scriptHost()->clear();
    }

    static void push(HSQUIRRELVM v, const Value& a) {
        switch (a.type) {
        case Value::pointer: sq_pushuserpointer(v, reinterpret_cast<SQUserPointer>(static_cast<uintptr_t>(a.bits))); break;
        case Value::integer: sq_pushinteger(v, static_cast<SQInteger>(a.bits)); break;
        case Value::real: sq_pushfloat(v, a.f); break;
        case Value::string: sq_pushstring(v, u"7", -1); break;
        case Value::missing: break;
        }
    }

    // Calls root.name(args...) in vm; the result, or the null handle.
    ScriptObject call(ScriptVM* in, const char16_t* name, std::vector<Value> args) {
        HSQUIRRELVM v = in->vm();
        // Remembered so the stack can be put back however the call ends; a successful sq_call
        // leaves the closure below the result, a failed one leaves no result.
        SQInteger top = sq_gettop(v);
        ScriptObject fn = in->getRootTable().getSlot(name);
        sq_pushobject(v, fn.object);
        // Squirrel expects the closure, then `this`, then the arguments; the root table serves as
        // `this`.
        sq_pushroottable(v);
        int n = 0;
        for (const Value& a : args) {
            push(v, a);
            // Counts what was really pushed. sq_call's count includes `this`, so one argument
            // gives n = 1 and passes 2.
            n += a.type != Value::missing;
        }
        ScriptObject result(nullptr);
        // The result must be taken off the top before the stack is cut back below.
        if (SQ_SUCCEEDED(sq_call(v, n + 1, SQTrue, SQFalse))) result = ScriptObject::fromStackTop(v);
        sq_settop(v, top);
        return result;
    }
    ScriptObject call(const char16_t* name, std::vector<Value> args) { return call(vm, name, std::move(args)); }

    // The core first: starting it resets the log's sink and hook that the capture installs.
    struct CoreStarted {
        CoreStarted() { brkCoreInit(); }
    } core;
    tz::Engine match;
    ScriptVM* vm = nullptr;
    testsupport::LogCapture log;
};

TEST_F(HandleVM, ResultsPushTokensNeverAddresses) {
    Geometry g(5);
    g.token.begin(match.handles(), &g);
    g_made = &g;
    ScriptObject r = call(u"makeGeometry", {});
    ASSERT_EQ(r.type(), OT_USERPOINTER);
    // The pointer's bits are the token itself; the address of g must not show up in the script.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r.object._unVal.pUserPointer), g.token.value());
    // The first simulation pointer of a fresh registry. The attack below gets 1, as the integer
    // form has its own counter.
    EXPECT_EQ(g.token.value(), 8u);

    Attack a(9);
    a.token.begin(match.handles(), &a);
    r = call(u"echoAttack", {integer(static_cast<int64_t>(a.token.value()))});
    ASSERT_EQ(r.type(), OT_INTEGER);
    EXPECT_EQ(r.object._unVal.nInteger, 1);

    // None and ended tokens push 0 in the kind's form.
    r = call(u"makeNone", {});
    ASSERT_EQ(r.type(), OT_USERPOINTER);
    EXPECT_EQ(r.object._unVal.pUserPointer, nullptr);
    r = call(u"echoAttack", {integer(0)});
    ASSERT_EQ(r.type(), OT_INTEGER);
    EXPECT_EQ(r.object._unVal.nInteger, 0);
    // The object still exists and g_made still points at it, yet the result is now null: what is
    // pushed follows the token, not the pointer.
    g.token.end();
    r = call(u"makeGeometry", {});
    ASSERT_EQ(r.type(), OT_USERPOINTER);
    EXPECT_EQ(r.object._unVal.pUserPointer, nullptr);
    g_made = nullptr;
    // The log was not cleared in this test, so this covers all calls above, including the 0 passed
    // to echoAttack.
    EXPECT_TRUE(log.errors().empty()) << log.dump();
}

TEST_F(HandleVM, ArgumentsGoodStaleForeignNoneAndMalformed) {
    tz::HandleRegistry& reg = match.handles();
    Geometry geometry(1), endedGeometry(2);
    Entry entry(3);
    Attack attack(4);
    BulletType type(5);
    Rect rect(6);
    geometry.token.begin(reg, &geometry);
    endedGeometry.token.begin(reg, &endedGeometry);
    entry.token.begin(reg, &entry);
    attack.token.begin(reg, &attack);
    type.token.begin(reg, &type);
    rect.token.begin(reg, &rect);
    // Must be read before end(), which sets the token's value to 0 and would turn the stale case
    // into the null case.
    const uint64_t stale = endedGeometry.token.value();
    endedGeometry.token.end();
    // On a fresh registry these are 8 and 24 (16 was the ended one) and the first local pointer;
    // the attack is 1 and the bullet type 2. The rows derive from them: g + 800 is 808, beyond
    // anything issued, and the float 1.75 is cut to 1 and still finds the attack.
    const uint64_t g = geometry.token.value(), e = entry.token.value(), r = rect.token.value();
    const int64_t at = static_cast<int64_t>(attack.token.value()), bt = static_cast<int64_t>(type.token.value());

    struct Row {
        const char* what;
        const char16_t* native;
        std::vector<Value> args;
        int32_t seen;          // the id the native got, -1 for null
        std::u16string error;  // empty: none
    } rows[] = {
        {"geometry", u"useGeometry", {ptr(g)}, 1, u""},
        {"entry", u"useEntry", {ptr(e)}, 3, u""},
        {"attack", u"useAttack", {integer(at)}, 4, u""},
        {"attack as a float", u"useAttack", {real(static_cast<float>(at) + 0.75f)}, 4, u""},
        {"bullet type", u"useBulletType", {integer(bt)}, 5, u""},
        {"rect", u"useRect", {ptr(r)}, 6, u""},
        {"stale geometry", u"useGeometry", {ptr(stale)}, -1, pointerRefused(2)},
        {"entry as geometry", u"useGeometry", {ptr(e)}, -1, pointerRefused(2)},
        {"geometry as entry", u"useEntry", {ptr(g)}, -1, pointerRefused(2)},
        {"rect as geometry", u"useGeometry", {ptr(r)}, -1, pointerRefused(2)},
        {"attack as bullet type", u"useBulletType", {integer(at)}, -1, integerRefused(2)},
        {"bullet type as attack", u"useAttack", {integer(bt)}, -1, integerRefused(2)},
        {"never handed out", u"useGeometry", {ptr(g + 800)}, -1, pointerRefused(2)},
        {"not a multiple of 8", u"useGeometry", {ptr(g + 1)}, -1, pointerRefused(2)},
        {"an address", u"useGeometry", {ptr(&geometry)}, -1, pointerRefused(2)},
        {"negative handle", u"useAttack", {integer(-at)}, -1, integerRefused(2)},
        {"NaN handle", u"useAttack", {real(__builtin_nanf(""))}, -1, integerRefused(2)},
        {"none where allowed", u"useAttack", {integer(0)}, -1, u""},
        {"none where refused", u"useBulletType", {integer(0)}, -1, integerRefused(2)},
        {"null geometry", u"useGeometry", {ptr(uint64_t{0})}, -1, pointerRefused(2)},
        {"integer for a pointer", u"useGeometry", {integer(static_cast<int64_t>(g))}, -1, pointerRefused(2)},
        {"pointer for an integer", u"useAttack", {ptr(static_cast<uint64_t>(at))}, -1, integerRefused(2)},
        {"string", u"useAttack", {Value{Value::string}}, -1, integerRefused(2)},
        {"missing", u"useGeometry", {}, -1, pointerRefused(2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row is judged on its own messages, so those of the row before must go first.
        log.clear();
        g_seen.clear();
        call(row.native, row.args);
        // Guards the g_seen[0] below. Being an ASSERT, a failure ends the whole test and the later
        // rows do not run.
        ASSERT_EQ(g_seen.size(), 1u) << log.dump();
        EXPECT_EQ(g_seen[0], row.seen);
        if (row.error.empty())
            EXPECT_TRUE(log.errors().empty()) << log.dump();
        else
            EXPECT_EQ(log.errors(), std::vector<std::u16string>{row.error}) << log.dump();
    }
}

TEST_F(HandleVM, TokensRoundTripThroughAScript) {
    Geometry g(7);
    g.token.begin(match.handles(), &g);
    g_made = &g;
    // Holds the compiled script for the length of the test.
    testsupport::TempDir dir;
    // As a value, as a table key, and from a thread the script made (a VM without the owner
    // block, so the token is refused there).
    dir.write("handles.cnut", gametest::compileScript(R"(
        local t = {};
        local a = makeGeometry();
        t[a] <- 41;
        foreach (k, v in t) useGeometry(k);
        useGeometry(a);
        local th = newthread(function(x) { useGeometry(x); });
        th.call(a);
    )"));
    // The name is passed without the .cnut ending it was written under.
    const std::u16string path = os::utf8ToUtf16(dir.file("handles"));
    vm->runFile(path.c_str(), &match, nullptr, false);
    // The first 7 is the token read back as a table key, the second the direct call, and the -1
    // the call inside the thread, which also accounts for the single error below.
    EXPECT_EQ(g_seen, (std::vector<int32_t>{7, 7, -1}));
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{pointerRefused(2)}) << log.dump();
    g_made = nullptr;
}

TEST_F(HandleVM, VMsThatServeNoMatchRefuseCleanly) {
    Geometry g(1);
    g.token.begin(match.handles(), &g);
    // Live for the whole test and accepted by a properly set up VM, so each refusal below is down
    // to the VM and not the token.
    const Value token = ptr(g.token.value());

    // In the match's own host, but owner A is not the match (or is missing).
    int other = 0;
    for (void* ownerA : {static_cast<void*>(nullptr), static_cast<void*>(&other)}) {
        // Changes the fixture's own VM, whose host still belongs to the match: the right host
        // alone is not enough.
        vm->owner().ownerA = ownerA;
        log.clear();
        g_seen.clear();
        call(u"useGeometry", {token});
        EXPECT_EQ(g_seen, std::vector<int32_t>{-1});
        EXPECT_EQ(log.errors(), std::vector<std::u16string>{pointerRefused(2)});
    }

    // A host that serves no engine (the configuration script, the tests' hosts).
    ScriptHost plain;
    ScriptVM* loose = new ScriptVM(&plain);
    bindTestNatives(loose);
    // The reverse case: owner A is the live match, but the host does not serve it, and the token
    // is still refused.
    loose->owner().ownerA = &match;
    // An engine that is not a match.
    ::Engine base;
    base.setup(nullptr);
    ScriptVM* baseVM = new ScriptVM(base.scriptHost());
    bindTestNatives(baseVM);
    // Host and owner agree here, both being the base engine, so what is tested is that the engine
    // is no match.
    baseVM->owner().ownerA = &base;
    for (ScriptVM* in : {loose, baseVM}) {
        log.clear();
        g_seen.clear();
        call(in, u"useGeometry", {token});
        call(in, u"useAttack", {integer(0)});  // none needs no match
        EXPECT_EQ(g_seen, (std::vector<int32_t>{-1, -1}));
        // Two calls but one error: the pointer is refused, while the 0 for useAttack gives null
        // silently.
        EXPECT_EQ(log.errors(), std::vector<std::u16string>{pointerRefused(2)});
    }
    // TearDown clears just the match's host, so these two are cleared here, while base and plain
    // still exist.
    base.scriptHost()->clear();
    plain.clear();
}

} // namespace
