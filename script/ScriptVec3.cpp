/*
 * Gives scripts a three-float vector class whose values live in the instance's user data. Squirrel
 * calls the bound methods on that data, and those that yield a vector leave their operands alone
 * and build a new instance through makeVec3, which goes back to the ScriptVM that owns the class.
 * The type tag connects the two sides: it is put on the class at creation and passed along
 * whenever a script value is to be read as a vector. Angles are in degrees for scripts and in
 * radians inside.
 */
#include "script/ScriptVec3.h"

#include <cmath>

#include "os/d3dx/d3dx.h"
#include "os/fpmath/fpmath.h"
#include "platform/brkLog.h"
#include "script/ScriptMessages.h"
#include "script/ScriptVM.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kFullTurn = 6.2831855f;

// Only the address matters, as a tag unique to this class; the value is never read.
const char kVec3Tag = 0;

static_assert(sizeof(ScriptVec3) == 12, "the instance user data is three floats");

// The class handle lives in the ScriptVM, so the VM's owner block must be set before a script does
// vector arithmetic.
ScriptObject makeVec3(HSQUIRRELVM vm, float x, float y, float z) {
    ScriptVM* owner = ScriptVM::fromVM(vm);
    if (!owner) return ScriptObject(vm);
    return owner->newVec3(x, y, z);
}

// Brings an angle into 0 to one full turn, both ends included. Its callers pass atan2 results, so
// one step is enough: -1.5708 becomes about 4.7124, which is 270 degrees.
float wrapTurn(float a) {
    while (a > kFullTurn) a = a - kFullTurn;
    while (a < 0.0f) a = a + kFullTurn;
    return a;
}

// The function pointer selects the axis. Turning (0, 0, 1) by 90 degrees about Y gives about (1,
// 0, 0), which getAngleXZ reports as about 90.
ScriptObject rotated(HSQUIRRELVM vm, const ScriptVec3& v, D3DXMATRIX* (*rotation)(D3DXMATRIX*, float),
                     float degrees) {
    D3DXMATRIX m;
    rotation(&m, degrees * kDegToRad);
    D3DXVECTOR3 in{v.x, v.y, v.z};
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &in, &m);
    return makeVec3(vm, out.x, out.y, out.z);
}

bool isKey(const char16_t* key, char16_t name) {
    // The whole key must be that one letter, so "xy" does not match 'x'.
    return key && key[0] == name && key[1] == 0;
}

} // namespace

SQUserPointer ScriptVec3::scriptTypeTag() {
    return const_cast<char*>(&kVec3Tag);
}

ScriptVec3* scriptGetVec3(const ScriptObject& value) {
    return static_cast<ScriptVec3*>(value.getInstanceUp(ScriptVec3::scriptTypeTag()));
}

// Zeroing first also settles the argument counts that set ignores: with none or two, the new
// vector stays (0, 0, 0).
void ScriptVec3::construct(const ScriptArgs& args) {
    // A new instance's user data has no defined content until written.
    x = y = z = 0.0f;
    set(args);
}

void ScriptVec3::set(const ScriptArgs& args) {
    // Stack index 1 is `this`, so the arguments start at 2. One number fills all three components,
    // so 5 gives (5, 5, 5). A single instance that is not a Vec3, or any count other than 1 and 3,
    // leaves the vector as it was.
    int32_t n = args.argumentCount();
    if (n == 1) {
        if (args.getType(2) == OT_INSTANCE) {
            if (const ScriptVec3* other = scriptGetVec3(args.getObject(2))) *this = *other;
        } else {
            float f = args.getFloat(2);
            x = y = z = f;
        }
    } else if (n == 3) {
        x = args.getFloat(2);
        y = args.getFloat(3);
        z = args.getFloat(4);
    }
}

float ScriptVec3::lengthSq() {
    return x * x + y * y + z * z;
}

float ScriptVec3::length() {
    return std::sqrt(lengthSq());
}

float ScriptVec3::lengthXZSq() {
    return x * x + z * z;
}

float ScriptVec3::lengthXZ() {
    return std::sqrt(lengthXZSq());
}

float ScriptVec3::lengthYSq() {
    return y * y;
}

float ScriptVec3::lengthY() {
    return std::fabs(y);
}

ScriptObject ScriptVec3::normalize(HSQUIRRELVM vm) {
    // One division serves all three components: (3, 0, 4) has length 5, so k is 0.2 and the result
    // is about (0.6, 0, 0.8).
    float k = 1.0f / length();
    return makeVec3(vm, k * x, k * y, k * z);
}

ScriptObject ScriptVec3::rotateX(HSQUIRRELVM vm, float degrees) {
    return rotated(vm, *this, D3DXMatrixRotationX, degrees);
}

ScriptObject ScriptVec3::rotateY(HSQUIRRELVM vm, float degrees) {
    return rotated(vm, *this, D3DXMatrixRotationY, degrees);
}

ScriptObject ScriptVec3::rotateZ(HSQUIRRELVM vm, float degrees) {
    return rotated(vm, *this, D3DXMatrixRotationZ, degrees);
}

