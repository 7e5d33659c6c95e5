/*
 * Builds the start-up settings in two stages: Config::init lets a script fill a ConfigScriptData
 * through the conf functions, then passes that data to the platform's window, whose result decides
 * whether the game starts. The layout records point into name buffers of the same
 * ConfigScriptData, so it must stay alive and in place until the window returns. Text from the
 * script is cut to its buffer by configCopyName, and a type index is checked before it reaches an
 * array.
 */
#include "game/Config.h"

#include "game/Answers.h"

#include "game/GameMessages.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "script/ScriptObject.h"

namespace tz {

// Groups 0 and 1 hold five sizes and group 2 four (no 1280x1024), which makes the 14 of
// kConfigModeCount; raising the count without adding a row would offer a zeroed mode.
const BRENK_DISPLAY_MODE kConfigModes[kConfigModeCount] = {
    {0, 1280, 960, 0}, {0, 1280, 1024, 0}, {0, 1024, 768, 0}, {0, 800, 600, 1}, {0, 640, 480, 1},
    {1, 1280, 960, 0}, {1, 1280, 1024, 0}, {1, 1024, 768, 0}, {1, 800, 600, 1}, {1, 640, 480, 1},
    {2, 1280, 960, 0}, {2, 1024, 768, 0}, {2, 800, 600, 1}, {2, 640, 480, 1},
};

namespace {

bool typeInRange(int32_t type, const char16_t* native) {
    if (type >= 0 && type < kConfigTypes) return true;
    brkLogf(BRENK_LOG_ERR, msg::kBadLayout, scriptTag, native, static_cast<int>(type));
    return false;
}

} // namespace

ConfigScriptData::ConfigScriptData(char16_t* title, uint32_t capacity) : titleTarget(title), titleCapacity(capacity) {
    for (int32_t t = 0; t < kConfigTypes; ++t) {
        inputTypes[t].name = typeNames[t];
        inputTypes[t].buttons = buttonRecords[t];
        inputTypes[t].buttonCount = 0;
        for (uint32_t b = 0; b < kConfigButtons; ++b) buttonRecords[t][b].name = buttonNames[t][b];
    }
}

// Searches from the top so that a gap still counts: names at types 0 and 2 give 3, and the unnamed
// type 1 stays in the list.
uint32_t ConfigScriptData::typeCount() const {
    for (int32_t t = kConfigTypes; t > 0; --t)
        if (typeNames[t - 1][0]) return static_cast<uint32_t>(t);
    return 0;
}

void configCopyName(char16_t* out, uint32_t capacity, const char16_t* text) {
    if (!out || capacity == 0) return;
    uint32_t n = 0;
    // With a capacity of 16, n stops at 15 to leave room for the terminator; a null text leaves n
    // at 0, so the surrogate test below does not read it.
    if (text)
        while (n + 1 < capacity && text[n]) ++n;
    // A high surrogate whose partner did not fit is dropped with it.
    if (n > 0 && text[n] && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    for (uint32_t i = 0; i < n; ++i) out[i] = text[i];
    out[n] = 0;
}

void confSetGameTitle(ConfigScriptData& data, const char16_t* title) {
    configCopyName(data.titleTarget, data.titleCapacity, title);
}

void confSetLogHeader(ConfigScriptData& data, const char16_t* header) {
    configCopyName(data.logHeader, kConfigLogHeaderUnits, header);
}

void confSetInputType(ConfigScriptData& data, int32_t type, const char16_t* name) {
    if (!typeInRange(type, u"confSetInputType")) return;
    configCopyName(data.typeNames[type], kConfigNameUnits, name);
}

void confAddInputButton(ConfigScriptData& data, int32_t type, const char16_t* name, int32_t flags, int32_t key) {
    if (!typeInRange(type, u"confAddInputButton")) return;
    BRENK_INPUT_LAYOUT& layout = data.inputTypes[type];
    if (layout.buttonCount >= kConfigButtons) {
        brkLogf(BRENK_LOG_ERR, msg::kTooManyButtons, scriptTag, static_cast<int>(type));
        return;
    }
    const uint32_t b = layout.buttonCount++;
    configCopyName(data.buttonNames[type][b], kConfigNameUnits, name);
    data.buttonRecords[type][b].flags = static_cast<uint32_t>(flags);
    // Key codes are one byte; anything else would index past the keyboard's state.
    const uint32_t code = static_cast<uint32_t>(key);
    // The unsigned cast turns -1 into 4294967295, so this one comparison drops negative keys too.
    data.buttonRecords[type][b].defaultKey = code <= 255 ? code : 0;
}

void confSetInputPadCount(ConfigScriptData& data, int32_t count) { data.padCount = count; }

int Config::init() {
    ConfigScriptData data(title);
    configRunScript(u"sys/config", data);

    BRENK_CONFIG_INFO info{};
    info.iconId = 0;
    info.title = title;
    info.unused = data.logHeader;
    info.video = &video;
    info.modes = kConfigModes;
    info.modeCount = kConfigModeCount;
    info.minTextureSize = kConfigMinTextureSize;
    info.input = &input;
    info.layouts = data.inputTypes;
    info.layoutCount = data.typeCount();
    // A negative count would turn huge in the cast to unsigned, so it becomes 0 first.
    info.padCount = data.padCount > 0 ? static_cast<uint32_t>(data.padCount) : 0;
    if (AnswersBackend* answers = answersBackend()) answers->nameCaption(title, "config");
    const BRENK_RESULT r = brkMswConfigRun(&info);
    // Without a display the window never opened: that is no choice of the user's.
    if (r == BRENK_E_CREATE) brkLogf(BRENK_LOG_ERR, msg::kNoConfigWindow, "Config::init");
    // Leaves before the interface checks, so a cancelled window is not also reported as a missing
    // interface.
    if (r < 0) return 1;
    if (!brkMswDirect3D()) brkLogf(BRENK_LOG_ERR, msg::kNoDirect3D, "Config::init");
    if (!(video.flags & BRENK_VIDEO_VALID)) brkLogf(BRENK_LOG_ERR, msg::kNoAdapter, "Config::init");
    if (!brkMswDirectInput()) brkLogf(BRENK_LOG_ERR, msg::kNoDirectInput, "Config::init");
    return 0;
}

} // namespace tz
