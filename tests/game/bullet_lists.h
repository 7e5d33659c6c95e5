// The bullets a test sees in flight, as a vector in list order.
#pragma once
#include <cstdint>
#include <vector>

#include "game/BulletManager.h"

namespace gametest {

inline std::vector<tz::Bullet*> flying(const tz::BulletManager& m, int32_t side) {
    std::vector<tz::Bullet*> out;
    tz::forEachBullet(m.active(side), [&](tz::Bullet& b) { out.push_back(&b); });
    return out;
}

} // namespace gametest
