// The mixer's cost: 32 stereo voices of 22050 Hz mixed for one second of output, reported in
// milliseconds (the best of several runs). Not part of the test run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "os/sound/stepped.h"

// Measures how long the stepped output takes to mix 32 looping voices; stepping by hand keeps
// real-time waiting out of the figure. Each of the five runs rewinds the voices, and the lowest
// time is printed.
int main() {
    using namespace os::sound;
    SteppedOutput::install();
    auto device = openDevice();
    if (!device) return 1;
    const PcmFormat format{2, 22050, 16};
    std::vector<std::unique_ptr<Buffer>> voices;
    for (int v = 0; v < 32; ++v) {
        auto b = device->createBuffer(0, 22050 * 4, format);
        void* p = nullptr;
        uint32_t n = 0;
        b->lock(0, 0, &p, &n, nullptr, nullptr, kLockEntireBuffer);
        int16_t* s = static_cast<int16_t*>(p);
        // n is in bytes, hence n / 2 samples. Values stay within -1000 to 999, so even 32 voices
        // at their lowest sum to -32000 and fit 16 bits.
        for (uint32_t i = 0; i < n / 2; ++i) s[i] = static_cast<int16_t>((i * (v + 3)) % 2000 - 1000);
        b->unlock(p, n, nullptr, 0);
        voices.push_back(std::move(b));
    }
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        for (auto& b : voices) {
            b->setCurrentPosition(0);
            b->play(kPlayLooping);
        }
        // Dropping the previous run's samples before the clock starts keeps that work untimed.
        SteppedOutput::current()->clearCaptured();
        const auto start = std::chrono::steady_clock::now();
        // 50 steps of 441 frames, 20 ms each.
        for (int chunk = 0; chunk < 22050 / 441; ++chunk) SteppedOutput::current()->step(441);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms < best) best = ms;
    }
    std::printf("mixer: 32 voices, 22050 Hz stereo, 1 s of output: %.3f ms\n", best);
    voices.clear();
    device.reset();
    SteppedOutput::uninstall();
    return 0;
}
