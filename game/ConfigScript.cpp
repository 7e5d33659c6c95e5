// Runs the configuration script in a temporary script host with the five configuration natives
// in its VM's root table; the natives find the script data through the VM's first owner.
#include "game/Config.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

ConfigScriptData& dataOf(HSQUIRRELVM vm) { return *static_cast<ConfigScriptData*>(ScriptVM::ownerOf(vm)->ownerA); }

void nativeSetGameTitle(HSQUIRRELVM vm, const char16_t* title) { confSetGameTitle(dataOf(vm), title); }
void nativeSetLogHeader(HSQUIRRELVM vm, const char16_t* header) { confSetLogHeader(dataOf(vm), header); }
void nativeSetInputType(HSQUIRRELVM vm, int32_t type, const char16_t* name) {
    confSetInputType(dataOf(vm), type, name);
}
void nativeAddInputButton(HSQUIRRELVM vm, int32_t type, const char16_t* name, int32_t flags, int32_t key) {
    confAddInputButton(dataOf(vm), type, name, flags, key);
}
void nativeSetInputPadCount(HSQUIRRELVM vm, int32_t count) { confSetInputPadCount(dataOf(vm), count); }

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
