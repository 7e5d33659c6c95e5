// atan, atan2, asin and acos.
//
// atan and atan2 share one kernel: the angle of a point (x, y) of the first octant is
// atan(c) + atan((y - c x) / (x + c y)) with c = j/32 the table point nearest to y/x, the
// quotient taken in double-double (the float forms: c = j/8 and plain double).
//
// asin x = x + x^3 Q(x^2) for |x| <= 1/2, and asin x = pi/2 - 2 asin sqrt((1 - x)/2) above,
// where the square root is taken in double-double; acos follows from the same two pieces.
#include "os/fpmath/fpmath.h"

#include <cmath>
#include <limits>
#include <utility>

#include "os/fpmath/fpmath_dd.h"
#include "os/fpmath/fpmath_tables.h"

namespace os::fpmath {
namespace {

using detail::DD;
using detail::fastTwoSum;
using detail::twoSum;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// atan q - q for z = q^2, |q| <= 1/64: Taylor series, the first term left out below 2^-75 of q.
double atanMinusQ(double q, double z) {
    return q * z * (-1.0 / 3 + z * (1.0 / 5 + z * (-1.0 / 7 + z * (1.0 / 9 + z * (-1.0 / 11)))));
}

// atan(y / x) for 0 < y <= x, t ~ y / x >= 2^-60, x within 2^+-501.
[[gnu::always_inline]] inline DD atanKernel(double y, double x, double t) {
    const int j = static_cast<int>(t * 32.0 + 0.5);
    const double c = j * (1.0 / 32);
    // c has at most 5 significant bits, so c times a 47-bit head is exact.
    const double x1 = detail::clearLowBits(x, 6), x2 = x - x1;
    const double y1 = detail::clearLowBits(y, 6), y2 = y - y1;
    const DD n0 = twoSum(y, -(c * x1));
    const DD num = twoSum(n0.hi, n0.lo - c * x2);
    const DD d0 = twoSum(x, c * y1);
    const DD den = fastTwoSum(d0.hi, d0.lo + c * y2);
    // The quotient from the reciprocal; its exact remainder corrects it.
    const double inverse = 1.0 / den.hi;
    const double q = num.hi * inverse;
    const DD p = detail::twoProduct(q, den.hi);
    const double ql = ((((num.hi - p.hi) - p.lo) + num.lo) - q * den.lo) * inverse;
    const DD h = twoSum(detail::kAtanTable[j][0], q);
    return fastTwoSum(h.hi, ((detail::kAtanTable[j][1] + h.lo) + ql) + atanMinusQ(q, q * q));
}

// c - a for a constant c = hi + lo (pi/2 or pi) and 0 <= a <= pi/2.
[[gnu::always_inline]] inline DD fromConstant(double hi, double lo, const DD& a) {
    const DD d = twoSum(hi, -a.hi);
    return fastTwoSum(d.hi, (d.lo + lo) - a.lo);
}

// The angle of the point (x, y) for x, y > 0 finite: in (0, pi/2).
DD firstQuadrantAngle(double y, double x) {
    const bool swapped = y > x;
    if (swapped) std::swap(y, x);
    // Keep the products of the kernel's exact steps away from overflow and underflow.
    double scale = 1.0;
    if (x > 0x1p500) scale = 0x1p-600;
    if (x < 0x1p-500) scale = 0x1p1000;
    const double ys = y * scale, xs = x * scale;
    DD a;
    if (ys < xs * 0x1p-60)
        a = {y / x, 0.0};  // atan t = t - t^3/3 rounds to t
    else
        a = atanKernel(ys, xs, ys / xs);
    if (swapped) a = fromConstant(detail::kPiOver2Hi, detail::kPiOver2Lo, a);
    return a;
}

// The float forms' kernel, in double: far more precise than a float needs.
DD firstQuadrantAngleForFloat(double y, double x) {
    const bool swapped = y > x;
    if (swapped) std::swap(y, x);
    const int j = static_cast<int>((y / x) * 8.0 + 0.5);
    const double c = j * 0.125;
    const double q = (y - c * x) / (x + c * y);  // |q| <= 1/16
    const double z = q * q;
    double a = detail::kAtanEighths[j] + (q + q * z * (-1.0 / 3 + z * (1.0 / 5 + z * (-1.0 / 7 + z * (1.0 / 9)))));
    if (swapped) a = detail::kPiOver2Hi - a;
    return {a, 0.0};
}

[[gnu::always_inline]] inline double negatedIf(bool negative, double v) {
    return negative ? -v : v;
}

// atan2 with the C library's special cases around a first-quadrant angle.
template <DD (*angle)(double, double)>
double atan2With(double y, double x) {
    // NaN passes on quietened, x's when both are NaN (as the C library does); x + y would
    // leave the choice to the operand order the compiler picks.
    if (std::isnan(x)) return x + x;
    if (std::isnan(y)) return y + y;
    const double ay = std::fabs(y), ax = std::fabs(x);
    const bool xNegative = std::signbit(x);
    double result;
    if (ay == 0) {
        result = xNegative ? detail::kPiHi : 0.0;
    } else if (ax == kInfinity) {
        if (ay == kInfinity)
            result = xNegative ? detail::kThreePiOver4 : detail::kPiOver4;
        else
            result = xNegative ? detail::kPiHi : 0.0;
    } else if (ay == kInfinity || ax == 0) {
        result = detail::kPiOver2Hi;
    } else {
        DD t = angle(ay, ax);
        if (xNegative) t = fromConstant(detail::kPiHi, detail::kPiLo, t);
        result = t.hi + t.lo;
    }
    return negatedIf(std::signbit(y), result);
}

template <DD (*angle)(double, double)>
double atanWith(double x) {
    if (std::isnan(x)) return x + x;
    const double a = std::fabs(x);
    if (a < 0x1p-27) return x;
    if (a == kInfinity) return negatedIf(std::signbit(x), detail::kPiOver2Hi);
    const DD t = angle(a, 1.0);
    return negatedIf(std::signbit(x), t.hi + t.lo);
}

// Q(z) of asin x = x + x^3 Q(x^2). The terms from z^3 on, below 1/64 of Q, go by Estrin's
// scheme (a short chain of dependent operations; its few extra roundings do not show at
// that size), the leading ones by Horner's.
[[gnu::always_inline]] inline double asinQ(double z) {
    const double* c = detail::kAsinTail;
    const double z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const double rest = (((c[3] + z * c[4]) + z2 * (c[5] + z * c[6])) +
                         z4 * ((c[7] + z * c[8]) + z2 * (c[9] + z * c[10]))) +
                        z8 * (c[11] + z * c[12]);
    return c[0] + z * (c[1] + z * (c[2] + z * rest));
}

// asin x - x for |x| <= 1/2, z = x^2.
[[gnu::always_inline]] inline double asinTail(double x, double z) {
    return x * z * asinQ(z);
}

// s = sqrt((1 - a)/2) for 1/2 < a <= 1 as hi + lo; (1 - a)/2 is exact.
struct HalfAngle {
    double w;       // (1 - a)/2
    double hi, lo;  // its square root
};

[[gnu::always_inline]] inline HalfAngle halfAngle(double a) {
    const double w = (1.0 - a) * 0.5;
    const double s = std::sqrt(w);
    if (s == 0) return {0.0, 0.0, 0.0};
    const DD s2 = detail::twoProduct(s, s);
    return {w, s, ((w - s2.hi) - s2.lo) / (s + s)};
}

// asin s for s = sqrt(w) as in halfAngle: s + (lo + the tail), as hi + lo.
[[gnu::always_inline]] inline DD asinOfHalfAngle(const HalfAngle& h) {
    return {h.hi, h.lo + asinTail(h.hi, h.w)};
}

// asin x - x for the float forms (a shorter Q, by Estrin's scheme throughout).
[[gnu::always_inline]] inline double asinTailFloat(double x, double z) {
    const double* c = detail::kAsinTailFloat;
    const double z2 = z * z, z4 = z2 * z2;
    const double q = c[0] + z * (((c[1] + z * c[2]) + z2 * (c[3] + z * c[4])) + z4 * ((c[5] + z * c[6]) + z2 * c[7]));
    return x * z * q;
}

} // namespace

double atan(double x) {
    return atanWith<firstQuadrantAngle>(x);
}

double atan2(double y, double x) {
    return atan2With<firstQuadrantAngle>(y, x);
}

double asin(double x) {
    if (std::isnan(x)) return x + x;
    const double a = std::fabs(x);
    if (a > 1.0) return std::numeric_limits<double>::quiet_NaN();  // infinities too
    if (a < 0x1p-26) return x;
    if (a <= 0.5) return x + asinTail(x, x * x);
    // pi/2 - 2 asin s, the subtraction of the head exact.
    const DD t = asinOfHalfAngle(halfAngle(a));
    const DD d = twoSum(detail::kPiOver2Hi, -2.0 * t.hi);
    return negatedIf(std::signbit(x), d.hi + ((d.lo + detail::kPiOver2Lo) - 2.0 * t.lo));
}

double acos(double x) {
    if (std::isnan(x)) return x + x;
    const double a = std::fabs(x);
    if (a > 1.0) return std::numeric_limits<double>::quiet_NaN();  // infinities too
    if (a <= 0.5) {
        // pi/2 - asin x
        const DD d = twoSum(detail::kPiOver2Hi, -x);
        return d.hi + ((d.lo + detail::kPiOver2Lo) - asinTail(x, x * x));
    }
    const DD t = asinOfHalfAngle(halfAngle(a));
    if (x > 0) return 2.0 * (t.hi + t.lo);  // 2 asin s
    const DD d = twoSum(detail::kPiHi, -2.0 * t.hi);  // pi - 2 asin s
    return d.hi + ((d.lo + detail::kPiLo) - 2.0 * t.lo);
}

// The float forms compute in double with shorter polynomials: the double result is off by
// far less than a float's ulp, so the rounded float is within 1 ulp of the exact result.
float atanf(float x) {
    return static_cast<float>(atanWith<firstQuadrantAngleForFloat>(x));
}

float atan2f(float y, float x) {
    return static_cast<float>(atan2With<firstQuadrantAngleForFloat>(y, x));
}

float asinf(float xf) {
    const double x = xf;
    if (std::isnan(x)) return xf + xf;
    const double a = std::fabs(x);
    if (a > 1.0) return std::numeric_limits<float>::quiet_NaN();
    if (a <= 0.5) return static_cast<float>(x + asinTailFloat(x, x * x));
    const double w = (1.0 - a) * 0.5, s = std::sqrt(w);
    return static_cast<float>(negatedIf(std::signbit(x), detail::kPiOver2Hi - 2.0 * (s + asinTailFloat(s, w))));
}

float acosf(float xf) {
    const double x = xf;
    if (std::isnan(x)) return xf + xf;
    const double a = std::fabs(x);
    if (a > 1.0) return std::numeric_limits<float>::quiet_NaN();
    if (a <= 0.5) return static_cast<float>(detail::kPiOver2Hi - (x + asinTailFloat(x, x * x)));
    const double w = (1.0 - a) * 0.5, s = std::sqrt(w);
    const double twice = 2.0 * (s + asinTailFloat(s, w));
    return static_cast<float>(x > 0 ? twice : detail::kPiHi - twice);
}

} // namespace os::fpmath
