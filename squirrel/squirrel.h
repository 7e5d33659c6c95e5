// Public C interface of our Squirrel 2.2 VM: the subset of the standard API that the script host
// and the tools call, with the standard names, signatures, stack effects and return values.
//
// Configuration: SQChar is a UTF-16 code unit, SQInteger a 32-bit integer, SQFloat a 32-bit float.
// Stack indices: positive indices count from the base of the running native (1 is `this`) or,
// outside any native, from the bottom of the stack; negative ones count from the top (-1 is the
// top). Every function that can fail returns SQ_ERROR (-1) and leaves its message as the VM's
// last error (sq_getlasterror); an index outside the stack, a missing operand or a value of the
// wrong type is such a failure, never undefined behaviour. A function without a result that
// fails that way sets the last error and leaves the stack as it was. While a call is suspended
// its frame (closure, `this`, arguments, registers) cannot be popped or removed from outside.
#pragma once
#include <cstdint>

#define SQUIRREL_VERSION u"Squirrel 2.2.2 stable"

typedef char16_t SQChar;
typedef int32_t SQInteger;
typedef uint32_t SQUnsignedInteger;
typedef uint32_t SQHash;
typedef int32_t SQInt32;
typedef float SQFloat;
typedef void* SQUserPointer;
typedef SQUnsignedInteger SQBool;
typedef SQInteger SQRESULT;

#define SQTrue (1)
#define SQFalse (0)
#define SQ_OK (0)
#define SQ_ERROR (-1)
#define SQ_FAILED(res) ((res) < 0)
#define SQ_SUCCEEDED(res) ((res) >= 0)

#define SQ_VMSTATE_IDLE 0
#define SQ_VMSTATE_RUNNING 1
#define SQ_VMSTATE_SUSPENDED 2

#define SQ_BYTECODE_STREAM_TAG 0xFAFA

// Type words: a one-bit kind in the low 24 bits plus these flags.
#define SQOBJECT_REF_COUNTED 0x08000000
#define SQOBJECT_NUMERIC 0x04000000
#define SQOBJECT_DELEGABLE 0x02000000
#define SQOBJECT_CANBEFALSE 0x01000000


// The type constants are enumerators, not macros, so this header can sit beside the VM's own.
enum tagSQObjectType : uint32_t {
    OT_NULL = 0x01000001,
    OT_INTEGER = 0x05000002,
    OT_FLOAT = 0x05000004,
    OT_BOOL = 0x01000008,
    OT_STRING = 0x08000010,
    OT_TABLE = 0x0A000020,
    OT_ARRAY = 0x08000040,
    OT_USERDATA = 0x0A000080,
    OT_CLOSURE = 0x08000100,
    OT_NATIVECLOSURE = 0x08000200,
    OT_GENERATOR = 0x08000400,
    OT_USERPOINTER = 0x00000800,
    OT_THREAD = 0x08001000,
    OT_FUNCPROTO = 0x08002000,
    OT_CLASS = 0x08004000,
    OT_INSTANCE = 0x0A008000,
    OT_WEAKREF = 0x08010000,
};
typedef tagSQObjectType SQObjectType;

#define ISREFCOUNTED(t) ((t) & SQOBJECT_REF_COUNTED)

// A VM handle names the VM object itself, so a native SQFUNCTION is exactly the VM's own native
// function type and needs no adapter.
namespace sq {
class VM;
}

struct SQTable;
struct SQArray;
struct SQString;
struct SQClosure;
struct SQGenerator;
struct SQNativeClosure;
struct SQUserData;
struct SQFunctionProto;
struct SQRefCounted;
struct SQClass;
struct SQInstance;
struct SQWeakRef;

// The value of an object: a scalar or a pointer to the VM's object. Handles are copied by value;
// `raw` spans the whole value.
typedef union tagSQObjectValue {
    struct SQTable* pTable;
    struct SQArray* pArray;
    struct SQClosure* pClosure;
    struct SQGenerator* pGenerator;
    struct SQNativeClosure* pNativeClosure;
    struct SQString* pString;
    struct SQUserData* pUserData;
    SQInteger nInteger;
    SQFloat fFloat;
    SQUserPointer pUserPointer;
    struct SQFunctionProto* pFunctionProto;
    struct SQRefCounted* pRefCounted;
    sq::VM* pThread;
    struct SQClass* pClass;
    struct SQInstance* pInstance;
    struct SQWeakRef* pWeakRef;
    uint64_t raw;
} SQObjectValue;

typedef struct tagSQObject {
    SQObjectType _type;
    SQObjectValue _unVal;
} SQObject;

typedef struct tagSQStackInfos {
    const SQChar* funcname;
    const SQChar* source;
    SQInteger line;
} SQStackInfos;

