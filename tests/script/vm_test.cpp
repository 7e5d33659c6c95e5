// ScriptVM: loading compiled scripts through the file layer, the run model (main body, "init",
// "work"), the call and resume machinery and their reports.
#include <cctype>
#include <vector>

#include "script/ScriptVM.h"
#include "tests/script/script_env.h"

using namespace scripttest;

namespace {

// Bound functions are plain functions without captured state, so what they see is passed to the
// tests through globals.
std::vector<int32_t> g_frames;
void* g_seenA = nullptr;
void* g_seenB = nullptr;

// Records its argument and the owners that are in force at the moment of the call, found from the
// raw VM handle. The order of the numbers shows which parts of a script ran.
void frame(HSQUIRRELVM vm, int32_t n) {
    g_frames.push_back(n);
    ScriptOwner* o = ScriptVM::ownerOf(vm);
    g_seenA = o->ownerA;
    g_seenB = o->ownerB;
}

class VMTest : public ScriptFixture {
protected:
    void SetUp() override {
        // The base class creates the VM, so it has to run before anything can be bound to it. The
        // frames are cleared because the global list outlives each test.
        ScriptFixture::SetUp();
        g_frames.clear();
        vm->getRootTable().bindFunction(u"frame", frame);
    }
    HSQUIRRELVM v() { return vm->vm(); }
};

TEST_F(VMTest, AMissingScriptReturnsNullAndLeavesNothingToWork) {
    int a = 0;
    std::u16string path = u16(dir.file("none"));
    // Owners are passed on purpose: the load fails before they are stored, so ownerA stays null
    // afterwards.
    ScriptObject r = vm->runFile(path.c_str(), &a, &a, true);
    EXPECT_TRUE(r.isNull());
    EXPECT_EQ(r.vm, nullptr);
    EXPECT_EQ(vm->folder(), nullptr);
    EXPECT_EQ(vm->ownerA(), nullptr) << "owners keep their values";
    EXPECT_TRUE(vm->work().isNull());
    // A missing file is an ordinary outcome, not an error, and leaves no line at any level.
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST_F(VMTest, MainBodyThenInitWithOwnersAndTheInternedFolder) {
    int a = 0, b = 0;
    std::u16string path = script("Sub/Main", R"(
frame(1);
function init() { frame(2); return { answer = 42 }; }
)");
    SQInteger top = sq_gettop(v());
    ScriptObject r = vm->runFile(path.c_str(), &a, &b, true);
    // The main body runs first, since running it is what defines init. With callInit set, init
    // follows in the same call and its result becomes the result of runFile.
    EXPECT_EQ(g_frames, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(g_seenA, &a);
    EXPECT_EQ(g_seenB, &b);
    ASSERT_EQ(r.type(), OT_TABLE);
    EXPECT_EQ(r.getSlotInt(u"answer"), 42);
    EXPECT_EQ(sq_gettop(v()), top);
    ASSERT_NE(vm->folder(), nullptr);
    std::string expected = dir.file("sub/");
    // The stored folder is lower case throughout, the temporary part included. The cast is needed
    // because tolower is undefined for negative char values.
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(u8(vm->folder()), expected);
    // The pointers themselves are compared: "SUB" without a slash and the folder of "Sub/Main" end
    // up as the same interned string.
    EXPECT_EQ(vm->folder(), host.internFolder(u16(dir.file("SUB")).c_str())) << "the folder is interned";

    g_frames.clear();
    r = vm->runFile(path.c_str(), &a, &b, false);
    EXPECT_TRUE(r.isNull()) << "no init without callInit";
    // The main body runs again on every runFile, even when init is not wanted.
    EXPECT_EQ(g_frames, std::vector<int32_t>{1});
    EXPECT_TRUE(log.errors().empty()) << log.dump();
}

TEST_F(VMTest, InitHoldingNullCountsAsAbsent) {
    // The slot exists but holds null, so a test for the key alone would try to call null and
    // report an error.
    std::u16string path = script("nullinit", "init <- null; frame(1);");
    ScriptObject r = vm->run(path.c_str(), nullptr, nullptr);
    EXPECT_TRUE(r.isNull());
    EXPECT_EQ(g_frames, std::vector<int32_t>{1});
    EXPECT_TRUE(log.errors().empty()) << log.dump();
}

TEST_F(VMTest, APathTooLongForTheBufferCountsAsMissing) {
    // A valid script is stored under the name that a cut path would give. If the path were
    // shortened instead of refused, that script would run and leave a 1 in g_frames.
    std::u16string compiled = script("x", "frame(1);");
    std::vector<uint8_t> bytes = testsupport::readFile(u8(compiled) + ".cnut");
    // "<dir>/<name>.cnut" needs 129 units; cut to 127 it would name "<dir>/<name>.cn".
    size_t nameLength = 129 - dir.path().size() - 1 - 5;
    ASSERT_GT(nameLength, 4u);
    std::string name(nameLength, 'n');
    dir.write(name + ".cn", bytes);
    std::u16string path = u16(dir.file(name));
    EXPECT_TRUE(vm->run(path.c_str(), nullptr, nullptr).isNull());
    EXPECT_TRUE(g_frames.empty()) << "no other file runs in its place";
    EXPECT_EQ(vm->folder(), nullptr);
    std::u16string folder = u16(dir.path() + "/");
    // The same limit holds when the path is put together from a folder and a name.
    EXPECT_TRUE(vm->runInFolder(folder.c_str(), u16(name).c_str(), nullptr, nullptr).isNull());
    EXPECT_TRUE(g_frames.empty());
}

TEST_F(VMTest, RunInFolderResolvesTheNameAgainstTheFolder) {
    script("objs/p1/main", "function init() { return 7; }");
    // The folder is passed with its closing slash, the same form that folder() returns.
    std::u16string folder = u16(dir.file("objs/p1/"));
    ScriptObject r = vm->runInFolder(folder.c_str(), u"main", nullptr, nullptr);
    ASSERT_EQ(r.type(), OT_INTEGER);
    // The integer is read straight from the value's union, which is valid only after the type
    // check above.
    EXPECT_EQ(r.object._unVal.nInteger, 7);
}

TEST_F(VMTest, WorkThatReturnsAtOnceRunsOnce) {
    std::u16string path = script("five", "function work() { frame(0); return 5; }");
    vm->run(path.c_str(), nullptr, nullptr);
    ScriptObject r = vm->work();
    ASSERT_EQ(r.type(), OT_INTEGER);
    EXPECT_EQ(r.object._unVal.nInteger, 5);
    // Once work has returned, later calls give null and do not start it again, so frame(0) is
    // recorded a single time.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(vm->work().isNull());
    EXPECT_EQ(g_frames, std::vector<int32_t>{0});
    // -1 means that no work is in progress and there is no stack top to restore.
    EXPECT_EQ(vm->savedTop(), -1);
}

TEST_F(VMTest, AScriptWithoutWorkIsNeverCalledAgain) {
    std::u16string path = script("nowork", "frame(1);");
    vm->run(path.c_str(), nullptr, nullptr);
    EXPECT_TRUE(vm->work().isNull());
    EXPECT_TRUE(vm->work().isNull());
    EXPECT_EQ(g_frames, std::vector<int32_t>{1});
}

TEST_F(VMTest, WorkResumesOncePerCallUntilItReturns) {
    std::u16string path = script("loop", R"(
function work() {
    for (local i = 0; i < 3; i++) {
        frame(i);
        local got = suspend(i * 10);
        if (got != null) frame(-1);
    }
    return "done";
}
)");
    vm->run(path.c_str(), nullptr, nullptr);
    // Taken before work starts, this is the level the stack must come back to after the last
    // resume.
    SQInteger top = sq_gettop(v());
    EXPECT_FALSE(vm->isSuspended());

    // The value passed to suspend becomes the result of this call, so the four calls give 0, 10,
    // 20 and then "done". Each call runs the script only as far as the next suspend.
    ScriptObject r = vm->work();
    EXPECT_EQ(g_frames, std::vector<int32_t>{0});
    ASSERT_EQ(r.type(), OT_INTEGER);
    EXPECT_EQ(r.object._unVal.nInteger, 0);
    EXPECT_TRUE(vm->isSuspended());
    EXPECT_EQ(vm->savedTop(), top) << "the top to restore when work ends";
    EXPECT_GE(sq_gettop(v()), top + 2) << "work's closure and this stay on the stack";

    // A resume must hand null back to the script. Otherwise got would hold a value and a -1 would
    // appear among the frames.
    r = vm->work();
    EXPECT_EQ(g_frames, (std::vector<int32_t>{0, 1})) << "one resume per call; suspend yields null";
    EXPECT_EQ(r.object._unVal.nInteger, 10);
    r = vm->work();
    EXPECT_EQ(g_frames, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(r.object._unVal.nInteger, 20);

    r = vm->work();
    ASSERT_EQ(r.type(), OT_STRING);
    EXPECT_FALSE(vm->isSuspended());
    EXPECT_EQ(vm->savedTop(), -1);
    EXPECT_EQ(sq_gettop(v()), top) << "the recorded top is restored when work returns";
    // After the normal end the VM is idle, and this call adds no fourth frame.
    EXPECT_TRUE(vm->work().isNull());
    EXPECT_EQ(g_frames.size(), 3u);
    EXPECT_TRUE(log.errors().empty()) << log.dump();
}

TEST_F(VMTest, NoNewCallWhileWorkIsSuspended) {
    // The loop never ends by itself, so after one call to work the VM stays suspended for the rest
    // of the test.
    std::u16string path = script("busy", "function work() { while (true) suspend(); }");
    vm->run(path.c_str(), nullptr, nullptr);
    vm->work();
    ASSERT_TRUE(vm->isSuspended());
    SQInteger top = sq_gettop(v());
    EXPECT_TRUE(vm->run(path.c_str(), nullptr, nullptr).isNull());
    ASSERT_FALSE(log.errors().empty());
    EXPECT_EQ(log.errors()[0], u"[] Script Error: can't prepare script because vm suspends now");
    // The suspended call still has its closure and frame on this stack, so the refusal has to come
    // before anything is pushed.
    EXPECT_EQ(sq_gettop(v()), top) << "the refused call pushed nothing";
}

TEST_F(VMTest, WakeUpWithoutASuspendedScriptIsReported) {
    // work() returns null in silence when there is nothing to do, but calling wakeUp directly in
    // that state is reported.
    EXPECT_TRUE(vm->wakeUp().isNull());
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{
                                u"[] Script Error: can't wake up because no script is running yet"});
}

TEST_F(VMTest, ErrorsInsideWork) {
    std::u16string path = script("fails", R"(
function work() {
    frame(0);
    suspend();
    frame(1);
    local x = null;
    x.missing();
}
)");
    vm->run(path.c_str(), nullptr, nullptr);
    SQInteger top = sq_gettop(v());
    // Runs up to the suspend without trouble. The error, a call on null, comes only after the
    // resume.
    vm->work();
    EXPECT_TRUE(log.errors().empty());
    ScriptObject r = vm->work();
    EXPECT_TRUE(r.isNull());
    EXPECT_EQ(g_frames, (std::vector<int32_t>{0, 1}));
    // An error after a resume reads "can't continue script", while one in the first call reads
    // "can't run script". The cause itself goes to the debug level.
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{u"[] Script Error: can't continue script"});
    ASSERT_FALSE(log.texts(BRENK_LOG_DEBUG).empty());
    EXPECT_EQ(u8(log.texts(BRENK_LOG_DEBUG)[0]).rfind("[] Script Runtime Error: ", 0), 0u) << log.dump();
    // A failed work is cleared up just like one that returned: no saved top, the old stack level
    // and no suspended state. That is why the next script can be started in the same VM.
    EXPECT_EQ(vm->savedTop(), -1);
    EXPECT_EQ(sq_gettop(v()), top);
    EXPECT_FALSE(vm->isSuspended());

    // An error before the first suspend fails the starting call.
    log.clear();
    std::u16string first = script("failsfirst", "function work() { throw \"early\"; }");
    vm->run(first.c_str(), nullptr, nullptr);
    EXPECT_TRUE(vm->work().isNull());
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{u"[] Script Error: can't run script"});
    EXPECT_TRUE(log.has(u"[] Script Runtime Error: early"));
    EXPECT_EQ(sq_gettop(v()), top);
}

TEST_F(VMTest, ErrorsInTheMainBodyAndInit) {
    std::u16string path = script("mainfails", "function init() { frame(9); } throw \"main\";");
    vm->run(path.c_str(), nullptr, nullptr);
    EXPECT_TRUE(log.has(u"[] Script Runtime Error: main"));
    // The cause is logged at the debug level, and the error level holds one line for the whole
    // run.
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{u"[] Script Error: can't run script"});
}

