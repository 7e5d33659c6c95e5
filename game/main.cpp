#include "game/AppMain.h"
#include "os/dialog/sanitizer_defaults.h"

int main(int argc, char** argv) { return tz::gameMain(argc, argv); }
