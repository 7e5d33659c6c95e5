/*
 * Builds the table of test calls, evaluates a call with os::fpmath, and turns calls into text
 * lines and back. oracleInputs runs the generators for double and then for float; they pass their
 * candidates to add, directly or through addAround, and add filters and stores them. One Inputs
 * object per precision is handed from generator to generator, so a random value depends on how
 * many were drawn before it. Arguments are held as doubles in both precisions, and the single flag
 * decides when they are narrowed to float.
 */
#include "tests/os_fpmath/fpmath_calls.h"

#include <bit>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <random>

#include "os/fpmath/fpmath.h"

namespace fpmathtest {
namespace {

// The name is that of the double form; the float form is the same name with an f appended. arity
// decides whether a second argument is written to a line or required in one.
struct Entry {
    Function function;
    const char* name;
    int arity;
};

constexpr Entry kEntries[] = {
    {Function::Sin, "sin", 1},   {Function::Cos, "cos", 1},   {Function::Tan, "tan", 1},
    {Function::Asin, "asin", 1}, {Function::Acos, "acos", 1}, {Function::Atan, "atan", 1},
    {Function::Atan2, "atan2", 2},
};

const Entry& entryOf(Function f) {
    for (const Entry& e : kEntries)
        if (e.function == f) return e;
    // Every named Function has a row, so this is reached only for a value outside the enumeration.
    return kEntries[0];
}

// A float result widened to 64 bits.
uint64_t bits(float x) {
    // The 32-bit pattern is unsigned, so widening fills the upper half with zeros: -1.0f gives
    // bf800000, with no sign extension to sixteen digits.
    return std::bit_cast<uint32_t>(x);
}

uint64_t bits(double x) {
    return std::bit_cast<uint64_t>(x);
}

// A float call is narrowed before its bits are taken, so 1.0 is written as 3f800000 in the float
// form and as 3ff0000000000000 in the double form.
std::string hex(const Call& call, double v) {
    char text[24];
    if (call.single)
        std::snprintf(text, sizeof text, "%08" PRIx32, std::bit_cast<uint32_t>(static_cast<float>(v)));
    else
        std::snprintf(text, sizeof text, "%016" PRIx64, std::bit_cast<uint64_t>(v));
    return text;
}

// The double of each binade nearest a multiple of pi/16 (find_hard_cases.py): x 16/pi comes
// within 2^-61.5 to 2^-45.5 of an integer, the hardest inputs of the reduction.
constexpr uint64_t kNearMultiplesOfPiOver16[] = {
#include "tests/os_fpmath/hard_cases.inc"
};

// Random inputs from fixed seeds. The standard fixes mt19937_64's sequence, not the
// distributions', so the values are made from its raw bits.
class Inputs {
public:
    explicit Inputs(uint64_t seed) : generator_(seed) {}

    // Uniform in [a, b).
    double uniform(double a, double b) { return a + (b - a) * (static_cast<double>(generator_() >> 11) * 0x1p-53); }

    // Any finite double: every binade equally likely, either sign.
    double anyDouble() {
        // An exponent field of all ones means infinity or NaN, one pattern in 2048; such a draw is
        // thrown away and costs another generator value.
        for (;;) {
            const double x = std::bit_cast<double>(generator_());
            if (std::isfinite(x)) return x;
        }
    }

    float anyFloat() {
        for (;;) {
            // The upper half of a draw is the float's pattern. One pattern in 256 is infinity or
            // NaN and is drawn again.
            const float x = std::bit_cast<float>(static_cast<uint32_t>(generator_() >> 32));
            if (std::isfinite(x)) return x;
        }
    }

