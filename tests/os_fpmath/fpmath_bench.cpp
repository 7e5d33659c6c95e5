// The math module's time per call beside the C library's, measured side by side in one run:
// sin, cos and tan over |x| <= 2 pi, asin and acos over [-1, 1], atan2 over the attack
// directions of the collision's edge cases and over random directions of a 1024-unit grid.
// Prints nanoseconds per call and the ratio (goal: the module within 2x of the C library).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "os/fpmath/fpmath.h"

namespace {

constexpr int kInputs = 4096;
constexpr double kPi = 3.141592653589793;

volatile double gSink;

class Uniform {
public:
    explicit Uniform(uint64_t seed) : generator_(seed) {}
    double operator()(double a, double b) {
        return a + (b - a) * (static_cast<double>(generator_() >> 11) * 0x1p-53);
    }

private:
    std::mt19937_64 generator_;
};

// Best of several rounds, so another process's burst does not count.
template <class F>
double nanosecondsPerCall(F f, int calls) {
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        double sum = 0;
        for (int rep = 0; rep < 40; ++rep) sum += f();
        const auto end = std::chrono::steady_clock::now();
        gSink = sum;
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / (40.0 * calls));
    }
    return best;
}

void row(const char* name, double ours, double library) {
    std::printf("%-28s %8.2f %8.2f %7.2fx\n", name, ours, library, ours / library);
}

template <class T>
void one(const char* name, const std::vector<T>& xs, T (*ours)(T), T (*library)(T)) {
    auto run = [&xs](T (*f)(T)) {
        return [&xs, f] {
            double s = 0;
            for (T x : xs) s += f(x);
            return s;
        };
    };
    const int n = static_cast<int>(xs.size());
    const double a = nanosecondsPerCall(run(ours), n), b = nanosecondsPerCall(run(library), n);
    row(name, a, b);
}

template <class T>
void two(const char* name, const std::vector<T>& ys, const std::vector<T>& xs, T (*ours)(T, T),
         T (*library)(T, T)) {
    auto run = [&](T (*f)(T, T)) {
        return [&ys, &xs, f] {
            double s = 0;
            for (size_t i = 0; i < xs.size(); ++i) s += f(ys[i], xs[i]);
            return s;
        };
    };
    const int n = static_cast<int>(xs.size());
    const double a = nanosecondsPerCall(run(ours), n), b = nanosecondsPerCall(run(library), n);
    row(name, a, b);
}

template <class T>
std::vector<T> uniform(Uniform& u, double a, double b) {
    std::vector<T> v(kInputs);
    for (T& x : v) x = static_cast<T>(u(a, b));
    return v;
}

} // namespace

int main() {
    Uniform u(2024);
    const auto angles = uniform<double>(u, -2 * kPi, 2 * kPi);
    const auto unit = uniform<double>(u, -1, 1);
    const auto anglesF = uniform<float>(u, -2 * kPi, 2 * kPi);
    const auto unitF = uniform<float>(u, -1, 1);

    // The damage direction is atan2(-dx / 1024, -dz / 1024): the victim straight ahead along
    // +z (0, 0, 1024), and toward +x (1024, 0, 0); both repeated over the input array.
    std::vector<double> edgeY, edgeX, gridY, gridX;
    for (int i = 0; i < kInputs; ++i) {
        const bool ahead = i % 2 == 0;
        edgeY.push_back(ahead ? -0.0 : -1.0);
        edgeX.push_back(ahead ? -1.0 : -0.0);
        gridY.push_back(-std::round(u(-4096, 4096)) / 1024);
        gridX.push_back(-std::round(u(-4096, 4096)) / 1024);
    }
    const std::vector<float> edgeYF(edgeY.begin(), edgeY.end()), edgeXF(edgeX.begin(), edgeX.end());
    const std::vector<float> gridYF(gridY.begin(), gridY.end()), gridXF(gridX.begin(), gridX.end());

    std::printf("%-28s %8s %8s %8s\n", "ns per call", "module", "C lib", "ratio");
    one<double>("sin |x| <= 2 pi", angles, os::fpmath::sin, ::sin);
    one<double>("cos |x| <= 2 pi", angles, os::fpmath::cos, ::cos);
    one<double>("tan |x| <= 2 pi", angles, os::fpmath::tan, ::tan);
    one<double>("asin [-1, 1]", unit, os::fpmath::asin, ::asin);
    one<double>("acos [-1, 1]", unit, os::fpmath::acos, ::acos);
    two<double>("atan2 attack directions", edgeY, edgeX, os::fpmath::atan2, ::atan2);
    two<double>("atan2 grid directions", gridY, gridX, os::fpmath::atan2, ::atan2);
    one<float>("sinf |x| <= 2 pi", anglesF, os::fpmath::sinf, ::sinf);
    one<float>("cosf |x| <= 2 pi", anglesF, os::fpmath::cosf, ::cosf);
    one<float>("tanf |x| <= 2 pi", anglesF, os::fpmath::tanf, ::tanf);
    one<float>("asinf [-1, 1]", unitF, os::fpmath::asinf, ::asinf);
    one<float>("acosf [-1, 1]", unitF, os::fpmath::acosf, ::acosf);
    two<float>("atan2f attack directions", edgeYF, edgeXF, os::fpmath::atan2f, ::atan2f);
    two<float>("atan2f grid directions", gridYF, gridXF, os::fpmath::atan2f, ::atan2f);
    return 0;
}
