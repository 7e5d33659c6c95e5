// Validation of shader token streams: what is accepted, what it reports, and every way a
// stream from a file can be wrong.
#include "os/d3d9shader/shader_builder.h"
#include "os/d3d9shader/shader_bytecode.h"
#include "tests/d3d9shader/shader_interp.h"

#include <gtest/gtest.h>

#include <functional>

namespace d3d9shader_test {
namespace {

using namespace os::d3d9shader;

// A version 1.1 vertex shader with a matrix macro, a defined constant and relative addressing.
// ReportsWhatTheShaderHolds checks its registers and counts, so a change here needs the same
// change there.
std::vector<uint32_t> minimalVs11() {
    ShaderBuilder b = ShaderBuilder::vertex(1, 1);
    // The second input sits in v3 with usage index 1, so a report that mixed up the register
    // number and the usage index would show.
    b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageTexCoord, 1, v(3));
    b.def(4, 1, 2, 3, 4);
    b.op(Op::Mov, a0().mask("x"), v(3).swz("x"));
    b.op(Op::M4x4, oPos(), v(0), c(10));
    // Reads c[2 + a0.x], where a0.x was set from v3.x two instructions earlier: v3.x = 1.5 is
    // rounded down to 1 and selects c3.
    b.op(Op::Mov, oT(0), c(2).rel());
    return b.finish();
}

// A version 2.0 vertex shader that combines a counted loop, an if with else, a conditional call
// and a subroutine. Its integer and boolean constants come partly from the shader and partly from
// the device.
std::vector<uint32_t> flowVs20() {
    ShaderBuilder b = ShaderBuilder::vertex(2, 0);
    b.dcl(kUsagePosition, 0, v(0));
    // i0 means two passes with aL starting at 0 and rising by 1, and b3 is fixed to true.
    b.defi(0, 2, 0, 1, 0).defb(3, true);
    b.flow(Op::Loop, {aL(), iConst(0)});
    // Adds c7 in the first pass and c8 in the second. The interpreter starts temporaries at zero,
    // so r0 ends as c7 + c8 there.
    b.op(Op::Add, r(0), r(0), c(7).relLoop());
    b.flow(Op::EndLoop);
    // Since b3 is true, the interpreter takes the first branch and writes r0; the else branch
    // still has to pass validation and translation.
    b.flow(Op::If, {bConst(3)}).op(Op::Mov, oPos(), r(0)).flow(Op::Else).op(Op::Mov, oPos(), v(0)).flow(Op::EndIf);
    // b1 has no defb, so its value comes from the caller. InterpInput leaves it false by default,
    // and the subroutine is then skipped.
    b.flow(Op::CallNz, {label(2), bConst(1)});
    // The main program has to end with ret before the first label; the table of bad streams has a
    // case without it.
    b.flow(Op::Ret);
    // mova rounds v0.x to the nearest integer into a0.y, and the next instruction reads c[1 +
    // a0.y]: v0.x = 2.7 selects c4.
    b.flow(Op::Label, {label(2)}).op(Op::Mova, a0().mask("y"), v(0).swz("x")).op(Op::Mov, oD(0), c(1).rel('y')).flow(Op::Ret);
    return b.finish();
}

// A version 2.0 pixel shader that samples a texture, multiplies by the colour v0, then scales by
// c1 and adds c2.
std::vector<uint32_t> simplePs20() {
    ShaderBuilder b = ShaderBuilder::pixel(2, 0);
    // Inputs and samplers must be declared before validation lets them be read, so the sampler,
    // the colour and the coordinate each get a declaration.
    b.dclInput(v(0)).dclInput(t(0).mask("xy")).dclSampler(0);
    b.texld(r(0), t(0), 0);
    b.op(Op::Mul, r(0), r(0), v(0));
    b.op(Op::Mad, r(0), r(0), c(1), c(2));
    b.op(Op::Mov, oC(0), r(0));
    return b.finish();
}

// Known encodings of a few instructions as Direct3D's assembler writes them.
TEST(ShaderBuilder, WritesDirect3DEncodings) {
    // Version 1.1 instruction tokens carry no length: mov is plain 0x00000001, followed by its
    // destination and its source.
    ShaderBuilder b11 = ShaderBuilder::vertex(1, 1);
    b11.dcl(kUsagePosition, 0, v(0)).op(Op::Mov, oPos(), v(0));
    EXPECT_EQ(b11.finish(), (std::vector<uint32_t>{0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xC00F0000, 0x90E40000,
                                                   0x0000FFFF}));
    // From version 2.0 the top byte of an instruction token counts the tokens after it. The first
    // mov has 3 and not 2, because the relative source is followed by a token for the address
    // register. The second shows a partial mask, a reversed swizzle and a negated source.
    ShaderBuilder b20 = ShaderBuilder::vertex(2, 0);
    b20.op(Op::Mov, r(0), c(2).rel()).op(Op::Mov, oT(1).mask("xy"), -v(1).swz("wzyx"));
    EXPECT_EQ(b20.finish(), (std::vector<uint32_t>{0xFFFE0200, 0x03000001, 0x800F0000, 0xA0E42002, 0xB0000000, 0x02000001, 0xE0030001,
                                                   0x911B0001, 0x0000FFFF}));
    ShaderBuilder ps = ShaderBuilder::pixel(2, 0);
    // The sampler declaration takes two tokens after its instruction token; texld takes three:
    // destination, coordinate and sampler.
    ps.dclSampler(0).texld(r(0), t(0), 0);
    EXPECT_EQ(ps.finish(), (std::vector<uint32_t>{0xFFFF0200, 0x0200001F, 0x90000000, 0xA00F0800, 0x03000042, 0x800F0000, 0xB0E40000,
                                                  0xA0E40800, 0x0000FFFF}));
}

// The same info object is passed to validate for three shaders in turn, so the counts also show
// that results of the previous call are replaced: the second shader reports 2 definitions, not 3.
TEST(ShaderValidation, ReportsWhatTheShaderHolds) {
    ShaderInfo info;
    std::string error;
    std::vector<uint32_t> vs = minimalVs11();
    vs.push_back(0xDEADBEEF);  // after the end token: ignored
    ASSERT_TRUE(validate(vs.data(), vs.size(), &info, &error)) << error;
    EXPECT_FALSE(info.pixel);
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 1);
    // Inputs are listed in order of declaration, so entry 1 is the one in v3.
    ASSERT_EQ(info.inputs.size(), 2u);
    EXPECT_EQ(info.inputs[1].reg, 3);
    EXPECT_EQ(info.inputs[1].usage, kUsageTexCoord);
    EXPECT_EQ(info.inputs[1].usageIndex, 1);
    ASSERT_EQ(info.defs.size(), 1u);
    EXPECT_EQ(info.defs[0].reg, 4);
    EXPECT_EQ(info.defs[0].f[3], 4.0f);
    EXPECT_EQ(info.maxFloatConst, 13);  // m4x4 reads c10..c13
    EXPECT_TRUE(info.relativeAddressing);
    // dcl and def are not counted, and the matrix macro counts as one instruction: mov, m4x4 and
    // mov.
    EXPECT_EQ(info.instructionCount, 3);
    // The end token is included in the count, and the word pushed behind it is not.
    EXPECT_EQ(info.tokenCount, vs.size() - 1);
    // Stays empty although the shader writes oPos and oT0.
    EXPECT_TRUE(info.outputs.empty());

