// The brain script's natives: what a computer opponent may know (its level, which player it
// drives, both players' places, facings, bodies and parameters, the enemy bullets nearest to a
// player, the stage box) and the one thing it may do, set button values. The VM's owner B is the brain controller, checked
// against the match's players' controllers.
#include "game/Controller.h"
#include "game/Match.h"
#include "game/Player.h"
#include "game/PlayerQueries.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

ControllerBrain* brainOf(HSQUIRRELVM vm) {
    Engine* match = matchOf(vm);
    const ScriptOwner* owner = match ? ScriptVM::ownerOf(vm) : nullptr;
    return owner ? match->brainOwning(owner->ownerB) : nullptr;
}

int32_t brainGetLevel(HSQUIRRELVM vm) {
    const ControllerBrain* b = brainOf(vm);
    return b ? b->level() : 0;
}

int32_t brainGetPlayerId(HSQUIRRELVM vm) {
    const ControllerBrain* b = brainOf(vm);
    return b ? b->playerIndex() : 0;
}

ScriptObject stageGetCollMove(HSQUIRRELVM vm) {
    Engine* match = matchOf(vm);
    const StageBox box = match ? match->stage().playerBox : StageBox{};
    ScriptObject table = scriptNewTable(vm);
    table.setSlotFloat(u"minX", unitsOf(box.minX));
    table.setSlotFloat(u"minY", unitsOf(box.minY));
    table.setSlotFloat(u"minZ", unitsOf(box.minZ));
    table.setSlotFloat(u"maxX", unitsOf(box.maxX));
    table.setSlotFloat(u"maxY", unitsOf(box.maxY));
    table.setSlotFloat(u"maxZ", unitsOf(box.maxZ));
    return table;
}

} // namespace

void registerBrainApi(ScriptObject& root) {
    registerCommonApi(root);
    root.bindFunction(u"brainGetLevel", brainGetLevel)
        .bindFunction(u"brainGetPlayerId", brainGetPlayerId)
        .bindFunction(u"ctrlSetValue", ctrlSetValue)
        .bindFunction(u"playerGetName", playerIndexGetName)
        .bindFunction(u"playerGetParameterValue", playerIndexGetParameterValue)
        .bindFunction(u"playerGetCollMove", playerIndexGetCollMove)
        .bindFunction(u"playerGetPos", playerIndexGetPos)
        .bindFunction(u"playerGetRot", playerIndexGetRot)
        .bindFunction(u"playerGetDamageTarget", playerIndexGetDamageTarget)
        .bindFunction(u"bulletGetReport", bulletGetReport)
        .bindFunction(u"stageGetCollMove", stageGetCollMove);
}

} // namespace tz
