// Message boxes and the debugger output, each behind a replaceable hook. The default back end
// is headless: a box is written to stderr and answered with its default button, so nothing
// ever blocks a run without a display. A desktop back end installs itself through the hook.
// Texts are UTF-8.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace os {

// Box styles and answers, numbered as the callers' code knows them.
enum : uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbTypeMask = 0xF,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
    kMbIconMask = 0xF0,
    kMbDefButton2 = 0x100,
    kMbDefButton3 = 0x200,
    kMbDefButtonMask = 0xF00,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7 };

struct MessageBoxRequest {
    void* owner = nullptr; // the owner window, or null
    std::string text;
    std::string caption;
    uint32_t style = kMbOk;
};

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
using DebugOutputHook = std::function<void(std::string_view)>;

// Shows a box through the installed hook and returns the button pressed.
int messageBox(void* owner, std::string_view text, std::string_view caption, uint32_t style);
// Writes a text to the debugger output through the installed hook.
void debugOutput(std::string_view text);

// Install a hook (an empty one restores the default); the previous hook is returned.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);
DebugOutputHook setDebugOutputHook(DebugOutputHook hook);

// The answer of the default button of a style (what the headless back end answers).
int defaultButton(uint32_t style);

} // namespace os
