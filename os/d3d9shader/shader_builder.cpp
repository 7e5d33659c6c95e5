/*
 * Assembles shader token streams in memory, appending to one token vector in the order of the
 * calls. The constructor writes the version token, and each declaration, definition or operation
 * then encodes its operands and passes them to instruction, which puts the opcode in front.
 * Comments and raw tokens bypass that step. finish adds the end token to a copy, so it comes last,
 * and finishBytes serializes that result.
 */
#include "os/d3d9shader/shader_builder.h"

#include <cstring>

namespace os::d3d9shader {
namespace {

int componentOf(char ch) {
    switch (ch) {
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return 0;
    }
}

}  // namespace

// Packs two bits per component, x lowest. "xy" becomes x, y, y, y, or 0x54; letters after the
// fourth are ignored. No letters would pack to xxxx, so that case gets the identity swizzle
// instead.
Src Src::swz(std::string_view letters) const {
    Src s = *this;
    uint8_t sw = 0;
    int last = 0;
    for (int i = 0; i < 4; ++i) {
        if (i < static_cast<int>(letters.size())) last = componentOf(letters[i]);
        sw |= static_cast<uint8_t>(last << (2 * i));
    }
    s.swizzle = letters.empty() ? kIdentitySwizzle : sw;
    return s;
}

// A Reg converts to a full mask, so it is cleared before the letters set their bits. "xyz" gives
// 7; order and repeats do not matter, and no letters leave a mask of 0.
Dst Reg::mask(std::string_view letters) const {
    Dst d = *this;
    d.mask = 0;
    for (char ch : letters) d.mask |= static_cast<uint8_t>(1u << componentOf(ch));
    return d;
}

// Major and minor fill the low two bytes, 0x0101 for 1.1. v2_ also decides whether instructions
// carry a length and relative sources a second token.
ShaderBuilder::ShaderBuilder(bool pixel, int major, int minor) : v2_(major >= 2) {
    tokens_.push_back((pixel ? kPixelVersionBase : kVertexVersionBase) | static_cast<uint32_t>(major) << 8 | static_cast<uint32_t>(minor));
}

uint32_t ShaderBuilder::dstToken(const Dst& d) {
    return encodeRegister(d.type, d.index) | static_cast<uint32_t>(d.mask) << kWriteMaskShift | d.resultMod << kResultModShift;
}

uint32_t ShaderBuilder::srcToken(const Src& s) {
    return encodeRegister(s.type, s.index) | static_cast<uint32_t>(s.swizzle) << kSwizzleShift |
           static_cast<uint32_t>(s.negate ? kSourceModNegate : kSourceModNone) << kSourceModShift | (s.relative ? kRelativeBit : 0);
}

void ShaderBuilder::pushSource(std::vector<uint32_t>* params, const Src& s) const {
    params->push_back(srcToken(s));
    // From 2.0 on the address register follows as its own token, its component replicated.
    if (s.relative && v2_) {
        // Multiplying by 0x55 copies the two-bit component into all four swizzle slots: z, which
        // is 2, becomes 0xAA.
        const uint32_t comp = static_cast<uint32_t>(s.relComponent) * 0x55u;
        params->push_back(encodeRegister(s.relType, 0) | comp << kSwizzleShift);
    }
}

// The length counts the parameter tokens but not the opcode token, so operands must be complete
// before this call. A mad has 4, or 5 when one source is relative in 2.0. Before 2.0 the field
// stays zero.
void ShaderBuilder::instruction(uint32_t opcode, uint32_t control, const std::vector<uint32_t>& params) {
    uint32_t tok = opcode | control << kControlShift;
    if (v2_) tok |= static_cast<uint32_t>(params.size()) << kLengthShift;
    tokens_.push_back(tok);
    tokens_.insert(tokens_.end(), params.begin(), params.end());
}

ShaderBuilder& ShaderBuilder::dcl(int usage, int usageIndex, Dst input) {
    // The shift binds tighter than the mask, so index bits that do not fit the field are dropped
    // rather than spilling into others.
    const uint32_t u = kParamBit | (static_cast<uint32_t>(usage) & kUsageMask) |
                       (static_cast<uint32_t>(usageIndex) << kUsageIndexShift & kUsageIndexMask);
    instruction(static_cast<uint32_t>(Op::Dcl), 0, {u, dstToken(input)});
    return *this;
}

ShaderBuilder& ShaderBuilder::dclInput(Dst input) {
    instruction(static_cast<uint32_t>(Op::Dcl), 0, {kParamBit, dstToken(input)});
    return *this;
}

ShaderBuilder& ShaderBuilder::dclSampler(int sampler, int textureType) {
    const uint32_t u = kParamBit | (static_cast<uint32_t>(textureType) << kSamplerTypeShift & kSamplerTypeMask);
    instruction(static_cast<uint32_t>(Op::Dcl), 0, {u, dstToken(Dst{kRegSampler, sampler})});
    return *this;
}

ShaderBuilder& ShaderBuilder::def(int reg, float x, float y, float z, float w) {
    std::vector<uint32_t> params = {dstToken(Dst{kRegConst, reg})};
    for (float f : {x, y, z, w}) {
        uint32_t bits;
        // The literal is stored as its raw IEEE bits, without a parameter marker: 0.5f is
        // 0x3F000000. Readers must therefore step over a def by its fixed size.
        std::memcpy(&bits, &f, sizeof bits);
        params.push_back(bits);
    }
    instruction(static_cast<uint32_t>(Op::Def), 0, params);
    return *this;
}

ShaderBuilder& ShaderBuilder::defi(int reg, int32_t x, int32_t y, int32_t z, int32_t w) {
    instruction(static_cast<uint32_t>(Op::DefI), 0,
                {dstToken(Dst{kRegConstInt, reg}), static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z),
                 static_cast<uint32_t>(w)});
    return *this;
}

