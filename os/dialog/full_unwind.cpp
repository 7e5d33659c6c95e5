// The sanitizer default of the test executables that load the desktop libraries (the object
// library os_dialog_sanitizer_defaults, with the leak suppressions): Mesa and the toolkit unload
// before the leak check, and only a full unwind at allocation time names the library the
// suppressions match. Not for the game: Mesa's shader compiler allocates while it holds the
// unwinder's lock, and a full unwind there deadlocks. Builds without the sanitizers ignore it.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
