// Input devices in the shape of DirectInput 8: a keyboard read as 256 key bytes indexed by
// DirectInput key codes (bit 7 = down), game controllers read as the 80-byte joystick state
// with axes, hats in hundredths of a degree and 32 button bytes. Devices are identified by
// 128-bit instance identifiers that stay the same across runs for the same device.
// Back ends: SDL2 (keyboard state and joysticks) and an in-memory one for tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os::input {

struct Guid {
    uint32_t w[4];
    bool operator==(const Guid& o) const {
        return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2] && w[3] == o.w[3];
    }
    bool operator!=(const Guid& o) const { return !(*this == o); }
};

// The 80-byte joystick state; a hat that is centred reads 0xFFFFFFFF.
struct JoyState {
    int32_t lX, lY, lZ, lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4];
    uint8_t rgbButtons[32];
};
static_assert(sizeof(JoyState) == 80);

constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
constexpr size_t kKeyboardStateSize = 256;

// Axes by their position in the joystick state.
enum Axis : uint32_t { AxisX, AxisY, AxisZ, AxisRx, AxisRy, AxisRz, AxisCount };

struct DeviceInstance {
    Guid instance;
    Guid product;
    std::u16string instanceName;
    std::u16string productName;  // what the user sees
};

// What a controller reports of itself (the object enumeration).
struct DeviceObjects {
    bool axis[AxisCount] = {};
    uint32_t hatCount = 0;     // at most 4 are reported
    uint32_t buttonCount = 0;  // at most 32 are reported
};

enum class Cooperative { NonExclusiveForeground, ExclusiveForeground };

class Device {
public:
    virtual ~Device() = default;
    // The window whose focus the device follows (opaque; null for none).
    virtual bool setCooperativeLevel(void* window, Cooperative level) = 0;
    virtual bool acquire() = 0;
    virtual void unacquire() = 0;
    virtual bool poll() = 0;
    // Fills size bytes: 256 key bytes for a keyboard, a JoyState for a controller.
    virtual bool getDeviceState(size_t size, void* buffer) = 0;
    // Controllers only.
    virtual bool getAxisRange(Axis axis, int32_t* min, int32_t* max) = 0;
    virtual DeviceObjects objects() = 0;
    // Keyboards only: the name of a key code ("unknown" codes give false).
    virtual bool getKeyName(uint32_t code, std::u16string* name) = 0;
};

// What every keyboard shares: no axes, no objects, key names from keyName.
class KeyboardDevice : public Device {
public:
    bool getAxisRange(Axis, int32_t*, int32_t*) override { return false; }
    DeviceObjects objects() override { return {}; }
    bool getKeyName(uint32_t code, std::u16string* name) override;
};

class DirectInput {
public:
    virtual ~DirectInput() = default;
    // Attached game controllers, in a stable order.
    virtual std::vector<DeviceInstance> enumGameControllers() = 0;
    virtual std::unique_ptr<Device> createKeyboard() = 0;
    virtual std::unique_ptr<Device> createController(const Guid& instance) = 0;
};

// The interface the program uses: the installed one when a test installed one, else the
// SDL back end (null when SDL's joystick layer cannot start).
std::unique_ptr<DirectInput> directInput8Create();
// Tests install their back end here; directInput8Create then hands out a forwarder to it.
void installBackend(DirectInput* backend);
// Makes directInput8Create give null, as on a machine without input support (tests).
void installUnavailable();

std::unique_ptr<DirectInput> createSdlBackend();

// Key codes come from SDL scancodes while an SDL window has focus, and from the dialog layer's
// key events while a dialog has it (the dialog layer reports them here).
void injectKey(uint32_t code, bool down);
void clearInjectedKeys();
// Linux evdev key code (X11 hardware keycode - 8) to a DirectInput key code, 0 when none.
uint32_t keyCodeFromEvdev(uint32_t evdev);
// A key code's display name ("" when the code names no key).
std::u16string keyName(uint32_t code);

} // namespace os::input
