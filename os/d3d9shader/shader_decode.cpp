/*
 * Turns a Direct3D 9 shader token stream into a Program, or refuses it with a reason. decode()
 * runs a Decoder whose run() reads the version word, then walks the stream one instruction at a
 * time, checking registers, modifiers and lengths before storing the result. Checks that depend on
 * the whole program wait for the end token: finish() matches reads against declarations and, for
 * vs_2_0, hands over to flow(). The version has to come first, because register limits and operand
 * encodings depend on the pixel flag and major number it leaves in ShaderInfo. The first failure
 * ends the decode.
 */
#include "os/d3d9shader/shader_decode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace os::d3d9shader {

// Expands the shared opcode list into a static table and searches it in order, returning null for
// an opcode without a row. The rows have static storage, so the pointer stays valid after the
// call.
const OpInfo* findOp(uint32_t opcode) {
    static const OpInfo table[] = {
#define D3D9SHADER_ROW(name, code, mnemonic, dst, srcs, versions) {Op::name, mnemonic, dst, srcs, versions},
        D3D9SHADER_OPCODES(D3D9SHADER_ROW)
#undef D3D9SHADER_ROW
    };
    for (const OpInfo& row : table)
        if (static_cast<uint32_t>(row.op) == opcode) return &row;
    return nullptr;
}

// The name gives components first and rows second: m4x3 takes three dot products of four
// components, so it answers 3 here and 4 in matrixColumns(). The zero for other opcodes doubles as
// the test for "not a matrix macro" in finish().
int matrixRows(Op op) {
    switch (op) {
    case Op::M4x4: case Op::M3x4: return 4;
    case Op::M4x3: case Op::M3x3: return 3;
    case Op::M3x2: return 2;
    default: return 0;
    }
}

int matrixColumns(Op op) {
    switch (op) {
    case Op::M4x4: case Op::M4x3: return 4;
    case Op::M3x4: case Op::M3x3: case Op::M3x2: return 3;
    default: return 0;
    }
}

namespace {

// The GLSL translator declares r0 to r11 with a literal twelve, so a larger value here would let
// through registers it has not declared.
constexpr int kTempCount = 12;
constexpr int kVertexInputCount = 16;
constexpr int kConstRegisterLimit = 2048;  // what an 11-bit register number can name
constexpr int kIntBoolCount = 16;
constexpr int kLabelCount = 16;
constexpr int kSamplerCount = 16;
constexpr int kPixelInputCount = 2, kPixelTextureCount = 8;
constexpr int kMaxLoopDepth = 1;  // vs_2_0 nests neither loops nor calls
constexpr int kMaxFlowCount = 16;
constexpr int kMaxBlockDepth = 24;

// One-shot: run() appends to the Program it was given and nothing resets it, so a second stream
// needs a new Decoder and an empty Program. The tokens are borrowed and must outlive run(). A
// failure leaves the Program partly filled, which is why decode() keeps it in a local.
class Decoder {
public:
    Decoder(const uint32_t* tokens, size_t count, Program* out) : t_(tokens), n_(count), prog_(out) {}

    // pos is the index of the next unread token. It moves by a whole comment or instruction, so
    // payload words are not mistaken for an end token or an opcode. Tokens behind the end token
    // are not looked at.
    bool run() {
        if (!t_ || n_ == 0) return fail(0, "empty shader");
        if (!readVersion()) return false;
        size_t pos = 1;
        for (;;) {
            if (pos >= kMaxShaderTokens) return fail(pos, "shader larger than %zu tokens", kMaxShaderTokens);
            if (pos >= n_) return fail(pos, "missing end token");
            const uint32_t tok = t_[pos];
            if (tok == kEndToken) {
                info().tokenCount = pos + 1;
                break;
            }
            if ((tok & kOpcodeMask) == kCommentOpcode) {
                if (tok & kParamBit) return fail(pos, "bad comment token 0x%08X", tok);
                const size_t words = (tok & kCommentSizeMask) >> kCommentSizeShift;
                // pos is below n_ here, so n_ - pos - 1 cannot wrap. With n_ = 10 and pos = 7, two
                // words fit; the step then lands on 10 and the next round reports the missing end
                // token.
                if (words > n_ - pos - 1) return fail(pos, "comment of %zu tokens runs past the end", words);
                pos += 1 + words;
                continue;
            }
            if (!instruction(&pos)) return false;
        }
        return finish();
    }

