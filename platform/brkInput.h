// Input devices read as up to 16 numbered buttons with values 0.0-1.0 (keyboard by key codes,
// pads by a per-button mapping onto axis halves, hat directions and buttons), the port
// interface over them, and the virtual buttons with press, release, hold, double press and snap.
#pragma once
#include <cstdint>
#include <memory>

#include "os/input/dinput.h"

typedef os::input::Guid BRENK_GUID;

constexpr uint32_t BRENK_INPUT_BUTTONS = 16;
constexpr uint32_t BRENK_INPUT_PADS = 4;

// Pad button codes: 0 none, 1-12 axis halves (X-, X+, Y-, Y+, Z-, Z+, Rx-, Rx+, Ry-, Ry+,
// Rz-, Rz+), 13-28 hat directions (hat (code-13)/4; up, down, left, right), 29-60 buttons.
constexpr uint32_t BRENK_PAD_CODE_AXIS_FIRST = 1;
constexpr uint32_t BRENK_PAD_CODE_HAT_FIRST = 13;
constexpr uint32_t BRENK_PAD_CODE_BUTTON_FIRST = 29;
constexpr uint32_t BRENK_PAD_CODE_LAST = 60;

struct BRENK_INPUT_SETTING {
    uint32_t keyType;
    uint32_t key[BRENK_INPUT_BUTTONS];  // DirectInput key codes, 0 = not mapped
    uint32_t padFlags[BRENK_INPUT_PADS];  // bit 0: entry valid
    BRENK_GUID padInstance[BRENK_INPUT_PADS];
    uint32_t padType[BRENK_INPUT_PADS];
    uint32_t padButton[BRENK_INPUT_PADS][BRENK_INPUT_BUTTONS];
    uint32_t padButtonFlag[BRENK_INPUT_PADS][BRENK_INPUT_BUTTONS];  // bit 0: analog
};

struct BRENK_INPUT_AXIS_RANGE {
    float centre;
    float halfRange;
};

struct BRENK_INPUT_MAPPING {
    uint32_t kind;  // 0 none, 1 button, 2 axis half, 3 hat direction
    uint32_t index; // within the kind
    uint32_t flag;  // bit 0: analog
};

struct BRENK_INPUT_DEVICE {
    uint32_t layoutType;
    uint32_t buttonCount;
    float value[BRENK_INPUT_BUTTONS];
    std::unique_ptr<os::input::Device> keyboard;
    uint32_t key[BRENK_INPUT_BUTTONS];
    std::unique_ptr<os::input::Device> pad;
    BRENK_INPUT_AXIS_RANGE axisRange[12];
    BRENK_INPUT_MAPPING mapping[BRENK_INPUT_BUTTONS];
};

// A device behind five words, so remote players can stand behind the same interface.
struct BRENK_INPUT_PORT {
    void* device;
    void (*poll)(void* device);
    uint32_t (*buttonCount)(void* device);
    uint32_t (*buttonFlag)(void* device, uint32_t index);
    float (*buttonValue)(void* device, uint32_t index);
};

// window: the window whose focus the devices follow (opaque, must not be null).
BRENK_INPUT_DEVICE* brkMswInputCreateKeyboard(const BRENK_INPUT_SETTING* setting, void* window);
BRENK_INPUT_DEVICE* brkMswInputCreatePad(const BRENK_INPUT_SETTING* setting, void* window, uint32_t pad);
void brkMswInputDestroy(BRENK_INPUT_DEVICE* device);
void brkMswInputUpdate(void* device);
uint32_t brkMswInputGetButtonCount(void* device);
uint32_t brkMswInputGetButtonFlag(void* device, uint32_t index);
float brkMswInputGetButtonValue(void* device, uint32_t index);
// A port over a local device.
BRENK_INPUT_PORT brkMswInputPort(BRENK_INPUT_DEVICE* device);

std::unique_ptr<os::input::Device> _brkMswDInputCreateKeyboard(void* window);
std::unique_ptr<os::input::Device> _brkMswDInputCreateJoystick(const BRENK_GUID& instance, void* window);
bool _brkMswDInputGetState(os::input::Device* device, size_t size, void* buffer);
// The value of one pad button from a joystick state, before digital thresholding.
float _brkMswInputPadValue(const BRENK_INPUT_DEVICE* device, const BRENK_INPUT_MAPPING& map,
                           const os::input::JoyState& state);

constexpr uint32_t BRENK_BUTTON_PRESS = 0x01;
constexpr uint32_t BRENK_BUTTON_RELEASE = 0x02;
constexpr uint32_t BRENK_BUTTON_HOLD = 0x04;
constexpr uint32_t BRENK_BUTTON_DOUBLE = 0x08;
constexpr uint32_t BRENK_BUTTON_SNAP = 0x10;

struct BRENK_BUTTONS_INFO {
    BRENK_INPUT_PORT port;
    uint32_t doublePressFrames;
    uint32_t snapFrames;
};

struct BRENK_BUTTONS {
    BRENK_INPUT_PORT port;
    uint32_t doublePressFrames;
    uint32_t snapFrames;
    uint32_t count;
    float* value;
    uint32_t* state;
    uint32_t* sincePress;
    uint32_t* snapCounter;
};

BRENK_BUTTONS* brkButtonsCreate(const BRENK_BUTTONS_INFO* info);
void brkButtonsUpdate(BRENK_BUTTONS* buttons);
void brkButtonsDestroy(BRENK_BUTTONS* buttons);
