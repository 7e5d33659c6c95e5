/*
 * Gathers the button values of keyboard and pads into one row per port, once per update, and
 * offers the rows again as input ports. Without a script, update copies the devices into the rows
 * itself; with one, it polls the devices and lets the script fill the rows through the natives.
 * The natives find their engine through the VM's owner word A and the list of live engines, so an
 * engine has to be in that list while its script runs.
 */
#include "game/InputEngine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

void noPoll(void*) {}
uint32_t rowCount(void*) { return kPortButtons; }
uint32_t rowFlag(void*, uint32_t) { return 0; }
float rowValue(void* device, uint32_t index) {
    const InputEngine::Row* r = static_cast<const InputEngine::Row*>(device);
    return r->engine->value(r->row, index);
}

uint32_t portCount(const BRENK_INPUT_PORT& p) { return p.device && p.buttonCount ? p.buttonCount(p.device) : 0; }
void portPoll(const BRENK_INPUT_PORT& p) {
    if (p.device && p.poll) p.poll(p.device);
}
float portValue(const BRENK_INPUT_PORT& p, uint32_t i) {
    // The count is asked first, so a device is never read past its own buttons; a port without a
    // device or callback reads 0.0.
    return p.device && p.buttonValue && i < portCount(p) ? p.buttonValue(p.device, i) : 0.0f;
}

// The engines alive now (main thread only). Owner words are untyped: owner A names an input
// engine only when it is one of these, compared, never cast.
std::vector<InputEngine*>& liveEngines() {
    static std::vector<InputEngine*> engines;
    return engines;
}

InputEngine* engineOf(HSQUIRRELVM vm) {
    const ScriptOwner* owner = vm ? ScriptVM::ownerOf(vm) : nullptr;
    if (!owner || !owner->ownerA) return nullptr;
    for (InputEngine* e : liveEngines())
        if (static_cast<void*>(e) == owner->ownerA) return e;
    return nullptr;
}

int32_t inputGetDeviceKeyboard(HSQUIRRELVM vm) {
    InputEngine* e = engineOf(vm);
    return e && e->hasKeyboard() ? 0 : -1;
}
int32_t inputGetDevicePad(HSQUIRRELVM vm, int32_t pad) {
    InputEngine* e = engineOf(vm);
    // Pad 0 becomes device 1, since 0 is the keyboard; device() undoes the shift.
    return e && pad >= 0 && e->hasPad(static_cast<uint32_t>(pad)) ? pad + 1 : -1;
}
int32_t inputGetDeviceButtonCount(HSQUIRRELVM vm, int32_t device) {
    InputEngine* e = engineOf(vm);
    return e && e->device(device) ? static_cast<int32_t>(portCount(*e->device(device))) : 0;
}
float inputGetDeviceButtonState(HSQUIRRELVM vm, int32_t device, int32_t button) {
    InputEngine* e = engineOf(vm);
    // A negative button has to be refused before the cast, which would turn -1 into 4294967295.
    if (!e || !e->device(device) || button < 0) return 0.0f;
    return portValue(*e->device(device), static_cast<uint32_t>(button));
}
int32_t inputGetDeviceType(HSQUIRRELVM vm, int32_t device) {
    InputEngine* e = engineOf(vm);
    return e ? static_cast<int32_t>(e->deviceType(device)) : 0;
}
void inputSetButtonState(HSQUIRRELVM vm, int32_t port, int32_t button, float value) {
    if (InputEngine* e = engineOf(vm)) e->setValue(port, button, value);
}

} // namespace

InputEngine::InputEngine(ScriptHost* host, BRENK_INPUT_DEVICE* keyboard, BRENK_INPUT_DEVICE* const pads[kPorts],
                         uint32_t padCount)
    : host_(host) {
    liveEngines().push_back(this);
    for (uint32_t r = 0; r < kPorts; ++r) rows_[r] = Row{this, r};
    if (keyboard) {
        keyboardPort_ = brkMswInputPort(keyboard);
        keyboardType_ = keyboard->layoutType;
    }
    // padCount may be smaller or larger than kPorts; slots without a pad keep their zeroed port
    // and type 0.
    for (uint32_t i = 0; i < kPorts && i < padCount; ++i) {
        if (!pads || !pads[i]) continue;
        padPorts_[i] = brkMswInputPort(pads[i]);
        padTypes_[i] = pads[i]->layoutType;
    }
}