    const std::string& error() const { return error_; }

private:
    ShaderInfo& info() { return prog_->info; }
    bool pixel() const { return prog_->info.pixel; }
    bool v2() const { return prog_->info.major >= 2; }
    // The single bit to test against a row's versions mask. Pixel shaders are settled first
    // because v2() is true for ps_2_0 as well.
    unsigned versionBit() const { return pixel() ? kPs20 : v2() ? kVs20 : kVs11; }

    // Returns false so that callers can write return fail(...). The format attribute counts the
    // implicit this as argument 1, hence 3 and 4. vsnprintf cuts a long message at the buffer's
    // end and still terminates it.
    bool fail(size_t pos, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        char msg[200];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(msg, sizeof msg, fmt, ap);
        va_end(ap);
        char where[40];
        std::snprintf(where, sizeof where, "token %zu: ", pos);
        error_ = std::string(where) + msg;
        return false;
    }

    bool readVersion() {
        const uint32_t v = t_[0];
        const int major = (v >> 8) & 0xFF, minor = v & 0xFF;
        const uint32_t base = v & 0xFFFF0000u;
        bool ok = false;
        if (base == kVertexVersionBase)
            ok = (major == 1 && minor == 1) || (major == 2 && minor == 0);
        else if (base == kPixelVersionBase)
            ok = major == 2 && minor == 0;
        if (!ok) return fail(0, "unsupported shader version token 0x%08X", v);
        info().pixel = base == kPixelVersionBase;
        info().major = major;
        info().minor = minor;
        return true;
    }

    // The next parameter token of the instruction that ends at end.
    bool param(size_t* pos, size_t end, uint32_t* out, bool registerToken = true) {
        // end is the declared end of the instruction when there is one and the end of the stream
        // otherwise, so this one test guards both. pos moves only on success, so the errors here
        // name the offending token.
        if (*pos >= end) return fail(*pos, "instruction runs past its length or the stream");
        *out = t_[*pos];
        if (registerToken && !(*out & kParamBit)) return fail(*pos, "expected a parameter token, found 0x%08X", *out);
        ++*pos;
        return true;
    }

    // Applies the rules common to destination tokens; whether the register may be written is left
    // to checkDestination() or, for dcl and def, to finish(). param() has already moved pos, so
    // errors use *pos - 1.
    bool destination(size_t* pos, size_t end, Operand* d) {
        uint32_t tok = 0;
        if (!param(pos, end, &tok)) return false;
        d->type = registerType(tok);
        d->index = static_cast<int>(tok & kRegNumberMask);
        d->mask = static_cast<uint8_t>((tok & kWriteMaskMask) >> kWriteMaskShift);
        d->resultMod = (tok & kResultModMask) >> kResultModShift;
        if (tok & kRelativeBit) return fail(*pos - 1, "relative addressing of a destination");
        if (tok & kShiftScaleMask) return fail(*pos - 1, "result shift is not allowed");
        if (d->mask == 0) return fail(*pos - 1, "empty write mask");
        const uint32_t allowed = pixel() ? (kResultSaturate | kResultPartialPrecision) : 0;
        if (d->resultMod & ~allowed) return fail(*pos - 1, "result modifier 0x%X is not allowed", d->resultMod);
        return true;
    }

    // Takes one token, or two for a relatively addressed constant in vs_2_0. at keeps the position
    // of the first for error messages.
    bool source(size_t* pos, size_t end, Operand* s) {
        uint32_t tok = 0;
        if (!param(pos, end, &tok)) return false;
        const size_t at = *pos - 1;
        s->type = registerType(tok);
        s->index = static_cast<int>(tok & kRegNumberMask);
        s->swizzle = static_cast<uint8_t>((tok & kSwizzleMask) >> kSwizzleShift);
        s->sourceMod = static_cast<int>((tok & kSourceModMask) >> kSourceModShift);
        if (s->sourceMod != kSourceModNone && s->sourceMod != kSourceModNegate)
            return fail(at, "source modifier %d is not allowed", s->sourceMod);
        if (tok & kRelativeBit) {
            if (pixel()) return fail(at, "relative addressing in a pixel shader");
            if (s->type != kRegConst) return fail(at, "relative addressing of a register other than a constant");
            s->relative = true;
            // In vs_1_1 no second token follows and the Operand defaults stand: register a0,
            // component x. From 2.0 on the next token names the address register.
            if (v2()) {
                uint32_t rel = 0;
                if (!param(pos, end, &rel)) return false;
                const int type = registerType(rel);
                if ((type != kRegAddr && type != kRegLoop) || (rel & kRegNumberMask) != 0)
                    return fail(*pos - 1, "relative address register must be a0 or aL");
                if (rel & (kSourceModMask | kRelativeBit)) return fail(*pos - 1, "modifier on a relative address register");
                s->relType = type;
                // Only the first swizzle field is used: a0.z has 0xAA in the swizzle bits, and
                // 0xAA & 3 is 2.
                s->relComponent = static_cast<int>((rel >> kSwizzleShift) & 3);
            }
        }
        return true;
    }

