// The bullet tables a player's script writes, read into the records the bullet manager
// takes: a bullet type ("bulletDefineType"), a motion ("bulletDefineMotion") and a spawn
// ("bulletAdd"). A missing key reads as 0, empty or none, and so does a value of another
// type; vectors go through the script's Vec3 reader. "notifyPlayers" is the pair reader's.
#pragma once
#include <cstdint>

#include "game/BulletManager.h"
#include "game/BulletMotion.h"
#include "os/d3dx/d3dx.h"

class ScriptObject;

namespace tz {

// "geometryName", "victimLevel", "victimCost", "erosionLevel", "erosionCost", "count" for the
// defining player's side and folder.
BulletTypeDefinition readTypeTable(const ScriptObject& table, int32_t side, const char16_t* folder);

// "type", "flags", "timeout" and "events"; event entries that are not tables are passed over.
MotionDefinition readMotionTable(const ScriptObject& table);
// The five elements of one bind ("binds" from element first): motion handle, offset, rotation
// axis, rotation angle in degrees, target offset; a null vector is zero (an axis: no turn).
SpawnBind readSpawnBind(const ScriptObject& binds, int32_t first);

// A spawn table: where a bullet starts in the firing player's axes, and what it aims at.
struct SpawnTable {
    int32_t position[3] = {};     // "pos", fixed point
    D3DXQUATERNION rotation = {0.0f, 0.0f, 0.0f, 1.0f};  // "rotAxis" with "rotAngle" (degrees)
    int32_t target = -1;          // "target": 0 or 1 a player index; -1 none
    int32_t targetOffset[3] = {};  // "targetOffset", fixed point
};
SpawnTable readSpawnTable(const ScriptObject& table);

} // namespace tz
