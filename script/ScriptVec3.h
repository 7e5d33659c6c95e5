// The script class "Vec3": three floats as the instance's user data, with lengths,
// normalisation, rotations about the axes (as the D3DX rotation matrices and
// D3DXVec3TransformNormal compute them), two heading angles, component access by name and
// the arithmetic operators. Script angles are degrees.
#pragma once
#include "script/ScriptObject.h"

// The instance user data, and the methods bound on it.
struct ScriptVec3 {
    float x;
    float y;
    float z;

    // The class carries this tag, and every reader of a Vec3 checks it, so an instance of
    // another class is never read as three floats.
    static SQUserPointer scriptTypeTag();

    // One Vec3 argument copies it, one number sets all three, three numbers set x, y, z; any
    // other count writes nothing ("constructor" zeroes first).
    void construct(const ScriptArgs& args);
    void set(const ScriptArgs& args);
    float lengthSq();
    float length();
    float lengthXZSq();
    float lengthXZ();
    float lengthYSq();
    float lengthY();
    ScriptObject normalize(HSQUIRRELVM vm);
    ScriptObject rotateX(HSQUIRRELVM vm, float degrees);
    ScriptObject rotateY(HSQUIRRELVM vm, float degrees);
    ScriptObject rotateZ(HSQUIRRELVM vm, float degrees);
    // Heading in the XZ plane from +Z toward +X, and the angle below the XZ plane, in [0, 360].
    float getAngleXZ();
    float getAngleY();
    float _set(const char16_t* key, float value);
    float _get(const char16_t* key);
    ScriptObject _add(HSQUIRRELVM vm, ScriptObject other);
    ScriptObject _sub(HSQUIRRELVM vm, ScriptObject other);
    ScriptObject _mul(HSQUIRRELVM vm, float s);
    ScriptObject _div(HSQUIRRELVM vm, float s);
    ScriptObject _unm(HSQUIRRELVM vm);
};

// Creates "Vec3" in the VM's root table with its methods; the empty handle on failure.
ScriptObject scriptCreateVec3Class(HSQUIRRELVM vm);
// The floats of a Vec3 value; null, reported as "can't get instance up", for anything else.
ScriptVec3* scriptGetVec3(const ScriptObject& value);
