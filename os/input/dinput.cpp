/*
 * Decides which back end a caller of directInput8Create gets (none, a forwarder to the installed
 * one, or a new SDL one) from two globals that the install functions always set together.
 */
#include "os/input/dinput.h"

namespace os::input {
namespace {

// Must outlive every Forwarder made from it, since each keeps the bare pointer.
DirectInput* gInstalled = nullptr;
bool gUnavailable = false;

// Hands the installed back end out without giving its ownership away.
class Forwarder : public DirectInput {
public:
    explicit Forwarder(DirectInput* to) : to_(to) {}
    std::vector<DeviceInstance> enumGameControllers() override { return to_->enumGameControllers(); }
    std::unique_ptr<Device> createKeyboard() override { return to_->createKeyboard(); }
    std::unique_ptr<Device> createController(const Guid& g) override { return to_->createController(g); }

private:
    DirectInput* to_;
};

} // namespace

bool KeyboardDevice::getKeyName(uint32_t code, std::u16string* name) {
    *name = keyName(code);
    return !name->empty();
}

// Null is allowed: it clears both globals, so directInput8Create goes back to the SDL back end.
void installBackend(DirectInput* backend) {
    gInstalled = backend;
    gUnavailable = false;
}

void installUnavailable() {
    gInstalled = nullptr;
    gUnavailable = true;
}

std::unique_ptr<DirectInput> directInput8Create() {
    if (gUnavailable) return nullptr;
    if (gInstalled) return std::make_unique<Forwarder>(gInstalled);
    return createSdlBackend();
}

} // namespace os::input
