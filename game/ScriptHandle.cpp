#include "game/ScriptHandle.h"

#include "game/Match.h"
#include "platform/brkLog.h"
#include "script/ScriptHost.h"
#include "script/ScriptMessages.h"
#include "script/ScriptVM.h"

namespace tz {

HandleRegistry* handleRegistryOf(HSQUIRRELVM vm) {
    // Owner words are untyped: owner A is trusted only when it is the very engine the VM's
    // host serves, and that engine only when it is a match.
    const ScriptOwner* owner = vm ? ScriptVM::ownerOf(vm) : nullptr;
    if (!owner || !owner->self || !owner->ownerA) return nullptr;
    ScriptHost* host = owner->self->host();
    auto* engine = host ? static_cast<::Engine*>(host->context()) : nullptr;
    auto* match = dynamic_cast<Engine*>(engine);
    // The match's VMs name it as tz::Engine or as its first base; both share one address.
    if (!match || static_cast<void*>(match) != owner->ownerA) return nullptr;
    return &match->handles();
}

void* readHandle(const ScriptArgs& args, int32_t index, HandleKind kind, bool noneAllowed) {
    const bool integer = formOf(kind) == HandleForm::integer;
    const char16_t* refusal = integer ? scriptmsg::kGetInteger : scriptmsg::kGetUserPointer;
    uint64_t token = 0;
    bool read = false;
    if (integer) {
        int32_t h = 0;
        read = args.tryGetInteger(index, h);
        // Negative values are no handle; as 64-bit values they cannot match one.
        token = h < 0 ? ~uint64_t{0} : static_cast<uint64_t>(h);
    } else {
        void* p = nullptr;
        read = args.tryGetUserPointer(index, p);
        token = reinterpret_cast<uintptr_t>(p);
    }
    if (read && token == 0 && noneAllowed) return nullptr;
    if (read && token != 0) {
        HandleRegistry* registry = handleRegistryOf(args.vm);
        if (void* object = registry ? registry->find(kind, token) : nullptr) return object;
    }
    brkLogf(BRENK_LOG_ERR, refusal, scriptTag, index);
    return nullptr;
}

void pushHandle(HSQUIRRELVM vm, HandleKind kind, uint64_t token) {
    if (formOf(kind) == HandleForm::integer)
        sq_pushinteger(vm, static_cast<SQInteger>(token));
    else
        sq_pushuserpointer(vm, reinterpret_cast<SQUserPointer>(static_cast<uintptr_t>(token)));
}

} // namespace tz
