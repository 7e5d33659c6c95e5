#include "game/BulletMotion.h"

#include <cmath>

#include "game/Fixed.h"
#include "game/MotionMath.h"
#include "game/StepText.h"
#include "platform/brkString.h"

namespace tz {

namespace {

// Word buffers of the step texts, in units with the terminator.
constexpr uint32_t kLockOnWord = 32;
constexpr uint32_t kNameWord = 10;

// ---- compiling the texts ----

// "a [b [c]]": speed, target speed (a), acceleration (0), world units per frame.
MoveOperands compileMove(const char16_t* text) {
    StepScanner s(text);
    const float speed = s.nextFloat();
    const float target = s.atEnd() ? speed : s.nextFloat();
    const float acceleration = s.atEnd() ? 0.0f : s.nextFloat();
    return {toFixed(speed), toFixed(target), toFixed(acceleration)};
}

// "a [b [c]] [word ...]": degrees; b and c only when they begin with a digit, so "-10" is a word.
LockOnOperands compileLockOn(const char16_t* text) {
    StepScanner s(text);
    LockOnOperands op;
    const float start = s.nextFloat();
    float end = start, step = 0.0f;
    if (s.digitNext()) {
        end = s.nextFloat();
        if (s.digitNext()) step = s.nextFloat();
    }
    op.turnStart = stepRadians(start);
    op.turnEnd = stepRadians(end);
    op.turnStep = stepRadians(step);
    char16_t word[kLockOnWord];
    while (s.nextWord(word, kLockOnWord)) {
        if (brkStrEqualNoCase(word, u"continue")) op.lockFlags |= kLockContinue;
        if (brkStrEqualNoCase(word, u"xz")) op.lockFlags |= kLockHorizontal;
    }
    return op;
}

// "x y z angle [x2 y2 z2 [angle2]]": the axis spans from (x, y, z) to (x2, y2, z2); angle2 is a
// width added to angle.
RotationOperands compileRotation(const char16_t* text) {
    StepScanner s(text);
    RotationOperands op;
    for (float& a : op.axisBase) a = s.nextFloat();
    op.angleBase = stepRadians(s.nextFloat());
    if (!s.atEnd()) {
        for (int i = 0; i < 3; ++i) op.axisRange[i] = s.nextFloat() - op.axisBase[i];
        if (!s.atEnd()) op.angleRange = stepRadians(s.nextFloat());
    }
    return op;
}

// Several "x y z angle" texts: one fixed turn, the rotations combined in array order.
RotationOperands compileRotations(const std::vector<std::u16string>& texts) {
    D3DXQUATERNION combined{0.0f, 0.0f, 0.0f, 1.0f};
    for (const std::u16string& text : texts) {
        StepScanner s(text.c_str());
        D3DXVECTOR3 axis;
        axis.x = s.nextFloat();
        axis.y = s.nextFloat();
        axis.z = s.nextFloat();
        D3DXVec3Normalize(&axis, &axis);
        const float angle = wrapTwoPi(stepRadians(s.nextFloat()));
        D3DXQUATERNION q;
        D3DXQuaternionRotationAxis(&q, &axis, angle);
        D3DXQuaternionMultiply(&combined, &q, &combined);
    }
    D3DXQuaternionNormalize(&combined, &combined);
    RotationOperands op;
    D3DXVECTOR3 axis;
    D3DXQuaternionToAxisAngle(&combined, &axis, &op.angleBase);
    op.axisBase[0] = axis.x;
    op.axisBase[1] = axis.y;
    op.axisBase[2] = axis.z;
    return op;
}

RotationOperands compileTurn(const std::vector<std::u16string>& texts) {
    return texts.size() == 1 ? compileRotation(texts[0].c_str()) : compileRotations(texts);
}

// The index of word in names, or 0 (the first) for any other word.
int32_t nameIndex(const char16_t* word, const char16_t* const* names, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (brkStrEqualNoCase(word, names[i])) return i;
    return 0;
}

// "interval repeat", genPat with "pattern", or genColl's "axis [word ...]".
SpawnOperands compileSpawn(int32_t kind, const char16_t* text) {
    static const char16_t* const kPatterns[kPatternCount] = {u"r1", u"r2", u"r3", u"r4", u"r5"};
    static const char16_t* const kAxes[] = {u"x", u"y", u"z", u"xz"};
    StepScanner s(text);
    SpawnOperands op;
    char16_t word[kNameWord];
    if (kind == kStepGenColl) {
        if (s.nextWord(word, kNameWord)) op.axis = nameIndex(word, kAxes, 4);
        while (s.nextWord(word, kNameWord))
            if (brkStrEqualNoCase(word, u"exit")) op.collFlags |= kContactExit;
        return op;
    }
    op.interval = s.nextInteger();
    op.repeat = s.nextInteger();
    if (kind == kStepGenPat && s.nextWord(word, kNameWord)) op.pattern = nameIndex(word, kPatterns, kPatternCount);
    return op;
}

} // namespace

float stepRadians(float degrees) {
    return static_cast<float>(static_cast<double>(degrees) * 0.017453292);
}

std::vector<MotionStep> compileSteps(const std::vector<EventDefinition>& events) {
    std::vector<MotionStep> steps;
    for (const EventDefinition& e : events) {
        const uint32_t frame = e.frame < 0 ? 0u : static_cast<uint32_t>(e.frame);
        auto add = [&](int32_t kind) -> MotionStep& {
            MotionStep& step = steps.emplace_back();
            step.frame = frame;
            step.kind = kind;
            return step;
        };
        if (!e.move.empty()) add(kStepMove).move = compileMove(e.move.c_str());
        if (!e.lockon.empty()) add(kStepLockOn).lockOn = compileLockOn(e.lockon.c_str());
        if (!e.rotations.empty()) add(kStepRot).rotation = compileTurn(e.rotations);
        if (!e.spins.empty()) add(kStepDrot).rotation = compileTurn(e.spins);
        if (e.binds.empty()) continue;
        const std::u16string* spawns[] = {&e.genRand, &e.genSet, &e.genPat, &e.genColl};
        for (int32_t i = 0; i < 4; ++i) {
            if (spawns[i]->empty()) continue;
            MotionStep& step = add(kStepGenRand + i);
            step.spawn = compileSpawn(step.kind, spawns[i]->c_str());
            step.binds = e.binds;
        }
    }
    return steps;
}

} // namespace tz
