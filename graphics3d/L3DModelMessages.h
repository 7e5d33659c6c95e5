// The model loader's own message texts, as CP932 format strings (converted once, on first use).
#pragma once

namespace l3d::msg {

const char* ObjectDataBadFormat();       // magic is not "L3DO"
const char* ObjectDataBadVersion();      // %d: version
const char* NoPartNumber();              // part number out of range
const char* NoPartGroupNumber();         // part-group number out of range
const char* NoBoneNumber();              // bone number out of range
const char* NoValidPart();               // pointer not among the model's parts
const char* NoValidAnim();               // pointer not among the model's animations
const char* ShaderBadVersion();          // %d
const char* TexAreaBadVersion();         // %d
const char* EventBadVersion();           // %d
const char* ShaderBadKind();             // %d: kind
const char* EventBadKind();              // %d: kind
const char* PartBadVersion();            // %d
const char* BoneBadVersion();            // %d
const char* PivotBadFormat();            // a pre-version-8 material that is not a triangle list
const char* NoMorphMapNumber();          // morph-map number above the count
const char* TooManyBlends();             // warning: more than four weights on a vertex
const char* TooManyBones();              // warning: more than 255 palette bones in a material
const char* TooManyVertices();           // warning: more than 65535 vertices in a material
const char* StoredTooManyBones();        // warning: the same, in a stored runtime record
const char* StoredTooManyVertices();     // warning: the same, in a stored runtime record
const char* CompileReport();             // log: %s part name, %d blends, %d bones
const char* PartGroupBadVersion();       // %d
const char* PartGroupCycle();            // %s: group name
const char* NoPartInfo();                // the group does not place the part
const char* NoPartInfoNamed();           // log: %s group name, %s part name
const char* CollGroupBadVersion();       // %d
const char* CollGroupBadKind();          // %d: kind
const char* AnimBadVersion();            // %d
const char* NoMotion();                  // no motion for the part and bone
const char* NoMotionNamed();             // log: %s animation, %s part
const char* NoBoneMotionNamed();         // log: %s animation, %s bone, %s part

} // namespace l3d::msg
