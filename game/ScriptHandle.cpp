/*
 * Turns script tokens into live match objects and back for the Handle templates. Reading brings
 * either form to a 64-bit token and looks it up, under the expected kind, in the registry of the
 * VM's match. Refusals share one report and give null.
 */
#include "game/ScriptHandle.h"

#include "game/Match.h"
#include "platform/brkLog.h"
#include "script/ScriptMessages.h"
#include "script/ScriptVM.h"

namespace tz {

HandleRegistry* handleRegistryOf(HSQUIRRELVM vm) {
    Engine* match = matchOf(vm);
    return match ? &match->handles() : nullptr;
}

void reportRefusedHandle(HandleKind kind, int32_t index) {
    brkLogf(BRENK_LOG_ERR, formOf(kind) == HandleForm::integer ? scriptmsg::kGetInteger : scriptmsg::kGetUserPointer,
            scriptTag, index);
}

void* readHandle(const ScriptArgs& args, int32_t index, HandleKind kind, bool noneAllowed) {
    const bool integer = formOf(kind) == HandleForm::integer;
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
    // Zero counts as none only after a successful read. A failed read may leave the token at 0 too
    // and must still be reported.
    if (read && token == 0 && noneAllowed) return nullptr;
    if (read && token != 0) {
        HandleRegistry* registry = handleRegistryOf(args.vm);
        if (void* object = registry ? registry->find(kind, token) : nullptr) return object;
    }
    reportRefusedHandle(kind, index);
    return nullptr;
}

void pushHandle(HSQUIRRELVM vm, HandleKind kind, uint64_t token) {
    // Must use the same form test as readHandle, or a pushed token could not be read back.
    if (formOf(kind) == HandleForm::integer)
        sq_pushinteger(vm, static_cast<SQInteger>(token));
    else
        sq_pushuserpointer(vm, reinterpret_cast<SQUserPointer>(static_cast<uintptr_t>(token)));
}

} // namespace tz