    const std::vector<uint32_t> flow = flowVs20();
    ASSERT_TRUE(validate(flow.data(), flow.size(), &info, &error)) << error;
    EXPECT_TRUE(info.usesIntConsts);
    EXPECT_TRUE(info.usesBoolConsts);
    // One defi and one defb; i0 and b3 are listed beside each other whatever their kind.
    EXPECT_EQ(info.defs.size(), 2u);
    // The shader reads c7 and c1 through aL and a0 alone, and relative reads do not raise the
    // highest constant, so it stays at -1.
    EXPECT_EQ(info.maxFloatConst, -1);

    const std::vector<uint32_t> ps = simplePs20();
    ASSERT_TRUE(validate(ps.data(), ps.size(), &info, &error)) << error;
    EXPECT_TRUE(info.pixel);
    ASSERT_EQ(info.samplers.size(), 1u);
    EXPECT_EQ(info.samplers[0].reg, 0);
    EXPECT_EQ(info.inputs.size(), 2u);
}

// Every prefix of a valid stream is refused, and nothing reads past it (the sanitizers watch).
TEST(ShaderValidation, RefusesEveryTruncation) {
    for (const auto& shader : {minimalVs11(), flowVs20(), simplePs20()}) {
        // Starts at 0 and stops one short of the full length, so the longest prefix lacks just the
        // end token.
        for (size_t n = 0; n < shader.size(); ++n) {
            std::vector<uint32_t> cut(shader.begin(), shader.begin() + static_cast<long>(n));
            std::string error;
            // The empty prefix is passed as a null pointer with count 0, which must be refused
            // with a message like the others. A null info is allowed when the caller wants only
            // the verdict.
            EXPECT_FALSE(validate(cut.empty() ? nullptr : cut.data(), n, nullptr, &error)) << n;
            EXPECT_FALSE(error.empty());
            // The translator and the interpreter must refuse the same prefixes by themselves,
            // without relying on the caller to have validated first.
            EXPECT_TRUE(translate(ShaderInfo{}, cut.data(), n, TranslateOptions{}).empty());
            Interpreter interp;
            EXPECT_FALSE(interp.load(cut.data(), n, nullptr));
        }
        // Bytes as a file holds them: every length short of the whole, misaligned too.
        std::vector<uint8_t> bytes;
        // Lowest byte first, so 0xFFFE0101 becomes 01 01 FE FF.
        for (uint32_t w : shader)
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        for (size_t n = 0; n < bytes.size(); ++n) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
            EXPECT_FALSE(validateBytes(cut.data(), n, nullptr, nullptr, nullptr)) << n;
        }
        // Starting one byte into the buffer gives an address that is not aligned for 32-bit words.
        // The stream must still be accepted and give back the same tokens.
        std::vector<uint8_t> shifted(bytes.size() + 1);
        std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1);
        std::vector<uint32_t> tokens;
        EXPECT_TRUE(validateBytes(shifted.data() + 1, bytes.size(), &tokens, nullptr, nullptr));
        EXPECT_EQ(tokens, shader);
    }
}

