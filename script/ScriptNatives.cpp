#include "script/ScriptNatives.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "os/fpmath/fpmath.h"
#include "platform/brkLog.h"
#include "platform/brkString.h"
#include "script/ScriptMessages.h"
#include "script/ScriptVM.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr double kRadToDeg = static_cast<double>(57.29578f);

void sysError(HSQUIRRELVM, const char16_t* message) {
    brkLogf(BRENK_LOG_ERR, scriptmsg::kSysError, scriptmsg::kSysErrorName, scriptTag, message ? message : u"");
}

// Runs another compiled script in the same VM and root table, relative to the folder of the
// script that is running; the nested script's natives see its own folder.
ScriptObject sysRun(HSQUIRRELVM vm, const char16_t* path) {
    ScriptOwner* block = ScriptVM::ownerOf(vm);
    if (!block || !block->self || !path) return ScriptObject(nullptr);
    ScriptOwner local = *block;
    char16_t absolute[BRENK_PATH_SHORT];
    if (brkPathAbsolute(local.folder, absolute, BRENK_PATH_SHORT, path) >= BRENK_PATH_SHORT)
        return ScriptObject(nullptr);
    ScriptObject closure(nullptr);
    const char16_t* folder = local.self->loadCompiled(absolute, closure);
    if (!folder) return ScriptObject(nullptr);
    local.folder = folder;
    sq_setforeignptr(vm, &local);
    ScriptObject result = local.self->prepareCall(closure).run();
    sq_setforeignptr(vm, block);
    return result;
}

// Below 2^27 every step of 360 is exact (360 is a multiple of the spacing of the floats
// there), so the repeated steps end at the exact remainder; from 2^33 on a step no longer
// changes the value. In between the steps round, and are replayed.
constexpr float kExactLimit = 0x1p27f;
constexpr float kStepLimit = 0x1p33f;

// a = a - 360 in single precision while a >= 2^27 (a finite, below 2^33). Within one binade
// every step after the first subtracts the same rounded amount (only a tie in the first step
// can differ), so runs of steps are taken at once.
float stepDownInexact(float a) {
    while (a >= kExactLimit) {
        int exponent = 0;
        std::frexp(a, &exponent);
        double low = std::ldexp(1.0, exponent - 1);
        float b = a - 360.0f;
        if (b < low) {
            a = b;
            continue;
        }
        float c = b - 360.0f;
        if (c < low) {
            a = c;
            continue;
        }
        double step = static_cast<double>(b) - static_cast<double>(c);
        double x = c;
        // Steps whose exact result stays in the binade all round the same way.
        if (x - 360.0 >= low) x -= (std::floor((x - 360.0 - low) / step) + 1.0) * step;
        a = static_cast<float>(x);
    }
    return a;
}

// The value after the rounding steps, with the sign of a kept.
float replayInexact(float a) {
    float m = std::fabs(a);
    if (m < kExactLimit || m >= kStepLimit) return a;
    m = stepDownInexact(m);
    return a < 0.0f ? -m : m;
}

// The single-precision loop "while a > top: a -= 360; then while a < top - 360: a += 360".
// After the replay every step is exact except the last one up from below (which may cross
// 0 to a value of larger magnitude), so the result follows from the exact remainder.
float roundAngle(float a, float top) {
    if (std::isnan(a)) return a;
    if (std::isinf(a)) return std::numeric_limits<float>::quiet_NaN();
    a = replayInexact(a);
    const double bottom = static_cast<double>(top) - 360.0;
    if (a > top) {
        // (a - top) mod 360, from a mod 360 so that it is exact for every magnitude.
        double r = std::fmod(std::fmod(static_cast<double>(a), 360.0) + (360.0 - top), 360.0);
        return r == 0.0 ? top : static_cast<float>(bottom + r);
    }
    if (a < bottom) {
        // The steps end exactly at bottom, or at bottom - r just before the last one.
        double r = std::fmod(std::fmod(-static_cast<double>(a), 360.0) + top, 360.0);
        return r == 0.0 ? static_cast<float>(bottom) : static_cast<float>(bottom - r) + 360.0f;
    }
    return a;
}

} // namespace

ScriptObject mathGetAbsolute(HSQUIRRELVM vm, ScriptObject value) {
    ScriptObject result(vm);
    if (value.type() == OT_FLOAT) {
        uint32_t bits;
        float f = value.object._unVal.fFloat;
        std::memcpy(&bits, &f, sizeof bits);
        bits &= 0x7FFFFFFFu;
        std::memcpy(&f, &bits, sizeof f);
        result.assignFloat(f);
    } else {
        // Bit 31 cleared, which is not the absolute value of a negative integer.
        result.assignInteger(static_cast<int32_t>(static_cast<uint32_t>(value.toNumber()) & 0x7FFFFFFFu));
    }
    return result;
}

float mathRoundAngle360(float a) {
    return roundAngle(a, 360.0f);
}

float mathRoundAngle180(float a) {
    return roundAngle(a, 180.0f);
}

float mathSqrt(float a) {
    return std::sqrt(a);
}

float mathRcp(float a) {
    return 1.0f / a;
}

float mathSin(float degrees) {
    float r = degrees * kDegToRad;
    return static_cast<float>(os::fpmath::sin(static_cast<double>(r)));
}

float mathCos(float degrees) {
    float r = degrees * kDegToRad;
    return static_cast<float>(os::fpmath::cos(static_cast<double>(r)));
}

float mathTan(float degrees) {
    float r = degrees * kDegToRad;
    return static_cast<float>(os::fpmath::tan(static_cast<double>(r)));
}

float mathAsin(float a) {
    return static_cast<float>(os::fpmath::asin(static_cast<double>(a)) * kRadToDeg);
}

float mathAcos(float a) {
    return static_cast<float>(os::fpmath::acos(static_cast<double>(a)) * kRadToDeg);
}

float mathAtan(float a) {
    return static_cast<float>(os::fpmath::atan(static_cast<double>(a)) * kRadToDeg);
}

float mathAtan2(float y, float x) {
    return static_cast<float>(os::fpmath::atan2(static_cast<double>(y), static_cast<double>(x)) * kRadToDeg);
}

void scriptBindSystemNatives(ScriptObject& root) {
    root.bindFunction(u"sysError", sysError)
        .bindFunction(u"sysRun", sysRun)
        .bindFunction(u"mathGetAbsolute", mathGetAbsolute)
        .bindFunction(u"mathRoundAngle360", mathRoundAngle360)
        .bindFunction(u"mathRoundAngle180", mathRoundAngle180)
        .bindFunction(u"mathSqrt", mathSqrt)
        .bindFunction(u"mathRcp", mathRcp)
        .bindFunction(u"mathSin", mathSin)
        .bindFunction(u"mathCos", mathCos)
        .bindFunction(u"mathTan", mathTan)
        .bindFunction(u"mathAsin", mathAsin)
        .bindFunction(u"mathAcos", mathAcos)
        .bindFunction(u"mathAtan", mathAtan)
        .bindFunction(u"mathAtan2", mathAtan2);
}
