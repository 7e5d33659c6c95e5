// The leak check's suppressions for an executable that opens the desktop libraries through the
// window and dialog layers (the game, the GUI tests): the object library
// os_dialog_leak_suppressions, linked into each such executable. Builds without the sanitizers
// ignore it.

// The desktop libraries keep caches for the life of the process (GTK, fonts, Mesa); the leak
// check would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n"
           "leak:libfontconfig\nleak:libpango\nleak:libharfbuzz\nleak:libcairo\nleak:libEGL_mesa\n"
           "leak:libgallium\nleak:libLLVM\nleak:libSDL2\nleak:libdbus\nleak:libatk\nleak:libX11\n";
}
