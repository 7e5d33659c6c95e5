// Placeholder over the C library until our own kernels land; the interface is final.
#include "os/fpmath/fpmath.h"

#include <cmath>

namespace os::fpmath {

double sin(double x) { return std::sin(x); }
double cos(double x) { return std::cos(x); }
double tan(double x) { return std::tan(x); }
double asin(double x) { return std::asin(x); }
double acos(double x) { return std::acos(x); }
double atan(double x) { return std::atan(x); }
double atan2(double y, double x) { return std::atan2(y, x); }

float sinf(float x) { return std::sin(x); }
float cosf(float x) { return std::cos(x); }
float tanf(float x) { return std::tan(x); }
float asinf(float x) { return std::asin(x); }
float acosf(float x) { return std::acos(x); }
float atanf(float x) { return std::atan(x); }
float atan2f(float y, float x) { return std::atan2(y, x); }

} // namespace os::fpmath
