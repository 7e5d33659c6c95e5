// The script class "Vec3".
#include <cmath>
#include <string>

#include "script/ScriptVec3.h"
#include "tests/script/script_env.h"

using namespace scripttest;

namespace {

class Vec3Test : public ScriptFixture {
protected:
    // The floats of the Vec3 under key of a result table.
    ScriptVec3 vec(const ScriptObject& table, const char16_t* key) {
        // The pointer leads into the script instance, which the result table keeps alive. The
        // caller gets a copy of the floats.
        const ScriptVec3* v = scriptGetVec3(table.getSlot(key));
        EXPECT_NE(v, nullptr) << u8(key);
        // NaN equals nothing, so the comparisons that follow fail too, without reading through a
        // null pointer.
        return v ? *v : ScriptVec3{NAN, NAN, NAN};
    }
};

void expectVec(const ScriptVec3& v, float x, float y, float z, float tolerance = 0.0f) {
    // A tolerance of 0 asks for exact equality, which the tests use wherever the rounding itself
    // is part of the expected result.
    if (tolerance == 0.0f) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.z, z);
    } else {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }
}

TEST_F(Vec3Test, ConstructionSetAndComponentAccess) {
    // Both the constructor and set take three numbers, one number for all components, or another
    // Vec3. Two numbers fit none of these: set(7, 8) leaves 1, 2, 3 as it was and Vec3(1, 2) stays
    // at zero. Writing the unknown member w changes no component.
    ScriptObject r = runScript(R"(
function init() {
    local v = Vec3(1, 2, 3);
    local s = Vec3(1, 2, 3);
    s.set(7, 8);
    local t = Vec3(0, 0, 0);
    t.set(4.5);
    local u = Vec3(0, 0, 0);
    u.set(Vec3(9, 8, 7));
    local w = Vec3(1, 2, 3);
    local back = (w.w = 3);
    w.y = 20;
    return { v = v, five = Vec3(5), copy = Vec3(v), none = Vec3(), two = Vec3(1, 2), s = s, t = t, u = u,
             w = w, ww = w.w, back = back, x = v.x, z = v.z };
}
)");
    ASSERT_EQ(r.type(), OT_TABLE) << log.dump();
    expectVec(vec(r, u"v"), 1, 2, 3);
    expectVec(vec(r, u"five"), 5, 5, 5);
    expectVec(vec(r, u"copy"), 1, 2, 3);
    expectVec(vec(r, u"none"), 0, 0, 0);
    expectVec(vec(r, u"two"), 0, 0, 0);
    expectVec(vec(r, u"s"), 1, 2, 3);
    expectVec(vec(r, u"t"), 4.5f, 4.5f, 4.5f);
    expectVec(vec(r, u"u"), 9, 8, 7);
    expectVec(vec(r, u"w"), 1, 20, 3);
    EXPECT_EQ(r.getSlot(u"ww").type(), OT_FLOAT);
    EXPECT_EQ(r.getSlotFloat(u"ww"), 0.0f) << "any other member reads 0.0";
    EXPECT_EQ(r.getSlotFloat(u"back"), 3.0f) << "_set returns the value";
    EXPECT_EQ(r.getSlotFloat(u"x"), 1.0f);
    EXPECT_EQ(r.getSlotFloat(u"z"), 3.0f);
    // The forms that are ignored, such as two numbers or an unknown member, are not reported
    // either.
    EXPECT_TRUE(log.errors().empty()) << log.dump();
}

TEST_F(Vec3Test, LengthsAndNormalize) {
    ScriptObject r = runScript(R"(
function init() {
    local v = Vec3(1, 2, 3);
    return { lsq = v.lengthSq(), len = v.length(), lxzsq = v.lengthXZSq(), lxz = v.lengthXZ(),
             lysq = v.lengthYSq(), ly = Vec3(0, -2, 0).lengthY(), n = Vec3(3, 0, 4).normalize(),
             zero = Vec3(0, 0, 0).normalize() };
}
)");
    ASSERT_EQ(r.type(), OT_TABLE) << log.dump();
    // For 1, 2, 3 the squares add up to 1 + 4 + 9 = 14, without y to 1 + 9 = 10, and y alone gives
    // 4.
    EXPECT_EQ(r.getSlotFloat(u"lsq"), 14.0f);
    EXPECT_EQ(r.getSlotFloat(u"len"), std::sqrt(14.0f));
    EXPECT_NEAR(r.getSlotFloat(u"len"), 3.7416575f, 1e-6f);
    EXPECT_EQ(r.getSlotFloat(u"lxzsq"), 10.0f);
    EXPECT_NEAR(r.getSlotFloat(u"lxz"), 3.1622777f, 1e-6f);
    EXPECT_EQ(r.getSlotFloat(u"lysq"), 4.0f);
    // The Y length of -2 is 2, so it is a length and not the signed component.
    EXPECT_EQ(r.getSlotFloat(u"ly"), 2.0f);
    // normalize multiplies by the reciprocal of the length. The expected values are built the same
    // way, because 3 * k and 3 / 5 may differ in the last bit and the comparison is exact.
    float k = 1.0f / 5.0f;
    expectVec(vec(r, u"n"), 3 * k, 0, 4 * k);
    ScriptVec3 z = vec(r, u"zero");
    // A zero vector has no direction, and normalize does not replace the result with zeros. A
    // script has to test the length first if it can be 0.
    EXPECT_FALSE(std::isfinite(z.x));
}

