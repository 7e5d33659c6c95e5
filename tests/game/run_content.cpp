/*
 * Fills a test's temporary folder with the files a match loads. The model is compiled from its
 * text by dgomake's own parser and writer on each call, so no binary model has to be kept in step
 * with the format.
 */
#include "tests/game/run_content.h"

#include "tools/dgomake/DgoDescription.h"
#include "tools/dgomake/DgoModel.h"

namespace gametest {

// Names tie the pieces together: the entry and the motion name part p, the animation names group
// g.
const char kTinyModel[] =
    "version 12\nmodel m\npart p\n  color 0xFFFFFFFF\n  uv 0 0\n  material x \"\"\n"
    "    position 0 0 0\n    position 1 0 0\n    position 0 1 0\n    normal 0 0 1\n"
    "    vertex 0 0 0 0\n    vertex 1 0 0 0\n    vertex 2 0 0 0\n    triangle 0 1 2\n"
    "group g\n  entry p\nanim start 10 0 group g\n  motion p\n  key 0 0 0 0 0 0 0 1 1 1 1\n";

void writeModel(const testsupport::TempDir& dir, const std::string& path) {
    dir.write(path, dgo::writeModel(dgo::parseDescription(kTinyModel)));
}

void writeRunContent(const testsupport::TempDir& dir) {
    dir.write("sys/renderer.csa", testsupport::readFile(RENDERER_ARCHIVE));
    writeModel(dir, "tz/stage/clock/main.dgo");
    // The sound-effect groups the system's effects and the stage take: no sounds in them.
    dir.write("tz/se/systemCommon.prp", std::string());
    dir.write("tz/se/systemclock.prp", std::string());
    dir.write("tz/se/stageclock.prp", std::string());
}

} // namespace gametest
