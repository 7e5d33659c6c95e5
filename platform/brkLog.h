// The five-level log: a replaceable sink that writes each message under the log lock, and a
// replaceable after-hook that runs outside the lock (level 0 is fatal by contract).
#pragma once
#include <cstdarg>
#include <cstdint>

#include "platform/brkCore.h"

typedef uint32_t BRENK_LOG_LEVEL;
constexpr BRENK_LOG_LEVEL BRENK_LOG_ERR = 0;
constexpr BRENK_LOG_LEVEL BRENK_LOG_WARN = 1;
constexpr BRENK_LOG_LEVEL BRENK_LOG_MES = 2;
constexpr BRENK_LOG_LEVEL BRENK_LOG_INFO = 3;
constexpr BRENK_LOG_LEVEL BRENK_LOG_DEBUG = 4;

typedef void (*BRENK_LOG_SINK)(BRENK_LOG_LEVEL level, const char16_t* text);
typedef void (*BRENK_LOG_HOOK)(BRENK_LOG_LEVEL level);

void brkLog(BRENK_LOG_LEVEL level, const char16_t* text);
// The format takes the conversions of brkStrVPrintf ("%s" CP932, "%ls"/"%lc" UTF-16).
void brkLogf(BRENK_LOG_LEVEL level, const char16_t* format, ...);
void brkLogv(BRENK_LOG_LEVEL level, const char16_t* format, va_list args);

// Null restores the default.
void brkLogSetSink(BRENK_LOG_SINK sink);
void brkLogSetHook(BRENK_LOG_HOOK hook);
BRENK_LOG_SINK brkLogGetSink();
BRENK_LOG_HOOK brkLogGetHook();

// The log lock: the sink runs under it; other writers of the log file take it too.
BRENK_LOCK* brkLogLock();

// Defaults: the sink prints "%ls\n" to standard error; the hook ends the process with exit
// code 1 on level 0.
void _brkLogDefaultSink(BRENK_LOG_LEVEL level, const char16_t* text);
void _brkLogDefaultHook(BRENK_LOG_LEVEL level);
// Where the default sink writes (standard error unless replaced; tests capture here).
typedef void (*BRENK_LOG_OUTPUT)(const char* utf8Line);
void _brkLogSetDefaultOutput(BRENK_LOG_OUTPUT output);

// Resets the log lock and installs the defaults (a step of brkCoreInit).
void _brkLogReset();
