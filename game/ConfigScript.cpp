// Runs the configuration script in a temporary script host with the five configuration natives
// in its VM's root table; the natives find the script data through the VM's first owner.
#include "base/LMessage.h"
#include "game/Config.h"
#include "game/GameMessages.h"
#include "platform/brkLog.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

// A thread the script made is a VM of its own, without the owner block: such a call is a
// fatal script report, not a null dereference.
ConfigScriptData& dataOf(HSQUIRRELVM vm, const char16_t* native) {
    const ScriptOwner* owner = ScriptVM::ownerOf(vm);
    if (!owner || !owner->ownerA) {
        brkLogf(BRENK_LOG_ERR, msg::kNoScriptData, scriptTag, native);
        lThrowExceptGame();  // also when the log hook returns
    }
    return *static_cast<ConfigScriptData*>(owner->ownerA);
}

void nativeSetGameTitle(HSQUIRRELVM vm, const char16_t* title) {
    confSetGameTitle(dataOf(vm, u"confSetGameTitle"), title);
}
void nativeSetLogHeader(HSQUIRRELVM vm, const char16_t* header) {
    confSetLogHeader(dataOf(vm, u"confSetLogHeader"), header);
}
void nativeSetInputType(HSQUIRRELVM vm, int32_t type, const char16_t* name) {
    confSetInputType(dataOf(vm, u"confSetInputType"), type, name);
}
void nativeAddInputButton(HSQUIRRELVM vm, int32_t type, const char16_t* name, int32_t flags, int32_t key) {
    confAddInputButton(dataOf(vm, u"confAddInputButton"), type, name, flags, key);
}
void nativeSetInputPadCount(HSQUIRRELVM vm, int32_t count) {
    confSetInputPadCount(dataOf(vm, u"confSetInputPadCount"), count);
}

} // namespace

void configRunScript(const char16_t* path, ConfigScriptData& data) {
    // The host destroys its VM on every way out, a fatal report included.
    ScriptHost host;
    ScriptVM* vm = new ScriptVM(&host);
    {
        ScriptObject root = vm->getRootTable();
        root.bindFunction(u"confSetGameTitle", nativeSetGameTitle)
            .bindFunction(u"confSetLogHeader", nativeSetLogHeader)
            .bindFunction(u"confSetInputType", nativeSetInputType)
            .bindFunction(u"confAddInputButton", nativeAddInputButton)
            .bindFunction(u"confSetInputPadCount", nativeSetInputPadCount);
    }
    vm->runFile(path, &data, nullptr, false);
    host.clear();
}

} // namespace tz
