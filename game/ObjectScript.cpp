#include "game/ObjectScript.h"

#include "game/MatchMessages.h"
#include "platform/brkLog.h"
#include "platform/brkString.h"
#include "script/ScriptVM.h"

namespace tz {

void runObjectScript(ScriptVM& vm, const char16_t* what, const char16_t* folder, const char16_t* name, void* ownerA,
                     void* ownerB) {
    vm.runInFolder(folder, name, ownerA, ownerB);
    // Only a script that was found gives the VM its folder.
    if (vm.folder()) return;
    char16_t path[BRENK_PATH_SHORT] = {};
    brkPathAbsolute(folder, path, BRENK_PATH_SHORT, name);
    brkLogf(BRENK_LOG_MES, msg::kScriptMissing, what, path);
}

} // namespace tz
