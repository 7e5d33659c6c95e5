/*
 * Turns keyboard and pad state into numbered button values from 0.0 to 1.0, then turns those
 * values into press, hold, release, double press and snap bits. A create call resolves the
 * settings into key codes or mappings once, and each brkMswInputUpdate rereads the hardware into
 * the value array. BRENK_INPUT_PORT wraps a device as plain function pointers, and the
 * BRENK_BUTTONS code reads input through that port alone. brkButtonsUpdate polls the port itself
 * and measures its time windows in calls, so it should run once per frame.
 */
#include "platform/brkInput.h"

#include <cstdlib>
#include <cstring>

#include "platform/brkLog.h"
#include "platform/brkMsw.h"

using os::input::Cooperative;
using os::input::JoyState;

namespace {

// Index of the last mapped button + 1; gaps count.
uint32_t countButtons(const uint32_t* codes) {
    // Codes {30, 0, 44, 0, ...} give 3: the unmapped slot 1 keeps its number and reads 0.0.
    uint32_t count = 0;
    for (uint32_t i = 0; i < BRENK_INPUT_BUTTONS; ++i)
        if (codes[i] != 0) count = i + 1;
    return count;
}

int32_t axisValue(const JoyState& s, uint32_t axis) {
    const int32_t v[6] = {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz};
    return axis < 6 ? v[axis] : 0;
}

} // namespace

std::unique_ptr<os::input::Device> _brkMswDInputCreateKeyboard(void* window) {
    os::input::DirectInput* di = brkMswDirectInput();
    if (!di) return nullptr;
    std::unique_ptr<os::input::Device> d = di->createKeyboard();
    if (!d || !d->setCooperativeLevel(window, Cooperative::NonExclusiveForeground)) return nullptr;
    return d;
}

std::unique_ptr<os::input::Device> _brkMswDInputCreateJoystick(const BRENK_GUID& instance, void* window) {
    os::input::DirectInput* di = brkMswDirectInput();
    if (!di) return nullptr;
    std::unique_ptr<os::input::Device> d = di->createController(instance);
    if (!d || !d->setCooperativeLevel(window, Cooperative::ExclusiveForeground)) return nullptr;
    return d;
}

// Acquires on every read, so a device that was released, as brkMswInputCreatePad does, becomes
// readable again. If a step fails the later ones are skipped and the buffer must not be used.
bool _brkMswDInputGetState(os::input::Device* device, size_t size, void* buffer) {
    if (!device) return false;
    return device->acquire() && device->poll() && device->getDeviceState(size, buffer);
}

BRENK_INPUT_DEVICE* brkMswInputCreateKeyboard(const BRENK_INPUT_SETTING* setting, void* window) {
    if (!setting || !window || !brkMswDirectInput()) return nullptr;
    // The parentheses zero the whole struct, so values start at 0.0 and pad stays null.
    BRENK_INPUT_DEVICE* d = new BRENK_INPUT_DEVICE();
    d->layoutType = setting->keyType;
    // The key state holds 256 bytes: a larger code from the settings file maps nothing.
    for (uint32_t i = 0; i < BRENK_INPUT_BUTTONS; ++i)
        d->key[i] = setting->key[i] < os::input::kKeyboardStateSize ? setting->key[i] : 0;
    // Counted from the filtered codes, so a rejected code in the last slots does not raise the
    // count.
    d->buttonCount = countButtons(d->key);
    d->keyboard = _brkMswDInputCreateKeyboard(window);
    if (!d->keyboard) {
        brkLog(BRENK_LOG_INFO, u"キーボードの作成に失敗しました。");
        delete d;
        return nullptr;
    }
    brkLog(BRENK_LOG_INFO, u"キーボードの作成に成功しました。");
    return d;
}

