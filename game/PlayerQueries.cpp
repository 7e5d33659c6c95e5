/*
 * Answers scripts' questions about the players of a match and converts fixed-point numbers and
 * game angles to script units. A VM leads to its match, and the match to a player, found by index
 * or, for callingPlayer, through the VM's owner B. The lookup is repeated on each call, so no
 * player pointer is kept between calls. Without a player the by-index readers still return a value
 * of the usual type.
 */
#include "game/PlayerQueries.h"

#include "game/Match.h"
#include "game/Player.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

// The index is not checked here; Engine::player is relied on to give null for one without a
// player.
Player* indexed(HSQUIRRELVM vm, int32_t player) {
    Engine* match = matchOf(vm);
    return match ? match->player(player) : nullptr;
}

} // namespace

Player* callingPlayer(HSQUIRRELVM vm) {
    Engine* match = matchOf(vm);
    const ScriptOwner* owner = match ? ScriptVM::ownerOf(vm) : nullptr;
    // owner is non-null only if match is, so this one test covers both.
    return owner ? match->playerOwning(owner->ownerB) : nullptr;
}

// The factor is exactly 1/1024: 1536 becomes 1.5.
float unitsOf(int32_t fixed) { return static_cast<float>(fixed) * 0.0009765625f; }

// An angle of 1608 gives about 89.97 degrees.
float degreesOf(int32_t angle) { return static_cast<float>(angle) * 0.05595291f; }

ScriptObject vec3OfFixed(HSQUIRRELVM vm, const int32_t fixed[3]) {
    ScriptVM* self = ScriptVM::fromVM(vm);
    if (!self) return ScriptObject(vm);
    return self->newVec3(unitsOf(fixed[0]), unitsOf(fixed[1]), unitsOf(fixed[2]));
}

int32_t playerIndexGetParameterValue(HSQUIRRELVM vm, int32_t player, int32_t index) {
    Player* p = indexed(vm, player);
    const PlayerParameter* parameter = p ? p->parameter(index) : nullptr;
    return parameter ? parameter->value : 0;
}

void playerIndexSetParameterValue(HSQUIRRELVM vm, int32_t player, int32_t index, int32_t value) {
    Player* p = indexed(vm, player);
    if (PlayerParameter* parameter = p ? p->parameter(index) : nullptr)
        parameter->value = clampParameter(value, parameter->min, parameter->max, parameter->range);
}

ScriptObject playerIndexGetCollMove(HSQUIRRELVM vm, int32_t player) {
    const Player* p = indexed(vm, player);
    // The table is created before the player matters, so its three fields exist even when they are
    // all 0.
    ScriptObject table = scriptNewTable(vm);
    table.setSlotFloat(u"radius", p ? unitsOf(p->body.radius) : 0.0f);
    table.setSlotFloat(u"top", p ? unitsOf(p->body.top) : 0.0f);
    table.setSlotFloat(u"bottom", p ? unitsOf(p->body.bottom) : 0.0f);
    return table;
}

ScriptObject playerIndexGetPos(HSQUIRRELVM vm, int32_t player) {
    static constexpr int32_t kOrigin[3] = {};
    const Player* p = indexed(vm, player);
    return vec3OfFixed(vm, p ? p->position : kOrigin);
}

float playerIndexGetRot(HSQUIRRELVM vm, int32_t player) {
    const Player* p = indexed(vm, player);
    return p ? degreesOf(p->rotationAngle) : 0.0f;
}

ScriptObject playerIndexGetDamageTarget(HSQUIRRELVM vm, int32_t player) {
    static constexpr int32_t kOrigin[3] = {};
    const Player* p = indexed(vm, player);
    return vec3OfFixed(vm, p ? p->aimPoint : kOrigin);
}

const char16_t* playerIndexGetName(HSQUIRRELVM vm, int32_t player) {
    const Player* p = indexed(vm, player);
    return p && p->folder ? p->folder : u"";
}

} // namespace tz
