/*
 * Keeps three flags and a value for each of sixteen buttons, refreshed by update() from a platform
 * button set or a brain script. ControllerInput copies the set's state, while ControllerBrain lets
 * the script write values and derives the flags from them and the previous frame's. The brain
 * needs setup() before update() can run a script; after release() the engine is gone and setup()
 * starts nothing.
 */
#include "game/Controller.h"

#include <cstring>

#include "game/Match.h"
#include "game/StateHash.h"
#include "script/ScriptHost.h"
#include "script/ScriptVM.h"

namespace tz {

bool Controller::setValue(int32_t button, float value) {
    if (!valid(button)) return false;
    values_[button] = value;
    return true;
}

bool Controller::setFlag(Flag which, int32_t button, bool on) {
    if (!valid(button)) return false;
    const_cast<uint8_t*>(flags(which))[button] = on;
    return true;
}

// ControllerBrain's previous-frame arrays are left alone, so a button still down at the next
// settle() does not count as newly pressed.
void Controller::clear() {
    std::memset(pressed_, 0, sizeof pressed_);
    std::memset(held_, 0, sizeof held_);
    std::memset(special_, 0, sizeof special_);
    std::memset(values_, 0, sizeof values_);
}

void Controller::hashState(StateHash& hash) const {
    hash.addBytes(pressed_, sizeof pressed_).addBytes(held_, sizeof held_).addBytes(special_, sizeof special_);
    hash.addFloats(values_, kButtons);
}

void ControllerInput::update() {
    BRENK_BUTTONS* set = slot_ ? *slot_ : nullptr;
    if (!set) return;
    brkButtonsUpdate(set);
    uint32_t n = set->count < kButtons ? set->count : kButtons;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t s = set->state[i];
        pressed_[i] = (s & BRENK_BUTTON_PRESS) != 0;
        held_[i] = (s & BRENK_BUTTON_HOLD) != 0;
        // A port without buttonFlag counts as not analog, so its special flag follows the double
        // press.
        bool analog = set->port.buttonFlag && (set->port.buttonFlag(set->port.device, i) & 1);
        special_[i] = (s & (analog ? BRENK_BUTTON_SNAP : BRENK_BUTTON_DOUBLE)) != 0;
        values_[i] = set->value[i];
    }
}

ControllerBrain::~ControllerBrain() { release(); }

void ControllerBrain::release() {
    // A null engine_ marks a finished release, so the destructor may call this again.
    if (!engine_) return;
    if (brainVM_) brainVM_->destroy();
    brainVM_ = nullptr;
    playerIndex_ = 2;
    level_ = 0;
    brainFolder_ = nullptr;
    engine_ = nullptr;
}

void ControllerBrain::setup(Binder bind) {
    if (brainVM_) brainVM_->destroy();
    brainVM_ = nullptr;
    std::memset(prevHeld_, 0, sizeof prevHeld_);
    std::memset(prevValues_, 0, sizeof prevValues_);
    if (!engine_ || !engine_->scriptHost()) return;
    brainVM_ = new ScriptVM(engine_->scriptHost());
    ScriptObject root = brainVM_->getRootTable();
    if (bind) bind(root);
    // Owner A is the match as its natives read it (tz::Engine, checked by matchOf).
    brainVM_->runInFolder(brainFolder_, u"main", static_cast<void*>(engine_), this);
}

void ControllerBrain::update() {
    // A button the script does not set this frame thus reads as released.
    std::memset(values_, 0, sizeof values_);
    if (brainVM_) brainVM_->work();
    settle();
}

void ControllerBrain::settle() {
    for (uint32_t i = 0; i < kButtons; ++i) {
        bool down = values_[i] >= 0.5f;
        held_[i] = down;
        // Values 0, 0.6, 1 over three frames give pressed in the second only, held in the last
        // two, and no special, since neither step spans rest to full.
        pressed_[i] = down && !prevHeld_[i];
        special_[i] = prevValues_[i] < 0.01f && values_[i] > 0.99f;
    }
    std::memcpy(prevHeld_, held_, sizeof prevHeld_);
    std::memcpy(prevValues_, values_, sizeof prevValues_);
}

} // namespace tz
