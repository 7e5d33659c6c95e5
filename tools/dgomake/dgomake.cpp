// dgomake DESC OUT.dgo: writes a model file from a text description (see DgoDescription.h).
#include <cstdio>
#include <string>

#include "tools/dgomake/DgoDescription.h"
#include "tools/dgomake/DgoModel.h"
#include "tools/toolio/ToolIo.h"

namespace {

// The adjacent literals join into one string, so each line needs its own \n. The text also serves
// as the reference for the description language and has to change along with the parser. Its
// version range ends at 12, which is also the highest version that the writer tests for.
const char kUsage[] =
    "usage: dgomake DESC OUT.dgo\n"
    "Writes the model file OUT.dgo from the text description DESC.\n"
    "\n"
    "The description holds one statement per line ('#' starts a comment):\n"
    "  version N                       format version 0 to 12 (default 12)\n"
    "  model NAME\n"
    "  part NAME                       then color, uv, material, bone, weightmap, morphmap, shader\n"
    "    color 0xAARRGGBB | uv U V\n"
    "    material NAME TEXTURE         then position, normal, vertex P N C T, triangle A B C, pivot\n"
    "                                  (pivot X Y Z; the centre of the positions when not given)\n"
    "    bone NAME [parent BONE] [weightmap MAP] [at X Y Z]\n"
    "    weightmap NAME                then weight MATERIAL VERTEX W\n"
    "    morphmap NAME                 then target MATERIAL VERTEX PX PY PZ NX NY NZ\n"
    "    shader KIND [texture T] [texture2 T] [value V] [value2 V] [part P] [material M] [blend B]\n"
    "           [colora R G B A] [colorb R G B A] [direction X Y Z] [edgewidth W] [edgecolor R G B A]\n"
    "                                  KIND: normal highlight furlight texlight texhighlight texfurlight\n"
    "                                  (value: the highlight of highlight and furlight, value 1 of the\n"
    "                                  texture kinds; an edge width other than 0 draws the outline)\n"
    "  group NAME                      then entry PART [parent PART [bone BONE]] [offset X Y Z]\n"
    "  collision NAME KIND FLAGS       then sphere PART [bone BONE] X Y Z R\n"
    "  anim NAME LENGTH LOOP [group GROUP]   (LOOP at most LENGTH)\n"
    "    motion PART [bone BONE]       then key FRAME TX TY TZ QX QY QZ QW SX SY SZ [spline] [hidden]\n"
    "      morphgroup NAME             in a part's motion; then morph FRAME MAP (frames rising; MAP a\n"
    "                                  morphmap of the part, or - for its own shape)\n"
    "    event goframe FRAME TARGET | event se FRAME SOUND [group N]\n"
    "    event effect FRAME NUMBER [life N] | event effect2 FRAME NUMBER [life N]\n"
    "                                  (effect: the system's effect data; effect2: the folder's own)\n"
    "    event setcoll FRAME GROUPNAME SWITCH\n"
    "Every animation needs a motion of every part and every bone (empty where nothing moves), and\n"
    "its part group must place every part: the engine refuses it otherwise. Part and animation\n"
    "names are unique without ASCII case.\n"
    "Draw data is not precompiled: the engine compiles it when the model is first placed.\n"
    "Exit status: 0 on success, 1 when the description is refused or a file cannot be used.\n";

} // namespace

// Reads, parses, builds and writes in that order. The output path is not used until the
// description has been accepted and the bytes are complete, so a refused description leaves an
// existing output file as it was.
int main(int argc, char** argv) {
    // Must come before argv[1] and argv[2] are used. A status of 0 or more ends the program with
    // that status; a negative one means carry on.
    if (const int status = toolio::checkInOut(argc, argv, kUsage); status >= 0) return status;
    std::string text;
    if (!toolio::readWhole("dgomake", argv[1], text)) return 1;
    // Declared outside the try block because it is still needed after it.
    dgo::Model model;
    try {
        model = dgo::parseDescription(text);
    } catch (const dgo::DescriptionError& e) {
        std::fprintf(stderr, "dgomake: %s: %s\n", argv[1], e.what());
        return 1;
    }
    // Turns the writer's true or false into the exit status the usage text promises.
    return toolio::writeWhole("dgomake", argv[2], dgo::writeModel(model)) ? 0 : 1;
}
