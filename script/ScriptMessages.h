// Every text the script host writes to the log, in one place. The first "%ls" of the script
// error texts is the script tag (scriptTag, an empty string), so such lines begin with "[] ".
#pragma once

namespace scriptmsg {

// Handles (level 0).
inline constexpr char16_t kCantFindObject[] = u"[%ls] Script Error: can't find object(%ls)";
inline constexpr char16_t kCantFindObjectIndex[] = u"[%ls] Script Error: can't find object(%d)";
inline constexpr char16_t kCantFindSlotUserPointer[] = u"[%ls] Script Error: can't find slot(%ls) for user pointer";
inline constexpr char16_t kCantGetUserPointer[] = u"[%ls] Script Error: can't get user pointer";
inline constexpr char16_t kCantSetValue[] = u"[%ls] Script Error: can't set value(%ls)";
inline constexpr char16_t kCantSetValueIndex[] = u"[%ls] Script Error: can't set value(%d)";
inline constexpr char16_t kCantGetObjectSize[] = u"[%ls] Script Error: can't get object size";
inline constexpr char16_t kCantGetInstanceUp[] = u"[%ls] Script Error: can't get instance up";

// Argument readers (level 0), with the stack index.
inline constexpr char16_t kGetInteger[] = u"[%ls] Script Error: get integer from stack(%d)";
inline constexpr char16_t kGetFloat[] = u"[%ls] Script Error: get float from stack(%d)";
inline constexpr char16_t kGetString[] = u"[%ls] Script Error: get string from stack(%d)";
inline constexpr char16_t kGetBool[] = u"[%ls] Script Error: get bool from stack(%d)";
inline constexpr char16_t kGetUserPointer[] = u"[%ls] Script Error: get user pointer from stack(%d)";
inline constexpr char16_t kGetUserData[] = u"[%ls] Script Error: get user data from stack(%d)";
inline constexpr char16_t kGetInstanceUp[] = u"[%ls] Script Error: get instance up from stack(%d)";
inline constexpr char16_t kGetStackObject[] = u"[%ls] Script Error: get stack object(%d)";
inline constexpr char16_t kGetStackType[] = u"[%ls] Script Error: get stack type(%d)";

// VM, loader and calls (level 0). "%s" takes the narrow name of the reporting function.
inline constexpr char16_t kCantOpenFile[] = u"Error: [%s] \"%ls\"を開けません。";
inline constexpr char16_t kFileError[] = u"Error: [%s] ファイル操作でエラーが発生しました。";
inline constexpr char16_t kCantReadClosure[] = u"[%ls] Script Error: can't read a closure";
// Message level, before the report of a script that cannot be read: its file.
inline constexpr char16_t kCantLoadScript[] = u"[%ls] Script Error: can't load \"%ls\"";
inline constexpr char16_t kCantPrepare[] = u"[%ls] Script Error: can't prepare script because vm suspends now";
inline constexpr char16_t kCantRun[] = u"[%ls] Script Error: can't run script";
inline constexpr char16_t kCantSaveTop[] = u"[%ls] Script Error: can't save stack top";
inline constexpr char16_t kCantWakeUp[] = u"[%ls] Script Error: can't wake up because no script is running yet";
inline constexpr char16_t kCantContinue[] = u"[%ls] Script Error: can't continue script";
inline constexpr char16_t kCantCreateClass[] = u"[%ls] Script Error: can't create class(%ls)";

// Reports (level 4).
inline constexpr char16_t kCompileError[] = u"[%ls] Script Compile Error[%ls:%d:%d] %ls";
inline constexpr char16_t kRuntimeError[] = u"[%ls] Script Runtime Error: %ls";
inline constexpr char16_t kRuntimeErrorUnknown[] = u"[%ls] Script Runtime Error: unknown";
inline constexpr char16_t kCallStack[] = u"[CALLSTACK]";
inline constexpr char16_t kFunction[] = u"*FUNCTION [%ls()] %ls line [%d]\n";
inline constexpr char16_t kLocalVar[] = u"[LOCAL VAR]";
inline constexpr char16_t kUnknown[] = u"unknown";
inline constexpr char16_t kLocalNull[] = u"[%ls] NULL";
inline constexpr char16_t kLocalInteger[] = u"[%ls] %d";
inline constexpr char16_t kLocalFloat[] = u"[%ls] %.14g";
inline constexpr char16_t kLocalQuoted[] = u"[%ls] \"%ls\"";
inline constexpr char16_t kLocalTable[] = u"[%ls] TABLE";
inline constexpr char16_t kLocalArray[] = u"[%ls] ARRAY";
inline constexpr char16_t kLocalUserData[] = u"[%ls] USERDATA";
inline constexpr char16_t kLocalClosure[] = u"[%ls] CLOSURE";
inline constexpr char16_t kLocalNativeClosure[] = u"[%ls] NATIVECLOSURE";
inline constexpr char16_t kLocalGenerator[] = u"[%ls] GENERATOR";
inline constexpr char16_t kLocalUserPointer[] = u"[%ls] USERPOINTER";
inline constexpr char16_t kLocalThread[] = u"[%ls] THREAD";
inline constexpr char16_t kLocalClass[] = u"[%ls] CLASS";
inline constexpr char16_t kLocalInstance[] = u"[%ls] INSTANCE";
inline constexpr char16_t kLocalWeakRef[] = u"[%ls] WEAKREF";
inline constexpr char16_t kLocalUnknown[] = u"[%ls] UNKNOWN";

// sysError (level 0): the reporting function's name, the tag and the script's message.
inline constexpr char16_t kSysError[] = u"Error: [%s] [%ls] %ls";
inline constexpr char kSysErrorName[] = "`anonymous-namespace'::sysError";

} // namespace scriptmsg