// One stream that must be refused. It is held as a function, so the stream is built inside the
// test that loops over the table.
struct BadCase {
    // Shown when an expectation fails, to tell which entry it was.
    const char* name;
    std::function<std::vector<uint32_t>()> make;
    const char* reason;  // a piece of the error text
};

// Puts a version token and a three-token declaration of v0 in front of what f adds. The first
// added instruction is therefore token 4, its destination 5 and its first source 6; the patched
// entries below depend on these positions. vs20 has the same layout.
std::vector<uint32_t> vs11(const std::function<void(ShaderBuilder&)>& f) {
    ShaderBuilder b = ShaderBuilder::vertex(1, 1);
    b.dcl(kUsagePosition, 0, v(0));
    f(b);
    return b.finish();
}
std::vector<uint32_t> vs20(const std::function<void(ShaderBuilder&)>& f) {
    ShaderBuilder b = ShaderBuilder::vertex(2, 0);
    b.dcl(kUsagePosition, 0, v(0));
    f(b);
    return b.finish();
}
// Declares t0 and sampler 0 first, so an entry that tests an undeclared register has to use
// another number.
std::vector<uint32_t> ps20(const std::function<void(ShaderBuilder&)>& f) {
    ShaderBuilder b = ShaderBuilder::pixel(2, 0);
    b.dclInput(t(0)).dclSampler(0);
    f(b);
    return b.finish();
}
// A version token and the end token with nothing between them, so no instruction can be the cause
// of the refusal.
std::vector<uint32_t> version(uint32_t token) { return {token, 0x0000FFFF}; }
// A valid stream with one token replaced.
std::vector<uint32_t> patched(std::vector<uint32_t> tokens, size_t at, uint32_t value) {
    // at throws for a position outside the stream, so an entry with a wrong index fails loudly and
    // does not write past the vector.
    tokens.at(at) = value;
    return tokens;
}

