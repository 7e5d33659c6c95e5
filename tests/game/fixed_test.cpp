// The integer rules of the simulation path: float to int (saturating, NaN 0), the half-away
// rounding, and the wrapping and widened int32 helpers at the int32 edges. Run under the
// sanitizer build, UBSan checks that no helper overflows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/Fixed.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Constant evaluation rejects undefined behaviour, so these also prove the edges defined.
static_assert(tz::wrapAdd(kMax, 1) == kMin);
// The true result, 2147483648, is one more than int32 holds and wraps back to the minimum.
static_assert(tz::wrapNeg(kMin) == kMin);
static_assert(tz::wrapMul(kMin, -1) == kMin);
// 2147483647 + 2147483648 needs 33 bits as a signed number, hence the 64-bit result.
static_assert(tz::wideSub(kMax, kMin) == 4294967295LL);

TEST(Fixed, FloatToIntSaturatesAndNaNGivesZero) {
    // Near 2^31 floats are 128 apart, so 2147483520 is the largest one that still fits and must
    // come through exactly, while the next, 2147483648, saturates. Values within range are cut
    // towards zero: -1.9 gives -1.
    struct Row {
        float v;
        int32_t want;
    } rows[] = {
        {kNaN, 0},           {-kNaN, 0},         {kInf, kMax},          {-kInf, kMin},
        {2147483648.0f, kMax}, {-2147483648.0f, kMin}, {3e38f, kMax},    {-3e38f, kMin},
        {2147483520.0f, 2147483520}, {-2147483520.0f, -2147483520},
        {1.9f, 1},           {-1.9f, -1},        {-0.0f, 0},            {1e-40f, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(tz::truncToInt(r.v), r.want) << r.v;

    // A double holds every int32 exactly, so the edges can be tested by fractions: 2147483647.9
    // and -2147483648.9 still truncate into range, and only values beyond them need clamping.
    struct RowD {
        double v;
        int32_t want;
    } rowsD[] = {
        {std::nan(""), 0},      {2147483647.0, kMax},   {2147483647.9, kMax}, {2147483648.0, kMax},
        {-2147483648.9, kMin},  {-2147483649.0, kMin},  {1e300, kMax},        {-1e300, kMin},
        {-7.5, -7},             {double(kInf), kMax},
    };
    for (const RowD& r : rowsD) EXPECT_EQ(tz::truncToInt(r.v), r.want) << r.v;
}

TEST(Fixed, HalfAwayRoundingAndFixedPoint) {
    // toFixed works in units of 1/1024 and rounds after the factor, so the two columns can differ
    // in more than scale: 2.4999998 rounds to 2, but times 1024 it is just under 2560 and rounds
    // up to that. 2097152 is itself in range, yet times 1024 it is 2^31 and saturates.
    struct Row {
        float v;
        int32_t rounded, fixed;  // roundHalfAway(v), toFixed(v)
    } rows[] = {
        {0.5f, 1, 512},     {-0.5f, -1, -512},     {2.4999998f, 2, 2560},
        // 0.49999997 + 0.5 rounds to 1.0 in single precision.
        {0.49999997f, 1, 512},
        {kNaN, 0, 0},       {kInf, kMax, kMax},    {-kInf, kMin, kMin},
        {3e9f, kMax, kMax}, {-3e9f, kMin, kMin},   {2097152.0f, 2097152, kMax},
        {-0.00048828125f, 0, -1},  // -0.5 fixed units after the factor
    };
    for (const Row& r : rows) {
        EXPECT_EQ(tz::roundHalfAway(r.v), r.rounded) << r.v;
        EXPECT_EQ(tz::toFixed(r.v), r.fixed) << r.v;
    }
}

TEST(Fixed, WrappingAndWideHelpersAtTheEdges) {
    // The one-operand rows, "neg" and "half", ignore b. For "mul", 46341 squared is 2147488281,
    // which less 2^32 gives -2147479015; "wmul" keeps the full product. "half" rounds down and not
    // towards zero, so -3 gives -2 where a division by 2 would give -1.
    struct Row {
        const char* op;
        int32_t a, b;
        int64_t want;
    } rows[] = {
        {"add", kMax, 1, kMin},        {"add", kMin, -1, kMax},     {"add", kMax, kMax, -2},
        {"sub", kMin, 1, kMax},        {"sub", 0, kMin, kMin},      {"sub", kMax, -1, kMin},
        {"neg", kMin, 0, kMin},        {"neg", kMax, 0, -kMax},     {"neg", 0, 0, 0},
        {"mul", 65536, 65536, 0},      {"mul", 46341, 46341, -2147479015},  // a radius of 45.25 units squared
        {"mul", kMin, -1, kMin},       {"mul", kMax, kMax, 1},
        {"half", -3, 0, -2},           {"half", -1, 0, -1},         {"half", kMin, 0, -1073741824},
        {"half", kMax, 0, 1073741823}, {"half", 3, 0, 1},
        {"wadd", kMax, kMax, 4294967294LL}, {"wadd", kMin, kMin, -4294967296LL},
        {"wsub", kMax, kMin, 4294967295LL}, {"wsub", kMin, kMax, -4294967295LL},
        {"wmul", kMin, kMin, 4611686018427387904LL}, {"wmul", 46341, 46341, 2147488281LL},
    };
    for (const Row& r : rows) {
        const std::string op = r.op;
        // Held in 64 bits so that the widened results are compared whole; the int32 results are
        // sign-extended into it.
        int64_t got = 0;
        if (op == "add") got = tz::wrapAdd(r.a, r.b);
        if (op == "sub") got = tz::wrapSub(r.a, r.b);
        if (op == "neg") got = tz::wrapNeg(r.a);
        if (op == "mul") got = tz::wrapMul(r.a, r.b);
        if (op == "half") got = tz::halve(r.a);
        if (op == "wadd") got = tz::wideAdd(r.a, r.b);
        if (op == "wsub") got = tz::wideSub(r.a, r.b);
        if (op == "wmul") got = tz::wideMul(r.a, r.b);
        EXPECT_EQ(got, r.want) << op << "(" << r.a << ", " << r.b << ")";
    }

    // Saturating clamps to the nearer int32 edge, while wrapping keeps the low 32 bits: 2^32 + 5
    // becomes the maximum or 5, and 2^40, whose low half is zero, becomes the maximum or 0.
    struct Narrow {
        int64_t v;
        int32_t saturated, wrapped;
    } narrows[] = {
        {5, 5, 5},
        {int64_t{1} << 40, kMax, 0},
        {-(int64_t{1} << 40), kMin, 0},
        {(int64_t{1} << 32) + 5, kMax, 5},
        {int64_t{kMax} + 1, kMax, kMin},
        {int64_t{kMin} - 1, kMin, kMax},
        {-1, -1, -1},
        {std::numeric_limits<int64_t>::min(), kMin, 0},
    };
    for (const Narrow& n : narrows) {
        EXPECT_EQ(tz::saturateToInt(n.v), n.saturated) << n.v;
        EXPECT_EQ(tz::wrapToInt(n.v), n.wrapped) << n.v;
    }
}

} // namespace
