// The natives every VM gets in its root table before the game adds its own: "sysError",
// "sysRun" and twelve math natives. Script angles are degrees.
#pragma once
#include "script/ScriptObject.h"

// Registers the fourteen natives, in their fixed order, into root.
void scriptBindSystemNatives(ScriptObject& root);

// The math natives, callable directly.
ScriptObject mathGetAbsolute(HSQUIRRELVM vm, ScriptObject value);
// As repeated single-precision steps of 360 into [0, 360] (into [-180, 180]); magnitudes from
// 2^33 up, where a step no longer changes the value, reduce by the exact remainder, and
// infinities give NaN.
float mathRoundAngle360(float a);
float mathRoundAngle180(float a);
float mathSqrt(float a);
float mathRcp(float a);
float mathSin(float degrees);
float mathCos(float degrees);
float mathTan(float degrees);
float mathAsin(float a);
float mathAcos(float a);
float mathAtan(float a);
float mathAtan2(float y, float x);