InputEngine::~InputEngine() {
    // The script ends while the engine is still listed, so a native called during its teardown
    // still finds a live engine.
    destroyScript();
    std::vector<InputEngine*>& live = liveEngines();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void InputEngine::setPorts(const BRENK_INPUT_PORT& keyboard, uint32_t keyboardType, const BRENK_INPUT_PORT pads[kPorts],
                           const uint32_t padTypes[kPorts]) {
    keyboardPort_ = keyboard;
    keyboardType_ = keyboardType;
    for (uint32_t i = 0; i < kPorts; ++i) {
        padPorts_[i] = pads[i];
        padTypes_[i] = padTypes[i];
    }
}

void InputEngine::destroyScript() {
    if (!inputVM_) return;
    inputVM_->destroy();
    inputVM_ = nullptr;
}

// Numbers from 5 up have no port at all and give null, unlike a missing pad, whose port exists
// with a null device.
const BRENK_INPUT_PORT* InputEngine::device(int32_t number) const {
    if (number <= 0) return &keyboardPort_;
    if (number > static_cast<int32_t>(kPorts)) return nullptr;
    return &padPorts_[number - 1];
}

uint32_t InputEngine::deviceType(int32_t number) const {
    if (number <= 0) return keyboardType_;
    if (number > static_cast<int32_t>(kPorts) || !padPorts_[number - 1].device) return 0;
    return padTypes_[number - 1];
}

float InputEngine::value(uint32_t port, uint32_t button) const {
    return port < kPorts && button < kPortButtons ? values_[port][button] : 0.0f;
}

bool InputEngine::setValue(int32_t port, int32_t button, float value) {
    if (port < 0 || port >= static_cast<int32_t>(kPorts) || button < 0 || button >= static_cast<int32_t>(kPortButtons))
        return false;
    values_[port][button] = value;
    return true;
}

void InputEngine::update() {
    // The rows start at zero on each update, so a button the script does not set reads as
    // released.
    std::memset(values_, 0, sizeof values_);
    if (inputVM_) {
        // The devices are polled before the script works, because its natives read states without
        // polling.
        for (const BRENK_INPUT_PORT& p : padPorts_) portPoll(p);
        portPoll(keyboardPort_);
        inputVM_->work();
        return;
    }
    for (uint32_t slot = 0; slot < kPorts; ++slot) {
        const BRENK_INPUT_PORT& p = padPorts_[slot];
        if (!p.device) continue;
        portPoll(p);
        // A device may report more buttons than a row holds.
        uint32_t n = std::min(portCount(p), kPortButtons);
        for (uint32_t i = 0; i < n; ++i) values_[slot][i] = portValue(p, i);
    }
    if (!keyboardPort_.device) return;
    portPoll(keyboardPort_);
    uint32_t n = std::min(portCount(keyboardPort_), kPortButtons);
    // The stronger of the two wins: a pad at 0.3 and a key at 1.0 give 1.0, and a released key
    // doesn't cancel the pad.
    for (uint32_t i = 0; i < n; ++i) values_[0][i] = std::max(values_[0][i], portValue(keyboardPort_, i));
}

void InputEngine::customise(const char16_t* script) {
    // The old script stops even when the new name is empty; with inputVM_ null, update returns to
    // the default mapping.
    destroyScript();
    if (!script || !*script) return;
    inputVM_ = new ScriptVM(host_);
    ScriptObject root = inputVM_->getRootTable();
    // Bound before run, so that the script finds the natives from its first line.
    bindInputNatives(root);
    inputVM_->run(script, this, this);
}

BRENK_INPUT_PORT InputEngine::rowPort(uint32_t row) {
    BRENK_INPUT_PORT p{};
    if (row >= kPorts) return p;
    // The port points into this engine and must not outlive it. A row out of range has already
    // returned a port with a null device.
    p.device = &rows_[row];
    p.poll = noPoll;
    p.buttonCount = rowCount;
    p.buttonFlag = rowFlag;
    p.buttonValue = rowValue;
    return p;
}

void bindInputNatives(ScriptObject& root) {
    root.bindFunction(u"inputGetDeviceKeyboard", inputGetDeviceKeyboard)
        .bindFunction(u"inputGetDevicePad", inputGetDevicePad)
        .bindFunction(u"inputGetDeviceButtonCount", inputGetDeviceButtonCount)
        .bindFunction(u"inputGetDeviceButtonState", inputGetDeviceButtonState)
        .bindFunction(u"inputGetDeviceType", inputGetDeviceType)
        .bindFunction(u"inputSetButtonState", inputSetButtonState);
}

} // namespace tz