// Entries aim at a single fault in a stream that is otherwise well formed, because the text in the
// third field has to match the first error found. A second fault could be reported in its place
// and make the entry fail.
const BadCase kBad[] = {
    // Versions.
    {"vs_1_0", [] { return version(0xFFFE0100); }, "version"},
    {"vs_2_1", [] { return version(0xFFFE0201); }, "version"},
    {"vs_3_0", [] { return version(0xFFFE0300); }, "version"},
    {"ps_1_4", [] { return version(0xFFFF0104); }, "version"},
    {"ps_3_0", [] { return version(0xFFFF0300); }, "version"},
    {"no version token", [] { return std::vector<uint32_t>{0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF}; }, "version"},
    {"zero", [] { return version(0); }, "version"},
    // Lengths and stream structure.
    {"missing end token", [] { auto s = minimalVs11(); s.pop_back(); return s; }, "end token"},
    {"vs_2_0 length too short", [] { return patched(vs20([](ShaderBuilder& b) { b.op(Op::Mov, oPos(), v(0)); }), 4, 0x01000001); }, "length"},
    {"vs_2_0 length too long", [] { return patched(vs20([](ShaderBuilder& b) { b.op(Op::Mov, oPos(), v(0)); }), 4, 0x03000001); }, ""},
    {"vs_2_0 length past the end", [] { return patched(vs20([](ShaderBuilder& b) { b.op(Op::Mov, oPos(), v(0)); }), 4, 0x0F000001); }, "past"},
    {"vs_1_1 wrong non-zero length", [] { return patched(vs11([](ShaderBuilder& b) { b.op(Op::Mov, oPos(), v(0)); }), 4, 0x01000001); }, "length"},
    {"comment past the end", [] { auto s = minimalVs11(); s.insert(s.end() - 1, 0x0005FFFE); return s; }, "comment"},
    {"parameter token without its top bit", [] { return patched(vs11([](ShaderBuilder& b) { b.op(Op::Mov, oPos(), v(0)); }), 6, 0x10E40000); }, "parameter"},
    {"unknown opcode", [] { return vs11([](ShaderBuilder& b) { b.raw(200); }); }, "opcode"},
    {"predicated instruction", [] { return patched(vs20([](ShaderBuilder& b) { b.op(Op::Mov, oPos(), v(0)); }), 4, 0x12000001); }, "instruction token"},
    {"coissue", [] { return patched(vs11([](ShaderBuilder& b) { b.op(Op::Mov, oPos(), v(0)); }), 4, 0x40000001); }, "instruction token"},
    {"instruction controls on mov", [] { return patched(vs11([](ShaderBuilder& b) { b.op(Op::Mov, oPos(), v(0)); }), 4, 0x00010001); }, "controls"},
    {"too many tokens", [] {
         // The filler is introduced as a comment, so the words in it are not an unknown opcode,
         // and the expected refusal is about the size of the stream.
         std::vector<uint32_t> s = {0xFFFE0101, static_cast<uint32_t>(kCommentOpcode | 0x7FFF0000u)};
         s.resize(kMaxShaderTokens + 10, 0);
         // Ten tokens over the limit before the end token is added.
         s.push_back(0x0000FFFF);
         return s; }, "larger"},
    {"too many instructions", [] {
         // The <= gives kMaxInstructions + 1 instructions, one more than allowed.
         return vs11([](ShaderBuilder& b) { for (int i = 0; i <= kMaxInstructions; ++i) b.op(Op::Mov, r(0), v(0)); }); }, "instructions"},
    // Opcodes outside their version.
    {"lrp in vs_1_1", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Lrp, r(0), v(0), v(0), v(0)); }); }, "opcode"},
    {"loop in vs_1_1", [] { return vs11([](ShaderBuilder& b) { b.flow(Op::Loop, {aL(), iConst(0)}).flow(Op::EndLoop); }); }, "opcode"},
    {"texld in a vertex shader", [] { return vs20([](ShaderBuilder& b) { b.texld(r(0), v(0), 0); }); }, "opcode"},
    {"lit in a pixel shader", [] { return ps20([](ShaderBuilder& b) { b.op(Op::Lit, r(0), t(0)); }); }, "opcode"},
    {"mova in vs_1_1", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mova, a0().mask("x"), v(0)); }); }, "opcode"},
    // Registers.
    {"r12", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(12), v(0)); }); }, "out of range"},
    {"read r12", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(0), r(12)); }); }, "out of range"},
    {"oT8", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, oT(8), v(0)); }); }, "out of range"},
    {"oD2", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, oD(2), v(0)); }); }, "out of range"},
    {"rasterizer output 3", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, Dst{kRegRastOut, 3}, v(0)); }); }, "out of range"},
    {"write an input", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, v(0), r(0)); }); }, "cannot be written"},
    {"write a constant", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, c(0), r(0)); }); }, "cannot be written"},
    {"read an output", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(0), Src{kRegRastOut, 0}); }); }, "cannot be read"},
    {"read a0", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(0), a0()); }); }, "cannot be read"},
    {"read a sampler in a vertex shader", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(0), Src{kRegSampler, 0}); }); }, "cannot be read"},
    {"constant of the second bank", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(0), Src{11, 0}); }); }, "cannot be read"},
    {"a0.y in vs_1_1", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, a0().mask("xy"), v(0)); }); }, "only an x"},
    {"mov to a0 in vs_2_0", [] { return vs20([](ShaderBuilder& b) { b.op(Op::Mov, a0().mask("x"), v(0)); }); }, "a0"},
    {"mova to a temporary", [] { return vs20([](ShaderBuilder& b) { b.op(Op::Mova, r(0), v(0)); }); }, "mova"},
    {"empty write mask", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(0).mask(""), v(0)); }); }, "mask"},
    {"saturate in a vertex shader", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(0).sat(), v(0)); }); }, "modifier"},
    {"bias source modifier", [] { return patched(vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(0), v(0)); }), 6, 0x92E40000); }, "modifier"},
    {"relative temporary", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(0), Src{kRegTemp, 1}.rel()); }); }, "relative"},
    {"relative destination", [] { return patched(vs11([](ShaderBuilder& b) { b.op(Op::Mov, r(0), v(0)); }), 5, 0x800F2000); }, "relative"},
    {"relative through a temporary", [] { return patched(vs20([](ShaderBuilder& b) { b.op(Op::Mov, r(0), c(1).rel()); }), 7, 0x80000000); }, "a0 or aL"},
    {"relative in a pixel shader", [] { return ps20([](ShaderBuilder& b) { b.op(Op::Mov, oC(0), c(0).rel()); }); }, "pixel"},
    {"undeclared input", [] { return vs11([](ShaderBuilder& b) { b.op(Op::Mov, oPos(), v(1)); }); }, "not declared"},
    {"input declared twice", [] { return vs11([](ShaderBuilder& b) { b.dcl(kUsageNormal, 0, v(0)); }); }, "twice"},
    {"unknown usage", [] { return vs11([](ShaderBuilder& b) { b.dcl(14, 0, v(1)); }); }, "usage"},
    {"dcl of a temporary", [] { return vs11([](ShaderBuilder& b) { b.dcl(kUsageNormal, 0, r(1)); }); }, "dcl"},
    {"float constant defined twice", [] { return vs11([](ShaderBuilder& b) { b.def(3, 1, 1, 1, 1).def(3, 2, 2, 2, 2); }); }, "twice"},
    {"def of a temporary", [] { return patched(vs11([](ShaderBuilder& b) { b.def(3, 1, 1, 1, 1); }), 5, 0x800F0003); }, "def"},
    {"matrix rows past the last register", [] { return vs11([](ShaderBuilder& b) { b.op(Op::M4x4, oPos(), v(0), c(2046)); }); }, "matrix"},
    // The rows of a temporary or input matrix are consecutive registers, each in range and declared.
    {"matrix rows r9 to r12", [] { return vs11([](ShaderBuilder& b) { b.op(Op::M4x4, oPos(), v(0), r(9)); }); }, "past the last temporary"},
    {"m3x2 rows r11 and r12", [] { return vs11([](ShaderBuilder& b) { b.op(Op::M3x2, oT(0).mask("xy"), v(0), r(11)); }); }, "past the last temporary"},
    {"matrix rows v14 to v17", [] { return vs11([](ShaderBuilder& b) {
         // m4x4 reads four rows, v14 to v17. v14 and v15 are declared, so the fault left is
         // running past v15.
         b.dcl(kUsageTexCoord, 0, v(14)).dcl(kUsageTexCoord, 1, v(15)).op(Op::M4x4, oPos(), v(0), v(14)); }); }, "past the last input"},
    {"matrix rows into undeclared inputs", [] { return vs11([](ShaderBuilder& b) {
         // m4x3 reads three rows, v0 to v2. The first two are declared, and the message must name
         // the third.
         b.dcl(kUsageNormal, 0, v(1)).op(Op::M4x3, oT(0).mask("xyz"), v(1), v(0)); }); }, "v2 is read but not declared"},
    {"pixel matrix rows into undeclared coordinates", [] { return ps20([](ShaderBuilder& b) {
         // t0 comes from the prologue and t1 from here, so the third row, t2, is the first one
         // missing.
         b.dclInput(t(1)).op(Op::M3x3, r(0).mask("xyz"), t(0), t(0)); }); }, "t2 is read but not declared"},
    {"pixel matrix rows past t7", [] { return ps20([](ShaderBuilder& b) {
         // m3x2 reads t7 and t8. t7 is declared, which leaves the row past the end as the fault.
         b.dclInput(t(6)).dclInput(t(7)).op(Op::M3x2, r(0).mask("xy"), t(0), t(7)); }); }, "past the last texture coordinate"},
    {"oC1", [] { return ps20([](ShaderBuilder& b) { b.op(Op::Mov, oC(1), t(0)); }); }, "out of range"},
    {"pixel constant c32", [] { return ps20([](ShaderBuilder& b) { b.op(Op::Mov, oC(0), c(32)); }); }, "out of range"},
    {"undeclared sampler", [] { return ps20([](ShaderBuilder& b) { b.texld(r(0), t(0), 1); }); }, "not declared"},
    {"undeclared texture coordinate", [] { return ps20([](ShaderBuilder& b) { b.op(Op::Mov, oC(0), t(1)); }); }, "not declared"},
    {"cube sampler", [] { return ps20([](ShaderBuilder& b) { b.dclSampler(1, 3); }); }, "sampler type"},
    {"texld with both project and bias", [] { return ps20([](ShaderBuilder& b) { b.texld(r(0), t(0), 0, 3); }); }, "controls"},
    // Flow control.
    {"loop without endloop", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::Loop, {aL(), iConst(0)}); }); }, "not closed"},
    {"endrep closing a loop", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::Loop, {aL(), iConst(0)}).flow(Op::EndRep); }); }, "endrep"},
    {"else without if", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::Else); }); }, "else"},
    {"two elses", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::If, {bConst(0)}).flow(Op::Else).flow(Op::Else).flow(Op::EndIf); }); }, "else"},
    {"label without ret before it", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::Label, {label(0)}).flow(Op::Ret); }); }, "label"},
    {"subroutine without ret", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::Ret).flow(Op::Label, {label(0)}); }); }, "without ret"},
    {"instruction after the main ret", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::Ret).op(Op::Mov, oPos(), v(0)); }); }, "outside"},
    {"call of an undefined label", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::Call, {label(3)}); }); }, "undefined"},
    {"label defined twice", [] { return vs20([](ShaderBuilder& b) {
         // The main ret and both subroutine rets are present, so the repeated label number is what
         // must be refused.
         b.flow(Op::Ret).flow(Op::Label, {label(0)}).flow(Op::Ret).flow(Op::Label, {label(0)}).flow(Op::Ret); }); }, "twice"},
    {"call inside a subroutine", [] { return vs20([](ShaderBuilder& b) {
         // The call from the main program is allowed; the fault is the second call, made from
         // within label 0. Both labels exist and end with ret.
         b.flow(Op::Call, {label(0)}).flow(Op::Ret);
         b.flow(Op::Label, {label(0)}).flow(Op::Call, {label(1)}).flow(Op::Ret);
         b.flow(Op::Label, {label(1)}).flow(Op::Ret); }); }, "inside a subroutine"},
    {"a loop reached through a call inside a loop", [] { return vs20([](ShaderBuilder& b) {
         // Neither rep stands inside the other in the text. They nest only when the call runs, so
         // finding this takes a check of where each subroutine is called from.
         b.flow(Op::Rep, {iConst(0)}).flow(Op::Call, {label(0)}).flow(Op::EndRep).flow(Op::Ret);
         b.flow(Op::Label, {label(0)}).flow(Op::Rep, {iConst(1)}).flow(Op::EndRep).flow(Op::Ret); }); }, "called inside"},
    {"seventeen flow instructions", [] { return vs20([](ShaderBuilder& b) {
         // Each if is closed before the next one opens, so nesting is not at fault, only the
         // number: one above sixteen.
         for (int i = 0; i < 17; ++i) b.flow(Op::If, {bConst(0)}).flow(Op::EndIf); }); }, "flow-control"},
    {"ret inside a loop", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::Rep, {iConst(0)}).flow(Op::Ret).flow(Op::EndRep); }); }, "ret inside"},
    {"aL outside a loop", [] { return vs20([](ShaderBuilder& b) { b.op(Op::Mov, oPos(), c(0).relLoop()); }); }, "aL"},
    {"aL inside rep only", [] { return vs20([](ShaderBuilder& b) {
         // rep repeats without a counter, so aL has no value inside it.
         b.flow(Op::Rep, {iConst(0)}).op(Op::Mov, oPos(), c(0).relLoop()).flow(Op::EndRep); }); }, "aL"},
    {"loops nested", [] { return vs20([](ShaderBuilder& b) {
         // Both blocks are closed in the right order; the depth of two is what must be refused.
         b.flow(Op::Rep, {iConst(0)}).flow(Op::Loop, {aL(), iConst(1)}).flow(Op::EndLoop).flow(Op::EndRep); }); }, "nested"},
    {"loop counter register other than aL", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::Loop, {r(0), iConst(0)}).flow(Op::EndLoop); }); }, "type"},
    {"i16", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::Rep, {iConst(16)}).flow(Op::EndRep); }); }, "out of range"},
    {"negated bool", [] { return vs20([](ShaderBuilder& b) { b.flow(Op::If, {-bConst(0)}).flow(Op::EndIf); }); }, "modifier"},
};

