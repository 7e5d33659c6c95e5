// The transcendental functions of the simulation path. The C library picks other code on
// other processors, and the compiler folds constant calls differently at each optimisation
// level, so two machines (or two builds) could disagree in the last bit; these are our own,
// built from +, -, *, / and sqrt only, so every machine gives the same bits. Special cases
// (signed zeros, infinities, NaN, out-of-domain arguments) are those of the C library.
#pragma once

namespace os::fpmath {

double sin(double x);
double cos(double x);
double tan(double x);
double asin(double x);
double acos(double x);
double atan(double x);
double atan2(double y, double x);

float sinf(float x);
float cosf(float x);
float tanf(float x);
float asinf(float x);
float acosf(float x);
float atanf(float x);
float atan2f(float y, float x);

} // namespace os::fpmath
