// The bullet natives: a player's script defines bullet types and motions, asks whether a
// spawn is possible and fires; a brain reads the enemy bullets nearest to a player. Type and
// motion handles are looked up on every use (a player's reset ends its own), so a stale one
// is refused by the argument reader; 0 means none and fires nothing. The types and motions of
// the other side are live handles too.
#include "game/BulletManager.h"
#include "game/BulletTables.h"
#include "game/Match.h"
#include "game/Player.h"
#include "game/PlayerQueries.h"
#include "game/ScriptHandle.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

Handle<BulletType> bulletDefineType(HSQUIRRELVM vm, ScriptObject definition) {
    Player* p = callingPlayer(vm);
    if (!p) return nullptr;
    BulletTypeDefinition d = readTypeTable(definition, p->playerId, p->folder);
    d.pairs = readPairs(definition, false).pairs;
    return p->owner->bulletManager().defineType(d);
}

// A motion without a live type is no motion: 0.
Handle<BulletMotion> bulletDefineMotion(HSQUIRRELVM vm, ScriptObject definition) {
    Player* p = callingPlayer(vm);
    if (!p) return nullptr;
    MotionDefinition d = readMotionTable(definition);
    PairsRead pairs = readPairs(definition, true);
    if (pairs.present) d.pairs = std::move(pairs.pairs);
    return p->owner->bulletManager().compileMotion(d);
}

bool bulletCanAdd(HSQUIRRELVM vm, HandleOrNone<BulletMotion> motion) {
    Player* p = callingPlayer(vm);
    return p && motion && p->owner->bulletManager().canSpawn(*motion);
}

// A spawn in the firing player's axes; "target" 0 or 1 names that player while it is in the
// match, anything else none.
bool bulletAdd(HSQUIRRELVM vm, HandleOrNone<BulletMotion> motion, ScriptObject spawn) {
    Player* p = callingPlayer(vm);
    if (!p || !motion) return false;
    const SpawnTable s = readSpawnTable(spawn);
    const Player* aim = s.target >= 0 ? p->owner->player(s.target) : nullptr;
    return p->owner->bulletManager().requestSpawn(s.position, s.rotation, *motion, true, aim ? aim->self : nullptr,
                                                  s.targetOffset);
}

} // namespace

ScriptObject bulletGetReport(HSQUIRRELVM vm, int32_t player) {
    Engine* match = matchOf(vm);
    ScriptVM* self = ScriptVM::fromVM(vm);
    const int32_t n = match ? match->bulletManager().report(player) : 0;
    ScriptObject table = scriptNewTable(vm);
    table.setSlotInt(u"count", n);
    ScriptObject data = scriptNewArray(vm, 4 * n);
    const BulletReport* records = n ? match->bulletManager().reports(player) : nullptr;
    for (int32_t k = 0; k < n && self; ++k) {
        const BulletReport& r = records[k];
        data.setSlot(4 * k, self->newVec3(r.position[0], r.position[1], r.position[2]));
        data.setSlot(4 * k + 1, self->newVec3(r.forward[0], r.forward[1], r.forward[2]));
        data.setSlot(4 * k + 2, r.speed);
        data.setSlot(4 * k + 3, r.distance);
    }
    table.setSlot(u"data", data);
    return table;
}

void registerBulletNatives(ScriptObject& root) {
    root.bindFunction(u"bulletDefineType", bulletDefineType)
        .bindFunction(u"bulletDefineMotion", bulletDefineMotion)
        .bindFunction(u"bulletCanAdd", bulletCanAdd)
        .bindFunction(u"bulletAdd", bulletAdd);
}

} // namespace tz