float ScriptVec3::getAngleXZ() {
    // Measured from +z towards +x: (1, 0, 0) gives 90, and (-1, 0, 0) gives -90, which wraps to
    // 270.
    float a = static_cast<float>(os::fpmath::atan2(static_cast<double>(x), static_cast<double>(z)));
    return wrapTurn(a) * kRadToDeg;
}

float ScriptVec3::getAngleY() {
    float h = std::sqrt(x * x + z * z);
    // The sign of y is turned, so a vector pointing down (y = -1) gives 90 and one pointing up
    // gives 270. As h is never negative, results lie in 0 to 90 or 270 to 360.
    float a = static_cast<float>(os::fpmath::atan2(static_cast<double>(-y), static_cast<double>(h)));
    return wrapTurn(a) * kRadToDeg;
}

// The class has no slots named x, y or z, so Squirrel sends `v.x = 1` here. Other keys change
// nothing, yet the value is still returned.
float ScriptVec3::_set(const char16_t* key, float value) {
    if (isKey(key, u'x'))
        x = value;
    else if (isKey(key, u'y'))
        y = value;
    else if (isKey(key, u'z'))
        z = value;
    return value;
}

float ScriptVec3::_get(const char16_t* key) {
    if (isKey(key, u'x')) return x;
    if (isKey(key, u'y')) return y;
    if (isKey(key, u'z')) return z;
    // An unknown key reads as zero instead of raising a script error.
    return 0.0f;
}

ScriptObject ScriptVec3::_add(HSQUIRRELVM vm, ScriptObject other) {
    const ScriptVec3* o = scriptGetVec3(other);
    if (!o) return ScriptObject(vm);
    return makeVec3(vm, o->x + x, o->y + y, o->z + z);
}

ScriptObject ScriptVec3::_sub(HSQUIRRELVM vm, ScriptObject other) {
    const ScriptVec3* o = scriptGetVec3(other);
    if (!o) return ScriptObject(vm);
    // Squirrel calls the metamethod of the left operand, so this vector is the one subtracted
    // from.
    return makeVec3(vm, x - o->x, y - o->y, z - o->z);
}

// Works for `v * 2` but not `2 * v`, because Squirrel looks for the metamethod on the left
// operand.
ScriptObject ScriptVec3::_mul(HSQUIRRELVM vm, float s) {
    return makeVec3(vm, x * s, y * s, z * s);
}

ScriptObject ScriptVec3::_div(HSQUIRRELVM vm, float s) {
    // By the reciprocal, which rounds differently from three divisions.
    float k = 1.0f / s;
    return makeVec3(vm, x * k, y * k, z * k);
}

ScriptObject ScriptVec3::_unm(HSQUIRRELVM vm) {
    return makeVec3(vm, -x, -y, -z);
}

ScriptObject scriptCreateVec3Class(HSQUIRRELVM vm) {
    SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, u"Vec3", -1);
    if (SQ_FAILED(sq_newclass(vm, SQFalse))) {
        sq_settop(vm, top);
        brkLogf(BRENK_LOG_ERR, scriptmsg::kCantCreateClass, scriptTag, u"Vec3");
        return ScriptObject(nullptr);
    }
    // Size and tag have to be set before the first instance exists, since that locks the class.
    sq_setclassudsize(vm, -1, sizeof(ScriptVec3));
    sq_settypetag(vm, -1, ScriptVec3::scriptTypeTag());
    ScriptObject cls = ScriptObject::fromStackTop(vm);
    // The stack holds root table, name and class, so -3 is the table. sq_newslot pops the name and
    // the class, which is why cls is taken before it.
    sq_newslot(vm, -3, SQFalse);
    sq_settop(vm, top);
    cls.bindFunction(u"constructor", &ScriptVec3::construct)
        .bindFunction(u"set", &ScriptVec3::set)
        .bindFunction(u"lengthSq", &ScriptVec3::lengthSq)
        .bindFunction(u"length", &ScriptVec3::length)
        .bindFunction(u"lengthXZSq", &ScriptVec3::lengthXZSq)
        .bindFunction(u"lengthXZ", &ScriptVec3::lengthXZ)
        .bindFunction(u"lengthYSq", &ScriptVec3::lengthYSq)
        .bindFunction(u"lengthY", &ScriptVec3::lengthY)
        .bindFunction(u"normalize", &ScriptVec3::normalize)
        .bindFunction(u"rotateX", &ScriptVec3::rotateX)
        .bindFunction(u"rotateY", &ScriptVec3::rotateY)
        .bindFunction(u"rotateZ", &ScriptVec3::rotateZ)
        .bindFunction(u"getAngleXZ", &ScriptVec3::getAngleXZ)
        .bindFunction(u"getAngleY", &ScriptVec3::getAngleY)
        .bindFunction(u"_set", &ScriptVec3::_set)
        .bindFunction(u"_get", &ScriptVec3::_get)
        .bindFunction(u"_add", &ScriptVec3::_add)
        .bindFunction(u"_sub", &ScriptVec3::_sub)
        .bindFunction(u"_mul", &ScriptVec3::_mul)
        .bindFunction(u"_div", &ScriptVec3::_div)
        .bindFunction(u"_unm", &ScriptVec3::_unm);
    return cls;
}
