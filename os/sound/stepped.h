// The hand-stepped test output: nothing is mixed until the test steps it, and every mixed
// frame is kept for the test to inspect.
#pragma once
#include <optional>
#include <vector>

#include "os/sound/sound.h"

namespace os::sound {

class SteppedOutput : public Output {
public:
    ~SteppedOutput() override;
    bool open(const Mixer& mixer, const PcmFormat& format) override;
    void close() override;
    std::string description() const override { return "stepped output"; }
    std::string module() const override { return "test"; }

    // Mixes the next `frames` frames and appends them to the captured output.
    void step(uint32_t frames);
    // Interleaved frames mixed so far.
    const std::vector<int16_t>& captured() const { return captured_; }
    void clearCaptured() { captured_.clear(); }

    // Makes openDevice use stepped outputs (or, with `missing`, find no device at all).
    static void install(bool missing = false);
    static void uninstall();
    // The output most recently opened (null when none is open).
    static SteppedOutput* current();

private:
    std::optional<Mixer> mixer_;
    uint32_t channels_ = 2;
    std::vector<int16_t> captured_;
};

} // namespace os::sound
