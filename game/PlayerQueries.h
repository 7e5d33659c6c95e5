// The natives that read a player of the match by index (0 or 1), shared by the player,
// camera, brain and system APIs, and the camera's one writer. An index other than 0 and 1, a
// missing player or a parameter index outside the player's table reads 0, 0.0, zeros or the
// empty string and writes nothing. They reach the match through the VM's owner A.
#pragma once
#include <cstdint>

#include "script/ScriptObject.h"

namespace tz {

class Player;

// The player whose script the VM runs (owner B checked against the match's players), or null.
Player* callingPlayer(HSQUIRRELVM vm);

int32_t playerIndexGetParameterValue(HSQUIRRELVM vm, int32_t player, int32_t index);
// The clamping rule of the player's record applies.
void playerIndexSetParameterValue(HSQUIRRELVM vm, int32_t player, int32_t index, int32_t value);
// A new table {"radius", "top", "bottom"}: the body cylinder in units.
ScriptObject playerIndexGetCollMove(HSQUIRRELVM vm, int32_t player);
ScriptObject playerIndexGetPos(HSQUIRRELVM vm, int32_t player);
// Degrees: the game angle x 0.05595291.
float playerIndexGetRot(HSQUIRRELVM vm, int32_t player);
ScriptObject playerIndexGetDamageTarget(HSQUIRRELVM vm, int32_t player);
// The interned script folder (lower case, ending in '/').
const char16_t* playerIndexGetName(HSQUIRRELVM vm, int32_t player);

// ctrlSetValue of the player and the brain APIs: a button's value on the controller of the
// calling VM's object (the player's controller, or the brain controller itself).
void ctrlSetValue(HSQUIRRELVM vm, int32_t button, float value);

// The bullet natives of the player API, after the controller's: bulletDefineType,
// bulletDefineMotion, bulletCanAdd, bulletAdd.
void registerBulletNatives(ScriptObject& root);
// The brain's report of the (at most four) enemy bullets nearest to a player: a new table
// {"count": n, "data": [position, forward, speed, distance] x n}; count 0 and an empty array
// for an index without a player.
ScriptObject bulletGetReport(HSQUIRRELVM vm, int32_t player);

// A new Vec3 of the calling VM at a fixed-point point, in units.
ScriptObject vec3OfFixed(HSQUIRRELVM vm, const int32_t fixed[3]);
// Game angle to script degrees.
float degreesOf(int32_t angle);
// Fixed point to units, in single precision.
float unitsOf(int32_t fixed);

} // namespace tz
