#include "platform/brkLog.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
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

// The log lock for one scope: a sink that throws leaves it free behind it.
class LogLocked {
public:
    LogLocked() { brkLockEnter(&g_logLock); }
    ~LogLocked() { brkLockLeave(&g_logLock); }
    LogLocked(const LogLocked&) = delete;
    LogLocked& operator=(const LogLocked&) = delete;
};

// Runs the sink under the log lock; returns the after-hook, which the caller runs outside
// the lock (so a hook that throws leaves no lock held) once it has freed what it must.
BRENK_LOG_HOOK sinkLocked(BRENK_LOG_LEVEL level, const char16_t* text) {
    LogLocked locked;
    g_sink(level, text);
    return g_hook;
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
    std::unique_ptr<char16_t, decltype(&std::free)> buffer(
        static_cast<char16_t*>(std::malloc(kLogUnits * sizeof(char16_t))), &std::free);
    if (!buffer) {
        emit(BRENK_LOG_ERR, u"Error: Out of memory.");
        return;
    }
    // A text that does not fit in 1024 units comes out empty.
    brkStrVPrintf(buffer.get(), kLogUnits, format, args);
    BRENK_LOG_HOOK hook = sinkLocked(level, buffer.get());
    buffer.reset();
    hook(level);
}

void brkLogf(BRENK_LOG_LEVEL level, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    brkLogv(level, format, args);
    va_end(args);
}

void brkLogSetSink(BRENK_LOG_SINK sink) {
    LogLocked locked;
    g_sink = sink ? sink : _brkLogDefaultSink;
}

void brkLogSetHook(BRENK_LOG_HOOK hook) {
    LogLocked locked;
    g_hook = hook ? hook : _brkLogDefaultHook;
}

BRENK_LOG_SINK brkLogGetSink() {
    return g_sink;
}

BRENK_LOG_HOOK brkLogGetHook() {
    return g_hook;
}
