/*
 * Mixes on demand instead of on a device's clock: install() registers the factory, open() stores a
 * Mixer and makes this output current, and step() renders into the capture buffer. close(), also
 * run by the destructor, drops both but keeps the captured samples.
 */
#include "os/sound/stepped.h"

namespace os::sound {
namespace {
SteppedOutput* openOutput = nullptr;
bool deviceMissing = false;

std::unique_ptr<Output> makeStepped() {
    if (deviceMissing) return nullptr;
    return std::make_unique<SteppedOutput>();
}
} // namespace

SteppedOutput::~SteppedOutput() { close(); }

bool SteppedOutput::open(const Mixer& mixer, const PcmFormat& format) {
    mixer_.emplace(mixer);
    channels_ = format.channels;
    openOutput = this;
    return true;
}

void SteppedOutput::close() {
    mixer_.reset();
    if (openOutput == this) openOutput = nullptr;
}

void SteppedOutput::step(uint32_t frames) {
    if (!mixer_ || frames == 0) return;
    // An index, not a pointer, because the resize may move the buffer.
    const size_t at = captured_.size();
    captured_.resize(at + size_t(frames) * channels_);
    mixer_->render(captured_.data() + at, frames);
}

void SteppedOutput::install(bool missing) {
    deviceMissing = missing;
    installOutputFactory(&makeStepped);
}

void SteppedOutput::uninstall() {
    deviceMissing = false;
    installOutputFactory(nullptr);
}

SteppedOutput* SteppedOutput::current() { return openOutput; }

} // namespace os::sound
