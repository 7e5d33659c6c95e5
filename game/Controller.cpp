#include "game/Controller.h"

#include <cstring>

#include "game/Engine.h"
#include "script/ScriptVM.h"

namespace tz {

bool Controller::setValue(int32_t button, float value) {
    if (!valid(button)) return false;
    values_[button] = value;
    return true;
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
        bool analog = set->port.buttonFlag && (set->port.buttonFlag(set->port.device, i) & 1);
        special_[i] = (s & (analog ? BRENK_BUTTON_SNAP : BRENK_BUTTON_DOUBLE)) != 0;
        values_[i] = set->value[i];
    }
}

ControllerBrain::~ControllerBrain() { release(); }

void ControllerBrain::release() {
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
    if (bind) bind(*brainVM_);
    brainVM_->runInFolder(brainFolder_, u"main", engine_, this);
}

void ControllerBrain::update() {
    std::memset(values_, 0, sizeof values_);
    if (brainVM_) brainVM_->work();
    settle();
}

void ControllerBrain::settle() {
    for (uint32_t i = 0; i < kButtons; ++i) {
        bool down = values_[i] >= 0.5f;
        held_[i] = down;
        pressed_[i] = down && !prevHeld_[i];
        special_[i] = prevValues_[i] < 0.01f && values_[i] > 0.99f;
    }
    std::memcpy(prevHeld_, held_, sizeof prevHeld_);
    std::memcpy(prevValues_, values_, sizeof prevValues_);
}

} // namespace tz
