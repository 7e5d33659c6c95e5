// texmake: writes a texture as a colour picture and its alpha companion ("_a") from a text
// description of soft shapes (glows, sparks, rings, trail bands), for effects and sprites.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/texmake/TexturePicture.h"
#include "tools/toolio/ToolIo.h"

namespace {

const char* kUsage =
    "usage: texmake DESCRIPTION.txt OUT.bmp\n"
    "Writes OUT.bmp (the colours) and OUT_a.bmp (the alpha as grey levels), 24-bit Windows\n"
    "bitmaps, from a text description (one record a line, '#' comments):\n"
    "  picture W H                          first: the size in texels, 1 to 1024 each\n"
    "  glow X Y W H [RRGGBB]                a soft disc fading from the centre\n"
    "  spark X Y W H RAYS [RRGGBB]          a bright core with RAYS (2 to 16) thin rays\n"
    "  ring X Y W H RADIUS WIDTH [RRGGBB]   a soft circle (fractions of half the cell)\n"
    "  ramp X Y W H [RRGGBB]                alpha rising from left to right, soft at top and bottom\n"
    "  fill X Y W H [RRGGBB]                opaque\n"
    "Each shape fills its cell (in texels, inside the picture; white unless a colour is given);\n"
    "texels of no cell are black and transparent.\n";

} // namespace

int main(int argc, char** argv) {
    if (const int status = toolio::checkInOut(argc, argv, kUsage); status >= 0) return status;
    std::string text;
    if (!toolio::readWhole("texmake", argv[1], text)) return 1;
    texmake::Picture picture;
    std::string error;
    if (!texmake::draw(text, picture, error)) {
        std::fprintf(stderr, "texmake: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string out = argv[2], companion = texmake::companionPath(out);
    if (!toolio::writeWhole("texmake", companion, texmake::alphaFile(picture))) return 1;
    if (!toolio::writeWhole("texmake", out, texmake::colourFile(picture))) {
        // The pair is written together or not at all.
        std::error_code ec;
        std::filesystem::remove(companion, ec);
        return 1;
    }
    return 0;
}
