/*
 * Copies script tables slot by slot into plain records, turning vectors into fixed point and
 * axis-angle pairs into quaternions on the way. The deepest path starts in readMotionTable: each
 * event table goes through readEvent, which cuts the flat bind array into groups for
 * readSpawnBind. Step texts stay strings for compileSteps to parse later, and type and motion
 * handles stay unchecked integers. The notify pairs are left unset here; the natives that call
 * these readers fill them in afterwards.
 */
#include "game/BulletTables.h"

#include <cmath>

#include "game/Fixed.h"
#include "script/ScriptObject.h"
#include "script/ScriptVec3.h"

namespace tz {

namespace {

constexpr float kDegrees = 0.017453292f;

// A Vec3 element, or null (the fallback) for a null value; anything else is the Vec3
// reader's refusal.
const ScriptVec3* vec3Of(const ScriptObject& value) { return value.isNull() ? nullptr : scriptGetVec3(value); }

// Writes all three elements on either path, so the caller's array needs no clearing first; a y of
// 1.5 becomes 1536.
void fixedOf(const ScriptVec3* v, int32_t out[3]) {
    if (v)
        toFixed(v->x, v->y, v->z, out);
    else
        out[0] = out[1] = out[2] = 0;
}

std::u16string stringSlot(const ScriptObject& table, const char16_t* key) { return table.getSlotString(key); }

// A string gives one text, an array one text per element (a non-string element is empty).
std::vector<std::u16string> textList(const ScriptObject& table, const char16_t* one, const char16_t* many) {
    // The singular key wins whenever it exists: if its value is neither a string nor an array the
    // list stays empty, and the plural key is not tried.
    const char16_t* key = table.hasSlot(one) ? one : many;
    const ScriptObject value = table.getSlot(key);
    std::vector<std::u16string> texts;
    if (value.type() == OT_STRING) {
        texts.emplace_back(table.getSlotString(key));
    } else if (value.type() == OT_ARRAY) {
        const int32_t n = value.getSize();
        // An empty element keeps its place in the list, because compileTurn chooses by the number
        // of texts: a single one may carry ranges, several are combined into one fixed turn.
        for (int32_t i = 0; i < n; ++i) texts.emplace_back(value.getSlotString(i));
    }
    return texts;
}

EventDefinition readEvent(const ScriptObject& event) {
    EventDefinition e;
    e.frame = event.getSlotInt(u"frame");
    e.move = stringSlot(event, u"move");
    e.lockon = stringSlot(event, u"lockon");
    e.rotations = textList(event, u"rot", u"rots");
    e.spins = textList(event, u"drot", u"drots");
    const ScriptObject binds = event.getSlot(u"binds");
    if (binds.type() == OT_ARRAY) {
        const int32_t n = binds.getSize();
        // With 12 elements this reads binds at 0 and 5 and drops the last two, so no bind is read
        // past the end of the array.
        for (int32_t first = 0; first + 5 <= n; first += 5) e.binds.push_back(readSpawnBind(binds, first));
    }
    e.genRand = stringSlot(event, u"genRand");
    e.genSet = stringSlot(event, u"genSet");
    e.genPat = stringSlot(event, u"genPat");
    e.genColl = stringSlot(event, u"genColl");
    return e;
}

} // namespace

BulletTypeDefinition readTypeTable(const ScriptObject& table, int32_t side, const char16_t* folder) {
    BulletTypeDefinition d;
    d.side = side;
    d.folder = folder;
    d.geometryName = table.getSlotString(u"geometryName");
    d.victimLevel = table.getSlotInt(u"victimLevel");
    d.victimCost = table.getSlotInt(u"victimCost");
    d.erosionLevel = table.getSlotInt(u"erosionLevel");
    d.erosionCost = table.getSlotInt(u"erosionCost");
    d.count = table.getSlotInt(u"count");
    return d;
}

SpawnBind readSpawnBind(const ScriptObject& binds, int32_t first) {
    SpawnBind b;
    b.motion = binds.getSlotInt(first);
    fixedOf(vec3Of(binds.getSlot(first + 1)), b.offset);
    const ScriptVec3* axis = vec3Of(binds.getSlot(first + 2));
    const float degrees = binds.getSlotFloat(first + 3);
    // Axis (0, 1, 0) with 90 degrees gives about (0, 0.707, 0, 0.707); a null axis or an angle
    // under 0.0001 degrees keeps the identity the record starts with.
    if (axis && !(std::fabs(degrees) < 0.0001f)) {
        const D3DXVECTOR3 a{axis->x, axis->y, axis->z};
        D3DXQuaternionRotationAxis(&b.rotation, &a, degrees * kDegrees);
    }
    fixedOf(vec3Of(binds.getSlot(first + 4)), b.targetOffset);
    return b;
}

MotionDefinition readMotionTable(const ScriptObject& table) {
    MotionDefinition d;
    d.type = table.getSlotInt(u"type");
    d.flags = table.getSlotInt(u"flags");
    d.timeout = table.getSlotInt(u"timeout");
    const ScriptObject events = table.getSlot(u"events");
    if (events.type() == OT_ARRAY) {
        const int32_t n = events.getSize();
        for (int32_t i = 0; i < n; ++i) {
            const ScriptObject event = events.getSlot(i);
            if (event.type() == OT_TABLE) d.events.push_back(readEvent(event));
        }
    }
    return d;
}

SpawnTable readSpawnTable(const ScriptObject& table) {
    SpawnTable s;
    fixedOf(vec3Of(table.getSlot(u"pos")), s.position);
    const ScriptVec3* axis = vec3Of(table.getSlot(u"rotAxis"));
    if (axis && table.hasSlot(u"rotAngle")) {
        D3DXVECTOR3 a{axis->x, axis->y, axis->z};
        D3DXVec3Normalize(&a, &a);
        D3DXQuaternionRotationAxis(&s.rotation, &a, table.getSlotFloat(u"rotAngle") * kDegrees);
    }
    if (table.hasSlot(u"target")) {
        const int32_t target = table.getSlotInt(u"target");
        // Any other number leaves -1, so bulletAdd, which looks up a player for every target from
        // 0 up, never asks for an index such as 2.
        if (target == 0 || target == 1) s.target = target;
    }
    fixedOf(vec3Of(table.getSlot(u"targetOffset")), s.targetOffset);
    return s;
}

} // namespace tz