// The reason is searched for as a part of the message, so the words around it can change freely.
// The translator gets the same streams with an empty info and must return no text for them.
TEST(ShaderValidation, RefusesBadStreamsWithAReason) {
    for (const BadCase& bc : kBad) {
        const std::vector<uint32_t> s = bc.make();
        std::string error;
        EXPECT_FALSE(validate(s.data(), s.size(), nullptr, &error)) << bc.name;
        // Comparing the text guards against a stream being refused for some other fault than the
        // one its entry is about.
        EXPECT_NE(error.find(bc.reason), std::string::npos) << bc.name << ": " << error;
        EXPECT_TRUE(translate(ShaderInfo{}, s.data(), s.size(), TranslateOptions{}).empty()) << bc.name;
    }
}

TEST(ShaderValidation, SkipsComments) {
    // A comment may hold anything, the end token and instruction-like words included.
    ShaderBuilder b = ShaderBuilder::vertex(1, 1);
    b.comment({0x0000FFFF, 0xFFFFFFFF, 0x00000001, 0x42415443});
    b.dcl(kUsagePosition, 0, v(0));
    // A comment of no words is just its own token, and the declaration follows directly.
    b.comment({});
    b.op(Op::Mov, oPos(), v(0));
    // The content looks like a comment token itself and stands right before the end token. Reading
    // it as one would throw off the position of the end.
    b.comment({0x0000FFFE});
    const std::vector<uint32_t> s = b.finish();
    ShaderInfo info;
    std::string error;
    ASSERT_TRUE(validate(s.data(), s.size(), &info, &error)) << error;
    // Comments and the dcl are left out of the instruction count, while the token count below
    // covers the whole stream, comment words included.
    EXPECT_EQ(info.instructionCount, 1);
    EXPECT_EQ(info.tokenCount, s.size());
    EXPECT_FALSE(translate(info, s.data(), s.size(), TranslateOptions{}).empty());
    // A comment whose size reaches exactly to the last token leaves no end token.
    std::vector<uint32_t> open = {0xFFFE0101, 0x0001FFFE, 0x0000FFFF};
    EXPECT_FALSE(validate(open.data(), open.size(), nullptr, &error));
    EXPECT_NE(error.find("end token"), std::string::npos) << error;
}

