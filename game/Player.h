// One of the two fighters: a match object with an index, the controller that feeds it, its
// own script VM, a table of parameters, a yaw angle, a body cylinder, the damage and attack
// sphere records, the heading of the last hit and its attack definitions. The match calls it
// twice a frame, before and after collision.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "game/Collision.h"
#include "game/Controller.h"
#include "game/Object.h"

class ScriptObject;
class ScriptVM;

namespace tz {

struct PlayerParameter {
    int32_t value, min, max;
    float range;  // max - min; 0.0 is unbounded
    int32_t flag;
};

// What an attack does to the player it hits; scripts hold it as an integer handle.
struct AttackDefinition {
    static constexpr HandleKind kHandleKind = HandleKind::attack;
    HandleToken token;
    class Player* owner = nullptr;
    std::vector<ParameterPair> pairs;  // ended by index kPairsEnd
};

class Player : public Object {
public:
    Player() = default;
    ~Player() override;
    // Detach, attacks, parameters, script VM, controller, then the base release.
    void release() override;

    // Once per player by the match set-up: angle and rotation, the object (kind player),
    // registered with kNotifyPlayers, then the reset. Takes the controller.
    void init(Engine* match, int32_t startAngle, int32_t playerId, const char16_t* folderName,
              std::unique_ptr<Controller> controller, const int32_t startPosition[3]);
    // Controller, script, body, requested move.
    void preUpdate();
    // Move applied, damage spheres, aim point, attack spheres.
    void postUpdate();
    // Normalised into 0 to 6434; the rotation follows about +y.
    void setRotationAngle(int32_t angle);
    // The body cylinder from the current geometry's model (its kind-0 spheres as stored);
    // false, writing nothing, when there is none.
    bool computeBody();

    // Checked access: an index outside the table gives null.
    PlayerParameter* parameter(int32_t index);
    const PlayerParameter* parameter(int32_t index) const;
    int32_t parameterCount() const { return static_cast<int32_t>(parameters.size()); }
    AttackDefinition* defineAttack(std::vector<ParameterPair> pairs);
    Controller* controller() const { return controller_.get(); }
    ScriptVM* vm() const { return vm_; }
    void hashState(StateHash& hash) const;

    int32_t playerId = 0;
    std::vector<PlayerParameter> parameters;
    int32_t rotationAngle = 0;
    BodyCylinder body;
    HitSpheres damageSpheres;
    int32_t aimPoint[3] = {};
    int32_t damageRotation = 0;
    std::vector<std::unique_ptr<AttackDefinition>> attacks;
    AttackDefinition* currentAttack = nullptr;
    HitSpheres attackSpheres;

private:
    void reset();
    void destroyAttacks();
    std::unique_ptr<Controller> controller_;
    ScriptVM* vm_ = nullptr;
};

// The player natives (the common ones first, then the player's and the controller's).
void registerPlayerApi(ScriptObject& root);
// The "notifyPlayers" array of a definition table as pairs, ended by kPairsEnd: n / 2 pairs of
// (index, delta) read as integers. Without the key (or null): absent when allowAbsent (the
// result's second member false), else only the terminator.
struct PairsRead {
    std::vector<ParameterPair> pairs;
    bool present = false;
};
PairsRead readPairs(const ScriptObject& table, bool allowAbsent);

} // namespace tz
