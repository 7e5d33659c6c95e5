// Translation of decoded shaders to GLSL 330 core. Registers become globals so that
// subroutines (labels) can be plain void functions; every instruction computes a whole vec4
// into a scratch value first, so that sources aliasing the destination read the old value.
// Semantics shared with the interpreter: scalar instructions (rcp rsq exp log expp logp pow
// sincos) read the w of their swizzled source, which is the component a replicate swizzle
// names; mov to a0 (vs_1_1) floors, mova rounds to nearest (halves up); addresses outside
// +-65536 read nothing; loop and rep counts are clamped to 0..255.
#include "os/d3d9shader/shader_bytecode.h"
#include "os/d3d9shader/shader_decode.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace os::d3d9shader {
namespace {

// Helpers with Direct3D's results where GLSL's differ or are undefined (zero divisors,
// logarithm of zero, the partial-precision forms of vs_1_1).
const char* const kHelpers = R"(float d3dInf() { return uintBitsToFloat(0x7F800000u); }
float d3dRcp(float x) { return x == 0.0 ? d3dInf() : 1.0 / x; }
float d3dRsq(float x) { x = abs(x); return x == 0.0 ? d3dInf() : 1.0 / sqrt(x); }
float d3dLog(float x) { x = abs(x); return x == 0.0 ? -3.402823466e38 : log2(x); }
float d3dPow(float x, float y) {
    x = abs(x);
    if (x == 0.0) return y > 0.0 ? 0.0 : (y == 0.0 ? 1.0 : d3dInf());
    return exp2(y * log2(x));
}
vec4 d3dFrc(vec4 x) { return x - floor(x); }
vec4 d3dLit(vec4 s) {
    vec4 d = vec4(1.0, 0.0, 0.0, 1.0);
    float p = clamp(s.w, -127.9961, 127.9961);
    if (s.x > 0.0) {
        d.y = s.x;
        if (s.y > 0.0) d.z = d3dPow(s.y, p);
    }
    return d;
}
vec4 d3dNrm(vec4 s) {
    float f = dot(s.xyz, s.xyz);
    f = f != 0.0 ? 1.0 / sqrt(f) : 3.402823466e38;
    return s * f;
}
vec4 d3dExpP1(float w) { float f = floor(w); return vec4(exp2(f), w - f, exp2(w), 1.0); }
vec4 d3dLogP1(float w) {
    float v = abs(w);
    if (v == 0.0) return vec4(-3.402823466e38, 1.0, -3.402823466e38, 1.0);
    uint bits = floatBitsToUint(v);
    return vec4(float(int(bits >> 23) - 127), uintBitsToFloat((bits & 0x7FFFFFu) | 0x3F800000u), log2(v), 1.0);
}
int d3dAddr(float f) { return (f >= -65536.0 && f <= 65536.0) ? int(f) : -65537; }
ivec4 d3dAddr4(vec4 f) { return ivec4(d3dAddr(f.x), d3dAddr(f.y), d3dAddr(f.z), d3dAddr(f.w)); }
)";

const char kComp[] = "xyzw";

// Bit i of the mask stands for component i, so 0b1011 gives ".xyw". A zero mask would give a bare
// dot, which is not GLSL; instruction() drops such writes before store() gets here.
std::string maskSuffix(unsigned mask) {
    std::string s = ".";
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) s += kComp[i];
    return s;
}

std::string number(int n) { return std::to_string(n); }

}  // namespace

// Declares the variables passed between the stages, with "out" for the vertex and "in" for the
// pixel side; both come from here so that names and locations agree. Colours take locations 0 and
// 1, texture coordinate i takes 2 + i, so vT3 sits at 5, and fog has 10. The #extension line has
// to stay ahead of the first declaration, so this text goes directly behind #version.
std::string stageInterface(const char* direction, unsigned texCoords, bool fog) {
    // Separate programs match by location; linked ones (where the driver has no separate
    // stages) by name.
    std::string s =
        "#extension GL_ARB_separate_shader_objects : enable\n"
        "#ifdef GL_ARB_separate_shader_objects\n#define AT(n) layout(location = n)\n#else\n#define AT(n)\n#endif\n";
    const std::string d = std::string(" ") + direction + " ";
    s += "AT(0)" + d + "vec4 vD0;\nAT(1)" + d + "vec4 vD1;\n";
    for (int i = 0; i < 8; ++i)
        if (texCoords & (1u << i)) s += "AT(" + number(2 + i) + ")" + d + "vec4 vT" + number(i) + ";\n";
    if (fog) s += "AT(10)" + d + "float vFog;\n";
    return s;
}

