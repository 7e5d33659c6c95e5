/*
 * Writes what a Squirrel VM reports, namely prints, compile errors and runtime errors, to the log.
 * The print path rewrites the script's format before formatting it, while the two error paths pass
 * their parts straight to the logger. The runtime handler reads the live stack of the VM that
 * failed, so it has to run before that stack unwinds, and it leaves the stack as high as it found
 * it. No state is kept between calls.
 */
#include "script/ScriptReport.h"

#include <cstdarg>
#include <cstdlib>

#include "platform/brkCore.h"
#include "platform/brkLog.h"
#include "platform/brkString.h"
#include "script/ScriptMessages.h"
#include "script/ScriptObject.h"

namespace {

constexpr uint32_t kPrintUnits = 1025;
// The converted format stops here, leaving room for the terminator.
constexpr uint32_t kFormatLimit = 1023;
constexpr uint32_t kLocalLevels = 10;

// A stack level can lack a function or source name, and the null would otherwise go into the log
// format.
const char16_t* orUnknown(const SQChar* s) {
    return s ? s : scriptmsg::kUnknown;
}

// One "[name] ..." line for the value on top of the stack.
void logLocal(HSQUIRRELVM vm, const SQChar* name) {
    // The sq_get calls read index -1 without popping, so the value is still there for the caller
    // to pop.
    switch (sq_gettype(vm, -1)) {
    case OT_NULL: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalNull, name); break;
    case OT_INTEGER: {
        SQInteger i = 0;
        sq_getinteger(vm, -1, &i);
        brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalInteger, name, i);
        break;
    }
    case OT_FLOAT: {
        SQFloat f = 0.0f;
        sq_getfloat(vm, -1, &f);
        brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalFloat, name, static_cast<double>(f));
        break;
    }
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(vm, -1, &b);
        brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalQuoted, name, b ? u"true" : u"false");
        break;
    }
    case OT_STRING: {
        const SQChar* s = nullptr;
        sq_getstring(vm, -1, &s);
        brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalQuoted, name, s ? s : u"");
        break;
    }
    case OT_TABLE: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalTable, name); break;
    case OT_ARRAY: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalArray, name); break;
    case OT_USERDATA: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalUserData, name); break;
    case OT_CLOSURE: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalClosure, name); break;
    case OT_NATIVECLOSURE: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalNativeClosure, name); break;
    case OT_GENERATOR: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalGenerator, name); break;
    case OT_USERPOINTER: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalUserPointer, name); break;
    case OT_THREAD: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalThread, name); break;
    case OT_CLASS: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalClass, name); break;
    case OT_INSTANCE: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalInstance, name); break;
    case OT_WEAKREF: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalWeakRef, name); break;
    default: brkLogf(BRENK_LOG_DEBUG, scriptmsg::kLocalUnknown, name); break;
    }
}

} // namespace

void scriptPrint(HSQUIRRELVM, const SQChar* format, ...) {
    auto* converted = brkMemCheck(static_cast<char16_t*>(std::malloc(kPrintUnits * sizeof(char16_t))));
    if (!converted) return;
    converted[0] = u'[';
    // The limit is one less than the buffer because the copy starts after the bracket.
    brkStrCopy(scriptTag, kPrintUnits - 1, converted + 1);
    uint32_t len = 1 + brkStrLen(converted + 1);
    // Gives up the last three units of a long tag to make room for "] " and the terminator: a len
    // of 1022 becomes 1019, then 1021 after the two writes.
    if (len + 3 >= kPrintUnits) len -= 3;
    converted[len++] = u']';
    converted[len++] = u' ';
    // The formatter reads "%s" as a narrow string, but Squirrel passes UTF-16 strings.
    bool pending = false;
    for (const SQChar* p = format ? format : u""; *p && len < kFormatLimit; ++p) {
        char16_t c = *p;
        // Only an s right after the percent sign gets the l. In "%%s" the second percent clears
        // pending, so the s stays plain text, and "%ls" is copied unchanged.
        if (pending) {
            pending = false;
            if (c == u's') {
                // Both the l and the s must fit: from a len of 1022 the pair would end at 1024,
                // past the limit.
                if (len + 2 > kFormatLimit) break;
                converted[len++] = u'l';
            }
        } else if (c == u'%') {
            pending = true;
        }
        converted[len++] = c;
    }
    converted[len] = 0;

    auto* text = static_cast<char16_t*>(std::malloc(kPrintUnits * sizeof(char16_t)));
    if (!text) {
        std::free(converted);
        brkLog(BRENK_LOG_ERR, u"Error: Out of memory.");
        return;
    }
    va_list args;
    // The rewrite adds no conversions and reorders none, so the arguments still match the
    // converted format in sequence.
    va_start(args, format);
    brkStrVPrintf(text, kPrintUnits, converted, args);
    va_end(args);
    brkLog(BRENK_LOG_DEBUG, text);
    std::free(text);
    std::free(converted);
}

void scriptCompileError(HSQUIRRELVM, const SQChar* description, const SQChar* source, SQInteger line,
                        SQInteger column) {
    // Squirrel hands over the description first, but the message takes it last; the order here has
    // to match kCompileError.
    brkLogf(BRENK_LOG_DEBUG, scriptmsg::kCompileError, scriptTag, source ? source : u"", line, column,
            description ? description : u"");
}

SQInteger scriptRuntimeError(HSQUIRRELVM vm) {
    const SQChar* error = nullptr;
    // Squirrel passes the error as the second stack entry, after `this`. A script's `throw 5` is
    // not a string, so it is logged through kRuntimeErrorUnknown.
    if (sq_gettop(vm) >= 2 && sq_gettype(vm, 2) == OT_STRING && SQ_SUCCEEDED(sq_getstring(vm, 2, &error)) && error)
        brkLogf(BRENK_LOG_DEBUG, scriptmsg::kRuntimeError, scriptTag, error);
    else
        brkLogf(BRENK_LOG_DEBUG, scriptmsg::kRuntimeErrorUnknown, scriptTag);

    brkLog(BRENK_LOG_DEBUG, scriptmsg::kCallStack);
    // Level 0 is this handler itself.
    SQStackInfos info;
    for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(vm, level, &info)); ++level)
        brkLogf(BRENK_LOG_DEBUG, scriptmsg::kFunction, orUnknown(info.funcname), orUnknown(info.source), info.line);
    brkLog(BRENK_LOG_DEBUG, scriptTag);

    brkLog(BRENK_LOG_DEBUG, scriptmsg::kLocalVar);
    for (SQUnsignedInteger level = 0; level < kLocalLevels; ++level) {
        for (SQUnsignedInteger index = 0;; ++index) {
            // sq_getlocal pushes a value only when it returns a name, so a null ends the level
            // with nothing to pop. A level deeper than the stack ends the same way at index 0.
            const SQChar* name = sq_getlocal(vm, level, index);
            if (!name) break;
            logLocal(vm, name);
            sq_pop(vm, 1);
        }
    }
    return 0;
}