TEST_F(VMTest, ShortAndCorruptCompiledScriptsFailAsUnreadableClosures) {
    std::u16string path = script("whole", "function init() { return 1; }");
    std::string file = u8(path) + ".cnut";
    std::vector<uint8_t> bytes = testsupport::readFile(file);
    ASSERT_GT(bytes.size(), 16u);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool fileError;  // a read past the end is reported by the file layer as well
    };
    std::vector<uint8_t> flipped = bytes;
    // Inverting the bits is sure to change the byte, whatever value it had.
    flipped[flipped.size() / 2] ^= 0xFF;
    std::vector<uint8_t> badTag = bytes;
    badTag[0] ^= 0x55;
    // The first three files end too early, so the file layer reports a short read besides the
    // closure error. The last one keeps its full length and only its first byte is wrong, so just
    // the closure error appears.
    const Case cases[] = {
        {"half", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2), true},
        {"lastbyte", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), true},
        {"empty", {}, true},
        {"tag", badTag, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        dir.write(std::string(c.name) + ".cnut", c.bytes);
        std::u16string p = u16(dir.file(c.name));
        SQInteger top = sq_gettop(v());
        ScriptObject closure(nullptr);
        const char16_t* folder = vm->loadCompiled(p.c_str(), closure);
        // The folder is returned because the file was found. Only the closure, still without a VM,
        // tells the caller that the contents could not be used.
        EXPECT_NE(folder, nullptr);
        EXPECT_EQ(closure.vm, nullptr);
        EXPECT_TRUE(log.has(u"[] Script Error: can't read a closure")) << log.dump();
        EXPECT_EQ(log.has(u"Error: [File::read] ファイル操作でエラーが発生しました。"), c.fileError) << log.dump();
        // The reports do not name the script: one line before them does, once.
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().front().level, BRENK_LOG_MES);
        EXPECT_EQ(log.lines().front().text, u"[] Script Error: can't load \"" + p + u".cnut\"") << log.dump();
        EXPECT_EQ(log.texts(BRENK_LOG_MES).size(), 1u) << log.dump();
        EXPECT_EQ(sq_gettop(v()), top);
    }
    // A flipped byte in the middle must never crash; it fails or loads some closure.
    dir.write("flipped.cnut", flipped);
    std::u16string p = u16(dir.file("flipped"));
    ScriptObject closure(nullptr);
    // The result is left unchecked, since either outcome is accepted. Getting past this call is
    // the test.
    vm->loadCompiled(p.c_str(), closure);
}