TEST(ShaderValidation, RefusesBytesOfAnOddSize) {
    // A shader with no instructions at all is accepted, so the bytes are good until one more is
    // added.
    const std::vector<uint8_t> bytes = ShaderBuilder::vertex(1, 1).finishBytes();
    std::string error;
    EXPECT_TRUE(validateBytes(bytes.data(), bytes.size(), nullptr, nullptr, &error)) << error;
    std::vector<uint8_t> odd = bytes;
    // A whole word after the end token would be ignored, but a single extra byte is refused
    // because the size is no longer a multiple of 4.
    odd.push_back(0);
    EXPECT_FALSE(validateBytes(odd.data(), odd.size(), nullptr, nullptr, &error));
    EXPECT_NE(error.find("multiple of 4"), std::string::npos);
}

// Random corruption of valid streams: whatever validation accepts, the interpreter runs and
// the translator translates, without faults.
TEST(ShaderValidation, SurvivesCorruption) {
    // The fixed seed makes the same corruptions appear in each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    int accepted = 0;
    for (const auto& shader : {minimalVs11(), flowVs20(), simplePs20()}) {
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint32_t> s = shader;
            // One to three bit flips per round, few enough that some streams still pass
            // validation.
            const int flips = 1 + static_cast<int>(next() % 3);
            for (int f = 0; f < flips; ++f) {
                // Starts at 1 so that the version token stays intact; otherwise many rounds would
                // end at the version check. The end token can be hit.
                const size_t at = 1 + next() % (s.size() - 1);
                s[at] ^= 1u << (next() % 32);
            }
            ShaderInfo info;
            // A refusal is a fine outcome here. The checks below apply to the streams that
            // validation lets through.
            if (!validate(s.data(), s.size(), &info, nullptr)) continue;
            ++accepted;
            EXPECT_FALSE(translate(info, s.data(), s.size(), TranslateOptions{}).empty());
            Interpreter interp;
            // The interpreter decodes the stream by itself and must agree with the verdict of
            // validate. ASSERT stops here because run has nothing to work on without a loaded
            // program.
            ASSERT_TRUE(interp.load(s.data(), s.size(), nullptr));
            InterpInput in;
            // A corrupted index may lie outside these 256 constants and then reads zeros. No
            // sample function is set, so a texture read gives zeros too.
            in.c.resize(256);
            InterpOutput out;
            // With a program loaded, run fails only at the step limit, so this also shows that the
            // accepted flow control comes to an end.
            EXPECT_TRUE(interp.run(in, &out, nullptr));
        }
    }
    // Without this the test would pass even if validation refused all corrupted streams and the
    // checks in the loop never ran.
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace d3d9shader_test
