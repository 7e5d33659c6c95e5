// Helpers shared by the files of the C API (not part of the public interface).
#pragma once
#include "squirrel/squirrel.h"
#include "squirrel/sqvm.h"

namespace sqapi {

sq::VM* toVM(HSQUIRRELVM v);
// Stack index of API index 1: the running native's `this`, else the bottom of the stack.
int32_t stackBase(sq::VM* v);
// Lowest slot the API may pop or remove: the base of a running native, or the top of a suspended
// script frame (its registers, closure and `this` must survive until it is woken).
int32_t stackFloor(sq::VM* v);
// Absolute stack slot of an API index, or -1 when outside [base, top).
int32_t absIndex(sq::VM* v, SQInteger idx);
// The value at an API index, or null with the last error set.
sq::Value* slot(sq::VM* v, SQInteger idx);
// At least n values above the floor; otherwise sets the last error.
bool haveOperands(sq::VM* v, int32_t n);
bool pushValue(sq::VM* v, const sq::Value& x);
sq::Value fromHandle(const HSQOBJECT& o);
HSQOBJECT toHandle(const sq::Value& x);
inline void*& foreignPtr(sq::VM* v) { return v->foreignPtr; }

} // namespace sqapi
