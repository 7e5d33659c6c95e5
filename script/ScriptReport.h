// The three report functions every VM gets: the print function, the compiler error handler
// and the runtime error handler. All of them write at the debug level (level 4).
#pragma once
#include "squirrel/squirrel.h"

// "[tag] " and the formatted text; each "%s" of the format becomes "%ls" (UTF-16 strings).
// A text that does not fit in 1024 units is logged as an empty line.
void scriptPrint(HSQUIRRELVM vm, const SQChar* format, ...);
void scriptCompileError(HSQUIRRELVM vm, const SQChar* description, const SQChar* source, SQInteger line,
                        SQInteger column);
// The error, the call stack (callers of the handler, innermost first) and the locals of the
// ten innermost levels; returns 0 so the failed call hands its error to the host.
SQInteger scriptRuntimeError(HSQUIRRELVM vm);
