// The token layout of Direct3D 9 shader bytecode and the one table of opcodes that the
// decoder, the translator, the interpreter and the builder share.
#pragma once
#include <cstdint>

namespace os::d3d9shader {

// Version tokens: 0xFFFE0000 (vertex) or 0xFFFF0000 (pixel) | major << 8 | minor.
constexpr uint32_t kVertexVersionBase = 0xFFFE0000u;
constexpr uint32_t kPixelVersionBase = 0xFFFF0000u;
constexpr uint32_t kEndToken = 0x0000FFFFu;
constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kCommentSizeShift = 16, kCommentSizeMask = 0x7FFF0000u;

// Instruction token.
constexpr uint32_t kOpcodeMask = 0x0000FFFFu;
constexpr uint32_t kControlShift = 16, kControlMask = 0x00FF0000u;
constexpr uint32_t kLengthShift = 24, kLengthMask = 0x0F000000u;  // tokens after this one (2.0 and up)
constexpr uint32_t kPredicatedBit = 0x10000000u;
constexpr uint32_t kCoissueBit = 0x40000000u;

// Parameter (register) tokens.
constexpr uint32_t kParamBit = 0x80000000u;
constexpr uint32_t kRegNumberMask = 0x000007FFu;
constexpr uint32_t kRegTypeLowShift = 28, kRegTypeLowMask = 0x70000000u;
constexpr uint32_t kRegTypeHighShift = 8, kRegTypeHighMask = 0x00001800u;  // type bits 3-4 at 11-12
constexpr uint32_t kRelativeBit = 0x00002000u;
constexpr uint32_t kWriteMaskShift = 16, kWriteMaskMask = 0x000F0000u;
constexpr uint32_t kResultModShift = 20, kResultModMask = 0x00F00000u;
constexpr uint32_t kShiftScaleMask = 0x0F000000u;
constexpr uint32_t kSwizzleShift = 16, kSwizzleMask = 0x00FF0000u;
constexpr uint32_t kSourceModShift = 24, kSourceModMask = 0x0F000000u;
constexpr uint8_t kIdentitySwizzle = 0xE4;  // x y z w

// dcl: usage token bits (vertex inputs) and sampler type bits (pixel samplers).
constexpr uint32_t kUsageMask = 0x0000001Fu;
constexpr uint32_t kUsageIndexShift = 16, kUsageIndexMask = 0x000F0000u;
constexpr uint32_t kSamplerTypeShift = 27, kSamplerTypeMask = 0x78000000u;

// texld control values.
constexpr uint32_t kTexldProject = 1, kTexldBias = 2;

constexpr uint32_t kResultSaturate = 1, kResultPartialPrecision = 2, kResultCentroid = 4;
constexpr int kSourceModNone = 0, kSourceModNegate = 1;

enum RegType : int {
    kRegTemp = 0,
    kRegInput = 1,
    kRegConst = 2,
    kRegAddr = 3,     // vertex shaders: a0; pixel shaders: t# (texture coordinates)
    kRegRastOut = 4,  // oPos, oFog, oPts
    kRegAttrOut = 5,  // oD0, oD1
    kRegTexCrdOut = 6,
    kRegConstInt = 7,
    kRegColorOut = 8,
    kRegDepthOut = 9,
    kRegSampler = 10,
    kRegConstBool = 14,
    kRegLoop = 15,
    kRegLabel = 18,
};
constexpr int kRegTexture = kRegAddr;
constexpr int kRastPosition = 0, kRastFog = 1, kRastPointSize = 2;

// Which shader versions an opcode belongs to.
enum : unsigned { kVs11 = 1, kVs20 = 2, kPs20 = 4, kVs = kVs11 | kVs20, kAll = kVs11 | kVs20 | kPs20 };

// Source operand kinds, one letter each in the table: R a value register (temp, input,
// constant, texture coordinate), S a sampler, L a label, B a bool constant, I an integer
// constant, A the loop counter aL. Special layouts (dcl, def, defi, defb) have their own code.
// X(name, opcode, mnemonic, hasDst, sources, versions)
#define D3D9SHADER_OPCODES(X)                   \
    X(Nop, 0, "nop", false, "", kAll)           \
    X(Mov, 1, "mov", true, "R", kAll)           \
    X(Add, 2, "add", true, "RR", kAll)          \
    X(Sub, 3, "sub", true, "RR", kAll)          \
    X(Mad, 4, "mad", true, "RRR", kAll)         \
    X(Mul, 5, "mul", true, "RR", kAll)          \
    X(Rcp, 6, "rcp", true, "R", kAll)           \
    X(Rsq, 7, "rsq", true, "R", kAll)           \
    X(Dp3, 8, "dp3", true, "RR", kAll)          \
    X(Dp4, 9, "dp4", true, "RR", kAll)          \
    X(Min, 10, "min", true, "RR", kAll)         \
    X(Max, 11, "max", true, "RR", kAll)         \
    X(Slt, 12, "slt", true, "RR", kVs)          \
    X(Sge, 13, "sge", true, "RR", kVs)          \
    X(Exp, 14, "exp", true, "R", kAll)          \
    X(Log, 15, "log", true, "R", kAll)          \
    X(Lit, 16, "lit", true, "R", kVs)           \
    X(Dst, 17, "dst", true, "RR", kVs)          \
    X(Lrp, 18, "lrp", true, "RRR", kVs20 | kPs20) \
    X(Frc, 19, "frc", true, "R", kAll)          \
    X(M4x4, 20, "m4x4", true, "RR", kAll)       \
    X(M4x3, 21, "m4x3", true, "RR", kAll)       \
    X(M3x4, 22, "m3x4", true, "RR", kAll)       \
    X(M3x3, 23, "m3x3", true, "RR", kAll)       \
    X(M3x2, 24, "m3x2", true, "RR", kAll)       \
    X(Call, 25, "call", false, "L", kVs20)      \
    X(CallNz, 26, "callnz", false, "LB", kVs20) \
    X(Loop, 27, "loop", false, "AI", kVs20)     \
    X(Ret, 28, "ret", false, "", kVs20)         \
    X(EndLoop, 29, "endloop", false, "", kVs20) \
    X(Label, 30, "label", false, "L", kVs20)    \
    X(Dcl, 31, "dcl", false, "", kAll)          \
    X(Pow, 32, "pow", true, "RR", kVs20 | kPs20) \
    X(Crs, 33, "crs", true, "RR", kVs20 | kPs20) \
    X(Sgn, 34, "sgn", true, "RRR", kVs20)       \
    X(Abs, 35, "abs", true, "R", kVs20 | kPs20) \
    X(Nrm, 36, "nrm", true, "R", kVs20 | kPs20) \
    X(SinCos, 37, "sincos", true, "RRR", kVs20 | kPs20) \
    X(Rep, 38, "rep", false, "I", kVs20)        \
    X(EndRep, 39, "endrep", false, "", kVs20)   \
    X(If, 40, "if", false, "B", kVs20)          \
    X(Else, 42, "else", false, "", kVs20)       \
    X(EndIf, 43, "endif", false, "", kVs20)     \
    X(Mova, 46, "mova", true, "R", kVs20)       \
    X(DefB, 47, "defb", false, "", kVs20)       \
    X(DefI, 48, "defi", false, "", kVs20)       \
    X(TexKill, 65, "texkill", false, "", kPs20) \
    X(Tex, 66, "texld", true, "RS", kPs20)      \
    X(ExpP, 78, "expp", true, "R", kVs)         \
    X(LogP, 79, "logp", true, "R", kVs)         \
    X(Def, 81, "def", false, "", kAll)          \
    X(Cmp, 88, "cmp", true, "RRR", kPs20)       \
    X(Dp2Add, 90, "dp2add", true, "RRR", kPs20)

enum class Op : uint16_t {
#define D3D9SHADER_ENUM(name, code, mnemonic, dst, srcs, versions) name = code,
    D3D9SHADER_OPCODES(D3D9SHADER_ENUM)
#undef D3D9SHADER_ENUM
};

struct OpInfo {
    Op op;
    const char* mnemonic;
    bool hasDst;
    const char* sources;
    unsigned versions;
};

// The table row of an opcode, or null for one this code does not know.
const OpInfo* findOp(uint32_t opcode);

inline uint32_t encodeRegister(int type, int number) {
    const uint32_t t = static_cast<uint32_t>(type);
    return kParamBit | ((t << kRegTypeLowShift) & kRegTypeLowMask) | ((t << kRegTypeHighShift) & kRegTypeHighMask) |
           (static_cast<uint32_t>(number) & kRegNumberMask);
}
inline int registerType(uint32_t token) {
    return static_cast<int>(((token & kRegTypeLowMask) >> kRegTypeLowShift) | ((token & kRegTypeHighMask) >> kRegTypeHighShift));
}

}  // namespace os::d3d9shader
