// modelshot [OPTIONS] MODEL.dgo ANIMATION FRAME OUT.png: a picture of a model at a frame of one
// of its animations, rendered headless by the engine.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/modelshot/ModelShot.h"

namespace {

const char kUsage[] =
    "usage: modelshot [OPTIONS] MODEL.dgo ANIMATION FRAME OUT.png\n"
    "Plays the model's animation to FRAME (0 is its first frame; ANIMATION \"-\" keeps the rest pose)\n"
    "and writes a 320x240 picture rendered headless through OpenGL as a PNG. The camera frames the\n"
    "posed model; checker textures stand in for the texture files. The model's effect events play\n"
    "from the effects loaded as the game loads them (what they start is not drawn).\n"
    "Options (the light and fog as a stage script sets them):\n"
    "  --archive FILE        the shader archive (default: the build's sys/renderer.csa)\n"
    "  --effects FILE        the model folder's effect data, for effect2 events (default:\n"
    "                        effdata.dat beside the model, when it is there)\n"
    "  --system-effects DIR  the folder of the system's effdef.dat and effdata.dat, for effect\n"
    "                        events (default: the build's tz/sys/effect)\n"
    "  --view X Y Z          direction from the model towards the camera (default 0 0.6 1: above\n"
    "                        and in front; 0 0 1 looks straight from the front, 0 1 0 from above)\n"
    "  --light X Y Z         direction towards the light (default 0.4 0.5 0.77)\n"
    "  --light-color R G B   the light's colour (default 1 1 1), as stageSetLightColor\n"
    "  --ambient R G B       the ambient colour (default 0.35 0.35 0.4), as stageSetLightAmbient\n"
    "  --fog START END       linear fog from START to END in view depth, as stageSetFogLinear\n"
    "  --fog-color R G B     the fog's colour (default 0.4 0.4 0.4), as stageSetFogColor\n"
    "Exit status: 0 when the picture is written, 1 otherwise.\n";

// Accepts the text only when all of it is one finite number: "1.5x", an empty string, "inf" and a
// value out of double's range are refused, and out is then left as it was.
bool number(const char* text, float& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end || errno || !std::isfinite(v)) return false;
    out = static_cast<float>(v);
    return true;
}

// Reads n numbers after option argv[i] into out; false when they are missing or malformed.
bool numbers(int argc, char** argv, int& i, int n, float* out) {
    // i + n is the index of the last value, so it must be below argc: with i = 1 and n = 3, argc
    // has to be at least 5.
    if (i + n >= argc) return false;
    for (int k = 0; k < n; ++k)
        if (!number(argv[i + 1 + k], out[k])) return false;
    // Leaves i on the last value read, not after it, because the option loop in main adds one
    // more. On failure i stays put, though out may already hold some of the numbers.
    i += n;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // This path and the system effects folder below are macros set by the build; an option
    // replaces either one.
    std::string archive = MODELSHOT_ARCHIVE;
    modelshot::Shot shot;
    modelshot::View& view = shot.view;
    shot.effects.systemFolder = MODELSHOT_SYSTEM_EFFECTS;
    bool systemNamed = false;
    int a = 1;
    // Options end at the first argument that does not start with "--", so they must all stand
    // before the model. Negative values such as those of --view are consumed by numbers and never
    // tested here. After the loop, a is the index of the model.
    for (; a < argc && std::strncmp(argv[a], "--", 2) == 0; ++a) {
        const std::string opt = argv[a];
        bool ok = true;
        if (opt == "--archive" || opt == "--effects" || opt == "--system-effects") {
            if (a + 1 >= argc) {
                std::fprintf(stderr, "modelshot: %s needs a %s\n", opt.c_str(),
                             opt == "--system-effects" ? "folder" : "file");
                return 1;
            }
            // A reference to whichever string the option sets, so the assignment below changes the
            // archive or the shot itself.
            std::string& path = opt == "--archive"   ? archive
                                : opt == "--effects" ? shot.effects.modelData
                                                     : shot.effects.systemFolder;
            path = argv[++a];
            // Remembered because a missing folder is treated differently later: a default one is
            // dropped quietly, while a named one is left for loadEffects to report.
            systemNamed |= opt == "--system-effects";
        } else if (opt == "--view") {
            ok = numbers(argc, argv, a, 3, view.eye);
        } else if (opt == "--light") {
            ok = numbers(argc, argv, a, 3, view.light);
        } else if (opt == "--light-color") {
            ok = numbers(argc, argv, a, 3, view.lightColor);
            view.lightColor[3] = 0.0f; // as the stage's light colour
        } else if (opt == "--ambient") {
            ok = numbers(argc, argv, a, 3, view.ambient);
            // The option gives three numbers, so the fourth is set here and does not depend on the
            // view's default.
            view.ambient[3] = 1.0f;
        } else if (opt == "--fog") {
            float range[2];
            ok = numbers(argc, argv, a, 2, range);
            view.fog = true;
            view.fogStart = range[0];
            view.fogEnd = range[1];
        } else if (opt == "--fog-color") {
            ok = numbers(argc, argv, a, 3, view.fogColor);
        } else {
            std::fprintf(stderr, "modelshot: unknown option '%s'\n%s", opt.c_str(), kUsage);
            return 1;
        }
        // One check serves all the numeric options; the shot may be half changed by then, which
        // does not matter as the program ends.
        if (!ok) {
            std::fprintf(stderr, "modelshot: %s needs numbers\n", opt.c_str());
            return 1;
        }
    }
    // Exactly four arguments must remain: the model, the animation, the frame and the picture, at
    // a to a + 3.
    if (argc - a != 4) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    char* end = nullptr;
    const long frame = std::strtol(argv[a + 2], &end, 10);
    // Text after the digits, as in "12x", is refused. A number too large for long comes back as
    // the largest long and so fails the upper limit, which also keeps the cast to int exact and
    // bounds the number of animation steps.
    if (!end || *end || frame < 0 || frame > 1000000) {
        std::fprintf(stderr, "modelshot: FRAME must be a number from 0 to 1000000\n");
        return 1;
    }
    // The build's system effects when they were built; a folder named must be there.
    std::error_code ec;
    // Clearing the name makes loadEffects skip its folder check, so a build without these effects
    // can still draw models.
    if (!systemNamed && !std::filesystem::is_directory(shot.effects.systemFolder, ec))
        shot.effects.systemFolder.clear();
    // shoot takes an empty name for the rest pose, so "-" is translated here.
    const std::string anim = std::strcmp(argv[a + 1], "-") == 0 ? std::string() : argv[a + 1];
    std::string error;
    // Fills shot.pixels, which writePng reads, so no output file is created when the rendering
    // fails.
    if (!modelshot::shoot(argv[a], archive, anim, static_cast<int>(frame), shot, error)) {
        std::fprintf(stderr, "modelshot: %s\n", error.c_str());
        return 1;
    }
    if (!modelshot::writePng(argv[a + 3], shot)) {
        std::fprintf(stderr, "modelshot: cannot write %s\n", argv[a + 3]);
        return 1;
    }
    return 0;
}
