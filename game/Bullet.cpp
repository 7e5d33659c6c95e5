#include "game/Bullet.h"

#include "game/BulletManager.h"
#include "game/StateHash.h"

namespace tz {

Bullet::Bullet(BulletType* type) : type(type) {
    for (BulletLink* link : {&listLink, &victimLink, &erosionLink}) {
        link->node.next = link->node.prev = &link->node;
        link->bullet = this;
    }
}

void Bullet::hashState(StateHash& hash) const {
    hash.addUint64(type->token.value());
    hash.addInt32(endState).addUint32(frameCounter).addUint32(stepCursor);
    hash.addInt32(eventFlags).addInt32(erosionBudget).addUint32(lockFlags).addFloat(turnLimit);
    hash.addFloat(spin.x).addFloat(spin.y).addFloat(spin.z).addFloat(spin.w);
    hash.addInt32(spawnKind).addInt32(spawnRepeat).addInt32(spawnInterval).addInt32(spawnCountdown);
    hash.addInt32(bindCursor);
}

} // namespace tz
