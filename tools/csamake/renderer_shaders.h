// The renderer's fifty vertex shaders (ten kinds, bone variants 0 to 4) as vs_1_1 token
// streams, written to the renderer's constant-register layout.
//
// Inputs, bound by usage: v0 position, v1 blend weights, v2 blend indices (the packed colour
// of four bytes; byte i is component "zyxw"[i]), v3 normal, v4 diffuse colour, v5 texture
// coordinate. Variant n > 0 blends n matrices of the palette addressed by 3 x byte; variant 0
// draws with the world-view-projection matrix alone.
//
// What the programs make of the renderer's values:
//  - lighting t = max(0, N.L) with L pointing from the surface towards the light;
//    lit colour = (B + (A - B) t) x diffuse; unlit kinds pass the diffuse colour on;
//  - a ramp coordinate (texlight, texhighlight, texfurlight) u = N.half(L) + 0.5, v = the value;
//  - highlight and fur coordinates u = N.E + 0.5 or N.half(d) + 0.5, v = the highlight value;
//  - fog factor = clip w x fog scale + fog offset; the outline moves each vertex along its
//    screen-space normal by (w, w k) x clip w.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace csamake {

constexpr int kShaderKinds = 10;
constexpr int kBoneVariants = 5;

// "normal", "highlight", ... "nolight", in kind order.
const char* shaderKindName(int kind);
// The archive entry name "%s_b%d".
std::string shaderEntryName(int kind, int variant);
// The vs_1_1 token stream of one kind and variant.
std::vector<uint32_t> buildRendererShader(int kind, int variant);

}  // namespace csamake