TEST_F(VMTest, TheReadCallbackReturnsTheBytesReallyRead) {
    // Claiming the full size would hand the stream reader whatever its buffer held.
    dir.write("three.bin", std::vector<uint8_t>{1, 2, 3});
    File f;
    ASSERT_TRUE(f.create(u16(dir.file("three.bin")).c_str()));
    // The filler differs from the file's bytes, so data that was read can be told from bytes that
    // were left alone.
    uint8_t buffer[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // Eight bytes are asked for and three exist, so the result is 3.
    EXPECT_EQ(_scriptReadFile(&f, buffer, 8), 3);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(_scriptReadFile(&f, buffer, 4), 0) << "nothing is left";
    const std::u16string readError = u"Error: [File::read] ファイル操作でエラーが発生しました。";
    // A short read is reported even when it delivered some bytes, so both calls leave a line.
    EXPECT_EQ(log.errors(), (std::vector<std::u16string>{readError, readError}));
}

// Bound as a native function below, so that newVec3 runs while a script is in the middle of work.
ScriptObject makeVec(HSQUIRRELVM vm) {
    return ScriptVM::fromVM(vm)->newVec3(4.0f, 5.0f, 6.0f);
}

TEST_F(VMTest, NewVec3BuildsInstancesEvenInsideWork) {
    SQInteger top = sq_gettop(v());
    ScriptObject v3 = vm->newVec3(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(sq_gettop(v()), top);
    ASSERT_EQ(v3.type(), OT_INSTANCE);
    // The native side of the instance can be read as three floats in the order x, y, z.
    const float* xyz = static_cast<const float*>(v3.getInstanceUp());
    EXPECT_EQ(xyz[0], 1.0f);
    EXPECT_EQ(xyz[1], 2.0f);
    EXPECT_EQ(xyz[2], 3.0f);
    EXPECT_EQ(vm->vec3Class().type(), OT_CLASS);

    vm->getRootTable().bindFunction(u"makeVec", makeVec);
    std::u16string path = script("vecwork", R"(
function work() {
    suspend();
    local v = makeVec();
    frame(v.y.tointeger());
    suspend();
}
)");
    vm->run(path.c_str(), nullptr, nullptr);
    // The first call stops at the opening suspend. The second resumes and builds the vector inside
    // the resumed script, where y = 5.0 is recorded as 5.
    vm->work();
    vm->work();
    EXPECT_EQ(g_frames, std::vector<int32_t>{5});
    // Building an instance calls into the VM from within work. The script must still be able to
    // suspend again afterwards.
    EXPECT_TRUE(vm->isSuspended());
    EXPECT_TRUE(log.errors().empty()) << log.dump();
}

TEST_F(VMTest, DestroyUnlinksAndClosesTheVM) {
    ScriptVM* second = new ScriptVM(&host);
    EXPECT_EQ(host.vmCount(), 2u);
    // The new VM is linked behind the existing one, so the first place changes only when the first
    // VM is destroyed.
    EXPECT_EQ(host.firstVM(), vm);
    vm->destroy();
    EXPECT_EQ(host.vmCount(), 1u);
    EXPECT_EQ(host.firstVM(), second);
    // The fixture's pointer would otherwise still name the destroyed VM.
    vm = second;
}

} // namespace
