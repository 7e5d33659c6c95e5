// Helpers shared by the files of the C API (not part of the public interface).
#pragma once
#include "squirrel/squirrel.h"
#include "squirrel/sqvm.h"

namespace sqapi {

sq::VM* toVM(HSQUIRRELVM v);
// Stack index of API index 1: the running native's `this`, else the bottom of the stack.
// Inline with absIndex and slot: every API call of a native goes through them.
inline int32_t stackBase(sq::VM* v) {
    if (!v->frames.empty() && v->frames.back().native) return v->frames.back().base;
    return 0;
}
// Lowest slot the API may pop or remove: the base of a running native, or the top of a suspended
// script frame (its registers, closure and `this` must survive until it is woken).
int32_t stackFloor(sq::VM* v);
// Absolute stack slot of an API index, or -1 when outside [base, top).
inline int32_t absIndex(sq::VM* v, SQInteger idx) {
    const int64_t base = stackBase(v);
    int64_t a = -1;
    if (idx > 0)
        a = base + int64_t(idx) - 1;
    else if (idx < 0)
        a = int64_t(v->top) + idx;
    if (a < base || a >= v->top) return -1;
    return int32_t(a);
}
// Raises "invalid stack index" and returns null.
sq::Value* raiseBadIndex(sq::VM* v);
// The value at an API index, or null with the last error set.
inline sq::Value* slot(sq::VM* v, SQInteger idx) {
    const int32_t a = absIndex(v, idx);
    if (a < 0) return raiseBadIndex(v);
    return &v->stack[size_t(a)];
}
// At least n values above the floor; otherwise sets the last error.
bool haveOperands(sq::VM* v, int32_t n);
bool pushValue(sq::VM* v, const sq::Value& x);
sq::Value fromHandle(const HSQOBJECT& o);
HSQOBJECT toHandle(const sq::Value& x);
inline void*& foreignPtr(sq::VM* v) { return v->foreignPtr; }

} // namespace sqapi