    // Picks the register count for an ordinary value operand. A limit left at 0 means the type
    // cannot be read in this kind of shader, so a new readable type needs a case here.
    bool checkValueSource(size_t at, const Operand& s) {
        int limit = 0;
        switch (s.type) {
        case kRegTemp: limit = kTempCount; break;
        case kRegInput: limit = pixel() ? kPixelInputCount : kVertexInputCount; break;
        case kRegConst: limit = pixel() ? kPixelConstantCount : kConstRegisterLimit; break;
        // Direct3D gives address registers and texture coordinates the same type number, so in a
        // pixel shader this case stands for t0 to t7.
        case kRegAddr: limit = pixel() ? kPixelTextureCount : 0; break;  // a0 is read only as an address
        default: break;
        }
        if (limit == 0) return fail(at, "register type %d cannot be read here", s.type);
        if (s.index >= limit) return fail(at, "source register %d of type %d out of range", s.index, s.type);
        return true;
    }

    // kind is the letter from the opcode table's source string, and it fixes one register type and
    // its count. The index test matters beyond the message: finish() and flow() index arrays with
    // these numbers without testing again.
    bool checkSpecialSource(size_t at, char kind, const Operand& s) {
        int type = 0, limit = 0;
        switch (kind) {
        case 'S': type = kRegSampler; limit = kSamplerCount; break;
        case 'L': type = kRegLabel; limit = kLabelCount; break;
        case 'B': type = kRegConstBool; limit = kIntBoolCount; break;
        case 'I': type = kRegConstInt; limit = kIntBoolCount; break;
        case 'A': type = kRegLoop; limit = 1; break;
        default: return fail(at, "bad operand kind");
        }
        if (s.type != type) return fail(at, "operand of type %d where type %d is expected", s.type, type);
        if (s.index >= limit) return fail(at, "register %d of type %d out of range", s.index, type);
        if (s.sourceMod != kSourceModNone || s.relative) return fail(at, "modifier on a control operand");
        return true;
    }

    bool checkDestination(size_t at, Op op, const Operand& d) {
        int limit = 0;
        if (pixel()) {
            switch (d.type) {
            case kRegTemp: limit = kTempCount; break;
            case kRegColorOut: limit = 1; break;  // oC0 only: one render target
            case kRegDepthOut: limit = 1; break;
            default: break;
            }
        } else {
            switch (d.type) {
            case kRegTemp: limit = kTempCount; break;
            case kRegAddr:
                // The instruction that may load a0 depends on the version: mov in vs_1_1, mova
                // from 2.0 on. The translator relies on this, since it chooses between floor and
                // rounding by the opcode.
                if (v2() ? op != Op::Mova : op != Op::Mov) return fail(at, "a0 written by an instruction other than %s", v2() ? "mova" : "mov");
                if (!v2() && d.mask != 1) return fail(at, "a0 has only an x component");
                limit = 1;
                break;
            case kRegRastOut: limit = 3; break;
            case kRegAttrOut: limit = 2; break;
            case kRegTexCrdOut: limit = 8; break;
            default: break;
            }
            if (op == Op::Mova && d.type != kRegAddr) return fail(at, "mova writes only a0");
        }
        if (limit == 0) return fail(at, "register type %d cannot be written", d.type);
        if (d.index >= limit) return fail(at, "destination register %d of type %d out of range", d.index, d.type);
        return true;
    }