typedef sq::VM* HSQUIRRELVM;
typedef SQObject HSQOBJECT;

// A native function: returns 1 when it pushed a result, 0 for none, a negative value (SQ_ERROR,
// usually through sq_throwerror) to raise the VM's last error.
typedef SQInteger (*SQFUNCTION)(HSQUIRRELVM);
typedef SQInteger (*SQRELEASEHOOK)(SQUserPointer, SQInteger size);
typedef void (*SQCOMPILERERROR)(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line,
                                SQInteger column);
// The base library's print calls it with the format u"%s" and the text.
typedef void (*SQPRINTFUNCTION)(HSQUIRRELVM, const SQChar* format, ...);

// Stream callbacks: (user pointer, buffer, size) -> bytes written or read; a result other than
// size means failure.
typedef SQInteger (*SQWRITEFUNC)(SQUserPointer, SQUserPointer, SQInteger);
typedef SQInteger (*SQREADFUNC)(SQUserPointer, SQUserPointer, SQInteger);
// Source reader for sq_compile: the next character, or 0 at the end.
typedef SQInteger (*SQLEXREADFUNC)(SQUserPointer);

typedef struct tagSQRegFunction {
    const SQChar* name;
    SQFUNCTION f;
    SQInteger nparamscheck;
    const SQChar* typemask;
} SQRegFunction;

// ---- VM ----
// A new VM with the base library (print, type, collectgarbage, ...) in its root table.
HSQUIRRELVM sq_open(SQInteger initialstacksize);
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize);
// Pops a closure (or null) and makes it the error handler of this VM.
void sq_seterrorhandler(HSQUIRRELVM v);
// Closes the state of the VM (given the root VM or any of its threads): every object is freed.
void sq_close(HSQUIRRELVM v);
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p);
SQUserPointer sq_getforeignptr(HSQUIRRELVM v);
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc);
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v);
// From a native called by a script's own call instruction at the outermost script level:
// suspends the VM when the native returns (the native returns this result). The suspended call's
// wake-up value becomes the native's result.
SQRESULT sq_suspendvm(HSQUIRRELVM v);
// Resumes a suspended VM ("cannot resume a vm that is not running any code" otherwise).
// resumedret: the value on top is popped and becomes the result of the suspend; retval: the
// result of the resumed call (or the value of the next suspend) is pushed. When the call ends,
// its `this` and arguments are popped as after sq_call; the closure stays.
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror);
SQInteger sq_getvmstate(HSQUIRRELVM v);

// ---- compiler ----
SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename,
                    SQBool raiseerror);
// Compiles size characters of s; on success pushes the main closure.
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                          SQBool raiseerror);
void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable);
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f);

// ---- stack ----
void sq_push(HSQUIRRELVM v, SQInteger idx);
void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop);
void sq_poptop(HSQUIRRELVM v);
void sq_remove(HSQUIRRELVM v, SQInteger idx);
SQInteger sq_gettop(HSQUIRRELVM v);
// Grows with nulls or shrinks to newtop values above the base.
void sq_settop(HSQUIRRELVM v, SQInteger newtop);
void sq_reservestack(HSQUIRRELVM v, SQInteger nsize);
SQInteger sq_cmp(HSQUIRRELVM v);
void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx);

// ---- object creation ----
SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size);
void sq_newtable(HSQUIRRELVM v);
void sq_newarray(HSQUIRRELVM v, SQInteger size);
// Pops nfreevars values (the first pushed becomes free variable 0) and pushes the closure.
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars);
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask);
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name);
// len -1: up to the terminating 0. A null s pushes null.
void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len);
void sq_pushfloat(HSQUIRRELVM v, SQFloat f);
void sq_pushinteger(HSQUIRRELVM v, SQInteger n);
void sq_pushbool(HSQUIRRELVM v, SQBool b);
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p);
void sq_pushnull(HSQUIRRELVM v);
// OT_NULL for an index outside the stack (with the last error set).
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx);
// Slots of a table, length of an array or string, bytes of a userdata; else SQ_ERROR with
// "unexpected type <type>".
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx);
SQBool sq_instanceof(HSQUIRRELVM v);
void sq_tostring(HSQUIRRELVM v, SQInteger idx);
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b);
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c);
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i);
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f);
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b);
SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread);
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p);
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag);
// Type tags of userdata and classes (an instance reports its class's tag).
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag);
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag);
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook);
SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams,
                           SQUnsignedInteger* nfreevars);
SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p);
// typetag 0 accepts any instance; otherwise the class chain must carry it ("invalid type tag").
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag);
// Bytes of zeroed user data each new instance gets (its user pointer points at them).
SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize);
// Pops the base class when hasbase, pushes the new class.
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase);
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx);
void sq_weakref(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t);

