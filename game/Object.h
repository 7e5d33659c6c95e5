// What the players (and the bullets) of a match share: the owning match, the script folder,
// a fixed-point position with a quaternion rotation, the velocity model that turns a
// requested velocity into this frame's move, the move's result after collision, and the
// loaded models (geometries) with their named animations, one of which is current.
//
// Units: positions, moves and velocities are int32 in 1/1024 of a world unit (velocities
// per frame); game angles int32 in 1/1024 radian, 0 to 6434 (game/Fixed.h).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/rcptr.h"
#include "game/GameModel.h"
#include "game/HandleRegistry.h"
#include "os/d3dx/d3dx.h"

class L3DAnimInstance;
class L3DRenderer;

namespace tz {

class Engine;
class Object;
class StateHash;
struct Geometry;
struct HitSpheres;

// One named animation of a geometry; scripts hold it by token.
struct AnimationEntry {
    static constexpr HandleKind kHandleKind = HandleKind::animationEntry;
    HandleToken token;
    Geometry* geometry = nullptr;
    // The instance's animation instance; null only in the fallback default entry.
    noxl::rcptr<L3DAnimInstance> animation;
};

// A loaded model owned by one object; scripts hold it by token.
struct Geometry {
    static constexpr HandleKind kHandleKind = HandleKind::geometry;
    HandleToken token;
    Object* object = nullptr;
    GameModel model;
    std::vector<std::unique_ptr<AnimationEntry>> animations;  // in the model's order
    AnimationEntry* defaultAnimation = nullptr;

    Geometry() = default;
    Geometry(const Geometry&) = delete;
    Geometry& operator=(const Geometry&) = delete;
    // The entries (their animation handles) first, then the instance and the model.
    ~Geometry();
};

// 0 to 6434 inclusive: 6434 is subtracted while the angle is above 6434 and added while it is
// below 0, computed in closed form (the loop takes some 333,000 turns for INT32_MIN).
int32_t normaliseAngle(int32_t angle);
// The move result bits of one axis (shift 0, 3 or 6 for x, y, z): 1 the move differs from the
// request, 2 it also lost more than half, 4 it also became 0.
int32_t moveResultOf(const int32_t requested[3], const int32_t actual[3]);
// One axis of the velocity model: the velocity follows its target by the acceleration, then
// (bias below 1024) the target follows the velocity by the bias fraction.
void followTarget(int32_t& velocity, int32_t& target, int32_t acceleration, int32_t bias);

class Object {
public:
    static constexpr uint32_t kRegistered = 0x1;
    static constexpr uint32_t kNotifyPlayers = 0x2;
    static constexpr uint32_t kHidden = 0x4;
    static constexpr int32_t kMoveWorldAxes = 0x1;
    enum Kind : int32_t { kPlayer = 0, kBullet = 1 };

    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    // Releases when the object still has an owner.
    virtual ~Object();
    // Detaches, destroys every geometry and drops the owner; nothing once the owner is null.
    virtual void release();
    // The current geometry (unless hidden) with the normalised light direction and colours A, B.
    virtual void draw(const float lightDirection[3], const float colourA[4], const float colourB[4]);
    // Called on both players when an object with kNotifyPlayers is detached.
    virtual void onNotify(Object* detached);

    // Owner, interned folder, kind, position and rotation; zero velocities, bias 1024, no
    // geometries. Does not register the object.
    void init(Engine* owner, const D3DXQUATERNION& rotation, const int32_t position[3], const char16_t* folderName,
              int32_t kind);
    // Registration ends (flags 0-2 cleared, self and moveResult 0); the players are told when
    // kNotifyPlayers was set. Nothing for an object that is not registered.
    void detach();

    // The model of that name in the object's folder, with its animation entries. A loader
    // failure (a fatal report) passes on after the half-built geometry is gone.
    Geometry* loadGeometry(const char16_t* name);
    // A further instance of the source's model (the bullets of one type share the first one's).
    Geometry* shareGeometry(const Geometry& source);
    // The first entry with an animation of that name (no case), else the default entry.
    AnimationEntry* findAnimation(Geometry& geometry, const char16_t* name) const;
    // Makes the entry's geometry current and restarts its animation (effects of the old
    // current animation's instance stop first).
    void setCurrentAnimation(AnimationEntry* entry);
    // Switches the current geometry's animation without the reset; acts as
    // setCurrentAnimation when there is no current geometry.
    void addCurrentAnimation(AnimationEntry* entry);
    // Frames of the entry's animation (0 without); the loop frame is min(loop + 1, length).
    static int32_t animationLastFrame(const AnimationEntry* entry);
    static int32_t animationLoopFrame(const AnimationEntry* entry);
    // Current geometry and animation cleared, every geometry destroyed (their tokens end).
    void destroyGeometries();
    // The effects that the current animation's instance started stop.
    void stopCurrentEffects();

    // The two halves of the movement step; between them the owner may edit move.
    void computeMove();
    void applyMove();
    // A hit-sphere record of the current geometry's enabled groups of one kind (3 or 4).
    void updateHitSpheres(HitSpheres& record, int32_t groupKind) const;
    // The object's simulated state into the hash: everything but the model's drawing.
    void hashState(StateHash& hash) const;

    Engine* owner = nullptr;
    const char16_t* folder = nullptr;  // interned in the owner's script host
    int32_t kind = kPlayer;
    uint32_t flags = 0;
    Object* self = nullptr;  // the object while registered, null otherwise
    int32_t position[3] = {};
    D3DXQUATERNION rotation = {0, 0, 0, 1};
    int32_t velocity[3] = {};  // local axes unless moveFlags has kMoveWorldAxes
    int32_t targetVelocity[3] = {};
    int32_t acceleration[3] = {};
    int32_t bias[3] = {1024, 1024, 1024};  // 1/1024 fractions; 1024 is off
    int32_t requestedMove[3] = {};
    int32_t move[3] = {};
    int32_t moveFlags = 0;
    int32_t moveResult = 0;
    std::vector<std::unique_ptr<Geometry>> geometries;
    Geometry* currentGeometry = nullptr;
    AnimationEntry* currentAnimation = nullptr;

protected:
    // Links the geometry at the end and gives it its entries: every animation of the model but
    // the editor's own, the last one named "default" as the default, or a fallback without
    // animation.
    Geometry* addGeometry(std::unique_ptr<Geometry> geometry);
    L3DRenderer* renderer() const;
};

} // namespace tz
