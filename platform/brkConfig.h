// The modal configuration window shown before every start: an information tab with a report
// of the platform and the chosen settings, a video tab (adapter, display mode, three options)
// and a controller tab (keyboard and pads per input layout, with capture dialogs). "ゲーム開始"
// saves everything under "[Config]" of the settings file; cancel or closing leaves it as it was.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/input/dinput.h"
#include "platform/brkCore.h"
#include "platform/brkInput.h"
#include "platform/brkVideo.h"

namespace os::dialog { class Dialog; }
namespace os::ini { class Profile; }

constexpr uint32_t BRENK_INPUT_LAYOUT_NAME = 16;  // at most 15 characters and a terminator
constexpr uint32_t BRENK_INPUT_LAYOUTS = 4;

constexpr uint32_t BRENK_LAYOUT_OPTIONAL = 0x1;
constexpr uint32_t BRENK_LAYOUT_DIRECTION = 0x2;
constexpr uint32_t BRENK_LAYOUT_ANALOG = 0x4;

struct BRENK_INPUT_LAYOUT_BUTTON {
    const char16_t* name;
    uint32_t flags;       // bit 0 optional, bit 1 direction-type, bit 2 analog-capable
    uint32_t defaultKey;  // DirectInput key code
};

struct BRENK_INPUT_LAYOUT {
    const char16_t* name;
    const BRENK_INPUT_LAYOUT_BUTTON* buttons;
    uint32_t buttonCount;  // at most 16
};

struct BRENK_CONFIG_INFO {
    uint32_t iconId;
    const char16_t* title;
    const void* unused;
    BRENK_VIDEO_SETTING* video;  // null: no video tab
    const BRENK_DISPLAY_MODE* modes;
    uint32_t modeCount;
    uint32_t minTextureSize;     // 0: no requirement
    BRENK_INPUT_SETTING* input;  // null: no controller tab
    const BRENK_INPUT_LAYOUT* layouts;
    uint32_t layoutCount;        // at most 4
    uint32_t padCount;           // controller rows offered (at most 4)
};

// BRENK_OK after "ゲーム開始", BRENK_E_IO after cancel or close, BRENK_E_CREATE when the
// window cannot be shown.
BRENK_RESULT brkMswConfigRun(const BRENK_CONFIG_INFO* info);

// A game controller found when the controller tab is built.
struct BRENK_CONFIG_PAD {
    os::input::DeviceInstance instance;
    std::unique_ptr<os::input::Device> device;
    uint32_t usable = 0;  // present axis halves + hat directions + buttons
    bool axis[12] = {};
    bool hat[16] = {};
    bool button[32] = {};
    int32_t low[12] = {}, high[12] = {};  // capture thresholds per axis half
    os::input::JoyState previous{};
};

// The state of one configuration window run; the parts below are exposed for tests.
struct BRENK_CONFIG_CONTEXT {
    const BRENK_CONFIG_INFO* info = nullptr;
    os::d3d9::Direct3D9* d3d = nullptr;
    os::input::DirectInput* input = nullptr;
    std::vector<BRENK_CONFIG_PAD> pads;
    os::ini::Profile* settings = nullptr;  // the settings file, read at start-up
    os::dialog::Dialog* dialog = nullptr;
    int unit = 16;
    BRENK_RESULT result = BRENK_E_IO;
};

// Helpers the configuration window's parts share: brkStrVPrintf into a 2048-unit buffer,
// identifiers as the settings file stores them ("%x_%x_%x_%x" of four 32-bit words), and
// taking a display mode into the video setting.
std::u16string _brkConfigFormat(const char16_t* format, ...);
std::u16string _brkConfigGuidText(const uint32_t w[4]);
bool _brkConfigParseGuid(const std::u16string& text, uint32_t out[4]);
void _brkConfigTakeMode(BRENK_VIDEO_SETTING* v, const BRENK_DISPLAY_MODE& m);

// Video settings.
bool _brkConfigAdapterUsable(BRENK_CONFIG_CONTEXT* ctx, uint32_t adapter);
bool _brkConfigModeUsable(BRENK_CONFIG_CONTEXT* ctx, uint32_t adapter, uint32_t mode);
// Index into the info's modes of the n-th usable mode of an adapter, or -1.
int _brkConfigUsableMode(BRENK_CONFIG_CONTEXT* ctx, uint32_t adapter, uint32_t n);
void _videoDefaults(BRENK_CONFIG_CONTEXT* ctx);
// Writers gather their keys in the profile; the window saves it once.
void _videoLoadSetting(const os::ini::Profile& ini, BRENK_CONFIG_CONTEXT* ctx);
void _videoWriteSetting(os::ini::Profile& ini, BRENK_CONFIG_CONTEXT* ctx);
std::u16string _brkConfigReport(BRENK_CONFIG_CONTEXT* ctx, bool header);

// Controller settings.
void _brkConfigEnumPads(BRENK_CONFIG_CONTEXT* ctx, void* window);
void _inputDefaults(BRENK_CONFIG_CONTEXT* ctx);
void _inputLoadSetting(const os::ini::Profile& ini, BRENK_CONFIG_CONTEXT* ctx);
void _inputWriteSetting(os::ini::Profile& ini, BRENK_CONFIG_CONTEXT* ctx);
std::u16string _brkConfigInputReport(BRENK_CONFIG_CONTEXT* ctx);
// Assignment rules of the capture dialogs, on a setting being edited.
void _brkConfigSwapKey(BRENK_INPUT_SETTING* s, uint32_t button, uint32_t code);
void _brkConfigSwapPadCode(BRENK_INPUT_SETTING* s, uint32_t pad, uint32_t button, uint32_t code);
void _brkConfigAutoAssign(const BRENK_CONFIG_PAD& device, const BRENK_INPUT_LAYOUT& layout,
                          BRENK_INPUT_SETTING* s, uint32_t pad);
void _brkConfigFillRequired(const BRENK_INPUT_LAYOUT& layout, BRENK_INPUT_SETTING* s, uint32_t pad,
                            uint32_t justSet);
std::u16string _brkConfigPadCodeText(uint32_t code, uint32_t flag);
BRENK_CONFIG_PAD* _brkConfigFindPad(BRENK_CONFIG_CONTEXT* ctx, const BRENK_GUID& instance);
// The controller tab's rows and the device and capture dialogs.
void _brkConfigInputTabCreate(BRENK_CONFIG_CONTEXT* ctx);
void _brkConfigInputTabShow(BRENK_CONFIG_CONTEXT* ctx, bool show);
void _brkConfigInputTabRefresh(BRENK_CONFIG_CONTEXT* ctx);
bool _brkConfigInputCommand(BRENK_CONFIG_CONTEXT* ctx, int id);