    // Decodes one instruction and moves pos past it. The Instruction joins the program only after
    // its operands and length have passed, so code holds whole instructions even when a later one
    // fails.
    bool instruction(size_t* pos) {
        const size_t at = *pos;
        const uint32_t tok = t_[at];
        const OpInfo* row = findOp(tok & kOpcodeMask);
        if (!row || !(row->versions & versionBit())) return fail(at, "opcode %u is not allowed in this shader version", tok & kOpcodeMask);
        if (tok & (kParamBit | kCoissueBit | kPredicatedBit)) return fail(at, "bad instruction token 0x%08X", tok);
        Instruction ins;
        ins.op = row->op;
        ins.token = at;
        ins.control = (tok & kControlMask) >> kControlShift;
        // Only texld has controls, and it may carry one of them at most. The translator compares
        // control for equality, which works because the pair together is refused.
        const uint32_t allowedControl = ins.op == Op::Tex ? (kTexldProject | kTexldBias) : 0;
        if ((ins.control & ~allowedControl) || ins.control == (kTexldProject | kTexldBias))
            return fail(at, "bad instruction controls 0x%X", ins.control);
        const size_t length = (tok & kLengthMask) >> kLengthShift;
        // Below 2.0 the length field is reserved; a non-zero one must still be right.
        size_t end = n_;
        if (v2() || length != 0) {
            if (length > n_ - at - 1) return fail(at, "instruction length %zu runs past the end", length);
            // With at = 10 and length 3 the operands are tokens 11 to 13, end is 14, and
            // operands() has to leave pos at exactly 14.
            end = at + 1 + length;
        }
        ++*pos;
        if (!operands(pos, end, row, &ins)) return false;
        if ((v2() || length != 0) && *pos != end) return fail(at, "instruction length %zu does not match its operands", length);
        prog_->code.push_back(ins);
        return true;
    }

    // Fills ins by the shape of its operands: dcl, the def family and texkill have layouts of
    // their own, the rest follow the table row. dcl and def registers are not range-checked here;
    // finish() does that when it records them.
    bool operands(size_t* pos, size_t end, const OpInfo* row, Instruction* ins) {
        const size_t at = *pos - 1;
        switch (ins->op) {
        case Op::Dcl: {
            uint32_t usage = 0;
            if (!param(pos, end, &usage) || !destination(pos, end, &ins->dst)) return false;
            ins->imm[0] = usage;
            ins->hasDst = true;
            return true;
        }
        case Op::Def: case Op::DefI: case Op::DefB: {
            if (!destination(pos, end, &ins->dst)) return false;
            ins->hasDst = true;
            const int values = ins->op == Op::DefB ? 1 : 4;
            // The values are raw data without the parameter bit: 1.0 is 0x3F800000, top bit clear,
            // and would be rejected as a register token. defb has one value, so imm[1] to imm[3]
            // keep their zeros.
            for (int i = 0; i < values; ++i)
                if (!param(pos, end, &ins->imm[i], false)) return false;
            return true;
        }
        // The operand is encoded as a destination although the instruction reads it. It goes to
        // dst and so misses the source checks; its range is tested here and its declaration in
        // finish().
        case Op::TexKill:
            if (!destination(pos, end, &ins->dst)) return false;
            ins->hasDst = true;
            if (ins->dst.type != kRegTemp && ins->dst.type != kRegTexture) return fail(at, "texkill of a register other than r# or t#");
            if (ins->dst.index >= (ins->dst.type == kRegTemp ? kTempCount : kPixelTextureCount)) return fail(at, "texkill register out of range");
            return true;
        default: break;
        }
        ins->hasDst = row->hasDst;
        if (row->hasDst) {
            if (!destination(pos, end, &ins->dst) || !checkDestination(*pos - 1, ins->op, ins->dst)) return false;
        }
        // One letter per operand: R is an ordinary value, the others are resolved by
        // checkSpecialSource(). Instruction holds three sources, so a row with a longer string
        // would write past src.
        ins->srcCount = static_cast<int>(std::strlen(row->sources));
        // sincos takes the two series constants only in 2.0 vertex and pixel shaders, which are all we accept.
        for (int i = 0; i < ins->srcCount; ++i) {
            if (!source(pos, end, &ins->src[i])) return false;
            const char kind = row->sources[i];
            if (kind == 'R' ? !checkValueSource(*pos - 1, ins->src[i]) : !checkSpecialSource(*pos - 1, kind, ins->src[i]))
                return false;
        }
        return true;
    }

