// The text description that dgomake turns into a model file. One statement per line, words
// separated by blanks, "double quotes" around words with blanks, '#' starts a comment.
// Parts, bones and motions are named; the writer turns names into the file's numbers.
//
//   version N                        format version 0 to 12 (default 12)
//   model NAME
//   part NAME                        starts a part; the lines below belong to it
//     color 0xAARRGGBB               a diffuse colour of the part's table
//     uv U V                         a texture coordinate of the part's table
//     material NAME TEXTURE          starts a material (a triangle list)
//       position X Y Z | normal X Y Z | vertex P N C T | triangle A B C | pivot X Y Z
//                                    (pivot: the centre of the positions when not given)
//     bone NAME [parent BONE] [weightmap MAP] [at X Y Z]
//     weightmap NAME                 then: weight MATERIAL VERTEX W
//     morphmap NAME                  then: target MATERIAL VERTEX PX PY PZ NX NY NZ
//     shader KIND [texture T] [texture2 T] [value V] [value2 V] [part P] [material M] [blend B]
//            [colora R G B A] [colorb R G B A] [direction X Y Z] [edgewidth W] [edgecolor R G B A]
//                                    KIND: normal highlight furlight texlight texhighlight texfurlight;
//                                    value: the highlight value of highlight and furlight, value 1
//                                    of the texture kinds; an edgewidth other than 0 draws the outline
//   group NAME                       a part group; then: entry PART [parent PART [bone BONE]] [offset X Y Z]
//   collision NAME KIND FLAGS        a collision group; then: sphere PART [bone BONE] X Y Z R
//   anim NAME LENGTH LOOP [group GROUP]   LOOP at most LENGTH; every part (of the group, which
//                                    must place them all) and every bone needs a motion
//     motion PART [bone BONE]        then: key FRAME TX TY TZ QX QY QZ QW SX SY SZ [spline] [hidden]
//       morphgroup NAME              in the motion of a part; then: morph FRAME MAP, frames rising,
//                                    MAP a morphmap of the part or - for its own shape
//     event goframe FRAME TARGET | event se FRAME SOUND [group N] | event effect FRAME NUMBER [life N]
//     event effect2 FRAME NUMBER [life N]   (effect: the system's effect data; effect2: the folder's own)
//     event setcoll FRAME GROUPNAME SWITCH
// Part and anim names are unique without ASCII case, as the engine finds them.
#pragma once
#include <stdexcept>
#include <string>

#include "tools/dgomake/DgoModel.h"

namespace dgo {

struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The model of a description; a fault raises DescriptionError naming the line, or the part
// and material whose indices name nothing.
Model parseDescription(const std::string& text);

} // namespace dgo
