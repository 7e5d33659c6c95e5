// The start-up configuration: the game title and the video and controller settings. Filled on
// every start by the "sys/config" script (title, log header, controller layouts, pad count)
// and then by the platform's configuration window.
#pragma once
#include <cstdint>

#include "platform/brkConfig.h"
#include "platform/brkInput.h"
#include "platform/brkVideo.h"

class ScriptObject;

namespace tz {

inline constexpr uint32_t kConfigTitleUnits = 16;      // at most 15 characters
inline constexpr uint32_t kConfigLogHeaderUnits = 128;  // at most 127 characters
inline constexpr uint32_t kConfigNameUnits = 16;        // layout and button names
inline constexpr int32_t kConfigTypes = 4;
inline constexpr uint32_t kConfigButtons = 16;
inline constexpr uint32_t kConfigModeCount = 14;
inline constexpr uint32_t kConfigMinTextureSize = 1024;

// What the configuration script fills; lives on Config::init's stack while the script runs.
struct ConfigScriptData {
    char16_t* titleTarget = nullptr;
    uint32_t titleCapacity = 0;
    char16_t logHeader[kConfigLogHeaderUnits] = {};
    BRENK_INPUT_LAYOUT inputTypes[kConfigTypes] = {};
    char16_t typeNames[kConfigTypes][kConfigNameUnits] = {};
    BRENK_INPUT_LAYOUT_BUTTON buttonRecords[kConfigTypes][kConfigButtons] = {};
    char16_t buttonNames[kConfigTypes][kConfigButtons][kConfigNameUnits] = {};
    int32_t padCount = 0;

    // Wires the layout records to their name buffers; every name empty, every count 0.
    explicit ConfigScriptData(char16_t* title, uint32_t capacity = kConfigTitleUnits);
    ConfigScriptData(const ConfigScriptData&) = delete;
    ConfigScriptData& operator=(const ConfigScriptData&) = delete;

    // 1 + the index of the last type with a name (0 when none has one).
    uint32_t typeCount() const;
};

// The configuration natives. A type outside 0-3 or a 17th button of a type is refused with a
// fatal script report; a default key above 255 is not a key code and is dropped (0).
void confSetGameTitle(ConfigScriptData& data, const char16_t* title);
void confSetLogHeader(ConfigScriptData& data, const char16_t* header);
void confSetInputType(ConfigScriptData& data, int32_t type, const char16_t* name);
void confAddInputButton(ConfigScriptData& data, int32_t type, const char16_t* name, int32_t flags, int32_t key);
void confSetInputPadCount(ConfigScriptData& data, int32_t count);

// Copies at most capacity - 1 units and terminates, never ending on half of a surrogate pair.
void configCopyName(char16_t* out, uint32_t capacity, const char16_t* text);

// The display modes offered: full screen 32-bit, full screen 16-bit, window.
extern const BRENK_DISPLAY_MODE kConfigModes[kConfigModeCount];

// Runs the compiled script at path (without its extension) with the configuration natives in
// its root table; a missing script runs nothing.
void configRunScript(const char16_t* path, ConfigScriptData& data);
// The five natives into a root table. They act only in a VM whose owner A is the data of the
// run in progress; any other call is a fatal script report.
void bindConfigNatives(ScriptObject& root);

class Config {
public:
    Config() = default;
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // 0 when the user started the game, 1 when the window was cancelled or closed. A window
    // that cannot be shown at all, and a start without the video or input interfaces or a
    // usable adapter, are fatal.
    int init();

    char16_t title[kConfigTitleUnits] = {};
    BRENK_VIDEO_SETTING video = {};
    BRENK_INPUT_SETTING input = {};
};

} // namespace tz