    // Checks that need the whole program: declarations, definitions, flow structure.
    bool finish() {
        // Works in two passes. The first collects dcl and def, the second checks reads against
        // them, so a declaration counts for reads that stand before it in the stream too.
        ShaderInfo& in = info();
        bool declared[kVertexInputCount] = {}, declaredTex[kPixelTextureCount] = {}, declaredSampler[kSamplerCount] = {};
        bool definedF[kConstRegisterLimit] = {}, definedI[kIntBoolCount] = {}, definedB[kIntBoolCount] = {};
        for (const Instruction& ins : prog_->code) {
            const Operand& d = ins.dst;
            if (ins.op == Op::Dcl) {
                if (!declaration(ins, declared, declaredTex, declaredSampler)) return false;
            } else if (ins.op == Op::Def || ins.op == Op::DefI || ins.op == Op::DefB) {
                DefConst def;
                def.reg = d.index;
                bool* seen = nullptr;
                if (ins.op == Op::Def) {
                    if (d.type != kRegConst || d.index >= (pixel() ? kPixelConstantCount : kConstRegisterLimit))
                        return fail(ins.token, "def of a register other than a float constant in range");
                    def.kind = DefConst::kFloat;
                    std::memcpy(def.f, ins.imm, sizeof def.f);
                    seen = &definedF[d.index];
                } else {
                    const int type = ins.op == Op::DefI ? kRegConstInt : kRegConstBool;
                    if (d.type != type || d.index >= kIntBoolCount) return fail(ins.token, "%s of a wrong register", ins.op == Op::DefI ? "defi" : "defb");
                    def.kind = ins.op == Op::DefI ? DefConst::kInt : DefConst::kBool;
                    for (int i = 0; i < 4; ++i) def.i[i] = static_cast<int32_t>(ins.imm[i]);
                    def.b = ins.imm[0] != 0;
                    seen = ins.op == Op::DefI ? &definedI[d.index] : &definedB[d.index];
                }
                // The translator keeps one definition per register and kind, so a second would
                // silently replace the first.
                if (*seen) return fail(ins.token, "register defined twice");
                *seen = true;
                in.defs.push_back(def);
            } else {
                ++in.instructionCount;
            }
        }
        if (in.instructionCount > kMaxInstructions) return fail(0, "more than %d instructions", kMaxInstructions);
        for (const Instruction& ins : prog_->code) {
            for (int i = 0; i < ins.srcCount; ++i) {
                const Operand& s = ins.src[i];
                // A matrix macro reads its second source's rows from consecutive registers.
                const int rows = (i == 1 && matrixRows(ins.op)) ? matrixRows(ins.op) : 1;
                // m4x4 with r8 reads r8 to r11 and passes, since 8 + 4 is 12; r9 would need r12.
                // Single registers were range-checked when the source was decoded, which is why
                // the test asks for rows > 1.
                if (rows > 1 && s.type == kRegTemp && s.index + rows > kTempCount)
                    return fail(ins.token, "matrix rows r%d to r%d past the last temporary", s.index, s.index + rows - 1);
                if (s.type == kRegInput) {
                    const int inputs = pixel() ? kPixelInputCount : kVertexInputCount;
                    if (s.index + rows > inputs)
                        return fail(ins.token, "matrix rows v%d to v%d past the last input", s.index, s.index + rows - 1);
                    for (int k = 0; k < rows; ++k)
                        if (!declared[s.index + k]) return fail(ins.token, "v%d is read but not declared", s.index + k);
                }
                if (s.type == kRegTexture && pixel()) {
                    if (s.index + rows > kPixelTextureCount)
                        return fail(ins.token, "matrix rows t%d to t%d past the last texture coordinate", s.index, s.index + rows - 1);
                    for (int k = 0; k < rows; ++k)
                        if (!declaredTex[s.index + k]) return fail(ins.token, "t%d is read but not declared", s.index + k);
                }
                if (s.type == kRegSampler && !declaredSampler[s.index]) return fail(ins.token, "s%d is read but not declared", s.index);
                if (s.type == kRegConst) {
                    // The register behind a relative read is unknown until the shader runs, so
                    // only the flag is set and maxFloatConst says nothing about such reads. A
                    // direct m4x4 with c8 raises it to at least 11.
                    if (s.relative) {
                        in.relativeAddressing = true;
                    } else {
                        const int last = s.index + rows - 1;
                        if (last >= (pixel() ? kPixelConstantCount : kConstRegisterLimit)) return fail(ins.token, "matrix rows past the last constant");
                        if (last > in.maxFloatConst) in.maxFloatConst = last;
                    }
                }
                if (s.type == kRegConstInt) in.usesIntConsts = true;
                if (s.type == kRegConstBool) in.usesBoolConsts = true;
            }
            if (ins.op == Op::TexKill && ins.dst.type == kRegTexture && !declaredTex[ins.dst.index])
                return fail(ins.token, "t%d is read but not declared", ins.dst.index);
        }
        // Groups as (v2() && !pixel()) ? flow() : true, so vs_1_1 and ps_2_0 are done here.
        return v2() && !pixel() ? flow() : true;
    }