TEST_F(Vec3Test, RotationsAsTheRotationMatricesComputeThem) {
    ScriptObject r = runScript(R"(
function init() {
    return { ry = Vec3(1, 0, 0).rotateY(90), rx = Vec3(0, 1, 0).rotateX(90), rz = Vec3(1, 0, 0).rotateZ(90),
             gy = Vec3(1, 2, 3).rotateY(33), gx = Vec3(1, 2, 3).rotateX(-71), gz = Vec3(1, 2, 3).rotateZ(250) };
}
)");
    ASSERT_EQ(r.type(), OT_TABLE) << log.dump();
    // Angles are in degrees. A quarter turn takes x to -z around Y, y to z around X, and x to y
    // around Z. The tolerance is needed because the cosine of 90 degrees is not exactly 0 in
    // single precision.
    expectVec(vec(r, u"ry"), 0, 0, -1, 1e-6f);
    expectVec(vec(r, u"rx"), 0, 0, 1, 1e-6f);
    expectVec(vec(r, u"rz"), 0, 1, 0, 1e-6f);
    // The single-precision formulas, bit for bit.
    const float x = 1, y = 2, z = 3;
    // The factor turns degrees into radians. With float arguments std::cos and std::sin use their
    // float versions; going through double could change the last bit and fail the exact
    // comparison.
    float a = 33.0f * 0.017453292f;
    expectVec(vec(r, u"gy"), x * std::cos(a) + z * std::sin(a), y, z * std::cos(a) - x * std::sin(a));
    a = -71.0f * 0.017453292f;
    expectVec(vec(r, u"gx"), x, y * std::cos(a) - z * std::sin(a), y * std::sin(a) + z * std::cos(a));
    a = 250.0f * 0.017453292f;
    expectVec(vec(r, u"gz"), x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a), z);
}

TEST_F(Vec3Test, HeadingAndElevationAngles) {
    // The heading starts at 0 along +z, grows toward +x and stays positive, so -x gives 270 and
    // not -90. The elevation counts downward: straight down is 90 and straight up is 270, so 30
    // degrees below the horizon reads 30 and 30 above it reads 330.
    ScriptObject r = runScript(R"(
function init() {
    local d = 30 * 0.017453292;
    return { xz0 = Vec3(0, 0, 1).getAngleXZ(), xz90 = Vec3(1, 0, 0).getAngleXZ(),
             xz180 = Vec3(0, 0, -1).getAngleXZ(), xz270 = Vec3(-1, 0, 0).getAngleXZ(),
             y90 = Vec3(0, -1, 0).getAngleY(), y270 = Vec3(0, 1, 0).getAngleY(),
             below = Vec3(0, -mathSin(30), mathCos(30)).getAngleY(),
             above = Vec3(0, mathSin(30), mathCos(30)).getAngleY() };
}
)");
    ASSERT_EQ(r.type(), OT_TABLE) << log.dump();
    EXPECT_EQ(r.getSlotFloat(u"xz0"), 0.0f);
    EXPECT_NEAR(r.getSlotFloat(u"xz90"), 90.0f, 1e-4f);
    EXPECT_NEAR(r.getSlotFloat(u"xz180"), 180.0f, 1e-4f);
    EXPECT_NEAR(r.getSlotFloat(u"xz270"), 270.0f, 1e-4f);
    EXPECT_NEAR(r.getSlotFloat(u"y90"), 90.0f, 1e-4f);
    EXPECT_NEAR(r.getSlotFloat(u"y270"), 270.0f, 1e-4f);
    EXPECT_NEAR(r.getSlotFloat(u"below"), 30.0f, 1e-4f);
    EXPECT_NEAR(r.getSlotFloat(u"above"), 330.0f, 1e-4f);
}

