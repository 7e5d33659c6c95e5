// The bullets' collision steps after their frame (the bullet box, hits on the players, one
// side's bullets eroding the other's) and the report of the nearest enemy bullets. None of
// the steps ends a bullet: they set event flags that the bullet's next frame turns into its
// end animation. Only bullets still active (not playing an end animation) take part.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/BulletManager.h"
#include "game/Fixed.h"
#include "game/Match.h"
#include "game/MotionMath.h"
#include "game/Player.h"
#include "game/Stage.h"

namespace tz {

namespace {

// Flags mark only a bullet still flying.
void mark(Bullet& b, int32_t flag) {
    if (b.endState == kBulletFlying) b.eventFlags |= flag;
}

// A bullet that can touch something: active, colliding, with spheres.
bool touches(const Bullet& b) {
    return b.active && !(b.motion->flags & kMotionNoCollision) && b.attackSpheres.radius != 0;
}

bool outside(int32_t centre, int32_t radius, int32_t min, int32_t max) {
    return wideAdd(centre, radius) < min || max < wideSub(centre, radius);
}

} // namespace

void BulletManager::checkStage(const StageBox& box) {
    for (const BRENK_LIST& list : active_)
        forEachBullet(list, [&](Bullet& b) {
            if (!b.active || (b.motion->flags & kMotionNoBox) || b.endState != kBulletFlying) return;
            // Without spheres the record is the bullet's position with radius 0.
            const HitSpheres& s = b.attackSpheres;
            if (outside(s.centre[0], s.radius, box.minX, box.maxX) || outside(s.centre[1], s.radius, box.minY, box.maxY) ||
                outside(s.centre[2], s.radius, box.minZ, box.maxZ))
                b.eventFlags |= kBulletLeftBox;
        });
}

void BulletManager::hitPlayer(Player& player) {
    if (player.damageSpheres.radius == 0) return;
    for (int32_t side = 0; side < 2; ++side) {
        if (side == player.playerId) continue;
        forEachBullet(active_[side], [&](Bullet& b) {
            if (!touches(b) || !player.damageSpheres.overlaps(b.attackSpheres)) return;
            mark(b, kBulletHitPlayer);
            // The damage rotation faces where the bullet came from.
            const auto& pairs = b.motion->pairs ? *b.motion->pairs : b.type->pairs;
            applyHit(player, pairs, b.displacement);
        });
    }
}

void BulletManager::erode() {
    if (!owner_) return;
    for (int32_t i = 0; i < 2 && owner_->player(i); ++i)
        for (const auto& eroders : erosionGroups_[i]) {
            if (brkListEmpty(&eroders->bullets)) continue;
            for (int32_t j = 0; j < 2; ++j) {
                if (j == i || !owner_->player(j)) continue;
                for (const auto& victims : victimGroups_[j]) {
                    if (victims->level >= eroders->level) break;
                    // Marks and budgets change no victim's activity or spheres: the list
                    // stands for every eroder of the group.
                    // With them the box of their centres and their largest radius: an eroder
                    // whose bounds are apart from every victim's skips them all.
                    erosionVictims_.clear();
                    int64_t low[3] = {}, high[3] = {}, largestRadius = 0;
                    forEachBullet(victims->bullets, [&](Bullet& v) {
                        const HitSpheres& s = v.attackSpheres;
                        if (!v.active || s.radius == 0) return;
                        for (int axis = 0; axis < 3; ++axis) {
                            const bool first = erosionVictims_.empty();
                            low[axis] = first ? s.centre[axis] : std::min<int64_t>(low[axis], s.centre[axis]);
                            high[axis] = first ? s.centre[axis] : std::max<int64_t>(high[axis], s.centre[axis]);
                        }
                        largestRadius = std::max<int64_t>(largestRadius, std::llabs(s.radius));
                        erosionVictims_.push_back({&v, {s.centre[0], s.centre[1], s.centre[2]}, s.radius});
                    });
                    if (erosionVictims_.empty()) continue;
                    forEachBullet(eroders->bullets, [&](Bullet& e) {
                        const HitSpheres& es = e.attackSpheres;
                        if (!e.active || es.radius == 0) return;
                        // At least each pair's slack of boundsApart.
                        const int64_t slack = 2 * (std::llabs(es.radius) + largestRadius) + 2;
                        for (int axis = 0; axis < 3; ++axis)
                            if (es.centre[axis] + slack < low[axis] || high[axis] < es.centre[axis] - slack) return;
                        for (const ErosionVictim& victim : erosionVictims_) {
                            if (HitSpheres::boundsApart(es.centre, es.radius, victim.centre, victim.radius)) continue;
                            Bullet& v = *victim.bullet;
                            if (!es.overlaps(v.attackSpheres)) continue;
                            mark(v, kBulletEroded);
                            if (e.erosionBudget == kUnlimitedErosion) continue;
                            // An exhausted eroder still erodes the rest of this loop's victims.
                            const int32_t cost = v.type->victimCost;
                            if (e.erosionBudget > cost) {
                                e.erosionBudget = wrapSub(e.erosionBudget, cost);
                            } else {
                                e.erosionBudget = 0;
                                mark(e, kBulletEroded);
                            }
                        }
                    });
                }
            }
        }
}

int32_t BulletManager::report(int32_t index) {
    const Player* player = owner_ ? owner_->player(index) : nullptr;
    if (!player) return 0;
    const int32_t s = player->playerId & 1;
    if (reportDone_[s]) return reportCount_[s];
    reportDone_[s] = true;
    int32_t& count = reportCount_[s];
    count = 0;
    BulletReport* records = reports_[s];
    constexpr float kToUnits = 0.0009765625f;
    const D3DXVECTOR3 reference{static_cast<float>(player->aimPoint[0]) * kToUnits,
                                static_cast<float>(player->aimPoint[1]) * kToUnits,
                                static_cast<float>(player->aimPoint[2]) * kToUnits};
    for (int32_t side = 0; side < 2; ++side) {
        if (side == s) continue;
        forEachBullet(active_[side], [&](const Bullet& b) {
            if (!touches(b)) return;
            const D3DXVECTOR3 at{static_cast<float>(b.position[0]) * kToUnits, static_cast<float>(b.position[1]) * kToUnits,
                                 static_cast<float>(b.position[2]) * kToUnits};
            const D3DXVECTOR3 apart{at.x - reference.x, at.y - reference.y, at.z - reference.z};
            const float d2 = D3DXVec3LengthSq(&apart);
            // After the records of an equal distance: list order stays.
            int32_t place = 0;
            while (place < count && !(records[place].distanceSquared > d2)) ++place;
            if (place >= kReportSize) return;
            for (int32_t k = (count < kReportSize ? count : kReportSize - 1); k > place; --k) records[k] = records[k - 1];
            const D3DXVECTOR3 forward = forwardOf(b.rotation);
            records[place] = {d2, std::sqrt(d2), {at.x, at.y, at.z}, {forward.x, forward.y, forward.z},
                              static_cast<float>(b.velocity[2]) * kToUnits};
            if (count < kReportSize) ++count;
        });
    }
    return count;
}

} // namespace tz
