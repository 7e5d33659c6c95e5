// The program's start-up and shutdown: the entry function (what `main` runs), AppMain with
// appInit, appRun and appTerm, and the globals they own.
#pragma once
#include <exception>

namespace tz {

class Config;

// The configuration singleton (null outside appInit .. appTerm) and the registered pack.
extern Config* g_config;
int appPack();

// The fatal after-hook: level 0 ends the run by raising LExceptGame.
void appFatalHook(unsigned level);

// False only when the configuration window was cancelled; every other failure raises
// LExceptGame.
bool appInit();
// The run after a completed start-up; leaves by returning or by LExceptGame.
void appRun();
// Takes everything down, whatever exists; never throws.
void appTerm();
// Logs an exception other than the quit exception as a warning: std::bad_alloc with the
// out-of-memory text, anything else with its own text.
void appReportException(const std::exception_ptr& e);
// 0 after an orderly end (the window closed, the frame limit reached), 1 when start-up failed
// or was cancelled or the run ended by a fatal error. Nothing escapes.
int AppMain();
// The match settings of a local or network run over the System's button sets.
struct EngineSettings;
class System;
void appFillSettings(EngineSettings& settings, const System& system);

// The process entry: the options (--answers FILE, --frames N, --state-hash FILE, --seed N),
// locale, allocation failure as an exception, the fast-math and colour tables, image
// plug-ins, the application object around AppMain. Returns the exit code.
int gameMain(int argc, char** argv);

} // namespace tz
