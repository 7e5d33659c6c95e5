// What a player presses each frame: from a button set (ControllerInput), from a brain script
// (ControllerBrain) or nothing at all (ControllerNone).
#pragma once
#include <cstdint>

#include "platform/brkInput.h"

class ScriptObject;
class ScriptVM;

namespace tz {

class Engine;
class StateHash;

class Controller {
public:
    static constexpr uint32_t kButtons = 16;
    enum Kind : int32_t { kNone = 0, kInput = 1, kBrain = 2 };

    virtual ~Controller() = default;
    virtual void release() {}
    virtual int32_t getKind() const { return kNone; }
    virtual void update() {}

    // The three flags of a button: went down this frame, is down, double press or snap.
    enum Flag { kPressed, kHeld, kSpecial };

    // Button reads for the player's natives: 0 for a button out of range.
    bool flag(Flag which, int32_t button) const { return valid(button) && flags(which)[button]; }
    bool pressed(int32_t button) const { return flag(kPressed, button); }
    bool held(int32_t button) const { return flag(kHeld, button); }
    bool special(int32_t button) const { return flag(kSpecial, button); }
    float value(int32_t button) const { return valid(button) ? values_[button] : 0.0f; }
    // The natives' writes (the controller's own update overwrites them next frame); false
    // (nothing written) for a button out of range.
    bool setValue(int32_t button, float value);
    bool setFlag(Flag which, int32_t button, bool on);
    // Every flag and value of the 16 buttons to 0.
    void clear();
    // The 16 buttons' flags and values.
    void hashState(StateHash& hash) const;

protected:
    static bool valid(int32_t button) { return button >= 0 && button < static_cast<int32_t>(kButtons); }
    const uint8_t* flags(Flag which) const { return which == kPressed ? pressed_ : which == kHeld ? held_ : special_; }
    uint8_t pressed_[kButtons] = {};
    uint8_t held_[kButtons] = {};
    uint8_t special_[kButtons] = {};
    float values_[kButtons] = {};
};

class ControllerNone : public Controller {};

class ControllerInput : public Controller {
public:
    // slot: the system's slot holding the player's button set (it may hold null).
    explicit ControllerInput(BRENK_BUTTONS* const* slot) : slot_(slot) {}
    int32_t getKind() const override { return kInput; }
    void update() override;

private:
    BRENK_BUTTONS* const* slot_;
};

// Runs a brain script whose work sets the 16 values each frame; the flags follow from them.
// brainFolder: interned in the match's script host (it must outlive the controller).
class ControllerBrain : public Controller {
public:
    ControllerBrain(Engine* engine, const char16_t* brainFolder, int32_t level, int32_t playerIndex)
        : engine_(engine), brainFolder_(brainFolder), level_(level), playerIndex_(playerIndex) {}
    ~ControllerBrain() override;
    void release() override;
    int32_t getKind() const override { return kBrain; }
    void update() override;
    // Starts the script ("main" of the folder) with the match and this controller as owners,
    // once both players exist. bind adds the natives (the common ones, then the brain's) to
    // the VM's root table before it runs.
    using Binder = void (*)(ScriptObject& root);
    void setup(Binder bind);
    // The flags from this frame's values: held at 0.5 and above, pressed on the frame it went
    // down, special on a snap from rest (below 0.01) to full (above 0.99).
    void settle();

    Engine* engine() const { return engine_; }
    const char16_t* brainFolder() const { return brainFolder_; }
    int32_t level() const { return level_; }
    int32_t playerIndex() const { return playerIndex_; }
    ScriptVM* brainVM() const { return brainVM_; }

private:
    Engine* engine_;
    const char16_t* brainFolder_;
    int32_t level_;
    int32_t playerIndex_;
    uint8_t prevHeld_[kButtons] = {};
    float prevValues_[kButtons] = {};
    ScriptVM* brainVM_ = nullptr;
};

// The brain natives, after the common ones: the binder the match gives ControllerBrain::setup.
void registerBrainApi(ScriptObject& root);

} // namespace tz