namespace {

// Writes the GLSL text for one checked Program. run() works through the instructions once and
// changes depth_ and loops_ on the way, so an instance serves a single call. Names tie the parts
// together: the head declares r#, c[], pc[], d# and the outputs, and registerName() and store()
// produce those same names.
class Translator {
public:
    // Indexes the definitions by register so that reads can tell a constant defined in the shader
    // from one supplied as a uniform. The maps point into p.info.defs, which must neither move nor
    // change while the Translator lives.
    Translator(const Program& p, const TranslateOptions& o) : p_(p), opt_(o) {
        for (const DefConst& d : p.info.defs) {
            if (d.kind == DefConst::kFloat) defF_[d.reg] = &d;
            if (d.kind == DefConst::kInt) defI_[d.reg] = &d;
            if (d.kind == DefConst::kBool) defB_[d.reg] = &d;
        }
    }

    // Assembles head, prototypes, main and subroutines in that order; the prototypes let the main
    // program call subroutines whose bodies come later. main() sets initial values, runs the
    // translated code as shaderBody() and then applies the closing steps.
    std::string run() {
        std::string head = "#version 330 core\n";
        if (pixel()) {
            head += stageInterface("in", 0xFF, opt_.pixelFog);
            head += "layout(std140) uniform " + std::string(kPixelConstantBlock) + " { vec4 pc[" + number(kPixelConstantCount) + "]; };\n";
            for (const SamplerDecl& s : p_.info.samplers) head += "uniform sampler2D s" + number(s.reg) + ";\n";
            if (opt_.pixelFog) head += "uniform vec3 " + std::string(kFogColor) + ";\n";
            head += "layout(location = 0) out vec4 fragColor;\n";
        } else {
            head += stageInterface("out", 0xFF, true);
            for (const InputDecl& in : p_.info.inputs)
                head += "layout(location = " + number(in.reg) + ") in vec4 v" + number(in.reg) + ";\n";
            if (opt_.constantsAsUniformArray)
                head += "uniform vec4 c[" + number(constCount()) + "];\n";
            else
                head += "layout(std140) uniform " + std::string(kVertexConstantBlock) + " { vec4 c[" + number(constCount()) + "]; };\n";
            head += "uniform ivec4 " + std::string(kIntConstants) + "[16];\nuniform bool " + kBoolConstants + "[16];\n";
            head += "uniform vec4 " + std::string(kPositionFixup) + ";\n";
        }
        head += kHelpers;
        head += "vec4 r0";
        for (int i = 1; i < 12; ++i) head += ", r" + number(i);
        head += ";\n";
        if (!pixel()) head += "ivec4 a0;\nvec4 oPos, oPts;\n";
        for (const auto& [reg, d] : defF_) head += "vec4 d" + number(reg) + ";\n";
        if (!pixel()) head += relativeReader();

        // Body of the main program and of each subroutine.
        std::string mainBody, subs, protos;
        std::string* out = &mainBody;
        for (const Instruction& ins : p_.code) {
            // A label ends the previous subroutine, if there was one, and sends what follows to
            // subs. The ret before it emits nothing; the closing brace does its work.
            if (ins.op == Op::Label) {
                if (out == &subs) subs += "}\n";
                out = &subs;
                depth_ = 1;
                loops_ = 0;
                protos += "void sub" + number(ins.src[0].index) + "();\n";
                subs += "void sub" + number(ins.src[0].index) + "() {\n";
                continue;
            }
            *out += instruction(ins);
        }
        if (out == &subs) subs += "}\n";

        std::string main = "void shaderBody() {\n" + mainBody + "}\n";
        main += "void main() {\n";
        main += "    r0";
        for (int i = 1; i < 12; ++i) main += " = r" + number(i);
        main += " = vec4(0.0);\n";
        for (const auto& [reg, d] : defF_) {
            // Goes through the bit pattern, because a decimal literal could round and cannot
            // express NaN or infinity.
            uint32_t bits[4];
            std::memcpy(bits, d->f, sizeof bits);
            char buf[120];
            std::snprintf(buf, sizeof buf, "    d%d = uintBitsToFloat(uvec4(0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu));\n", reg, bits[0], bits[1],
                          bits[2], bits[3]);
            main += buf;
        }
        if (pixel()) {
            main += "    fragColor = vec4(0.0);\n    shaderBody();\n";
            // vFog is the share of the shader's colour: 1 keeps it, 0 gives the fog colour. Alpha
            // is left alone.
            if (opt_.pixelFog) main += "    fragColor.rgb = mix(" + std::string(kFogColor) + ", fragColor.rgb, clamp(vFog, 0.0, 1.0));\n";
            main += "}\n";
        } else {
            // Gives a defined value to outputs the shader may not write. A vFog of 1 means no fog,
            // and w = 1 in a texture coordinate keeps a projected lookup from dividing by zero.
            main += "    a0 = ivec4(0);\n    oPos = vec4(0.0);\n    oPts = vec4(0.0);\n";
            main += "    vD0 = vec4(0.0);\n    vD1 = vec4(0.0);\n";
            for (int i = 0; i < 8; ++i) main += "    vT" + number(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
            main += "    vFog = 1.0;\n    shaderBody();\n";
            // Colours and the fog factor leave the vertex clamped to 0..1, before interpolation.
            main += "    vD0 = clamp(vD0, 0.0, 1.0);\n    vD1 = clamp(vD1, 0.0, 1.0);\n    vFog = clamp(vFog, 0.0, 1.0);\n";
            // The offsets are scaled by w because the later divide by w would otherwise shrink
            // them with distance. Depth goes from Direct3D's 0..w to OpenGL's -w..w: with w = 4, z
            // = 0 becomes -4, 2 becomes 0 and 4 stays 4.
            main += "    gl_Position = vec4(oPos.x + uPosFixup.x * oPos.w, (oPos.y + uPosFixup.y * oPos.w) * uPosFixup.z,\n"
                    "                       oPos.z * 2.0 - oPos.w, oPos.w);\n}\n";
        }
        return head + protos + main + subs;
    }

private:
    bool pixel() const { return p_.info.pixel; }
    bool v2() const { return p_.info.major >= 2; }
    // GLSL has no zero-length arrays, so one element is declared even if no constant is wanted.
    int constCount() const { return opt_.floatConstCount > 0 ? opt_.floatConstCount : 1; }

    // Builds cRel(), the run-time lookup for c[a0 + n] and c[aL + n]. Definitions are compared
    // first because they take precedence over the uniform with the same number. Indices outside
    // the array give zero, which also catches d3dAddr()'s -65537: adding the largest register
    // number, 2047, still leaves it negative.
    std::string relativeReader() const {
        std::string s = "vec4 cRel(int i) {\n";
        for (const auto& [reg, d] : defF_) s += "    if (i == " + number(reg) + ") return d" + number(reg) + ";\n";
        s += "    if (i < 0 || i >= " + number(constCount()) + ") return vec4(0.0);\n    return c[i];\n}\n";
        return s;
    }

    std::string indent() const { return std::string(4 * depth_, ' '); }

    // The register a source names, without swizzle or modifier.
    std::string registerName(const Operand& s) const {
        switch (s.type) {
        case kRegTemp: return "r" + number(s.index);
        case kRegInput: return (pixel() ? "vD" : "v") + number(s.index);
        case kRegTexture: return "vT" + number(s.index);  // pixel shaders only
        case kRegConst: {
            if (pixel()) return defF_.count(s.index) ? "d" + number(s.index) : "pc[" + number(s.index) + "]";
            if (s.relative) {
                // loops_ counts open loops, so loops_ - 1 is the suffix of the innermost aL:
                // inside the first loop loops_ is 1 and the name is aL0.
                const std::string addr = s.relType == kRegLoop ? "aL" + number(loops_ - 1) : std::string("a0.") + kComp[s.relComponent];
                return "cRel(" + addr + " + " + number(s.index) + ")";
            }
            if (defF_.count(s.index)) return "d" + number(s.index);
            // Beyond the declared array a constant reads as zero, as in cRel(); a literal index
            // out of range would not compile.
            if (s.index >= constCount()) return "vec4(0.0)";
            return "c[" + number(s.index) + "]";
        }
        default: return "vec4(0.0)";
        }
    }

    // Applies the swizzle before the sign. A negated r3 with swizzle 0x1B becomes (-r3.wzyx): the
    // lowest pair of bits is 3, so w comes first. The parentheses let callers put an operator in
    // front.
    std::string src(const Operand& s) const {
        std::string e = registerName(s);
        if (s.swizzle != kIdentitySwizzle) {
            e += '.';
            for (int i = 0; i < 4; ++i) e += kComp[s.component(i)];
        }
        if (s.sourceMod == kSourceModNegate) e = "(-" + e + ")";
        return e;
    }

    std::string intConst(int reg) const {
        auto it = defI_.find(reg);
        if (it == defI_.end()) return std::string(kIntConstants) + "[" + number(reg) + "]";
        const int32_t* v = it->second->i;
        return "ivec4(" + number(v[0]) + ", " + number(v[1]) + ", " + number(v[2]) + ", " + number(v[3]) + ")";
    }
    std::string boolConst(int reg) const {
        auto it = defB_.find(reg);
        if (it == defB_.end()) return std::string(kBoolConstants) + "[" + number(reg) + "]";
        return it->second->b ? "true" : "false";
    }

    // Row k is the second source with its index raised by k, so its swizzle, sign and relative
    // address apply to each row. Components without a row are filled with 0.0 and cut from mask,
    // so they are not written: for m4x3 a mask of 15 becomes 15 & 7 = 7.
    std::string matrix(const Instruction& ins, unsigned* mask) const {
        const int rows = matrixRows(ins.op), cols = matrixColumns(ins.op);
        const std::string a = src(ins.src[0]);
        std::string e = "vec4(";
        for (int k = 0; k < 4; ++k) {
            if (k) e += ", ";
            if (k >= rows) {
                e += "0.0";
                continue;
            }
            Operand row = ins.src[1];
            row.index += k;
            e += cols == 4 ? "dot(" + a + ", " + src(row) + ")" : "dot((" + a + ").xyz, (" + src(row) + ").xyz)";
        }
        *mask &= (1u << rows) - 1;
        return e + ")";
    }

    // The vec4 value an arithmetic instruction computes; narrows mask to what it writes.
    std::string value(const Instruction& ins, unsigned* mask) const {
        auto s = [&](int i) { return src(ins.src[i]); };
        auto w = [&](int i) { return "(" + s(i) + ").w"; };
        switch (ins.op) {
        case Op::Mov: case Op::Mova: return s(0);
        // The operands need no parentheses here or below, since src() returns a name, a call or a
        // parenthesised negation.
        case Op::Add: return s(0) + " + " + s(1);
        case Op::Sub: return s(0) + " - " + s(1);
        case Op::Mul: return s(0) + " * " + s(1);
        case Op::Mad: return s(0) + " * " + s(1) + " + " + s(2);
        case Op::Rcp: return "vec4(d3dRcp(" + w(0) + "))";
        case Op::Rsq: return "vec4(d3dRsq(" + w(0) + "))";
        case Op::Dp3: return "vec4(dot((" + s(0) + ").xyz, (" + s(1) + ").xyz))";
        case Op::Dp4: return "vec4(dot(" + s(0) + ", " + s(1) + "))";
        case Op::Min: return "min(" + s(0) + ", " + s(1) + ")";
        case Op::Max: return "max(" + s(0) + ", " + s(1) + ")";
        case Op::Slt: return "vec4(lessThan(" + s(0) + ", " + s(1) + "))";
        case Op::Sge: return "vec4(greaterThanEqual(" + s(0) + ", " + s(1) + "))";
        case Op::Exp: return "vec4(exp2(" + w(0) + "))";
        case Op::Log: return "vec4(d3dLog(" + w(0) + "))";
        case Op::Lit: return "d3dLit(" + s(0) + ")";
        case Op::Dst: return "vec4(1.0, (" + s(0) + ").y * (" + s(1) + ").y, (" + s(0) + ").z, (" + s(1) + ").w)";
        case Op::Lrp: return s(0) + " * (" + s(1) + " - " + s(2) + ") + " + s(2);
        case Op::Frc: return "d3dFrc(" + s(0) + ")";
        case Op::M4x4: case Op::M4x3: case Op::M3x4: case Op::M3x3: case Op::M3x2: return matrix(ins, mask);
        case Op::Pow: return "vec4(d3dPow(" + w(0) + ", " + w(1) + "))";
        case Op::Crs: *mask &= 7; return "vec4(cross((" + s(0) + ").xyz, (" + s(1) + ").xyz), 0.0)";
        case Op::Sgn: return "sign(" + s(0) + ")";
        case Op::Abs: return "abs(" + s(0) + ")";
        case Op::Nrm: return "d3dNrm(" + s(0) + ")";
        // Cosine goes to x and sine to y; the mask is cut to those two, so z and w of the
        // destination keep their values.
        case Op::SinCos: *mask &= 3; return "vec4(cos(" + w(0) + "), sin(" + w(0) + "), 0.0, 0.0)";
        case Op::ExpP: return v2() ? "vec4(exp2(" + w(0) + "))" : "d3dExpP1(" + w(0) + ")";
        case Op::LogP: return v2() ? "vec4(d3dLog(" + w(0) + "))" : "d3dLogP1(" + w(0) + ")";
        case Op::Tex: {
            const std::string sampler = "s" + number(ins.src[1].index);
            // The decoder refuses both controls at once, so plain comparisons suffice. textureProj
            // divides by w, whereas the bias form takes w as the level-of-detail bias.
            if (ins.control == kTexldProject) return "textureProj(" + sampler + ", " + s(0) + ")";
            if (ins.control == kTexldBias) return "texture(" + sampler + ", (" + s(0) + ").xy, (" + s(0) + ").w)";
            return "texture(" + sampler + ", (" + s(0) + ").xy)";
        }
        // mix with a boolean vector selects without arithmetic, so an infinity in the source not
        // chosen cannot turn the result into NaN. True takes the second argument, hence s(2)
        // before s(1).
        case Op::Cmp: return "mix(" + s(2) + ", " + s(1) + ", greaterThanEqual(" + s(0) + ", vec4(0.0)))";
        case Op::Dp2Add: return "vec4((" + s(0) + ").x * (" + s(1) + ").x + (" + s(0) + ").y * (" + s(1) + ").y + (" + s(2) + ").x)";
        default: return "vec4(0.0)";
        }
    }

    // The statement that writes the masked components of t to the destination.
    std::string store(const Instruction& ins, unsigned mask) const {
        const Operand& d = ins.dst;
        const std::string m = maskSuffix(mask);
        switch (d.type) {
        case kRegTemp: return "r" + number(d.index) + m + " = t" + m + ";";
        case kRegAddr:
            // floor comes before the int conversion in d3dAddr(), which truncates towards zero.
            // mova turns 2.5 into 3 and -1.7 into floor(-1.2) = -2, where truncation alone would
            // give -1.
            if (ins.op == Op::Mova) return "a0" + m + " = d3dAddr4(floor(t + 0.5))" + m + ";";
            return "a0.x = d3dAddr(floor(t.x));";
        case kRegRastOut:
            if (d.index == kRastPosition) return "oPos" + m + " = t" + m + ";";
            // Fog is a single float taken from x; without x in the mask the result is empty and
            // instruction() emits nothing.
            if (d.index == kRastFog) return (mask & 1) ? "vFog = t.x;" : std::string();
            return "oPts" + m + " = t" + m + ";";
        case kRegAttrOut: return "vD" + number(d.index) + m + " = t" + m + ";";
        case kRegTexCrdOut: return "vT" + number(d.index) + m + " = t" + m + ";";
        case kRegColorOut: return "fragColor" + m + " = t" + m + ";";
        case kRegDepthOut: return (mask & 1) ? "gl_FragDepth = t.x;" : std::string();
        default: return std::string();
        }
    }

    // in is taken before depth_ changes, so an opening line is indented like its surroundings; the
    // closing cases lower depth_ first to line up with it.
    std::string instruction(const Instruction& ins) {
        const std::string in = indent();
        switch (ins.op) {
        case Op::Nop: case Op::Dcl: case Op::Def: case Op::DefI: case Op::DefB: case Op::Ret: return {};
        case Op::Call: return in + "sub" + number(ins.src[0].index) + "();\n";
        case Op::CallNz: return in + "if (" + boolConst(ins.src[1].index) + ") sub" + number(ins.src[0].index) + "();\n";
        case Op::If: ++depth_; return in + "if (" + boolConst(ins.src[0].index) + ") {\n";
        case Op::Else: return std::string(4 * (depth_ - 1), ' ') + "} else {\n";
        case Op::EndIf: case Op::EndRep: --depth_; return indent() + "}\n";
        case Op::EndLoop: --depth_; --loops_; return indent() + "}}\n";
        case Op::Rep: {
            const std::string n = "n" + number(depth_);
            ++depth_;
            return in + "for (int " + n + " = 0; " + n + " < clamp(" + intConst(ins.src[0].index) + ".x, 0, 255); ++" + n + ") {\n";
        }
        // src[0] is aL, so the integer constant is src[1]: x is the count, y the start and z the
        // step. (3, 10, 2) runs three times with aL at 10, 12 and 14. The extra scope holds li and
        // aL, which is why endloop closes two braces. The names are made before loops_ goes up, so
        // registerName() finds them at loops_ - 1.
        case Op::Loop: {
            const std::string k = number(loops_), n = "n" + number(depth_), li = "li" + number(loops_);
            ++depth_;
            ++loops_;
            return in + "{ ivec4 " + li + " = " + intConst(ins.src[1].index) + "; int aL" + k + " = " + li + ".y;\n" + in + "for (int " + n +
                   " = 0; " + n + " < clamp(" + li + ".x, 0, 255); ++" + n + ", aL" + k + " += " + li + ".z) {\n";
        }
        // The operand sits in dst. x, y and z are tested whatever the write mask says, and exactly
        // zero does not discard.
        case Op::TexKill: {
            Operand r = ins.dst;
            r.swizzle = kIdentitySwizzle;
            r.sourceMod = kSourceModNone;
            return in + "if (any(lessThan(" + registerName(r) + ".xyz, vec3(0.0)))) discard;\n";
        }
        default: break;
        }
        // value() may narrow mask, so it has to run before the mask is tested and before store().
        // crs with a w-only mask ends at 8 & 7 = 0, and nothing is emitted.
        unsigned mask = ins.dst.mask;
        std::string v = value(ins, &mask);
        if (ins.dst.resultMod & kResultSaturate) v = "clamp(" + v + ", 0.0, 1.0)";
        if (mask == 0) return {};
        const std::string st = store(ins, mask);
        if (st.empty()) return {};
        return in + "{ vec4 t = " + v + "; " + st + " }\n";
    }

    const Program& p_;
    TranslateOptions opt_;
    std::map<int, const DefConst*> defF_, defI_, defB_;
    int depth_ = 1;  // indentation and loop-variable suffix
    int loops_ = 0;  // loops (with aL) open around the current instruction
};

}  // namespace

// Decodes the tokens itself, so the Translator works on a checked Program. An empty string is the
// sole sign of failure; the reason is dropped because no error string is passed.
std::string translate(const ShaderInfo& info, const uint32_t* tokens, size_t count, const TranslateOptions& options) {
    Program p;
    if (!decode(tokens, count, &p, nullptr)) return {};
    (void)info;  // the decode above gives the same facts; info stays in the signature for callers that cache it
    return Translator(p, options).run();
}

}  // namespace os::d3d9shader
