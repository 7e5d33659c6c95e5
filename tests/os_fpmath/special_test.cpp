// Signed zeros, infinities, NaN (with their payloads), arguments outside [-1, 1] and the
// exact edges of each function give the C library's own bits.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "os/fpmath/fpmath.h"

namespace {

uint64_t bitsOf(double x) {
    return std::bit_cast<uint64_t>(x);
}

uint32_t bitsOf(float x) {
    return std::bit_cast<uint32_t>(x);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Quiet and signalling NaNs of either sign with payloads, so a payload that is not passed on
// the way the C library passes it shows.
const double kDoubleSpecials[] = {
    0.0, -0.0, kInf, -kInf, std::bit_cast<double>(uint64_t{0x7ff8000000000123}), std::bit_cast<double>(uint64_t{0xfff8000000000456}),
    std::bit_cast<double>(uint64_t{0x7ff0000000000789}), 1.0, -1.0, 1.5, -1.5, 0x1p-1074, -0x1p-1074, 0x1p-1022,
    -0x1p-1022, DBL_MAX, -DBL_MAX, std::nextafter(1.0, 2.0), std::nextafter(-1.0, -2.0),
};

const float kFloatSpecials[] = {
    0.0f, -0.0f, HUGE_VALF, -HUGE_VALF, std::bit_cast<float>(uint32_t{0x7fc00123}), std::bit_cast<float>(uint32_t{0xffc00456}),
    std::bit_cast<float>(uint32_t{0x7f800789}), 1.0f, -1.0f, 1.5f, -1.5f, 0x1p-149f, -0x1p-149f, 0x1p-126f,
    -0x1p-126f, FLT_MAX, -FLT_MAX, std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f),
};

// Inputs whose result the C library fixes beyond rounding: zeros, infinities, NaN,
// arguments so small that the result is the argument (or 1, or pi/2), and for asin and acos
// the ends of the domain and what lies outside it.
bool fixedByTheCLibrary(double x, bool domainOfOne) {
    if (x == 0 || std::isinf(x) || std::isnan(x)) return true;
    if (std::fabs(x) < 0x1p-1000) return true;
    return domainOfOne && std::fabs(x) >= 1.0;
}

struct OneArgument {
    const char* name;
    double (*ours)(double);
    double (*library)(double);
    float (*oursF)(float);
    float (*libraryF)(float);
    bool domainOfOne;  // asin, acos
};

const OneArgument kFunctions[] = {
    {"sin", os::fpmath::sin, ::sin, os::fpmath::sinf, ::sinf, false},
    {"cos", os::fpmath::cos, ::cos, os::fpmath::cosf, ::cosf, false},
    {"tan", os::fpmath::tan, ::tan, os::fpmath::tanf, ::tanf, false},
    {"asin", os::fpmath::asin, ::asin, os::fpmath::asinf, ::asinf, true},
    {"acos", os::fpmath::acos, ::acos, os::fpmath::acosf, ::acosf, true},
    {"atan", os::fpmath::atan, ::atan, os::fpmath::atanf, ::atanf, false},
};

TEST(FpmathSpecialCases, OneArgumentFunctionsGiveTheCLibrarysBits) {
    for (const OneArgument& f : kFunctions) {
        for (double x : kDoubleSpecials) {
            if (!fixedByTheCLibrary(x, f.domainOfOne)) continue;
            EXPECT_EQ(bitsOf(f.ours(x)), bitsOf(f.library(x))) << f.name << " of " << std::hexfloat << x;
        }
        for (float x : kFloatSpecials) {
            if (!fixedByTheCLibrary(x, f.domainOfOne)) continue;
            EXPECT_EQ(bitsOf(f.oursF(x)), bitsOf(f.libraryF(x))) << f.name << "f of " << std::hexfloat << x;
        }
    }
}

bool zeroInfinityOrNan(double v) {
    return v == 0 || std::isinf(v) || std::isnan(v);
}

TEST(FpmathSpecialCases, Atan2GivesTheCLibrarysBitsWhereEitherArgumentIsSpecial) {
    // Every pair with a signed zero (atan2(-0, -0) is -pi), an infinity (+-pi/4, +-3pi/4) or
    // NaN (either place or both) against every special and finite value. Between finite
    // values the float form of the C library is not always the nearest float; the oracle
    // covers those.
    for (double y : kDoubleSpecials)
        for (double x : kDoubleSpecials) {
            if (!zeroInfinityOrNan(y) && !zeroInfinityOrNan(x)) continue;
            EXPECT_EQ(bitsOf(os::fpmath::atan2(y, x)), bitsOf(::atan2(y, x)))
                << "atan2(" << std::hexfloat << y << ", " << x << ")";
        }
    for (float y : kFloatSpecials)
        for (float x : kFloatSpecials) {
            if (!zeroInfinityOrNan(y) && !zeroInfinityOrNan(x)) continue;
            EXPECT_EQ(bitsOf(os::fpmath::atan2f(y, x)), bitsOf(::atan2f(y, x)))
                << "atan2f(" << std::hexfloat << y << ", " << x << ")";
        }
}

TEST(FpmathSpecialCases, KnownValues) {
    // The attack directions: a victim straight ahead along +z, and one toward +x.
    EXPECT_EQ(os::fpmath::atan2(-0.0, -1.0), -3.141592653589793);
    EXPECT_EQ(os::fpmath::atan2(-1.0, -0.0), -1.5707963267948966);
    EXPECT_EQ(os::fpmath::atan2(0.0, -1.0), 3.141592653589793);
    EXPECT_EQ(os::fpmath::atan2(1.0, 0.0), 1.5707963267948966);
    EXPECT_EQ(os::fpmath::asin(1.0), 1.5707963267948966);
    EXPECT_EQ(os::fpmath::acos(-1.0), 3.141592653589793);
    EXPECT_EQ(bitsOf(os::fpmath::acos(1.0)), bitsOf(0.0));
    EXPECT_EQ(os::fpmath::sin(3.141592653589793 / 6), 0.49999999999999994);
    EXPECT_EQ(os::fpmath::cos(0.0), 1.0);
    EXPECT_EQ(os::fpmath::sinf(1.5707964f), 1.0f);
    EXPECT_EQ(os::fpmath::tan(0.7853981633974483), 0.9999999999999999);
}

} // namespace
