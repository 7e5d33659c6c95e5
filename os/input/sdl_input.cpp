// SDL2 back end: the keyboard from SDL's key state (plus keys the dialog layer reports),
// controllers from SDL joysticks.
#include "os/input/dinput.h"

#include <SDL.h>

#include <cstring>

#include "os/text/cp932.h"

namespace os::input {

// This and the next function are defined in keycodes.cpp; a changed signature there must be
// repeated here, or the link fails.
void keyboardStateFromSdl(uint8_t* out);
void keyboardStateAddInjected(uint8_t* out);

namespace {

Guid guidWords(const SDL_JoystickGUID& g) {
    Guid out;
    // Copies the raw bytes, so the value of each word follows the byte order of the host.
    std::memcpy(out.w, g.data, sizeof out.w);
    return out;
}

// The instance identifier is SDL's device GUID (bus, vendor, product, version) with the
// device's place among identical devices folded in, so it survives restarts.
std::vector<std::pair<DeviceInstance, int>> listControllers() {
    // The int beside each entry is SDL's device index. It holds only until the device list
    // changes, so callers use it at once and keep the instance identifier instead.
    std::vector<std::pair<DeviceInstance, int>> out;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        DeviceInstance d;
        d.product = guidWords(SDL_JoystickGetDeviceGUID(i));
        d.instance = d.product;
        uint32_t same = 0;
        for (const auto& e : out)
            if (e.first.product == d.product) ++same;
        // The first of several identical devices has same = 0 and keeps the product identifier;
        // the second gets w[3] ^ 0x9E3779B9, the third w[3] ^ 0x3C6EF372 (the product wraps at 32
        // bits). The multiplier is odd, so different places give different words.
        d.instance.w[3] ^= same * 0x9E3779B9u;
        const char* name = SDL_JoystickNameForIndex(i);
        d.productName = name ? os::utf8ToUtf16(name) : std::u16string();
        d.instanceName = d.productName;
        out.push_back({d, i});
    }
    return out;
}

// A keyboard with no SDL handle of its own: acquired_ only gates the reads, and the key data comes
// from state shared by the whole process.
class SdlKeyboard : public KeyboardDevice {
public:
    bool setCooperativeLevel(void*, Cooperative) override { return true; }
    bool acquire() override { return acquired_ = true; }
    void unacquire() override { acquired_ = false; }
    bool poll() override { return acquired_; }
    bool getDeviceState(size_t size, void* buffer) override {
        if (!acquired_ || size != kKeyboardStateSize || !buffer) return false;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        // The order matters: the buffer is cleared first because the two calls below only add
        // pressed keys, and events are pumped before SDL's state is read, or it would be stale.
        std::memset(out, 0, size);
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
        keyboardStateFromSdl(out);
        keyboardStateAddInjected(out);
        return true;
    }

private:
    bool acquired_ = false;
};

// Owns the opened joystick it is given and closes it on destruction. Reads need a successful
// acquire() and a device that is still attached.
class SdlController : public Device {
public:
    explicit SdlController(SDL_Joystick* j) : joy_(j) {}
    ~SdlController() override { SDL_JoystickClose(joy_); }
    bool setCooperativeLevel(void*, Cooperative) override { return true; }
    bool acquire() override {
        acquired_ = SDL_JoystickGetAttached(joy_) == SDL_TRUE;
        return acquired_;
    }
    void unacquire() override { acquired_ = false; }
    bool poll() override {
        if (!acquired_) return false;
        // Refreshes SDL's joystick data. getDeviceState() does not do so itself, so call poll()
        // before it to get current values.
        SDL_JoystickUpdate();
        return SDL_JoystickGetAttached(joy_) == SDL_TRUE;
    }
    bool getDeviceState(size_t size, void* buffer) override {
        if (!acquired_ || size != sizeof(JoyState) || !buffer || !SDL_JoystickGetAttached(joy_)) return false;
        JoyState s{};
        int32_t* axes[AxisCount] = {&s.lX, &s.lY, &s.lZ, &s.lRx, &s.lRy, &s.lRz};
        int na = SDL_JoystickNumAxes(joy_);
        // Axes below AxisCount fill the named fields in order, the next two go to rglSlider[0] and
        // rglSlider[1], and further ones are dropped.
        for (int a = 0; a < na && a < static_cast<int>(AxisCount) + 2; ++a) {
            int32_t v = SDL_JoystickGetAxis(joy_, a);
            if (a < static_cast<int>(AxisCount)) *axes[a] = v;
            else s.rglSlider[a - static_cast<int>(AxisCount)] = v;
        }
        // Missing hats must be set to centred, because the zero left by the initialiser would mean
        // up.
        for (int h = 0; h < 4; ++h) s.rgdwPOV[h] = kPovCentred;
        int nh = SDL_JoystickNumHats(joy_);
        for (int h = 0; h < nh && h < 4; ++h) s.rgdwPOV[h] = povFromHat(SDL_JoystickGetHat(joy_, h));
        int nb = SDL_JoystickNumButtons(joy_);
        for (int b = 0; b < nb && b < 32; ++b) s.rgbButtons[b] = SDL_JoystickGetButton(joy_, b) ? 0x80 : 0;
        std::memcpy(buffer, &s, sizeof s);
        return true;
    }
    bool getAxisRange(Axis axis, int32_t* min, int32_t* max) override {
        // The range is SDL's signed 16-bit one, matching the values that getDeviceState() passes
        // on unscaled.
        if (axis >= AxisCount || static_cast<int>(axis) >= SDL_JoystickNumAxes(joy_)) return false;
        *min = -32768;
        *max = 32767;
        return true;
    }
    DeviceObjects objects() override {
        DeviceObjects o;
        int na = SDL_JoystickNumAxes(joy_);
        for (int a = 0; a < na && a < static_cast<int>(AxisCount); ++a) o.axis[a] = true;
        int nh = SDL_JoystickNumHats(joy_), nb = SDL_JoystickNumButtons(joy_);
        // SDL reports a failed count as a negative number, which becomes 0 here. The upper limits
        // match what getDeviceState() copies: a pad with 40 buttons reports 32.
        o.hatCount = static_cast<uint32_t>(nh < 0 ? 0 : nh > 4 ? 4 : nh);
        o.buttonCount = static_cast<uint32_t>(nb < 0 ? 0 : nb > 32 ? 32 : nb);
        return o;
    }
    bool getKeyName(uint32_t, std::u16string*) override { return false; }