    // |x| in [2^lo, 2^hi), every binade equally likely, either sign.
    double logUniform(int lo, int hi) {
        // floor rounds down for negative ranges too. With hi = 0 a draw of -0.5 gives exponent -1;
        // truncation would give 0 and let |x| exceed 1, outside the domain arcInputs needs.
        const double e = std::floor(uniform(lo, hi));
        const double x = std::ldexp(uniform(1.0, 2.0), static_cast<int>(e));
        return (generator_() & 1) ? -x : x;
    }

private:
    // Each draw advances this state, which is why the generators take Inputs by reference: a copy
    // would repeat values already used.
    std::mt19937_64 generator_;
};

// Zeros and infinities are the special cases' (mpmath has no signed zero); a value that
// leaves the float range is dropped from the float forms.
void add(std::vector<Call>& out, Function f, bool single, double x, double y = 1.0) {
    // Narrowing comes before the test because it can create a zero: 1e-310 is a valid double but
    // becomes 0 as a float, and the call is then dropped.
    if (single) {
        x = static_cast<float>(x);
        y = static_cast<float>(y);
    }
    if (x == 0 || y == 0 || !std::isfinite(x) || !std::isfinite(y)) return;
    // One-argument calls store y as 0.0, as parseArguments does. The default of 1.0 only carries
    // them past the zero test above.
    out.push_back({f, single, x, f == Function::Atan2 ? y : 0.0});
}

// x and its neighbours one and two steps away, in the precision of the call.
void addAround(std::vector<Call>& out, Function f, bool single, double x) {
    if (single) {
        // The neighbours are stepped in float variables, so nextafter moves by a float's spacing.
        // A step by a double's spacing would vanish when add narrows the value.
        float v = static_cast<float>(x), up = v, down = v;
        add(out, f, true, v);
        for (int i = 0; i < 2; ++i) {
            up = std::nextafter(up, FLT_MAX);
            // The steps may cross zero: from 0x1p-149 the first step down is 0, which add drops,
            // and the second is -0x1p-149.
            down = std::nextafter(down, -FLT_MAX);
            add(out, f, true, up);
            add(out, f, true, down);
        }
        return;
    }
    double up = x, down = x;
    add(out, f, false, x);
    for (int i = 0; i < 2; ++i) {
        // Stepping towards DBL_MAX stops there, so around DBL_MAX itself the value is repeated and
        // never becomes infinite.
        up = std::nextafter(up, DBL_MAX);
        down = std::nextafter(down, -DBL_MAX);
        add(out, f, false, up);
        add(out, f, false, down);
    }
}

// sin, cos and tan get the same edges and multiples but different random values, since all three
// draw from the same advancing generator.
void trigInputs(std::vector<Call>& out, Function f, bool single, Inputs& in) {
    const double pi = 3.141592653589793;
    const double edges[] = {
        0x1p-1074, 0x1p-1022, 0x1.fffffffffffffp-1023, 0x1p-149, 0x1p-126, 0x1p-60, 0x1p-27, 0x1p-26, 1e-10,
        1e-5, 0.5, 1.0, 2.0, 3.0, 10.0, 100.0, 1e5, 0x1p17, 0x1p20, 0x1p24, 0x1p30, 1e10, 1e15, 0x1p52,
        0x1p53, 1e22, 0x1p63, 0x1p64, 1e30, 0x1p100, 1e100, 1e200, 0x1p1000, 1e300, 0x1p1023, DBL_MAX,
        FLT_MAX, 16777215.0, 8388608.5,
    };
    for (double e : edges) {
        // Edges outside the float range are skipped before addAround converts them, as converting
        // a double too large for float is undefined in C++.
        if (single && (e > FLT_MAX || (e != 0 && e < 0x1p-149))) continue;
        addAround(out, f, single, e);
        addAround(out, f, single, -e);
    }
    // The table points, the edge of the range that needs no reduction and multiples of
    // pi/2, where the result is nearly 0, 1 or infinite.
    for (int k = 1; k <= 160; ++k) addAround(out, f, single, k * (pi / 32));
    // Reaches -4 pi in steps of pi/16; the positive loop above goes to 5 pi in steps half as
    // large.
    for (int k = 1; k <= 64; ++k) addAround(out, f, single, -k * (pi / 16));
    // round makes the draw a whole number of quarter turns, from 1 to ten million, so the
    // arguments reach about 1.57e7.
    for (int i = 0; i < 200; ++i) addAround(out, f, single, std::round(in.uniform(1, 1e7)) * (pi / 2));
    // These patterns were picked as doubles, and rounding them to float would move them away from
    // the multiple. They go in without neighbours, because a neighbour is no longer the closest
    // double of its binade.
    if (!single)
        for (uint64_t bits : kNearMultiplesOfPiOver16) {
            add(out, f, false, std::bit_cast<double>(bits));
            add(out, f, false, -std::bit_cast<double>(bits));
        }
    for (int i = 0; i < 1500; ++i) add(out, f, single, in.uniform(-2 * pi, 2 * pi));
    for (int i = 0; i < 300; ++i) add(out, f, single, in.uniform(-0x1p17, 0x1p17));
    // Most random double patterns lie outside the float range, so the float form draws float
    // patterns instead.
    for (int i = 0; i < 1000; ++i) add(out, f, single, single ? in.anyFloat() : in.anyDouble());
}

void arcInputs(std::vector<Call>& out, Function f, bool single, Inputs& in) {
    const double edges[] = {0x1p-1074, 0x1p-1022, 0x1p-149, 0x1p-126, 0x1p-60, 0x1p-27, 0x1p-26,
                            1e-8,      0.125,     0.25,     0.5,      0.7071067811865476, 0.9, 0.99};
    for (double e : edges) {
        if (single && e < 0x1p-149) continue;
        addAround(out, f, single, e);
        addAround(out, f, single, -e);
    }
    // The ends are added without neighbours: one step beyond 1 or -1 leaves the domain, where
    // there is no real result to measure against.
    add(out, f, single, 1.0);
    add(out, f, single, -1.0);
    // 2^-digits is the spacing of the values just below 1, so the loop adds the 40 values next to
    // each end without a gap. For float, k = 1 gives 1 - 2^-24, the largest float below 1.
    const int digits = single ? 24 : 53;
    for (int k = 1; k <= 40; ++k) {
        add(out, f, single, 1.0 - std::ldexp(k, -digits));
        add(out, f, single, -1.0 + std::ldexp(k, -digits));
    }
    for (int i = 0; i < 300; ++i) {
        // Draws the distance to 1 as a mantissa times a power of two, to cover distances of very
        // different sizes. Mantissa 1.5 and exponent -10 give 0.00146, so near is 0.99854.
        // Exponent 0 puts near between -1 and 0, still inside the domain.
        const double near = 1.0 - std::ldexp(in.uniform(1, 2), static_cast<int>(in.uniform(-digits, 0)));
        add(out, f, single, (i & 1) ? near : -near);
    }
    for (int i = 0; i < 1500; ++i) add(out, f, single, in.uniform(-1, 1));
    // The lower bound is the exponent of the smallest subnormal, so subnormal arguments are drawn
    // too.
    for (int i = 0; i < 500; ++i) add(out, f, single, in.logUniform(single ? -149 : -1074, 0));
}

void atanInputs(std::vector<Call>& out, bool single, Inputs& in) {
    const double edges[] = {0x1p-1074, 0x1p-1022, 0x1p-149, 0x1p-126, 0x1p-28, 0x1p-27, 0x1p-26, 1e-8, 0.5,
                            1.0,       2.0,       1e8,      0x1p60,   0x1p61,   1e300,   FLT_MAX, DBL_MAX};
    for (double e : edges) {
        if (single && (e > FLT_MAX || e < 0x1p-149)) continue;
        addAround(out, Function::Atan, single, e);
        addAround(out, Function::Atan, single, -e);
    }
    // Half-way between the table points, where the rounded quotient picks either one.
    for (int j = 0; j < 32; ++j) {
        // t runs over 1/64, 3/64 up to 63/64. The reciprocals below carry the same points to
        // arguments above 1, from 64 down to about 1.016.
        const double t = (j + 0.5) / 32;
        addAround(out, Function::Atan, single, t);
        addAround(out, Function::Atan, single, 1 / t);
    }
    for (int i = 0; i < 1000; ++i) add(out, Function::Atan, single, in.uniform(-4, 4));
    for (int i = 0; i < 1500; ++i) add(out, Function::Atan, single, single ? in.anyFloat() : in.anyDouble());
}

// For atan2, Call::x holds the first argument, the ordinate, and Call::y the second. The pair {1,
// -1} is therefore atan2(1, -1), which is 3 pi/4.
void atan2Inputs(std::vector<Call>& out, bool single, Inputs& in) {
    const Function f = Function::Atan2;
    // The largest finite value and the smallest subnormal of the precision under test. Paired with
    // each other, their quotient lies outside the range in one order and below it in the other.
    const double big = single ? FLT_MAX : DBL_MAX, tiny = single ? 0x1p-149 : 0x1p-1074;
    const double pairs[][2] = {
        {1, 1},           {1, -1},           {-1, 1},        {-1, -1},         {1, 2},          {2, 1},
        {3, -4},          {-4, 3},           {big, big},     {big, -big},      {-big, big},     {big, 1},
        {1, big},         {tiny, tiny},      {tiny, -tiny},  {tiny, 1},        {1, tiny},       {tiny, big},
        {big, tiny},      {-tiny, -big},     {0x1p-60, 1},   {0x1.0000000000001p-60, 1},  {0x1.fffffffffffffp-61, 1},
        {1, 0x1p60},      {-1, -0x1p60},     {0x1p501, 0x1p500}, {0x1p-501, 0x1p-500}, {0x1p-460, 0x1p-500},
        {0x1p540, 0x1p500}, {1e-310, 1e-300}, {1e-300, 1e-310}, {3e-320, -7e-320}, {0x1p-1022, 0x1p-1000},
    };
    for (const auto& p : pairs) {
        // Only pairs too large for float are skipped here; those with a part that narrows to zero
        // are left to add.
        if (single && (std::fabs(p[0]) > FLT_MAX || std::fabs(p[1]) > FLT_MAX)) continue;
        add(out, f, single, p[0], p[1]);
        // Negating both arguments keeps the quotient but turns the direction by half a circle, so
        // the signs have to be taken into account as well as the quotient.
        add(out, f, single, -p[0], -p[1]);
    }
    // The directions of the attack table, in world units and in fixed point.
    const double directions[][2] = {{-0.0, -1.0}, {-1.0, -0.0}, {-1024.0, -1.0}, {-1.0, -1024.0},
                                    {1.0, -1e-3}, {-1e-3, 1.0}};
    for (const auto& d : directions) add(out, f, single, d[0], d[1]);
    for (int j = 0; j < 32; ++j) {
        const double t = (j + 0.5) / 32;
        // These three calls put the half-way points of atanInputs in different quadrants: quotient
        // t in the first, 1/t in the third and -t in the second.
        add(out, f, single, t, 1.0);
        add(out, f, single, -1.0, -t);
        add(out, f, single, 3 * t, -3.0);
    }
    for (int i = 0; i < 1000; ++i) add(out, f, single, in.uniform(-3, 3), in.uniform(-3, 3));
    for (int i = 0; i < 1000; ++i) {
        if (single)
            add(out, f, true, in.anyFloat(), in.anyFloat());
        else
            add(out, f, false, in.anyDouble(), in.anyDouble());
    }
    // Nearby magnitudes of every size.
    for (int i = 0; i < 500; ++i) {
        // The upper bounds stay one binade below the top of each range, leaving room for the
        // factor of up to 2 applied to x in the next line.
        const double x = single ? in.logUniform(-149, 127) : in.logUniform(-1074, 1023);
        add(out, f, single, x * in.uniform(-2, 2), x);
    }
}

} // namespace

std::string functionName(const Call& call) {
    return std::string(entryOf(call.function).name) + (call.single ? "f" : "");
}

uint64_t resultBits(const Call& c) {
    namespace m = os::fpmath;
    if (c.single) {
        // add stores float calls already rounded to float, so this conversion does not round them
        // a second time.
        const float x = static_cast<float>(c.x), y = static_cast<float>(c.y);
        switch (c.function) {
        case Function::Sin: return bits(m::sinf(x));
        case Function::Cos: return bits(m::cosf(x));
        case Function::Tan: return bits(m::tanf(x));
        case Function::Asin: return bits(m::asinf(x));
        case Function::Acos: return bits(m::acosf(x));
        case Function::Atan: return bits(m::atanf(x));
        case Function::Atan2: return bits(m::atan2f(x, y));
        }
    }
    switch (c.function) {
    case Function::Sin: return bits(m::sin(c.x));
    case Function::Cos: return bits(m::cos(c.x));
    case Function::Tan: return bits(m::tan(c.x));
    case Function::Asin: return bits(m::asin(c.x));
    case Function::Acos: return bits(m::acos(c.x));
    case Function::Atan: return bits(m::atan(c.x));
    case Function::Atan2: return bits(m::atan2(c.x, c.y));
    }
    // Each Function returns from the switches above, so only a value outside the enumeration gets
    // here.
    return 0;
}

std::string formatArguments(const Call& call) {
    std::string line = functionName(call) + " " + hex(call, call.x);
    if (entryOf(call.function).arity == 2) line += " " + hex(call, call.y);
    return line;
}

// The result is printed from its bits and never passes through a floating-point value, so a NaN
// keeps its payload. Eight digits are enough for a float because resultBits leaves the upper half
// zero.
std::string formatResult(const Call& call, uint64_t result) {
    char text[24];
    if (call.single)
        std::snprintf(text, sizeof text, "%08" PRIx64, result);
    else
        std::snprintf(text, sizeof text, "%016" PRIx64, result);
    return formatArguments(call) + " " + text;
}

bool parseArguments(const std::string& line, Call& call) {
    char name[16];
    char a[24], b[24] = "";
    // Each width is one less than its buffer, leaving room for the terminator. An empty line makes
    // sscanf return EOF, which is negative and fails the next test too.
    const int n = std::sscanf(line.c_str(), "%15s %23s %23s", name, a, b);
    if (n < 2) return false;
    const std::string full = name;
    for (const Entry& e : kEntries) {
        // Whole names are compared, so "atan2f" matches neither atan nor its float form, only the
        // atan2 row with single set.
        const bool single = full == std::string(e.name) + "f";
        if (full != e.name && !single) continue;
        // Refuses atan2 with one argument, and also a one-argument call followed by a further
        // field, so a result has to be cut off before such a line is parsed.
        if (n != 1 + e.arity) return false;
        // call is written only after the name and the field count have matched; a refused line
        // leaves it unchanged.
        call.function = e.function;
        call.single = single;
        auto value = [single](const char* text) {
            const uint64_t bits = std::strtoull(text, nullptr, 16);
            return single ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits))) : std::bit_cast<double>(bits);
        };
        call.x = value(a);
        call.y = e.arity == 2 ? value(b) : 0.0;
        return true;
    }
    return false;
}

std::vector<Call> oracleInputs() {
    std::vector<Call> out;
    for (bool single : {false, true}) {
        // A new generator for each precision keeps the float inputs unchanged when the double
        // generators draw more or less. Within one precision, an added draw shifts the random
        // values of everything after it.
        Inputs in(single ? 0xF10A7 : 0xD0B1E);
        for (Function f : {Function::Sin, Function::Cos, Function::Tan}) trigInputs(out, f, single, in);
        for (Function f : {Function::Asin, Function::Acos}) arcInputs(out, f, single, in);
        atanInputs(out, single, in);
        atan2Inputs(out, single, in);
    }
    return out;
}

} // namespace fpmathtest