BRENK_INPUT_DEVICE* brkMswInputCreatePad(const BRENK_INPUT_SETTING* setting, void* window, uint32_t n) {
    // The range test on n must come before padFlags, padInstance and the other per-pad arrays are
    // indexed.
    if (!setting || !window || !brkMswDirectInput() || n >= BRENK_INPUT_PADS) return nullptr;
    if (!(setting->padFlags[n] & 1)) return nullptr;
    // Zeroing matters here: a code outside 1-60 leaves its mapping at kind 0, and an axis whose
    // range cannot be read keeps a half range of 0. Both read as 0.0.
    BRENK_INPUT_DEVICE* d = new BRENK_INPUT_DEVICE();
    d->layoutType = setting->padType[n];
    d->buttonCount = countButtons(setting->padButton[n]);
    d->pad = _brkMswDInputCreateJoystick(setting->padInstance[n], window);
    if (!d->pad) {
        brkLogf(BRENK_LOG_INFO, u"%d番目の入力デバイスの作成に失敗しました。", static_cast<int>(n + 1));
        brkMswInputDestroy(d);
        return nullptr;
    }
    for (uint32_t i = 0; i < d->buttonCount; ++i) {
        uint32_t code = setting->padButton[n][i];
        BRENK_INPUT_MAPPING& m = d->mapping[i];
        m.flag = setting->padButtonFlag[n][i];
        // Codes become zero-based indexes within their kind. Code 18 is hat index 5, which is hat
        // 1, down; code 5 is axis index 4, the negative half of Z.
        if (code >= BRENK_PAD_CODE_BUTTON_FIRST && code <= BRENK_PAD_CODE_LAST) {
            m.kind = 1;
            m.index = code - BRENK_PAD_CODE_BUTTON_FIRST;
        } else if (code >= BRENK_PAD_CODE_HAT_FIRST && code < BRENK_PAD_CODE_BUTTON_FIRST) {
            m.kind = 3;
            m.index = code - BRENK_PAD_CODE_HAT_FIRST;
        } else if (code >= BRENK_PAD_CODE_AXIS_FIRST && code < BRENK_PAD_CODE_HAT_FIRST) {
            m.kind = 2;
            m.index = code - BRENK_PAD_CODE_AXIS_FIRST;
        }
    }
    // The ranges are read with the device released; the next _brkMswDInputGetState acquires it
    // again.
    d->pad->unacquire();
    for (uint32_t h = 0; h < 12; ++h) {
        int32_t lo = 0, hi = 0;
        // Both halves of an axis store the same range: h 6 and 7 both ask for axis 3. A range of 0
        // to 1000 gives centre 500 and half range 500.
        if (d->pad->getAxisRange(static_cast<os::input::Axis>(h / 2), &lo, &hi)) {
            float centre = (static_cast<float>(lo) + static_cast<float>(hi)) * 0.5f;
            d->axisRange[h] = {centre, static_cast<float>(hi) - centre};
        }
    }
    brkLogf(BRENK_LOG_INFO, u"%d番目の入力デバイスの作成に成功しました。", static_cast<int>(n + 1));
    return d;
}

void brkMswInputDestroy(BRENK_INPUT_DEVICE* device) { delete device; }

