/*
 * Process entry point; gameMain receives the arguments and supplies the exit code.
 */
#include "game/AppMain.h"

int main(int argc, char** argv) { return tz::gameMain(argc, argv); }
