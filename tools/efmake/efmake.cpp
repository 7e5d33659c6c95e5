// efmake: writes an effect system definition ("EFSD") or effect data ("EFDT") file from a
// text description.
#include <cstdio>
#include <string>

#include "tools/efmake/effect_writer.h"
#include "tools/toolio/ToolIo.h"

namespace {

const char* kUsage =
    "usage: efmake DESCRIPTION.txt OUTPUT.dat\n"
    "Writes an effect file from a text description (one record a line, '#' comments).\n"
    "\n"
    "System definition:\n"
    "  efsd\n"
    "  texture FLAGS                       texture j is <definition name><j>\n"
    "  image TEX UA VA UB VB PX PY R G B A BLEND   (blend 0 to 5)\n"
    "  model                               starts a model; then\n"
    "  vertex X Y Z R G B A S T\n"
    "  index I I I ...                     triangles of the model's vertices\n"
    "\n"
    "Effect data:\n"
    "  efdt VERSION                        0 to 4\n"
    "  root FLAGS                          bit 0 follow, bit 1 stop with its owner\n"
    "  event FRAME KIND VALUES...          before a root's first part: the root's own part\n"
    "  part FLAGS                          bit 0 follow the root, bit 1 stop with the owner\n"
    "  pairs A B ...                       version 0 only\n"
    "Event values are given in slot order, angles in degrees.\n";

} // namespace

int main(int argc, char** argv) {
    // A status of zero or more ends the program with that status; a negative one means carry on,
    // with argv[1] as the description and argv[2] as the output.
    if (const int status = toolio::checkInOut(argc, argv, kUsage); status >= 0) return status;
    std::string text;
    if (!toolio::readWhole("efmake", argv[1], text)) return 1;
    std::vector<uint8_t> bytes;
    std::string error;
    // The whole file is built in memory first, so a description that does not compile ends here,
    // with its message and status 1, before writeWhole is reached. The input's path is put before
    // the message because compile is given only the text and cannot name the file.
    if (!efmake::compile(text, bytes, error)) {
        std::fprintf(stderr, "efmake: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // writeWhole gives true for success, which is turned round into the exit status 0.
    return toolio::writeWhole("efmake", argv[2], bytes) ? 0 : 1;
}
