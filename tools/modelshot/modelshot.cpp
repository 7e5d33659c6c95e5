// modelshot MODEL.dgo ANIMATION FRAME OUT.png: a picture of a model at a frame of one of its
// animations, rendered headless by the engine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/modelshot/ModelShot.h"

int main(int argc, char** argv) {
    std::string archive = MODELSHOT_ARCHIVE;
    int a = 1;
    if (argc > 2 && std::strcmp(argv[1], "--archive") == 0) {
        archive = argv[2];
        a = 3;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: modelshot [--archive sys/renderer.csa] MODEL.dgo ANIMATION FRAME OUT.png\n"
                    "Plays the model's animation to FRAME (0 is its first frame; \"-\" keeps the rest pose)\n"
                    "and writes a 320x240 picture rendered headless through OpenGL as a PNG.\n");
        return 0;
    }
    if (argc - a != 4) {
        std::fprintf(stderr, "usage: modelshot [--archive sys/renderer.csa] MODEL.dgo ANIMATION FRAME OUT.png\n");
        return 1;
    }
    char* end = nullptr;
    const long frame = std::strtol(argv[a + 2], &end, 10);
    if (!end || *end || frame < 0 || frame > 1000000) {
        std::fprintf(stderr, "modelshot: FRAME must be a number from 0 to 1000000\n");
        return 1;
    }
    const std::string anim = std::strcmp(argv[a + 1], "-") == 0 ? std::string() : argv[a + 1];
    modelshot::Shot shot;
    std::string error;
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
