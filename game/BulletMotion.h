// Bullet motions: what a bullet does frame by frame, as a short program of timed steps. A
// player's script writes a motion as a table of events with step texts ("move", "lockon",
// "rot", "genPat", ...); the compiler turns it once into an array of steps with numeric
// operands, so the bullets' per-frame interpreter never parses text.
//
// Units: speeds and offsets in fixed point (1/1024 world unit, per frame); angles in radians
// (the texts give degrees); frames counted from the bullet's start.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/HandleRegistry.h"
#include "game/ParameterPair.h"
#include "os/d3dx/d3dx.h"

namespace tz {

struct BulletType;

// One bullet a spawn step creates, placed relative to the bullet that spawns it.
struct SpawnBind {
    int32_t motion = 0;         // a motion handle; checked when the spawn happens
    int32_t offset[3] = {};     // fixed point, in the spawner's axes
    D3DXQUATERNION rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t targetOffset[3] = {};
};

enum StepKind : int32_t {
    kStepMove = 0,
    kStepLockOn = 1,
    kStepRot = 2,       // a one-time turn
    kStepDrot = 3,      // a turn every frame
    kStepGenRand = 4,   // periodic spawn of one random bind
    kStepGenSet = 5,    // periodic spawn of the binds in turn
    kStepGenPat = 6,    // periodic spawn along a direction set
    kStepGenColl = 7,   // spawn on contact with the bullet box
    kStepNone = 8,      // a step not yet filled
};

// Lock-on words of a step.
constexpr int32_t kLockContinue = 0x1;    // "continue": homing does not end once passed
constexpr int32_t kLockHorizontal = 0x2;  // "xz": turns in the horizontal plane only
// Contact axes and words of a genColl step.
enum ContactAxis : int32_t { kContactX = 0, kContactY = 1, kContactZ = 2, kContactXZ = 3 };
constexpr int32_t kContactExit = 0x1;  // "exit": the spawner ends at the contact
// The direction sets r1 to r5 of a genPat step.
constexpr int32_t kPatternCount = 5;

struct MoveOperands {
    int32_t speed = 0, targetSpeed = 0, acceleration = 0;
};
struct LockOnOperands {
    int32_t lockFlags = 0;
    float turnStart = 0.0f, turnEnd = 0.0f, turnStep = 0.0f;  // radian per frame
};
// The turn of rot and drot: axis base + range x random, angle base + range x random.
struct RotationOperands {
    float axisBase[3] = {}, axisRange[3] = {};
    float angleBase = 0.0f, angleRange = 0.0f;
};
struct SpawnOperands {
    int32_t interval = 0, repeat = 0;
    int32_t pattern = 0;                 // genPat: 0 to 4
    int32_t axis = kContactX, collFlags = 0;  // genColl
};

// One compiled step; only the operands of its kind are meaningful.
struct MotionStep {
    uint32_t frame = 0;
    int32_t kind = kStepNone;
    MoveOperands move;
    LockOnOperands lockOn;
    RotationOperands rotation;
    SpawnOperands spawn;
    std::vector<SpawnBind> binds;  // spawn kinds; the step's own copy of its event's binds
};

// Motion flags.
constexpr int32_t kMotionNoCollision = 0x1;  // no player hits, no erosion, not reported
constexpr int32_t kMotionNoBox = 0x2;        // the stage's bullet box does not end it

struct BulletMotion {
    static constexpr HandleKind kHandleKind = HandleKind::bulletMotion;
    HandleToken token;
    BulletType* type = nullptr;
    int32_t flags = 0;
    int32_t timeout = 0;  // frames until the fade-out; 0 never
    // Without pairs of its own the type's pairs apply to a player hit.
    std::optional<std::vector<ParameterPair>> pairs;
    std::vector<MotionStep> steps;  // in program order, not sorted by frame
};

// One event of a motion table, as read: its frame and its step texts.
struct EventDefinition {
    int32_t frame = 0;
    std::u16string move, lockon;
    std::vector<std::u16string> rotations;  // "rot", else "rots"
    std::vector<std::u16string> spins;      // "drot", else "drots"
    std::vector<SpawnBind> binds;
    std::u16string genRand, genSet, genPat, genColl;
};

// A motion table, as read. The pairs are the pair reader's (absent: the type's apply).
struct MotionDefinition {
    int32_t type = 0;  // a bullet type handle
    int32_t flags = 0;
    int32_t timeout = 0;
    std::optional<std::vector<ParameterPair>> pairs;
    std::vector<EventDefinition> events;
};

// The steps of the events, in event order and within an event in the order move, lockon,
// rot, drot, genRand, genSet, genPat, genColl; texts that are empty make no step, nor do
// spawn texts of an event without binds.
std::vector<MotionStep> compileSteps(const std::vector<EventDefinition>& events);

// Degrees of a step text to radians: multiplied in double precision, stored as single.
float stepRadians(float degrees);

} // namespace tz
