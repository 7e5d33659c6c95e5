#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "base/DApplication.h"
#include "base/DDebug.h"
#include "base/DMath.h"
#include "game/Answers.h"
#include "game/AppMain.h"
#include "game/GameOptions.h"
#include "game/Match.h"
#include "image/DImageYCbCr.h"
#include "image/DimgLoad.h"

namespace tz {

namespace {

[[noreturn]] void throwBadAlloc() { throw std::bad_alloc(); }

} // namespace

int gameMain(int argc, char** argv) {
    GameOptions options;
    std::string error;
    if (!parseGameOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "game: %s\n", error.c_str());
        return 1;
    }
    if (!options.answers.empty() && !installAnswers(options.answers, error)) {
        std::fprintf(stderr, "game: --answers: %s\n", error.c_str());
        return 1;
    }
    if (options.frames) Engine::setFrameLimit(options.frames);
    ::Engine::setSeed(options.seed);
    // Opened before anything starts, so a file that cannot be written stops nothing midway.
    std::FILE* stateHash = nullptr;
    if (!options.stateHash.empty()) {
        stateHash = std::fopen(options.stateHash.c_str(), "w");
        if (!stateHash) {
            std::fprintf(stderr, "game: --state-hash: cannot write '%s'\n", options.stateHash.c_str());
            return 1;
        }
        // A line per update as it is made: a watcher sees how far the match has come, and a
        // killed game leaves every frame it finished.
        std::setvbuf(stateHash, nullptr, _IOLBF, BUFSIZ);
        Engine::setStateHashOutput(stateHash);
    }
    std::setlocale(LC_ALL, "");
    // Numbers are written and read the same way on every machine.
    std::setlocale(LC_NUMERIC, "C");
    std::set_new_handler(throwBadAlloc);
    // The media library behind the window and input layers would turn interrupt and
    // termination into a quit event, which nothing reads while a modal dialog such as the
    // configuration window runs: they keep their default action until the match turns them
    // into a close request of its own. A value the user set stays.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    noxl::_DMathInitTables();
    noxl::_DImageInitYCbCrTables();
    noxl::_DSusieInit();
    int code = 0;
    {
        // Its destructor stops it being the current application.
        noxl::DApplication application;
        // Our own options are not the application's arguments.
        char* name[] = {argc > 0 ? argv[0] : nullptr, nullptr};
        if (application.Init(argc > 0 ? 1 : 0, name)) {
            noxl::DSetApplication(&application);
            code = AppMain();
        }
    }
    noxl::DDebug& debug = noxl::DDebug::Instance();
    debug.GetStream().Close();
    debug.SetLogOpen(false);
    noxl::_DSusieTerm();
    if (stateHash) {
        Engine::setStateHashOutput(nullptr);
        if (std::fclose(stateHash) != 0 && code == 0) {
            std::fprintf(stderr, "game: --state-hash: cannot write '%s'\n", options.stateHash.c_str());
            code = 1;
        }
    }
    return code;
}

} // namespace tz
