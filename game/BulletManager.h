// The match's bullets: the types and motions both players define, the queue of spawn
// requests and the bullets in flight per side. Until bullet types exist the manager holds
// nothing: its steps run in their places of the frame and find nothing to do.
#pragma once
#include <cstdint>

namespace tz {

class Engine;
class StateHash;

class BulletManager {
public:
    BulletManager() = default;
    BulletManager(const BulletManager&) = delete;
    BulletManager& operator=(const BulletManager&) = delete;
    ~BulletManager() { shutdown(); }

    // Empty lists; before the players exist.
    void setup(Engine* owner);
    // Everything of one side goes (a player's reset): every bullet in flight of both sides
    // ends and the pending spawns are dropped, then the side's motions, types and groups.
    void removeSide(int32_t side);
    // The frame's step: bullets in flight of side 0, then side 1, then the queued spawns.
    void update();
    // After update: the bullet box, hits on player 0 then player 1, bullet against bullet.
    void collide();
    // Every bullet in flight of side 0, then side 1.
    void draw(const float lightDirection[3], const float colourA[4], const float colourB[4]);
    // The simulated state: types, motions, pending spawns, bullets in flight.
    void hashState(StateHash& hash) const;
    void shutdown();

    Engine* owner() const { return owner_; }
    // Bullets in flight, of both sides.
    uint32_t activeCount() const { return 0; }

private:
    Engine* owner_ = nullptr;
};

} // namespace tz
