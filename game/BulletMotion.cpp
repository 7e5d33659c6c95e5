#include "game/BulletMotion.h"

#include <cmath>

#include "game/Fixed.h"
#include "game/MotionMath.h"
#include "game/StepText.h"
#include "platform/brkString.h"
#include "script/ScriptObject.h"
#include "script/ScriptVec3.h"

namespace tz {

namespace {

constexpr float kBindDegrees = 0.017453292f;
// Word buffers of the step texts, in units with the terminator.
constexpr uint32_t kLockOnWord = 32;
constexpr uint32_t kNameWord = 10;

// ---- reading the table ----

// A Vec3 element, or null (the fallback) for a null value; anything else is the Vec3
// reader's refusal.
const ScriptVec3* vec3Of(const ScriptObject& value) { return value.isNull() ? nullptr : scriptGetVec3(value); }

void fixedOf(const ScriptVec3* v, int32_t out[3]) {
    if (v)
        toFixed(v->x, v->y, v->z, out);
    else
        out[0] = out[1] = out[2] = 0;
}

std::u16string stringSlot(const ScriptObject& table, const char16_t* key) { return table.getSlotString(key); }

// A string gives one text, an array one text per element (a non-string element is empty).
std::vector<std::u16string> textList(const ScriptObject& table, const char16_t* one, const char16_t* many) {
    const char16_t* key = table.hasSlot(one) ? one : many;
    const ScriptObject value = table.getSlot(key);
    std::vector<std::u16string> texts;
    if (value.type() == OT_STRING) {
        texts.emplace_back(table.getSlotString(key));
    } else if (value.type() == OT_ARRAY) {
        const int32_t n = value.getSize();
        for (int32_t i = 0; i < n; ++i) texts.emplace_back(value.getSlotString(i));
    }
    return texts;
}

EventDefinition readEvent(const ScriptObject& event) {
    EventDefinition e;
    e.frame = event.getSlotInt(u"frame");
    e.move = stringSlot(event, u"move");
    e.lockon = stringSlot(event, u"lockon");
    e.rotations = textList(event, u"rot", u"rots");
    e.spins = textList(event, u"drot", u"drots");
    const ScriptObject binds = event.getSlot(u"binds");
    if (binds.type() == OT_ARRAY) {
        const int32_t n = binds.getSize();
        for (int32_t first = 0; first + 5 <= n; first += 5) e.binds.push_back(readSpawnBind(binds, first));
    }
    e.genRand = stringSlot(event, u"genRand");
    e.genSet = stringSlot(event, u"genSet");
    e.genPat = stringSlot(event, u"genPat");
    e.genColl = stringSlot(event, u"genColl");
    return e;
}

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

SpawnBind readSpawnBind(const ScriptObject& binds, int32_t first) {
    SpawnBind b;
    b.motion = binds.getSlotInt(first);
    fixedOf(vec3Of(binds.getSlot(first + 1)), b.offset);
    const ScriptVec3* axis = vec3Of(binds.getSlot(first + 2));
    const float degrees = binds.getSlotFloat(first + 3);
    if (axis && !(std::fabs(degrees) < 0.0001f)) {
        const D3DXVECTOR3 a{axis->x, axis->y, axis->z};
        D3DXQuaternionRotationAxis(&b.rotation, &a, degrees * kBindDegrees);
    }
    fixedOf(vec3Of(binds.getSlot(first + 4)), b.targetOffset);
    return b;
}

MotionDefinition readMotionTable(const ScriptObject& table) {
    MotionDefinition d;
    d.type = table.getSlotInt(u"type");
    d.flags = table.getSlotInt(u"flags");
    d.timeout = table.getSlotInt(u"timeout");
    const ScriptObject events = table.getSlot(u"events");
    if (events.type() == OT_ARRAY) {
        const int32_t n = events.getSize();
        for (int32_t i = 0; i < n; ++i) {
            const ScriptObject event = events.getSlot(i);
            if (event.type() == OT_TABLE) d.events.push_back(readEvent(event));
        }
    }
    return d;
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
