// The sys and math natives.
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "script/ScriptNatives.h"
#include "tests/script/script_env.h"

using namespace scripttest;

namespace {

// Checks the natives both by calling the math functions directly from C++ and by running scripts
// that use the math and sys natives. seeFolder is bound into the root table so that a script can
// report the folder in force at that moment; the entries in g_seen then show which scripts ran, in
// what order and where. Script failures are read back from the captured log, so tests compare its
// error list as well as the returned values.
std::vector<std::u16string> g_seen;

// Records the folder the running script's natives see.
void seeFolder(HSQUIRRELVM vm, const char16_t* label) {
    const char16_t* folder = ScriptVM::ownerOf(vm)->folder;
    // A null folder is recorded as a visible marker, because building a string from a null pointer
    // is undefined.
    g_seen.push_back(std::u16string(label) + u"=" + (folder ? folder : u"<null>"));
}

class NativesTest : public ScriptFixture {
protected:
    void SetUp() override {
        // The base fixture is set up before its vm is used to bind the function.
        ScriptFixture::SetUp();
        g_seen.clear();
        vm->getRootTable().bindFunction(u"seeFolder", seeFolder);
    }
    std::string lowerDir(const std::string& rel) {
        std::string s = dir.file(rel);
        // Folder names are interned in lower case, so expected paths are lowered too. The cast to
        // unsigned char is needed because std::tolower is undefined for negative char values.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
};

// The repeated single-precision steps, as the loop writes them.
float stepped360(float a) {
    while (a > 360.0f) a = a - 360.0f;
    while (a < 0.0f) a = a + 360.0f;
    // Both ends of 0 to 360 are kept: 720 stops at 360, not 0. NaN fails both comparisons and
    // comes straight back, but an infinity would loop forever, so this reference must only get
    // finite inputs that a step can still change.
    return a;
}
float stepped180(float a) {
    while (a > 180.0f) a = a - 360.0f;
    while (a < -180.0f) a = a + 360.0f;
    // Both -180 and 180 stay as they are, while 190 becomes -170 and 360 becomes 0.
    return a;
}

TEST(MathNatives, RoundAngleCases) {
    struct Row {
        float in, out360, out180;
    };
    // The two ranges part ways at their edges. For 540 one step gives 180 in both, but 360 is kept
    // by the first function and stepped down to 0 by the second.
    const Row rows[] = {
        {725.0f, 5.0f, 5.0f},     {-30.0f, 330.0f, -30.0f}, {360.0f, 360.0f, 0.0f},  {-360.0f, 0.0f, 0.0f},
        {190.0f, 190.0f, -170.0f}, {-190.0f, 170.0f, 170.0f}, {540.0f, 180.0f, 180.0f}, {180.0f, 180.0f, 180.0f},
        {-180.0f, 180.0f, -180.0f}, {0.0f, 0.0f, 0.0f},      {720.0f, 360.0f, 0.0f},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(mathRoundAngle360(r.in), r.out360) << r.in;
        EXPECT_EQ(mathRoundAngle180(r.in), r.out180) << r.in;
    }
}

TEST(MathNatives, RoundAngleMatchesTheRepeatedStepsBitForBit) {
    // Small and fractional values (the last step up past 0 rounds), values in the range where
    // each step rounds, and the top of that range.
    std::vector<float> inputs = {-1e-10f, -1e-3f, 1e-30f, -359.99997f, 360.00003f, 12345.678f, -98765.43f,
                                 1e7f + 0.5f, -3e7f, 0x1p27f, -0x1p27f - 16.0f, 0x1p27f + 24.0f, 1.5e8f + 8.0f,
                                 0x1p28f + 96.0f, -0x1p29f - 64.0f, 0x1p29f + 1152.0f};
    // A fixed seed and wrapping 32-bit arithmetic give the same inputs on every run.
    uint32_t seed = 12345;
    for (int k = 0; k < 24; ++k) {
        seed = seed * 1103515245u + 12345u;
        float scale = std::ldexp(1.0f, 20 + static_cast<int>(seed >> 28) % 9);  // 2^20 .. 2^28
        seed = seed * 1103515245u + 12345u;
        // The upper 24 bits of the seed become a fraction below 1, so v lies between one and two
        // times scale. Every second value is negated to cover the upward steps as well.
        float v = scale * (1.0f + static_cast<float>(seed >> 8) / 16777216.0f);
        inputs.push_back((k & 1) ? -v : v);
    }
    for (float a : inputs) {
        // The comparison is exact because rounding makes the result depend on the path. 360 is a
        // multiple of 8, so steps down from values below 2^27 are exact. Above that, neighbouring
        // floats are 16 or more apart and a plain remainder could give another result.
        EXPECT_EQ(mathRoundAngle360(a), stepped360(a)) << a;
        EXPECT_EQ(mathRoundAngle180(a), stepped180(a)) << a;
    }
    // One value near the top of the stepped range (about 2^24 steps).
    float top = 0x1p33f - 1024.0f;
    EXPECT_EQ(mathRoundAngle360(top), stepped360(top));
}

TEST(MathNatives, RoundAngleTerminatesForEveryInput) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(mathRoundAngle360(nan)));
    EXPECT_TRUE(std::isnan(mathRoundAngle180(nan)));
    // Subtracting 360 from an infinity leaves it unchanged, so it has to be handled apart from the
    // steps and comes out as NaN.
    EXPECT_TRUE(std::isnan(mathRoundAngle360(inf)));
    EXPECT_TRUE(std::isnan(mathRoundAngle360(-inf)));
    EXPECT_TRUE(std::isnan(mathRoundAngle180(inf)));
    EXPECT_TRUE(std::isnan(mathRoundAngle180(-inf)));
    // From 2^33 upwards a step of 360 no longer changes the value: the next float below 2^33 is
    // 512 away, so the difference rounds back.
    for (float huge : {0x1p33f, -0x1p33f, 1e20f, -1e20f, std::numeric_limits<float>::max(),
                       -std::numeric_limits<float>::max()}) {
        float a = mathRoundAngle360(huge);
        float b = mathRoundAngle180(huge);
        EXPECT_TRUE(a >= 0.0f && a <= 360.0f) << huge << " -> " << a;
        EXPECT_TRUE(b >= -180.0f && b <= 180.0f) << huge << " -> " << b;
        // The exact remainder stands in for the steps.
        double r = std::fmod(std::fabs(static_cast<double>(huge)), 360.0);
        if (huge > 0) {
            // A multiple of 360 gives 360 and not 0, in line with steps that stop as soon as the
            // value is no longer above 360.
            EXPECT_EQ(a, r == 0 ? 360.0f : static_cast<float>(r));
        }
    }
}

