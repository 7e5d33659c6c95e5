// In-memory input back end for tests: key bytes and controller states are set by the test and
// read by the devices it hands out.
#pragma once
#include "os/input/dinput.h"

#include <array>

namespace os::input {

class TestInput : public DirectInput {
public:
    struct Pad {
        DeviceInstance info;
        DeviceObjects objects;
        std::array<int32_t, AxisCount> rangeMin{}, rangeMax{};
        std::array<bool, AxisCount> rangeReadable{};
        JoyState state{};
        bool attached = true;
        bool creatable = true;
    };

    TestInput();
    // A pad with the given objects, ranges 0..65535 and every axis at its centre.
    Pad& addPad(const std::u16string& productName, uint32_t axisCount, uint32_t hatCount,
                uint32_t buttonCount);
    Pad* pad(const Guid& instance);

    std::array<uint8_t, kKeyboardStateSize> keys{};
    bool keyboardCreatable = true;
    bool stateReadable = true;  // false makes every state read fail
    std::vector<Pad> pads;
    int acquireCount = 0;
    void* lastCooperativeWindow = nullptr;

    std::vector<DeviceInstance> enumGameControllers() override;
    std::unique_ptr<Device> createKeyboard() override;
    std::unique_ptr<Device> createController(const Guid& instance) override;
};

} // namespace os::input
