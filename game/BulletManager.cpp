#include "game/BulletManager.h"

#include "game/StateHash.h"

namespace tz {

void BulletManager::setup(Engine* owner) { owner_ = owner; }

// Nothing of either side exists yet: no bullet to end, no spawn to drop, no type or motion.
void BulletManager::removeSide(int32_t) {}

void BulletManager::update() {}

void BulletManager::collide() {}

void BulletManager::draw(const float*, const float*, const float*) {}

// Counts of the types, motions, pending spawns and bullets in flight of side 0 and side 1.
void BulletManager::hashState(StateHash& hash) const {
    hash.addUint32(0).addUint32(0).addUint32(0).addUint32(0).addUint32(0);
}

void BulletManager::shutdown() { owner_ = nullptr; }

} // namespace tz
