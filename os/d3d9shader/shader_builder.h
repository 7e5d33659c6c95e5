// Authoring Direct3D 9 shader token streams: version, declarations, definitions and
// instructions with their registers, modifiers and masks, then the end token.
//
//   ShaderBuilder b = ShaderBuilder::vertex(1, 1);
//   b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageNormal, 0, v(1));
//   b.def(90, 0.5f, 1, 0, 0);
//   b.op(Op::Mov, a0().mask("x"), v(1).swz("x"));
//   b.op(Op::M4x4, oPos(), v(0), c(10).rel());
//   b.op(Op::Mad, r(0).mask("xyz"), -v(1), c(90).swz("xxxx"), r(1));
//   std::vector<uint32_t> tokens = b.finish();
#pragma once
#include "os/d3d9shader/shader_bytecode.h"
#include "os/d3d9shader/shader_tokens.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace os::d3d9shader {

struct Dst {
    int type = kRegTemp;
    int index = 0;
    uint8_t mask = 0xF;
    uint32_t resultMod = 0;
    Dst sat() const { Dst d = *this; d.resultMod |= kResultSaturate; return d; }
};

struct Src {
    int type = kRegTemp;
    int index = 0;
    uint8_t swizzle = kIdentitySwizzle;
    bool negate = false;
    bool relative = false;
    int relType = kRegAddr;  // kRegAddr (a0) or kRegLoop (aL)
    int relComponent = 0;
    // "x", "xy", "wzyx": missing letters repeat the last one, as the assembler does.
    Src swz(std::string_view letters) const;
    Src operator-() const { Src s = *this; s.negate = !s.negate; return s; }
    // c[a0.<component> + index]; vs_1_1 always uses a0.x.
    Src rel(char component = 'x') const { Src s = *this; s.relative = true; s.relType = kRegAddr; s.relComponent = component == 'w' ? 3 : component == 'z' ? 2 : component == 'y' ? 1 : 0; return s; }
    // c[aL + index], inside a loop.
    Src relLoop() const { Src s = *this; s.relative = true; s.relType = kRegLoop; s.relComponent = 0; return s; }
};

// A register, usable as a whole destination or an unswizzled source.
struct Reg {
    int type;
    int index;
    operator Dst() const { return Dst{type, index}; }
    operator Src() const { return Src{type, index}; }
    Dst mask(std::string_view letters) const;
    Src swz(std::string_view letters) const { return Src(*this).swz(letters); }
    Src operator-() const { return -Src(*this); }
    Src rel(char component = 'x') const { return Src(*this).rel(component); }
    Src relLoop() const { return Src(*this).relLoop(); }
    Dst sat() const { return Dst(*this).sat(); }
};

inline Reg r(int n) { return {kRegTemp, n}; }
inline Reg v(int n) { return {kRegInput, n}; }
inline Reg c(int n) { return {kRegConst, n}; }
inline Reg a0() { return {kRegAddr, 0}; }
inline Reg iConst(int n) { return {kRegConstInt, n}; }
inline Reg bConst(int n) { return {kRegConstBool, n}; }
inline Reg aL() { return {kRegLoop, 0}; }
inline Reg label(int n) { return {kRegLabel, n}; }
inline Reg oPos() { return {kRegRastOut, kRastPosition}; }
inline Reg oFog() { return {kRegRastOut, kRastFog}; }
inline Reg oPts() { return {kRegRastOut, kRastPointSize}; }
inline Reg oD(int n) { return {kRegAttrOut, n}; }
inline Reg oT(int n) { return {kRegTexCrdOut, n}; }
// Pixel shaders.
inline Reg t(int n) { return {kRegTexture, n}; }
inline Reg s(int n) { return {kRegSampler, n}; }
inline Reg oC(int n) { return {kRegColorOut, n}; }
inline Reg oDepth() { return {kRegDepthOut, 0}; }

class ShaderBuilder {
public:
    static ShaderBuilder vertex(int major, int minor) { return ShaderBuilder(false, major, minor); }
    static ShaderBuilder pixel(int major, int minor) { return ShaderBuilder(true, major, minor); }

    // Vertex input declaration: dcl_<usage><index> v#.
    ShaderBuilder& dcl(int usage, int usageIndex, Dst input);
    // Pixel shader declarations: dcl v# / dcl t#, and dcl_2d s#.
    ShaderBuilder& dclInput(Dst input);
    ShaderBuilder& dclSampler(int sampler, int textureType = 2);
    ShaderBuilder& def(int reg, float x, float y, float z, float w);
    ShaderBuilder& defi(int reg, int32_t x, int32_t y, int32_t z, int32_t w);
    ShaderBuilder& defb(int reg, bool value);

    // An instruction with a destination, and one without (flow control).
    ShaderBuilder& op(Op op, Dst dst, std::initializer_list<Src> sources);
    template <typename... S>
    ShaderBuilder& op(Op o, Dst dst, S... sources) { return op(o, dst, {Src(sources)...}); }
    ShaderBuilder& flow(Op op, std::initializer_list<Src> sources = {});
    // texld with its control (0, kTexldProject, kTexldBias).
    ShaderBuilder& texld(Dst dst, Src coord, int sampler, uint32_t control = 0);
    ShaderBuilder& texkill(Dst reg);
    ShaderBuilder& comment(std::initializer_list<uint32_t> words);
    ShaderBuilder& raw(uint32_t token) { tokens_.push_back(token); return *this; }

    // The stream with its end token.
    std::vector<uint32_t> finish() const;
    // The same as little-endian bytes, as a shader file stores them.
    std::vector<uint8_t> finishBytes() const;

    static uint32_t dstToken(const Dst& d);
    static uint32_t srcToken(const Src& s);

private:
    ShaderBuilder(bool pixel, int major, int minor);
    void instruction(uint32_t opcode, uint32_t control, const std::vector<uint32_t>& params);
    void pushSource(std::vector<uint32_t>* params, const Src& s) const;

    bool v2_;
    std::vector<uint32_t> tokens_;
};

}  // namespace os::d3d9shader
