// The instance and drawing code's own message texts, as CP932 format strings.
#pragma once

namespace l3d::msg {

const char* NoBoneMatrix();          // a bone missing from the part's bone list
const char* NoMaterial();            // %s: material name
const char* NoBone();                // bone not in the part instance
const char* NoMorphMap();            // morph map not in the part instance
const char* NoTrack();               // key evaluation of a node without a track
const char* BadKeyIndex();           // %u/%u: index, key count
const char* NoPartInstance();        // part data without an instance
const char* NoAnimation();           // %s: animation name
const char* AnimNoOwner();
const char* AnimNoData();
const char* BadShaderKind();         // %d: option kind (material instance)
const char* UnsupportedPassKind();   // option kind in a pass
const char* AlphaBadPrimitive();     // blended material not a triangle list
const char* PoseNoMatrices();
const char* PoseBadBoneCount();      // %d: bone variant

} // namespace l3d::msg
