/*
 * Hands out keyboard and controller devices that read their data from a TestInput object, so a
 * test can change keys, pads and failure switches while the devices are in use. Each device keeps
 * a plain pointer to that object, which must outlive it. A controller stores only its pad's
 * instance identifier and looks the pad up on each call that needs it. As with real devices, state
 * can be read only after a successful acquire().
 */
#include "os/input/test_input.h"

#include <cstring>

namespace os::input {
namespace {

class TestKeyboard : public KeyboardDevice {
public:
    explicit TestKeyboard(TestInput* owner) : owner_(owner) {}
    bool setCooperativeLevel(void* window, Cooperative) override {
        owner_->lastCooperativeWindow = window;
        return true;
    }
    bool acquire() override {
        // Counts attempts for keyboards and controllers together, including those a controller
        // then fails.
        ++owner_->acquireCount;
        return acquired_ = true;
    }
    void unacquire() override { acquired_ = false; }
    bool poll() override { return acquired_; }
    bool getDeviceState(size_t size, void* buffer) override {
        if (!acquired_ || !owner_->stateReadable || size != kKeyboardStateSize) return false;
        std::memcpy(buffer, owner_->keys.data(), size);
        return true;
    }

private:
    TestInput* owner_;
    bool acquired_ = false;
};

class TestController : public Device {
public:
    TestController(TestInput* owner, Guid id) : owner_(owner), id_(id) {}
    bool setCooperativeLevel(void* window, Cooperative) override {
        owner_->lastCooperativeWindow = window;
        return true;
    }
    bool acquire() override {
        ++owner_->acquireCount;
        TestInput::Pad* p = owner_->pad(id_);
        // Attachment is sampled here. If the test detaches the pad later, poll() still returns
        // true while getDeviceState() fails, as that checks attached again.
        return acquired_ = p && p->attached;
    }
    void unacquire() override { acquired_ = false; }
    bool poll() override { return acquired_; }
    bool getDeviceState(size_t size, void* buffer) override {
        TestInput::Pad* p = owner_->pad(id_);
        if (!acquired_ || !p || !p->attached || !owner_->stateReadable || size != sizeof(JoyState)) return false;
        std::memcpy(buffer, &p->state, size);
        return true;
    }
    bool getAxisRange(Axis axis, int32_t* min, int32_t* max) override {
        TestInput::Pad* p = owner_->pad(id_);
        // The axis is checked against AxisCount before it indexes an array. An axis can exist and
        // still have an unreadable range, and on failure min and max are left untouched.
        if (!p || axis >= AxisCount || !p->objects.axis[axis] || !p->rangeReadable[axis]) return false;
        *min = p->rangeMin[axis];
        *max = p->rangeMax[axis];
        return true;
    }
    DeviceObjects objects() override {
        TestInput::Pad* p = owner_->pad(id_);
        return p ? p->objects : DeviceObjects{};
    }
    bool getKeyName(uint32_t, std::u16string*) override { return false; }

private:
    TestInput* owner_;
    Guid id_;
    bool acquired_ = false;
};

} // namespace

// addPad() returns a reference into this vector. The reserve keeps earlier references valid up to
// 16 pads; a larger number may move the elements.
TestInput::TestInput() { pads.reserve(16); }

TestInput::Pad& TestInput::addPad(const std::u16string& productName, uint32_t axisCount, uint32_t hatCount,
                                  uint32_t buttonCount) {
    Pad p;
    uint32_t n = static_cast<uint32_t>(pads.size()) + 1;
    // The first pad gets {0x1001, 0x2000, 0x3000, 0x4001}, the second 0x1002 and 0x4002. The
    // product identifier is the same for all, so pads can be told apart only by instance.
    p.info.instance = {{0x1000 + n, 0x2000, 0x3000, 0x4000 + n}};
    p.info.product = {{0x5000, 0x6000, 0x7000, 0x8000}};
    p.info.productName = productName;
    p.info.instanceName = productName;
    for (uint32_t a = 0; a < AxisCount; ++a) {
        p.objects.axis[a] = a < axisCount;
        p.rangeMin[a] = 0;
        p.rangeMax[a] = 65535;
        p.rangeReadable[a] = a < axisCount;
    }
    p.objects.hatCount = hatCount;
    p.objects.buttonCount = buttonCount;
    int32_t* axes[AxisCount] = {&p.state.lX, &p.state.lY, &p.state.lZ, &p.state.lRx, &p.state.lRy, &p.state.lRz};
    // 32768 is the middle of 0..65535, rounded up. Axes the pad lacks get it too.
    for (int32_t* a : axes) *a = 32768;
    for (uint32_t& pov : p.state.rgdwPOV) pov = kPovCentred;
    pads.push_back(p);
    return pads.back();
}

TestInput::Pad* TestInput::pad(const Guid& instance) {
    // Detached pads are found as well; callers check attached themselves.
    for (Pad& p : pads)
        if (p.info.instance == instance) return &p;
    return nullptr;
}

std::vector<DeviceInstance> TestInput::enumGameControllers() {
    std::vector<DeviceInstance> out;
    // creatable is not looked at, so a test can list a pad whose creation then fails.
    for (const Pad& p : pads)
        if (p.attached) out.push_back(p.info);
    return out;
}

std::unique_ptr<Device> TestInput::createKeyboard() {
    if (!keyboardCreatable) return nullptr;
    return std::make_unique<TestKeyboard>(this);
}

std::unique_ptr<Device> TestInput::createController(const Guid& instance) {
    Pad* p = pad(instance);
    if (!p || !p->attached || !p->creatable) return nullptr;
    return std::make_unique<TestController>(this, instance);
}

} // namespace os::input