ShaderBuilder& ShaderBuilder::defb(int reg, bool value) {
    instruction(static_cast<uint32_t>(Op::DefB), 0, {dstToken(Dst{kRegConstBool, reg}), value ? 1u : 0u});
    return *this;
}

// The destination comes first, then the sources in the order given, each followed by its address
// token where it has one. The variadic overload in the class ends up here.
ShaderBuilder& ShaderBuilder::op(Op o, Dst dst, std::initializer_list<Src> sources) {
    std::vector<uint32_t> params = {dstToken(dst)};
    for (const Src& s : sources) pushSource(&params, s);
    instruction(static_cast<uint32_t>(o), 0, params);
    return *this;
}

ShaderBuilder& ShaderBuilder::flow(Op o, std::initializer_list<Src> sources) {
    std::vector<uint32_t> params;
    for (const Src& s : sources) pushSource(&params, s);
    instruction(static_cast<uint32_t>(o), 0, params);
    return *this;
}

// The sampler travels as a second source after the coordinate, and control goes into the
// instruction token, not into an operand.
ShaderBuilder& ShaderBuilder::texld(Dst dst, Src coord, int sampler, uint32_t control) {
    std::vector<uint32_t> params = {dstToken(dst)};
    pushSource(&params, coord);
    pushSource(&params, Src{kRegSampler, sampler});
    instruction(static_cast<uint32_t>(Op::Tex), control, params);
    return *this;
}

// The tested register is encoded as a destination, so it carries a write mask and no swizzle.
ShaderBuilder& ShaderBuilder::texkill(Dst reg) {
    instruction(static_cast<uint32_t>(Op::TexKill), 0, {dstToken(reg)});
    return *this;
}

// The size field counts only the words that follow. Since readers skip by that count, the words
// may hold arbitrary values, even that of the end token.
ShaderBuilder& ShaderBuilder::comment(std::initializer_list<uint32_t> words) {
    tokens_.push_back(kCommentOpcode | static_cast<uint32_t>(words.size()) << kCommentSizeShift);
    tokens_.insert(tokens_.end(), words.begin(), words.end());
    return *this;
}

// Works on a copy, so the builder can take more instructions and be finished again.
std::vector<uint32_t> ShaderBuilder::finish() const {
    std::vector<uint32_t> out = tokens_;
    out.push_back(kEndToken);
    return out;
}

std::vector<uint8_t> ShaderBuilder::finishBytes() const {
    std::vector<uint8_t> out;
    for (uint32_t w : finish())
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

}  // namespace os::d3d9shader
