#include "platform/brkLog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/text/cp932.h"
#include "platform/brkString.h"

namespace {

void stderrOutput(const char* line) {
    std::fputs(line, stderr);
    std::fflush(stderr);
}

// Constant-initialised so a message logged before brkCoreInit is still handled.
BRENK_LOG_SINK g_sink = _brkLogDefaultSink;
BRENK_LOG_HOOK g_hook = _brkLogDefaultHook;
BRENK_LOG_OUTPUT g_output = stderrOutput;
BRENK_LOCK g_logLock = {};

constexpr uint32_t kLogUnits = 1025;

// Runs the sink under the log lock; returns the after-hook, which the caller runs outside
// the lock (so a hook that throws leaves no lock held) once it has freed what it must.
BRENK_LOG_HOOK sinkLocked(BRENK_LOG_LEVEL level, const char16_t* text) {
    brkLockEnter(&g_logLock);
    g_sink(level, text);
    BRENK_LOG_HOOK hook = g_hook;
    brkLockLeave(&g_logLock);
    return hook;
}

void emit(BRENK_LOG_LEVEL level, const char16_t* text) {
    sinkLocked(level, text)(level);
}

} // namespace

void _brkLogDefaultSink(BRENK_LOG_LEVEL, const char16_t* text) {
    std::string line = os::utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
    line += '\n';
    g_output(line.c_str());
}

void _brkLogDefaultHook(BRENK_LOG_LEVEL level) {
    if (level == BRENK_LOG_ERR) std::exit(1);
}

void _brkLogSetDefaultOutput(BRENK_LOG_OUTPUT output) {
    g_output = output ? output : stderrOutput;
}

void _brkLogReset() {
    g_logLock = BRENK_LOCK{};
    g_sink = _brkLogDefaultSink;
    g_hook = _brkLogDefaultHook;
}

BRENK_LOCK* brkLogLock() {
    return &g_logLock;
}

void brkLog(BRENK_LOG_LEVEL level, const char16_t* text) {
    emit(level, text ? text : u"");
}

void brkLogv(BRENK_LOG_LEVEL level, const char16_t* format, va_list args) {
    auto* buffer = static_cast<char16_t*>(std::malloc(kLogUnits * sizeof(char16_t)));
    if (!buffer) {
        emit(BRENK_LOG_ERR, u"Error: Out of memory.");
        return;
    }
    // A text that does not fit in 1024 units comes out empty.
    brkStrVPrintf(buffer, kLogUnits, format, args);
    BRENK_LOG_HOOK hook = sinkLocked(level, buffer);
    std::free(buffer);
    hook(level);
}

void brkLogf(BRENK_LOG_LEVEL level, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    brkLogv(level, format, args);
    va_end(args);
}

void brkLogSetSink(BRENK_LOG_SINK sink) {
    brkLockEnter(&g_logLock);
    g_sink = sink ? sink : _brkLogDefaultSink;
    brkLockLeave(&g_logLock);
}

void brkLogSetHook(BRENK_LOG_HOOK hook) {
    brkLockEnter(&g_logLock);
    g_hook = hook ? hook : _brkLogDefaultHook;
    brkLockLeave(&g_logLock);
}

BRENK_LOG_SINK brkLogGetSink() {
    return g_sink;
}

BRENK_LOG_HOOK brkLogGetHook() {
    return g_hook;
}
