// Helpers shared by the base library and the default delegates.
#pragma once
#include "squirrel/sqcompiler.h"
#include "squirrel/sqvm.h"

namespace sq {

int32_t nativeReturn(VM* v, const Value& x);
NativeClosure* makeNative(SharedState* ss, const char* name, NativeFn fn, int32_t nparams, const char* mask);
void registerNative(SharedState* ss, Table* t, const char* name, NativeFn fn, int32_t nparams, const char* mask);
// Fills an array with n copies of fill, refusing a negative or unreasonably large n.
int32_t resizeArray(VM* v, Array* a, int32_t n, const Value& fill);
// Compiles with the VM's debug-information setting and its constant table: the constants the
// table holds are seen, the ones declared are entered into it.
CompileResult compileInVM(SharedState* ss, std::u16string_view src, std::u16string_view name);
// Compiles source text to a closure of its main function; on failure raises the message.
bool compileToClosure(VM* v, std::u16string_view src, std::u16string_view name, Value& out);

} // namespace sq