// ---- object manipulation ----
void sq_pushroottable(HSQUIRRELVM v);
void sq_pushregistrytable(HSQUIRRELVM v);
void sq_pushconsttable(HSQUIRRELVM v);
SQRESULT sq_setroottable(HSQUIRRELVM v);
SQRESULT sq_setconsttable(HSQUIRRELVM v);
// Pops key and value and creates the slot in the table or class at idx (the pair is popped on
// failure too).
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic);
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
// Pops key and value and assigns the slot (metamethods take part; popped on failure too).
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx);
// Pops the key and pushes the value; on failure the key is popped and nothing pushed.
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize);
SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx);
SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos);
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval);
// Iteration: push null, then call repeatedly; each success pushes key and value.
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx);

// ---- calls ----
// Calls the closure below the params arguments (the first argument is `this`). The arguments are
// popped; with retval the result is pushed. The closure stays on the stack. When the callee
// suspends, the call returns SQ_OK with the suspend's value pushed (when retval) and the VM in
// state SQ_VMSTATE_SUSPENDED; the closure, `this` and the frame stay on the stack. A call made
// while the VM is suspended runs above the suspended frame and may not suspend itself.
SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror);
// Name of local idx of the call level (0 the running function), pushing its value; null when
// there is no such local (natives have none).
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx);
const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval);
// Sets the last error to the text; returns SQ_ERROR (a native returns it to raise).
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err);
void sq_reseterror(HSQUIRRELVM v);
// Pushes the last error (null when none).
void sq_getlasterror(HSQUIRRELVM v);

// ---- handles ----
SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po);
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj);
// Reference counted in the VM's reference table: the object lives while its count is above 0.
void sq_addref(HSQUIRRELVM v, HSQOBJECT* po);
// True when the count reached 0 (or the object is not counted).
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po);
void sq_resetobject(HSQOBJECT* po);
const SQChar* sq_objtostring(HSQOBJECT* o);
SQBool sq_objtobool(HSQOBJECT* o);
SQInteger sq_objtointeger(HSQOBJECT* o);
SQFloat sq_objtofloat(HSQOBJECT* o);
SQRESULT sq_getobjtypetag(HSQOBJECT* o, SQUserPointer* typetag);

// ---- garbage collection ----
// Full cycle collection of the VM's state; the number of objects freed.
SQInteger sq_collectgarbage(HSQUIRRELVM v);

// ---- compiled closures ----
// Writes the closure on top of the stack.
SQRESULT sq_writeclosure(HSQUIRRELVM vm, SQWRITEFUNC writef, SQUserPointer up);
// Reads a closure stream and pushes the closure.
SQRESULT sq_readclosure(HSQUIRRELVM vm, SQREADFUNC readf, SQUserPointer up);

// ---- memory ----
void* sq_malloc(SQUnsignedInteger size);
void* sq_realloc(void* p, SQUnsignedInteger oldsize, SQUnsignedInteger newsize);
void sq_free(void* p, SQUnsignedInteger size);

// ---- debug ----
// Function name, source and line of call level `level` (0 the running function, natives
// included; a native has the source u"NATIVE" and line -1).
SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si);
void sq_setdebughook(HSQUIRRELVM v);

// Stack access helpers of the standard header.
#define sq_isnumeric(o) ((o)._type & SQOBJECT_NUMERIC)
#define sq_istable(o) ((o)._type == OT_TABLE)
#define sq_isarray(o) ((o)._type == OT_ARRAY)
#define sq_isfunction(o) ((o)._type == OT_FUNCPROTO)
#define sq_isclosure(o) ((o)._type == OT_CLOSURE)
#define sq_isgenerator(o) ((o)._type == OT_GENERATOR)
#define sq_isnativeclosure(o) ((o)._type == OT_NATIVECLOSURE)
#define sq_isstring(o) ((o)._type == OT_STRING)
#define sq_isinteger(o) ((o)._type == OT_INTEGER)
#define sq_isfloat(o) ((o)._type == OT_FLOAT)
#define sq_isuserpointer(o) ((o)._type == OT_USERPOINTER)
#define sq_isuserdata(o) ((o)._type == OT_USERDATA)
#define sq_isthread(o) ((o)._type == OT_THREAD)
#define sq_isnull(o) ((o)._type == OT_NULL)
#define sq_isclass(o) ((o)._type == OT_CLASS)
#define sq_isinstance(o) ((o)._type == OT_INSTANCE)
#define sq_isbool(o) ((o)._type == OT_BOOL)
#define sq_isweakref(o) ((o)._type == OT_WEAKREF)
#define sq_type(o) ((o)._type)

#define SQ_MATCHTYPEMASKSTRING (-99999)