TEST_F(Vec3Test, OperatorsReturnNewInstances) {
    ScriptObject r = runScript(R"(
function init() {
    local a = Vec3(1, 2, 3);
    local b = Vec3(10, 20, 30);
    return { a = a, b = b, sum = a + b, diff = a - b, neg = -a, mul = a * 2, div = a / 4, inf = a / 0,
             same = (a + b) == a };
}
)");
    ASSERT_EQ(r.type(), OT_TABLE) << log.dump();
    // The operands must still hold their first values, which shows that each operator built a new
    // instance and did not change its left side.
    expectVec(vec(r, u"a"), 1, 2, 3);
    expectVec(vec(r, u"b"), 10, 20, 30);
    expectVec(vec(r, u"sum"), 11, 22, 33);
    expectVec(vec(r, u"diff"), -9, -18, -27);
    expectVec(vec(r, u"neg"), -1, -2, -3);
    expectVec(vec(r, u"mul"), 2, 4, 6);
    expectVec(vec(r, u"div"), 0.25f, 0.5f, 0.75f);
    // Dividing by zero is not refused or reported. Each component is nonzero here, so each becomes
    // infinite.
    ScriptVec3 inf = vec(r, u"inf");
    EXPECT_TRUE(std::isinf(inf.x) && std::isinf(inf.y) && std::isinf(inf.z));
    // Squirrel has no metamethod for ==, so instances are compared by identity and the result is a
    // plain bool.
    EXPECT_EQ(r.getSlot(u"same").type(), OT_BOOL);
    EXPECT_TRUE(log.errors().empty()) << log.dump();
}

TEST_F(Vec3Test, DivisionIsByTheReciprocal) {
    // The operator is called directly from C++ here. self points into the instance, so the handle
    // v has to outlive it.
    ScriptObject v = vm->newVec3(1.0f, 10.0f, 7.0f);
    auto* self = scriptGetVec3(v);
    ASSERT_NE(self, nullptr);
    ScriptObject q = self->_div(vm->vm(), 3.0f);
    const ScriptVec3* out = scriptGetVec3(q);
    ASSERT_NE(out, nullptr);
    float k = 1.0f / 3.0f;
    expectVec(*out, 1.0f * k, 10.0f * k, 7.0f * k);
    // If _div divided each component instead, z would round differently and the exact comparison
    // above would fail.
    EXPECT_NE(out->z, 7.0f / 3.0f) << "one case where the two roundings differ";
}

// The name is both the trace label and the script's file name, so it must be unique in the table
// and usable in a path.
struct BadCase {
    const char* name;
    const char* source;
    const char16_t* message;
};

TEST_F(Vec3Test, WrongOperandsAndForeignInstancesAreRefused) {
    // The message tells which check refused the call. A scalar operand is read from stack index 2,
    // since index 1 is this. An operand that should be a Vec3 fails when its instance is
    // unwrapped, whether it is a number or an instance of another class. A borrowed method called
    // on a foreign this fails at index 1.
    const BadCase cases[] = {
        {"mulvec", "local v = Vec3(1, 2, 3); local x = v * Vec3(1, 1, 1);", u"[] Script Error: get float from stack(2)"},
        {"divstr", "local v = Vec3(1, 2, 3); local x = v / \"s\";", u"[] Script Error: get float from stack(2)"},
        {"addnum", "local v = Vec3(1, 2, 3); local x = v + 5;", u"[] Script Error: can't get instance up"},
        {"addother", "class Other { a = 1; } local x = Vec3(1, 2, 3) + Other();",
         u"[] Script Error: can't get instance up"},
        {"subother", "class Other { a = 1; } local x = Vec3(1, 2, 3) - Other();",
         u"[] Script Error: can't get instance up"},
        {"copyother", "class Other { a = 1; } local x = Vec3(Other());", u"[] Script Error: can't get instance up"},
        {"tablethis", "local t = { f = Vec3.lengthSq };\nt.f();", u"[] Script Error: get instance up from stack(1)"},
        {"otherthis", "class Other { f = Vec3.lengthSq; } Other().f();",
         u"[] Script Error: get instance up from stack(1)"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        runScript(c.source, c.name);
        ASSERT_FALSE(log.errors().empty()) << log.dump();
        // Only the first report is compared, because the refused operation can make the script
        // itself fail and add more.
        EXPECT_EQ(log.errors()[0], c.message) << log.dump();
    }
}

} // namespace