    bool declaration(const Instruction& ins, bool* declared, bool* declaredTex, bool* declaredSampler) {
        const Operand& d = ins.dst;
        const uint32_t usage = ins.imm[0];
        if (!pixel()) {
            if (d.type != kRegInput || d.index >= kVertexInputCount) return fail(ins.token, "dcl of a register other than v0-v15");
            if (usage & ~(kParamBit | kUsageMask | kUsageIndexMask)) return fail(ins.token, "bad dcl usage token 0x%08X", usage);
            const int u = static_cast<int>(usage & kUsageMask);
            if (u > kUsageSample) return fail(ins.token, "unknown usage %d", u);
            if (declared[d.index]) return fail(ins.token, "v%d declared twice", d.index);
            declared[d.index] = true;
            // Register, usage and usage index: a dcl_texcoord1 v3 is stored as {3, kUsageTexCoord,
            // 1}.
            info().inputs.push_back({d.index, u, static_cast<int>((usage & kUsageIndexMask) >> kUsageIndexShift)});
            return true;
        }
        if (d.type == kRegSampler) {
            if (d.index >= kSamplerCount) return fail(ins.token, "sampler out of range");
            const int type = static_cast<int>((usage & kSamplerTypeMask) >> kSamplerTypeShift);
            if (type != 2) return fail(ins.token, "sampler type %d is not supported (2D only)", type);
            if (usage & ~(kParamBit | kSamplerTypeMask)) return fail(ins.token, "bad dcl token 0x%08X", usage);
            if (declaredSampler[d.index]) return fail(ins.token, "s%d declared twice", d.index);
            declaredSampler[d.index] = true;
            info().samplers.push_back({d.index, type});
            return true;
        }
        if (usage != kParamBit) return fail(ins.token, "bad dcl token 0x%08X", usage);
        if (d.resultMod & ~kResultPartialPrecision) return fail(ins.token, "bad dcl modifier");
        if (d.type == kRegInput && d.index < kPixelInputCount) {
            if (declared[d.index]) return fail(ins.token, "v%d declared twice", d.index);
            declared[d.index] = true;
            // The meaning follows from the register number: v1 is colour 1 and, below, t3 is
            // texture coordinate 3.
            info().inputs.push_back({d.index, kUsageColor, d.index});
            return true;
        }
        if (d.type == kRegTexture && d.index < kPixelTextureCount) {
            if (declaredTex[d.index]) return fail(ins.token, "t%d declared twice", d.index);
            declaredTex[d.index] = true;
            info().inputs.push_back({d.index, kUsageTexCoord, d.index});
            return true;
        }
        return fail(ins.token, "dcl of a register other than v0-v1, t0-t7 or s0-s15");
    }