TEST(MathNatives, TrigonometryInDegrees) {
    EXPECT_EQ(mathSin(90.0f), 1.0f);
    // 90 degrees has no exact float value in radians, so a tiny negative remainder is expected
    // instead of 0.
    EXPECT_NEAR(mathCos(90.0f), -4.37e-8f, 1e-9f);
    // Inputs outside -1 to 1 give NaN; they are not limited to the range first.
    EXPECT_TRUE(std::isnan(mathAsin(2.0f)));
    EXPECT_TRUE(std::isnan(mathAcos(-1.5f)));
    EXPECT_EQ(mathAsin(0.5f), 30.0f);
    EXPECT_EQ(mathAcos(0.5f), 60.0f);
    EXPECT_EQ(mathAtan(1.0f), 45.0f);
    // The order is y, then x: (1, 0) points straight up, which is 90 degrees.
    EXPECT_EQ(mathAtan2(1.0f, 0.0f), 90.0f);
    EXPECT_EQ(mathAtan2(0.0f, -1.0f), 180.0f);
    EXPECT_EQ(mathAtan2(-1.0f, 0.0f), -90.0f);
    EXPECT_NEAR(mathTan(45.0f), 1.0f, 1e-6f);
    EXPECT_EQ(mathSqrt(9.0f), 3.0f);
    EXPECT_TRUE(std::isnan(mathSqrt(-1.0f)));
    EXPECT_EQ(mathRcp(4.0f), 0.25f);
    EXPECT_EQ(mathRcp(0.0f), std::numeric_limits<float>::infinity());
}

