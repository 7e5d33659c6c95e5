#include "tools/csamake/renderer_shaders.h"

#include "os/d3d9shader/shader_builder.h"

namespace csamake {
namespace {

using namespace os::d3d9shader;

constexpr int kNone = -1;

// Where one kind finds its values, for skinned or rigid drawing; kNone for what it lacks.
struct Layout {
    int fog = 0, fogScale = 0, fogOffset = 1;  // register and the components of scale and offset
    int matrix = 0;                // first of the four registers of VP (skinned) or WVP (rigid)
    int palette = kNone;           // the matrix base: M0 (skinned only)
    int light = kNone;             // (L, -) or (Lo, -): diffuse lighting between A and B
    int colourA = kNone, colourB = kNone;
    int ramp = kNone, rampValue = kNone, rampValueComp = 0;  // half(L); the ramp's v coordinate
    int second = kNone, secondBias = kNone, secondBiasComp = 3, secondValue = kNone, secondValueComp = 3;
    int secondStage = 1;           // oT1 or oT2
    int edge = kNone;              // (w, w k, -, -)
    int colour = kNone;            // a constant output colour (edge, linecolor)
};

Layout rigid(int fog, int scale, int offset, int matrix, int palette = kNone) {
    Layout l;
    l.fog = fog, l.fogScale = scale, l.fogOffset = offset, l.matrix = matrix, l.palette = palette;
    return l;
}
// Skinned passes keep F = (1, fog scale, fog offset, 765.01) in c0.
Layout skinned(int matrix, int palette) { return rigid(0, 1, 2, matrix, palette); }

struct Kind {
    const char* name;
    Layout skin, rigid;
};

Kind makeKinds(int kind) {
    Layout s, r;
    switch (kind) {
    case 0:  // normal
        s = skinned(4, 8), s.light = 1, s.colourA = 2, s.colourB = 3;
        r = rigid(3, 0, 1, 4), r.light = 0, r.colourA = 1, r.colourB = 2;
        return {"normal", s, r};
    case 1:  // highlight: (L, h), (E, 0.5)
        s = skinned(5, 9), s.light = 1, s.colourA = 2, s.colourB = 3, s.second = 4, s.secondBias = 4, s.secondValue = 1;
        r = rigid(4, 0, 1, 5), r.light = 0, r.colourA = 1, r.colourB = 2, r.second = 3, r.secondBias = 3, r.secondValue = 0;
        return {"highlight", s, r};
    case 2:  // furlight: (L, h), half(d)
        s = skinned(5, 9), s.light = 1, s.colourA = 2, s.colourB = 3, s.second = 4, s.secondBias = 4, s.secondValue = 1;
        r = rigid(4, 0, 1, 5), r.light = 0, r.colourA = 1, r.colourB = 2, r.second = 3, r.secondBias = 3, r.secondValue = 0;
        return {"furlight", s, r};
    case 3:  // texlight: half(L), v
        s = skinned(3, 7), s.ramp = 1, s.rampValue = 2, s.rampValueComp = 0;
        r = rigid(1, 1, 2, 2), r.ramp = 0, r.rampValue = 1, r.rampValueComp = 0;
        return {"texlight", s, r};
    case 4:  // texhighlight: (L, V1), half(L), (E, V2)
        s = skinned(4, 8), s.ramp = 2, s.rampValue = 1, s.rampValueComp = 3;
        s.second = 3, s.secondBias = 2, s.secondValue = 3, s.secondStage = 2;
        r = rigid(3, 0, 1, 4), r.ramp = 1, r.rampValue = 0, r.rampValueComp = 3;
        r.second = 2, r.secondBias = 1, r.secondValue = 2, r.secondStage = 2;
        return {"texhighlight", s, r};
    case 5:  // texfurlight: half(L), half(d), (V1, V2, ...)
        s = skinned(4, 8), s.ramp = 1, s.rampValue = 3, s.rampValueComp = 0;
        s.second = 2, s.secondBias = 2, s.secondValue = 3, s.secondValueComp = 1, s.secondStage = 2;
        r = rigid(2, 2, 3, 3), r.ramp = 0, r.rampValue = 2, r.rampValueComp = 0;
        r.second = 1, r.secondBias = 1, r.secondValue = 2, r.secondValueComp = 1, r.secondStage = 2;
        return {"texfurlight", s, r};
    case 6:  // edge: (w, w k), colour
        s = skinned(3, 7), s.edge = 1, s.colour = 2;
        r = rigid(2, 0, 1, 3), r.edge = 0, r.colour = 1;
        return {"edge", s, r};
    case 7: return {"line", skinned(1, 5), rigid(0, 0, 1, 1)};
    case 8:  // linecolor: colour
        s = skinned(2, 6), s.colour = 1;
        r = rigid(1, 0, 1, 2), r.colour = 0;
        return {"linecolor", s, r};
    default: return {"nolight", skinned(1, 5), rigid(0, 0, 1, 1)};
    }
}

const char kComp[] = "xyzw";
std::string comp(int i) { return std::string(1, kComp[i]); }

// Temporaries: r0 position, r1 normal, r2 palette offsets, r3 r4 one bone's position and
// normal, r5 scratch, r6 clip position, r7 N.L, r8 lit, r9 colour, r10 r11 outline; r5 again for texture coordinates.
void transform(ShaderBuilder& b, const Layout& l, int variant) {
    if (variant == 0) {
        b.op(Op::M4x4, r(6), v(0), c(l.matrix));
        b.op(Op::Dp3, r(5).mask("x"), v(3), v(3));
        b.op(Op::Rsq, r(5).mask("x"), r(5).swz("x"));
        b.op(Op::Mul, r(1).mask("xyz"), v(3), r(5).swz("x"));
        return;
    }
    b.op(Op::Mul, r(2), v(2).swz("zyxw"), c(0).swz("w"));  // 3 x index byte
    for (int i = 0; i < variant; ++i) {
        b.op(Op::Mov, a0().mask("x"), r(2).swz(comp(i)));
        b.op(Op::M4x3, r(3).mask("xyz"), v(0), c(l.palette).rel());
        b.op(Op::M3x3, r(4).mask("xyz"), v(3), c(l.palette).rel());
        if (i == 0) {
            b.op(Op::Mul, r(0).mask("xyz"), r(3), v(1).swz("x"));
            b.op(Op::Mul, r(1).mask("xyz"), r(4), v(1).swz("x"));
        } else {
            b.op(Op::Mad, r(0).mask("xyz"), r(3), v(1).swz(comp(i)), r(0));
            b.op(Op::Mad, r(1).mask("xyz"), r(4), v(1).swz(comp(i)), r(1));
        }
    }
    b.op(Op::Mov, r(0).mask("w"), c(0).swz("x"));
    b.op(Op::Dp3, r(5).mask("x"), r(1), r(1));
    b.op(Op::Rsq, r(5).mask("x"), r(5).swz("x"));
    b.op(Op::Mul, r(1).mask("xyz"), r(1), r(5).swz("x"));
    b.op(Op::M4x4, r(6), r(0), c(l.matrix));
}

// u = N.X + bias, v = value, into a texture coordinate output.
void coordinate(ShaderBuilder& b, int stage, int axis, int bias, int biasComp, int value, int valueComp) {
    b.op(Op::Dp3, r(5).mask("x"), r(1), c(axis));
    b.op(Op::Add, r(5).mask("x"), r(5), c(bias).swz(comp(biasComp)));
    b.op(Op::Mov, r(5).mask("y"), c(value).swz(comp(valueComp)));
    b.op(Op::Mov, oT(stage).mask("xy"), r(5));
}

}  // namespace

const char* shaderKindName(int kind) { return makeKinds(kind).name; }

std::string shaderEntryName(int kind, int variant) { return std::string(shaderKindName(kind)) + "_b" + std::to_string(variant); }

std::vector<uint32_t> buildRendererShader(int kind, int variant) {
    const Kind k = makeKinds(kind);
    const Layout& l = variant > 0 ? k.skin : k.rigid;
    ShaderBuilder b = ShaderBuilder::vertex(1, 1);
    b.dcl(kUsagePosition, 0, v(0));
    if (variant > 0) b.dcl(kUsageBlendWeight, 0, v(1)).dcl(kUsageBlendIndices, 0, v(2));
    b.dcl(kUsageNormal, 0, v(3)).dcl(kUsageColor, 0, v(4)).dcl(kUsageTexCoord, 0, v(5));
    transform(b, l, variant);

    if (l.edge != kNone) {
        // Screen-space normal, made unit in x and y, scaled by the width and clip w.
        b.op(Op::M3x2, r(10).mask("xy"), r(1), c(l.matrix));
        b.op(Op::Mul, r(11).mask("xy"), r(10), r(10));
        b.op(Op::Add, r(11).mask("x"), r(11).swz("x"), r(11).swz("y"));
        // A normal along the line of sight has no screen direction: its length 0 becomes 1,
        // so that the vertex stays where it is instead of going to NaN.
        b.op(Op::Sge, r(11).mask("z"), -r(11).swz("x"), r(11).swz("x"));
        b.op(Op::Add, r(11).mask("x"), r(11).swz("x"), r(11).swz("z"));
        b.op(Op::Rsq, r(11).mask("x"), r(11).swz("x"));
        b.op(Op::Mul, r(10).mask("xy"), r(10), r(11).swz("x"));
        b.op(Op::Mul, r(10).mask("xy"), r(10), c(l.edge));
        b.op(Op::Mad, r(6).mask("xy"), r(10), r(6).swz("w"), r(6));
    }
    b.op(Op::Mov, oPos(), r(6));
    b.op(Op::Mad, oFog().mask("x"), r(6).swz("w"), c(l.fog).swz(comp(l.fogScale)), c(l.fog).swz(comp(l.fogOffset)));

    if (l.colourA != kNone) {
        b.op(Op::Dp3, r(7), r(1), c(l.light));
        b.op(Op::Lit, r(8), r(7));  // y = max(0, N.L)
        b.op(Op::Mov, r(9), c(l.colourA));
        b.op(Op::Add, r(9), r(9), -c(l.colourB));
        b.op(Op::Mad, r(9), r(9), r(8).swz("y"), c(l.colourB));
        b.op(Op::Mul, oD(0), r(9), v(4));
    } else if (l.colour != kNone) {
        b.op(Op::Mov, oD(0), c(l.colour));
    } else {
        b.op(Op::Mov, oD(0), v(4));
    }
    if (l.edge == kNone && l.colour == kNone) b.op(Op::Mov, oT(0), v(5));
    if (l.ramp != kNone) coordinate(b, 1, l.ramp, l.ramp, 3, l.rampValue, l.rampValueComp);
    if (l.second != kNone) coordinate(b, l.secondStage, l.second, l.secondBias, l.secondBiasComp, l.secondValue, l.secondValueComp);
    return b.finish();
}

}  // namespace csamake