    // vs_2_0's flow rules: blocks nest properly; loops and reps do not nest, not even through a
    // call; subroutines are "label ... ret" after the main program's ret, called only from the
    // main program and only if they exist; at most 16 flow instructions. Together with the
    // clamped loop counts these bound the work of one vertex.
    bool flow() {
        // A single pass in stream order. blocks is the stack of open blocks, and since ret is
        // refused while it holds anything, it is empty and loops is back at zero whenever a label
        // starts a subroutine.
        const std::vector<Instruction>& code = prog_->code;
        std::vector<Op> blocks;
        int loops = 0, flowCount = 0;
        int function = -1;       // label of the subroutine being read, -1 for the main program
        bool between = false;    // after a ret, before the next label
        bool defined[kLabelCount] = {}, hasLoop[kLabelCount] = {}, calledInLoop[kLabelCount] = {}, called[kLabelCount] = {};
        for (const Instruction& ins : code) {
            if (between && ins.op != Op::Label) return fail(ins.token, "instruction outside any subroutine");
            switch (ins.op) {
            case Op::Label:
                if (!between) return fail(ins.token, "label without a ret before it");
                if (defined[ins.src[0].index]) return fail(ins.token, "label l%d defined twice", ins.src[0].index);
                defined[ins.src[0].index] = true;
                function = ins.src[0].index;
                between = false;
                break;
            case Op::Ret:
                if (!blocks.empty()) return fail(ins.token, "ret inside a block");
                between = true;
                break;
            case Op::Loop: case Op::Rep:
                if (++loops > kMaxLoopDepth) return fail(ins.token, "loops nested deeper than %d", kMaxLoopDepth);
                // Noted per label and compared with calledInLoop at the end, because a call can
                // come before the subroutine's loop has been seen.
                if (function >= 0) hasLoop[function] = true;
                [[fallthrough]];
            case Op::If:
                if (blocks.size() >= kMaxBlockDepth) return fail(ins.token, "blocks nested deeper than %d", kMaxBlockDepth);
                blocks.push_back(ins.op);
                break;
            case Op::Else:
                if (blocks.empty() || blocks.back() != Op::If) return fail(ins.token, "else without if");
                // Turning the top entry into Else makes a second else fail while endif accepts
                // either.
                blocks.back() = Op::Else;
                break;
            case Op::EndIf:
                if (blocks.empty() || (blocks.back() != Op::If && blocks.back() != Op::Else)) return fail(ins.token, "endif without if");
                blocks.pop_back();
                break;
            case Op::EndLoop: case Op::EndRep:
                if (blocks.empty() || blocks.back() != (ins.op == Op::EndLoop ? Op::Loop : Op::Rep))
                    return fail(ins.token, "%s without its opening", ins.op == Op::EndLoop ? "endloop" : "endrep");
                blocks.pop_back();
                --loops;
                break;
            case Op::Call: case Op::CallNz:
                if (function >= 0) return fail(ins.token, "call inside a subroutine");
                called[ins.src[0].index] = true;
                calledInLoop[ins.src[0].index] |= loops > 0;
                break;
            default: break;
            }
            switch (ins.op) {
            case Op::If: case Op::Else: case Op::Loop: case Op::Rep: case Op::Call: case Op::CallNz:
                if (++flowCount > kMaxFlowCount) return fail(ins.token, "more than %d flow-control instructions", kMaxFlowCount);
                break;
            default: break;
            }
            // loops would not do here, as it counts rep too and rep gives no aL. blocks is empty
            // at the start of a subroutine, so a caller's loop does not make aL available there.
            bool inLoop = false;
            for (Op b : blocks) inLoop |= b == Op::Loop;
            for (int i = 0; i < ins.srcCount; ++i)
                if (ins.src[i].relative && ins.src[i].relType == kRegLoop && !inLoop)
                    return fail(ins.token, "aL used outside a loop");
        }
        if (!blocks.empty()) return fail(info().tokenCount - 1, "block not closed");
        // A main program may end without ret as long as no label follows. function keeps its value
        // after a ret, so between is needed to tell whether the last subroutine was closed.
        if (function >= 0 && !between) return fail(info().tokenCount - 1, "subroutine l%d without ret", function);
        for (int l = 0; l < kLabelCount; ++l) {
            if (called[l] && !defined[l]) return fail(0, "call of undefined label l%d", l);
            if (calledInLoop[l] && hasLoop[l]) return fail(0, "l%d holds a loop and is called inside one", l);
        }
        return true;
    }

    const uint32_t* t_;
    size_t n_;
    Program* prog_;
    std::string error_;
};

}  // namespace

// Decodes into a local Program and moves it to out at the very end, so a failed call leaves out as
// it was. Both out and error may be null; a null out turns the call into a plain check.
bool decode(const uint32_t* tokens, size_t count, Program* out, std::string* error) {
    Program prog;
    Decoder d(tokens, count, &prog);
    if (!d.run()) {
        if (error) *error = d.error();
        return false;
    }
    if (out) *out = std::move(prog);
    return true;
}

}  // namespace os::d3d9shader