    // Directions are hundredths of a degree clockwise from up, so right is 9000. A centred hat and
    // any other combination give kPovCentred.
    static uint32_t povFromHat(Uint8 hat) {
        switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return kPovCentred;
        }
    }

private:
    SDL_Joystick* joy_;
    bool acquired_ = false;
};

class SdlInput : public DirectInput {
public:
    // Balances the SDL_InitSubSystem call in createSdlBackend(). Controllers hold handles from
    // this subsystem, so destroy them before this object.
    ~SdlInput() override { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }
    std::vector<DeviceInstance> enumGameControllers() override {
        // Lets SDL notice devices plugged in or removed before they are listed.
        SDL_JoystickUpdate();
        std::vector<DeviceInstance> out;
        for (auto& e : listControllers()) out.push_back(e.first);
        return out;
    }
    std::unique_ptr<Device> createKeyboard() override { return std::make_unique<SdlKeyboard>(); }
    std::unique_ptr<Device> createController(const Guid& instance) override {
        // Lists the devices afresh, so the identifier is matched to the index the device has now.
        for (auto& e : listControllers()) {
            if (e.first.instance != instance) continue;
            SDL_Joystick* j = SDL_JoystickOpen(e.second);
            if (!j) return nullptr;
            return std::make_unique<SdlController>(j);
        }
        return nullptr;
    }
};

} // namespace

std::unique_ptr<DirectInput> createSdlBackend() {
    // Only the joystick subsystem is started here, which is why the keyboard code tests for video.
    // On failure no SdlInput exists, so nothing is shut down that was not started.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
    return std::make_unique<SdlInput>();
}

} // namespace os::input
