#include "game/AppMain.h"
#include "game/SanitizerDefaults.h"

int main(int argc, char** argv) { return tz::gameMain(argc, argv); }
