// Button values of the four ports, once a frame: pad i fills row i and the keyboard is merged
// into row 0, unless an input script computes the rows itself.
#pragma once
#include <cstdint>

#include "platform/brkInput.h"

class ScriptHost;
class ScriptVM;
class ScriptObject;

namespace tz {

constexpr uint32_t kPorts = 4;
constexpr uint32_t kPortButtons = 16;

class InputEngine {
public:
    // keyboard and pads may be null (a missing device gives an all-zero port).
    InputEngine(ScriptHost* host, BRENK_INPUT_DEVICE* keyboard, BRENK_INPUT_DEVICE* const pads[kPorts], uint32_t padCount);
    ~InputEngine();
    InputEngine(const InputEngine&) = delete;
    InputEngine& operator=(const InputEngine&) = delete;

    void update();
    // Replaces the input script; null or empty keeps the default mapping.
    void customise(const char16_t* script);
    // Stops the input script (the system destroys it before the engine).
    void destroyScript();

    // Device numbers of the natives: 0 (or below) the keyboard, 1-4 pads 0-3. A missing device
    // has an all-zero port.
    const BRENK_INPUT_PORT* device(int32_t number) const;
    uint32_t deviceType(int32_t number) const;
    bool hasPad(uint32_t pad) const { return pad < kPorts && padPorts_[pad].device != nullptr; }
    bool hasKeyboard() const { return keyboardPort_.device != nullptr; }

    float value(uint32_t port, uint32_t button) const;
    // False for a port or button out of range (nothing is written).
    bool setValue(int32_t port, int32_t button, float value);
    // The port over one row: digital buttons, nothing to poll.
    BRENK_INPUT_PORT rowPort(uint32_t row);
    ScriptVM* inputVM() const { return inputVM_; }

    // For tests: ports over devices of their own.
    void setPorts(const BRENK_INPUT_PORT& keyboard, uint32_t keyboardType, const BRENK_INPUT_PORT pads[kPorts],
                  const uint32_t padTypes[kPorts]);

    struct Row {
        InputEngine* engine;
        uint32_t row;
    };

private:
    ScriptHost* host_;
    Row rows_[kPorts];
    float values_[kPorts][kPortButtons] = {};
    BRENK_INPUT_PORT keyboardPort_{};
    uint32_t keyboardType_ = 0;
    BRENK_INPUT_PORT padPorts_[kPorts] = {};
    uint32_t padTypes_[kPorts] = {};
    ScriptVM* inputVM_ = nullptr;
};

// The six input natives, into the root table of the input script's VM.
void bindInputNatives(ScriptObject& root);

} // namespace tz