float _brkMswInputPadValue(const BRENK_INPUT_DEVICE* d, const BRENK_INPUT_MAPPING& m, const JoyState& s) {
    switch (m.kind) {
    case 1:
        // The high bit of the state byte means pressed.
        return m.index < 32 && (s.rgbButtons[m.index] & 0x80) ? 1.0f : 0.0f;
    case 2: {
        if (m.index >= 12) return 0.0f;
        const BRENK_INPUT_AXIS_RANGE& r = d->axisRange[m.index];
        // A range that could not be read leaves the axis unusable rather than fully pressed.
        if (!(r.halfRange > 0.0f)) return 0.0f;
        float x = (static_cast<float>(axisValue(s, m.index / 2)) - r.centre) / r.halfRange;
        // Odd indexes are positive halves. Deflection up to 0.2 is a dead zone and the rest is
        // scaled by 1/0.7, so 0.55 gives 0.5 and 0.9 reaches 1.0 without a jump. The line below
        // mirrors this for the negative half.
        if (m.index & 1) return x > 0.9f ? 1.0f : ((x > 0.2f ? x : 0.2f) - 0.2f) * 1.4285714f;
        return x < -0.9f ? 1.0f : ((x < -0.2f ? x : -0.2f) + 0.2f) * -1.4285714f;
    }
    case 3: {
        uint32_t hat = m.index / 4;
        if (hat >= 4) return 0.0f;
        uint32_t pov = s.rgdwPOV[hat];
        // A low word of 0xFFFF means the hat is centred; without this test it would pass the first
        // comparison below as up.
        if ((pov & 0xFFFF) == 0xFFFF) return 0.0f;
        bool on = false;
        switch (m.index % 4) {
        // Angles are hundredths of a degree clockwise from up. The sectors overlap so that
        // diagonals press two directions: 4500 satisfies both up and right. Up needs an or because
        // its sector crosses zero.
        case 0: on = pov >= 29300 || pov <= 6800; break;
        case 1: on = pov >= 11300 && pov <= 24800; break;
        case 2: on = pov >= 20300 && pov <= 33800; break;
        default: on = pov >= 2300 && pov <= 15800; break;
        }
        return on ? 1.0f : 0.0f;
    }
    default:
        return 0.0f;
    }
}

void brkMswInputUpdate(void* device) {
    BRENK_INPUT_DEVICE* d = static_cast<BRENK_INPUT_DEVICE*>(device);
    if (!d) return;
    // Cleared first, so a device that cannot be read shows its buttons as released instead of
    // keeping old values.
    for (float& v : d->value) v = 0.0f;
    if (d->keyboard) {
        uint8_t keys[os::input::kKeyboardStateSize];
        if (_brkMswDInputGetState(d->keyboard.get(), sizeof keys, keys)) {
            for (uint32_t i = 0; i < d->buttonCount; ++i)
                if (d->key[i] != 0 && d->key[i] < sizeof keys && (keys[d->key[i]] & 0x80)) d->value[i] = 1.0f;
        }
    }
    if (d->pad) {
        JoyState s;
        if (_brkMswDInputGetState(d->pad.get(), sizeof s, &s)) {
            for (uint32_t i = 0; i < d->buttonCount; ++i) {
                float v = _brkMswInputPadValue(d, d->mapping[i], s);
                // Without the analog flag the value becomes 0 or 1. For an axis half the switch
                // point is a deflection just over 0.55.
                if (!(d->mapping[i].flag & 1)) v = v > 0.5f ? 1.0f : 0.0f;
                if (v > d->value[i]) d->value[i] = v;
            }
        }
    }
}

uint32_t brkMswInputGetButtonCount(void* device) {
    return device ? static_cast<BRENK_INPUT_DEVICE*>(device)->buttonCount : 0;
}

uint32_t brkMswInputGetButtonFlag(void* device, uint32_t index) {
    BRENK_INPUT_DEVICE* d = static_cast<BRENK_INPUT_DEVICE*>(device);
    if (!d || !d->pad || index >= BRENK_INPUT_BUTTONS) return 0;
    return d->mapping[index].flag;
}

float brkMswInputGetButtonValue(void* device, uint32_t index) {
    BRENK_INPUT_DEVICE* d = static_cast<BRENK_INPUT_DEVICE*>(device);
    if (!d || index >= BRENK_INPUT_BUTTONS) return 0.0f;
    return d->value[index];
}

// The port borrows the device, so the device must outlive every user of the port;
// brkButtonsDestroy does not free it.
BRENK_INPUT_PORT brkMswInputPort(BRENK_INPUT_DEVICE* device) {
    return {device, brkMswInputUpdate, brkMswInputGetButtonCount, brkMswInputGetButtonFlag,
            brkMswInputGetButtonValue};
}

