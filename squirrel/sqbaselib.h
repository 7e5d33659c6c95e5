// Helpers shared by the base library and the default delegates.
#pragma once
#include "squirrel/sqvm.h"

namespace sq {

int32_t nativeReturn(VM* v, const Value& x);
NativeClosure* makeNative(SharedState* ss, const char* name, NativeFn fn, int32_t nparams, const char* mask);
void registerNative(SharedState* ss, Table* t, const char* name, NativeFn fn, int32_t nparams, const char* mask);
// Mirrors the compiler's constants into the constant table.
void syncConstants(SharedState* ss);
// Compiles source text to a closure of its main function; on failure raises the message.
bool compileToClosure(VM* v, std::u16string_view src, std::u16string_view name, Value& out);

} // namespace sq
