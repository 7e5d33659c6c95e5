// Running the script of one object of the match (the system, the stage, the guide).
#pragma once

class ScriptVM;

namespace tz {

// Runs the script `name` of `folder` in vm (its main body, then "init"). A missing script is
// no error: the object runs without it, and the log says which one is missing; `what` names
// the object there.
void runObjectScript(ScriptVM& vm, const char16_t* what, const char16_t* folder, const char16_t* name, void* ownerA,
                     void* ownerB);

} // namespace tz