BRENK_BUTTONS* brkButtonsCreate(const BRENK_BUTTONS_INFO* info) {
    if (!info) return nullptr;
    BRENK_BUTTONS* b = brkMemCheck(static_cast<BRENK_BUTTONS*>(std::calloc(1, sizeof(BRENK_BUTTONS))));
    if (!b) return nullptr;
    b->port = info->port;
    b->doublePressFrames = info->doublePressFrames;
    b->snapFrames = info->snapFrames;
    // The count is fixed here and sizes all four arrays; brkButtonsUpdate does not ask for it
    // again.
    b->count = b->port.buttonCount ? b->port.buttonCount(b->port.device) : 0;
    // At least one element, because calloc of zero may return null and would look like a failed
    // allocation.
    size_t n = b->count ? b->count : 1;
    b->value = brkMemCheck(static_cast<float*>(std::calloc(n, sizeof(float))));
    b->state = brkMemCheck(static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t))));
    b->sincePress = brkMemCheck(static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t))));
    b->snapCounter = brkMemCheck(static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t))));
    if (!b->value || !b->state || !b->sincePress || !b->snapCounter) {
        // The struct came zeroed from calloc, so arrays that were not allocated are null and free
        // accepts them.
        brkButtonsDestroy(b);
        return nullptr;
    }
    return b;
}

void brkButtonsUpdate(BRENK_BUTTONS* b) {
    if (!b) return;
    if (b->port.poll) b->port.poll(b->port.device);
    for (uint32_t i = 0; i < b->count; ++i) {
        float v = b->port.buttonValue ? b->port.buttonValue(b->port.device, i) : 0.0f;
        b->value[i] = v;
        // Only HOLD carries over, so the other bits last a single update. Values 0.6, 0.45, 0.3
        // give PRESS with HOLD, then HOLD, then RELEASE.
        uint32_t st = b->state[i] & BRENK_BUTTON_HOLD;
        // Press at 0.5, release below 0.4, so a value hovering near one threshold cannot chatter.
        if (st & BRENK_BUTTON_HOLD) {
            if (v < 0.4f) st = BRENK_BUTTON_RELEASE;
        } else if (v >= 0.5f) {
            st = BRENK_BUTTON_PRESS | BRENK_BUTTON_HOLD;
        }
        if (b->doublePressFrames != 0) {
            if (st & BRENK_BUTTON_PRESS) {
                // sincePress counts the updates between two presses: presses on updates 10 and 15
                // leave 4, a double if doublePressFrames is at least 4. Each press restarts the
                // count, so a third quick press is a double too.
                if (b->sincePress[i] <= b->doublePressFrames) st |= BRENK_BUTTON_DOUBLE;
                b->sincePress[i] = 0;
            } else if (b->sincePress[i] != 0xFFFFFFFFu) {
                ++b->sincePress[i];
            }
        }
        if (b->snapFrames != 0) {
            if (v < 0.01f) {
                b->snapCounter[i] = 0;
            } else if (v >= 0.99f) {
                // The counter holds the updates spent between 0.01 and 0.99. With snapFrames 3,
                // values 0.0, 0.4, 0.8, 1.0 reach the top with a count of 2, which is a snap.
                if (b->snapCounter[i] < b->snapFrames) st |= BRENK_BUTTON_SNAP;
                // This marker blocks another snap until the value falls below 0.01.
                b->snapCounter[i] = 0xFFFFFFFFu;
            } else if (b->snapCounter[i] != 0xFFFFFFFFu) {
                ++b->snapCounter[i];
            }
        }
        b->state[i] = st;
    }
}

void brkButtonsDestroy(BRENK_BUTTONS* b) {
    if (!b) return;
    std::free(b->value);
    std::free(b->state);
    std::free(b->sincePress);
    std::free(b->snapCounter);
    std::free(b);
}
