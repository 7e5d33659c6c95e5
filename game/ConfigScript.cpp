// Runs the configuration script in a temporary script host with the five configuration natives
// in its VM's root table; the natives act on the script data of the run in progress, which the
// VM's first owner must name.
#include "base/LMessage.h"
#include "game/Config.h"
#include "game/GameMessages.h"
#include "platform/brkLog.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

// The data of the run in progress (main thread only). Owner words are untyped: owner A is
// the script's data only when it is this one, compared, never cast.
ConfigScriptData* g_running = nullptr;

// A thread the script made is a VM of its own, without the owner block, and a VM owned
// otherwise names no data: such a call is a fatal script report, not a foreign write.
ConfigScriptData& dataOf(HSQUIRRELVM vm, const char16_t* native) {
    const ScriptOwner* owner = vm ? ScriptVM::ownerOf(vm) : nullptr;
    if (!owner || !owner->ownerA || owner->ownerA != static_cast<void*>(g_running)) {
        brkLogf(BRENK_LOG_ERR, msg::kNoScriptData, scriptTag, native);
        lThrowExceptGame();  // also when the log hook returns
    }
    return *g_running;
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

// The run's data is the one the natives trust while the script runs, on every way out too.
class RunningData {
public:
    explicit RunningData(ConfigScriptData& data) : previous_(g_running) { g_running = &data; }
    ~RunningData() { g_running = previous_; }
    RunningData(const RunningData&) = delete;
    RunningData& operator=(const RunningData&) = delete;

private:
    ConfigScriptData* previous_;
};

} // namespace

void bindConfigNatives(ScriptObject& root) {
    root.bindFunction(u"confSetGameTitle", nativeSetGameTitle)
        .bindFunction(u"confSetLogHeader", nativeSetLogHeader)
        .bindFunction(u"confSetInputType", nativeSetInputType)
        .bindFunction(u"confAddInputButton", nativeAddInputButton)
        .bindFunction(u"confSetInputPadCount", nativeSetInputPadCount);
}

void configRunScript(const char16_t* path, ConfigScriptData& data) {
    RunningData running(data);
    // The host destroys its VM on every way out, a fatal report included.
    ScriptHost host;
    ScriptVM* vm = new ScriptVM(&host);
    {
        ScriptObject root = vm->getRootTable();
        bindConfigNatives(root);
    }
    vm->runFile(path, &data, nullptr, false);
    host.clear();
}

} // namespace tz