TEST_F(NativesTest, ScriptsReachTheMathNatives) {
    ScriptObject r = runScript(R"(
function init() {
    return {
        absFloat = mathGetAbsolute(-2.5),
        absInt = mathGetAbsolute(7),
        absNeg = mathGetAbsolute(-1),
        absNeg5 = mathGetAbsolute(-5),
        absStr = mathGetAbsolute("x"),
        round = mathRoundAngle360(725),
        round180 = mathRoundAngle180(-190.0),
        atan2 = mathAtan2(1, 0),
        sin = mathSin(90)
    };
}
)");
    ASSERT_EQ(r.type(), OT_TABLE) << log.dump();
    // The type is checked along with the value, since a float argument must stay a float and an
    // integer an integer.
    EXPECT_EQ(r.getSlot(u"absFloat").type(), OT_FLOAT);
    EXPECT_EQ(r.getSlotFloat(u"absFloat"), 2.5f);
    EXPECT_EQ(r.getSlot(u"absInt").type(), OT_INTEGER);
    EXPECT_EQ(r.getSlotInt(u"absInt"), 7);
    // These are the values that clearing the sign bit gives: -1 is 0xFFFFFFFF and becomes
    // 0x7FFFFFFF, and -5 is 0xFFFFFFFB and becomes 0x7FFFFFFB, which is 2147483643.
    EXPECT_EQ(r.getSlotInt(u"absNeg"), 2147483647);
    EXPECT_EQ(r.getSlotInt(u"absNeg5"), 2147483643);
    EXPECT_EQ(r.getSlotInt(u"absStr"), 0);
    EXPECT_EQ(r.getSlotFloat(u"round"), 5.0f);
    EXPECT_EQ(r.getSlotFloat(u"round180"), 170.0f);
    EXPECT_EQ(r.getSlotFloat(u"atan2"), 90.0f);
    EXPECT_EQ(r.getSlotFloat(u"sin"), 1.0f);
    EXPECT_TRUE(log.errors().empty()) << log.dump();

    log.clear();
    runScript("mathSin(\"x\");", "bad");
    // The script's first argument is at stack position 2, because Squirrel keeps the this object
    // at position 1.
    EXPECT_EQ(log.errors(), std::vector<std::u16string>{u"[] Script Error: get float from stack(2)"});
}

TEST_F(NativesTest, SysErrorEndsTheRunWithItsText) {
    runScript("sysError(\"bad thing\");");
    EXPECT_EQ(log.errors(),
              std::vector<std::u16string>{u"Error: [`anonymous-namespace'::sysError] [] bad thing"});
}

TEST_F(NativesTest, SysRunResolvesAgainstTheRunningScriptsFolder) {
    // Names resolve against the folder of the script that makes the call. From a/b/main, "inner"
    // means a/b/inner, and from there "deeper/last" means a/b/deeper/last.
    script("a/b/inner", R"(
seeFolder("inner");
sysRun("deeper/last");
seeFolder("inner-after");
return 11;
)");
    script("a/b/deeper/last", R"(seeFolder("last");)");
    ScriptObject r = runScript(R"(
seeFolder("main");
got <- sysRun("inner");
seeFolder("main-after");
function init() { return { got = got, missing = sysRun("nothing") }; }
)", "a/b/main");
    std::u16string ab = u16(lowerDir("a/b/"));
    std::u16string deeper = u16(lowerDir("a/b/deeper/"));
    // The two "after" entries show that the caller's folder comes back once a nested run returns,
    // at both levels.
    EXPECT_EQ(g_seen, (std::vector<std::u16string>{u"main=" + ab, u"inner=" + ab, u"last=" + deeper,
                                                   u"inner-after=" + ab, u"main-after=" + ab}));
    ASSERT_EQ(r.type(), OT_TABLE) << log.dump();
    EXPECT_EQ(r.getSlotInt(u"got"), 11) << "the main body's result";
    EXPECT_FALSE(r.hasSlot(u"missing")) << "a missing script gives null";
    // Interning returns one pointer per folder, so the text is compared here by pointer.
    EXPECT_EQ(vm->folder(), host.internFolder(ab.c_str())) << "the VM's own folder is unchanged";
    EXPECT_TRUE(log.errors().empty()) << log.dump();
}

TEST_F(NativesTest, SysRunIsRefusedWhileWorkIsSuspended) {
    script("other", "seeFolder(\"other\");");
    std::u16string path = script("worker", R"(
function work() {
    sysRun("other");
    suspend();
    sysRun("other");
}
)");
    vm->run(path.c_str(), nullptr, nullptr);
    // The first call runs up to suspend(), including the first sysRun. The second call resumes
    // behind it and reaches the other sysRun, which must log an error and leave g_seen at one
    // entry.
    vm->work();
    EXPECT_EQ(g_seen.size(), 1u) << "before the first suspend it runs";
    EXPECT_TRUE(log.errors().empty()) << log.dump();
    vm->work();
    EXPECT_EQ(g_seen.size(), 1u);
    // This has to be an ASSERT, because the next line reads element 0.
    ASSERT_FALSE(log.errors().empty());
    EXPECT_EQ(log.errors()[0], u"[] Script Error: can't prepare script because vm suspends now");
}

} // namespace
