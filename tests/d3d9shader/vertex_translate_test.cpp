// Translated vertex shaders run on Mesa with transform feedback and compared, output by
// output, with the interpreter on the same vertices and constants.
#include "os/d3d9shader/shader_builder.h"
#include "os/d3d9shader/shader_bytecode.h"
#include "tests/d3d9shader/shader_interp.h"
#include "tests/d3d9shader/gl_runner.h"
#include "tests/d3d9shader/oracle.h"

#include <gtest/gtest.h>

#include <functional>

namespace d3d9shader_test {
namespace {

using namespace os::d3d9shader;

// Also the length of kAddresses, which the vertex edits index by k and by 15 - k. The 16 in the
// register arrays is a separate number, the input registers of one vertex.
constexpr int kVertices = 16;

using VertexEdit = std::function<void(int k, std::array<Float4, 16>&)>;
using ConstantEdit = std::function<void(VertexInputs&)>;

// One table entry: a shader body, the version it is built for and the edits to its inputs. The
// constructor's defaults let an entry stop after the body, which then means vs_1_1, 256 constants
// and seeded inputs left as they are.
struct VertexCase {
    VertexCase(const char* n, std::function<void(ShaderBuilder&)> b, int maj = 1, int min = 1, int count = 256, VertexEdit vert = nullptr,
               ConstantEdit consts = nullptr)
        : name(n), body(std::move(b)), major(maj), minor(min), constCount(count), vertex(std::move(vert)), constants(std::move(consts)) {}
    const char* name;
    std::function<void(ShaderBuilder&)> body;
    int major, minor;
    // Sizes the constant array in the inputs and is also passed to the comparison, so both work
    // with the same block length.
    int constCount;
    // Adjusts the seeded inputs: vertex k's registers, and the integer and bool constants.
    VertexEdit vertex;
    // Receives the whole input set after the vertices, float constants and position fix-up are
    // filled in, so it can override any of them.
    ConstantEdit constants;
};

// Builds the shader, fills the inputs from the seed, applies the case's edits and hands tokens and
// inputs to the comparison. Seeding comes before editing, so an edit needs to set only the values
// its case depends on.
void runCase(const VertexCase& vc) {
    // All cases share one test, so this trace is what names the failing case in a failure message.
    SCOPED_TRACE(vc.name);
    ShaderBuilder b = ShaderBuilder::vertex(vc.major, vc.minor);
    vc.body(b);
    const std::vector<uint32_t> tokens = b.finish();
    VertexInputs in;
    // The generator starts afresh for each case, so adding, removing or reordering cases leaves
    // the inputs of the others unchanged.
    Lcg rng(0x5eed1234u);
    in.vertices.resize(kVertices);
    for (int k = 0; k < kVertices; ++k) {
        for (Float4& reg : in.vertices[k]) reg = rng.vec();
        if (vc.vertex) vc.vertex(k, in.vertices[k]);
    }
    in.constants.resize(static_cast<size_t>(vc.constCount));
    for (Float4& cst : in.constants) cst = rng.vec();
    in.posFixup = {0.01f, -0.02f, -1.0f, 0.0f};
    if (vc.constants) vc.constants(in);

    expectTranslationMatches(tokens, in, vc.constCount);
}

// Address inputs: negative, in range, near and past the end, and past what an address holds.
const float kAddresses[kVertices] = {-6.5f, -1.25f, 0.0f, 0.5f, 3.99f, 7.0f, 10.25f, 17.6f,
                                     100.1f, 200.0f, 245.3f, 252.0f, 255.5f, 256.0f, 1000.0f, 70000.0f};

// The bodies capture nothing and only issue builder calls. What varies per vertex comes from the
// seeded registers and the vertex edit.
const VertexCase kCases[] = {
    {"arithmetic, swizzles, negation and masks",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageNormal, 0, v(1)).dcl(kUsageTexCoord, 0, v(2));
         b.op(Op::Mov, oPos(), v(0));
         b.op(Op::Add, r(0), v(0), -v(1).swz("yzwx"));
         // This write and the next fill r1 in two halves, xz here and yw below. The later reads of
         // the whole register depend on both masks being honoured.
         b.op(Op::Sub, r(1).mask("xz"), v(1), c(3).swz("wzyx"));
         b.op(Op::Mul, r(1).mask("yw"), r(0), c(4));
         b.op(Op::Mad, oD(0), r(0), r(1), -c(5).swz("x"));
         b.op(Op::Mov, oD(1).mask("xw"), -v(2).swz("zzxy"));
         b.op(Op::Mov, oT(0), r(1));
         b.op(Op::Mad, oT(1).mask("xyz"), v(2), c(6), c(7));
         // With r0 = (1, 2, 3, 4) the result is (3, 5, 7, 5). Writing component by component in
         // place would give w = 4 + 3 = 7, because x would already be overwritten.
         b.op(Op::Add, r(0), r(0), r(0).swz("yzwx"));  // a source aliasing the destination reads the old value
         b.op(Op::Mov, oT(2), r(0));
         b.op(Op::Mov, oT(3), c(300));  // past the constant block: zero
         // c255 is the last register inside the 256-entry block, the counterpart of the read past
         // the end just above.
         b.op(Op::Mov, oT(4).mask("y"), c(255).swz("w"));
         b.op(Op::Mov, oFog().mask("x"), r(0).swz("y"));
         b.op(Op::Mov, oPts().mask("x"), c(1));
     }},
    {"rcp rsq exp log expp logp frc, zero inputs included",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageNormal, 0, v(1));
         b.op(Op::Rcp, oT(0).mask("x"), v(0).swz("x"));
         b.op(Op::Rcp, oT(0).mask("y"), v(0));  // no replicate swizzle: w
         b.op(Op::Rsq, oT(0).mask("z"), v(0).swz("y"));
         b.op(Op::Rsq, oT(0).mask("w"), -v(0).swz("z"));
         b.op(Op::Exp, oT(1), v(0).swz("x"));
         b.op(Op::Log, oT(2), v(1).swz("y"));
         b.op(Op::ExpP, oT(3), v(0).swz("z"));
         b.op(Op::LogP, oT(4), v(1).swz("x"));
         b.op(Op::Frc, oT(5).mask("xy"), v(1));
         b.op(Op::Log, oT(6), v(0).swz("w"));
         b.op(Op::Exp, oT(7), -v(1).swz("w"));
     },
     1, 1, 256,
     [](int k, std::array<Float4, 16>& reg) {
         // Zero in both registers puts the reciprocals, logarithms and exponentials of this case
         // on a zero operand in one vertex.
         if (k == 0) reg[0] = reg[1] = {0, 0, 0, 0};
         // x = -0.0 goes to logp and y = 1 to log, whose result there is 0. w = 3.5 reaches exp
         // negated, as -3.5.
         if (k == 1) reg[1] = {-0.0f, 1.0f, 8.0f, 3.5f};
         if (k == 2) reg[1] = {1e-3f, 1000.0f, -4.5f, -3.0f};
     }},
    {"dp3 dp4 min max slt sge",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageNormal, 0, v(1));
         b.op(Op::Dp3, oT(0), v(0), v(1));
         b.op(Op::Dp4, oT(1).mask("xw"), v(0), -c(0));
         b.op(Op::Min, oT(2), v(0), v(1).swz("yxwz"));
         b.op(Op::Max, oT(3), -v(0), c(1));
         b.op(Op::Slt, oT(4), v(0), v(1));
         b.op(Op::Sge, oT(5), v(0), v(1).swz("xxxx"));
         // z and w are compared with themselves, so equality must give 1. For x = 2 and y = 5 the
         // first two components are 0 (2 >= 5) and 1 (5 >= 2).
         b.op(Op::Sge, oT(6), v(0), v(0).swz("yxzw"));
     },
     1, 1, 256,
     [](int k, std::array<Float4, 16>& reg) {
         // With v1 equal to v0, slt must give 0 in all four components. The sge against v1.xxxx
         // meets equality in x and must give 1 there.
         if (k < 4) reg[1] = reg[0];  // equal operands for slt and sge
     }},
    {"lit and dst",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageNormal, 0, v(1));
         b.op(Op::Lit, oT(0), v(0));
         b.op(Op::Lit, oT(1), v(1).swz("xyzw"));
         b.op(Op::Dst, oT(2), v(0), v(1));
     },
     1, 1, 256,
     [](int k, std::array<Float4, 16>& reg) {
         reg[1][3] = static_cast<float>(k * 9);        // specular powers up to 135 (clamped)
         // lit gives a specular term only when both x and y are positive, so flipping the sign of
         // y on every fourth vertex varies which branch is taken.
         if (k % 4 == 0) reg[1][1] = -reg[1][1];
         // Has to follow the general assignment of w, since it replaces the 45 that vertex 5 got
         // there with a large negative power.
         if (k == 5) reg[1] = {1, 1, 0, -200};
     }},
    {"matrix macros, rows crossing a def",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageNormal, 0, v(1));
         // c5 is the middle row of the m4x3 that starts at c4 and the last row of the m4x4 that
         // starts at c2. Each macro therefore mixes a def with rows from the constant block.
         b.def(5, 0.5f, -1.0f, 2.0f, 0.25f);
         b.op(Op::M4x4, oPos(), v(0), c(0));
         b.op(Op::M4x3, oT(0).mask("xyz"), v(0), c(4));
         b.op(Op::M3x4, oT(1), v(1), c(8));
         b.op(Op::M3x3, oT(2).mask("xyz"), v(1), c(12));
         b.op(Op::M3x2, oT(3).mask("xy"), v(1), c(16));
         b.op(Op::M4x4, oT(4), -v(0).swz("wzyx"), c(2));
         b.op(Op::M4x4, oT(5).mask("xz"), v(0), c(253));  // the last rows run past the block
     }},
    {"matrix rows from temporaries and inputs",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageTexCoord, 0, v(12)).dcl(kUsageTexCoord, 1, v(13));
         b.dcl(kUsageTexCoord, 2, v(14)).dcl(kUsageTexCoord, 3, v(15));
         // mov r0, v0; the identity in r1 to r4; m4x4 oPos, r0, r1 gives the vertex back.
         b.def(0, 1, 0, 0, 0).def(1, 0, 1, 0, 0).def(2, 0, 0, 1, 0).def(3, 0, 0, 0, 1);
         b.op(Op::Mov, r(0), v(0));
         // Copies the identity rows into consecutive temporaries, because a matrix macro takes its
         // rows from the registers that follow its second source.
         for (int k = 0; k < 4; ++k) b.op(Op::Mov, r(1 + k), c(k));
         b.op(Op::M4x4, oPos(), r(0), r(1));
         b.op(Op::Mov, r(8), v(12)).op(Op::Mov, r(9), v(13)).op(Op::Mov, r(10), v(14)).op(Op::Mov, r(11), v(15));
         b.op(Op::M4x4, oT(0), v(0), r(8));  // the last four temporaries
         // Reads the rows v12, v13 and v14, so consecutive input registers serve as a matrix too.
         b.op(Op::M4x3, oT(1).mask("xyz"), v(0), v(12));
         b.op(Op::M3x2, oT(2).mask("xy"), v(0), v(14));  // the last two inputs
     }},
    {"vs_1_1 relative addressing in and out of range, through a def",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageBlendIndices, 0, v(1));
         b.def(12, 9.0f, 8.0f, 7.0f, 6.0f);
         // Must come before the relative reads, which all use a0.x. In vs_1_1 this mov rounds
         // down, so -1.25 becomes -2 and 3.99 becomes 3.
         b.op(Op::Mov, a0().mask("x"), v(1).swz("x"));
         b.op(Op::Mov, oT(0), c(0).rel());
         b.op(Op::Mov, oT(1), c(3).rel().swz("wzyx"));
         b.op(Op::Mov, oT(2), -c(250).rel());
         // Where the address is 0 (inputs 0.0 and 0.5) the rows are c10, c11 and c12, so the last
         // row is the def.
         b.op(Op::M4x3, oT(3).mask("xyz"), v(0), c(10).rel());
         // Vertex 6 has address 10, so the relative operand also lands on c12. One instruction
         // then reaches the def by index and by name.
         b.op(Op::Add, oT(4), c(2).rel(), c(12));
         b.op(Op::Mov, oPos(), v(0));
     },
     1, 1, 256, [](int k, std::array<Float4, 16>& reg) { reg[1][0] = kAddresses[k]; }},
    {"defs override the block, special values exact",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0));
         b.def(0, 1.0f, 2.0f, 3.0f, 4.0f);
         // Values that are easily damaged when a constant is written out as text: the sign of
         // zero, a tiny and a nearly maximal magnitude, and a fraction with no exact binary form.
         b.def(10, -0.0f, 1e-30f, 3.4e38f, 0.1f);
         // x and w are the same float spelled two ways, so they must come out identical.
         b.def(255, 0.333333343f, -7.5f, 65504.0f, 1.0f / 3.0f);
         b.op(Op::Mov, oT(0), c(0));
         // c1 has no def here, so the addition combines a def with a value from the block.
         b.op(Op::Add, oT(1), c(10), c(1));
         b.op(Op::Mov, oT(2), c(255));
         b.op(Op::Mov, oT(3), c(10));
         b.op(Op::Mov, oPos(), v(0));
     }},
    {"1024 constants in software mode",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageBlendIndices, 0, v(1));
         // The constants edit sets c1000.x to 1, so the product is v1 unchanged, provided a
         // register far above 255 is read correctly. The address is then k * 67 - 5, from -5 to
         // 1000.
         b.op(Op::Mul, r(0), v(1), c(1000).swz("x"));
         b.op(Op::Mov, a0().mask("x"), r(0).swz("x"));
         // The index runs from 15 for vertex 0 to 1020 for vertex 15, inside the 1024 block
         // throughout. From vertex 4 on (263 + 20 = 283) it is beyond a 256-entry block.
         b.op(Op::Mov, oT(0), c(20).rel());
         b.op(Op::Mov, oT(1), c(1023));
         // One past the last register of the larger block, while c1023 above is the last one
         // inside it.
         b.op(Op::Mov, oT(2), c(1024));
         b.op(Op::M4x3, oT(3).mask("xyz"), v(0), c(8).rel());
         b.op(Op::Mov, oPos(), v(0));
     },
     1, 1, 1024,
     [](int k, std::array<Float4, 16>& reg) { reg[1][0] = static_cast<float>(k * 67 - 5); },
     [](VertexInputs& in) { in.constants[1000] = {1.0f, 0, 0, 0}; }},
    {"vs_2_0 arithmetic: lrp pow crs sgn abs nrm sincos expp logp mova",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageNormal, 0, v(1)).dcl(kUsageTexCoord, 0, v(2));
         b.op(Op::Lrp, oT(0), v(0), v(1), v(2));
         b.op(Op::Pow, oT(1), v(0).swz("x"), v(1).swz("y"));
         b.op(Op::Crs, oT(2).mask("xyz"), v(0), v(1));
         // r10 and r11 are the scratch registers that the vs_2_0 form of sgn takes as extra
         // operands.
         b.op(Op::Sgn, oT(3), v(0), r(10), r(11));
         b.op(Op::Abs, oT(4), -v(1));
         b.op(Op::Nrm, oT(5), v(0));
         b.op(Op::SinCos, oT(6).mask("xy"), v(0).swz("z"), c(0), c(1));
         b.op(Op::SinCos, r(0).mask("y"), v(1).swz("w"), c(0), c(1));
         b.op(Op::Mov, oT(7).mask("zw"), r(0));
         b.op(Op::ExpP, oT(7).mask("x"), v(1).swz("w"));
         b.op(Op::LogP, oT(7).mask("y"), v(2).swz("x"));
         // Unlike the vs_1_1 mov, mova rounds to nearest: vertex 3 has x = 0.7, which gives 1
         // where rounding down would give 0.
         b.op(Op::Mova, a0().mask("xy"), v(2));
         b.op(Op::Mov, oD(0), c(5).rel('y'));
         b.op(Op::Mov, oD(1), -c(1).rel('x').swz("zzyy"));
         b.op(Op::Mov, oPos(), v(0));
     },
     2, 0, 256,
     [](int k, std::array<Float4, 16>& reg) {
         // A zero vector gives nrm a length of 0 and pow a base of 0.
         if (k == 0) reg[0] = {0, 0, 0, 0};
         if (k == 1) reg[0] = {0, -1, 3, 0};
         reg[2][0] = kAddresses[k] + 0.2f;       // rounds to nearest, away from halves
         // Walks the table backwards so that a0.x and a0.y differ. Vertex 3 gets 255.2 here, which
         // rounds to 255, and c5 relative to it is c260, past the block.
         reg[2][1] = kAddresses[15 - k] - 0.3f;
     }},
    {"vs_2_0 flow: loop with aL, rep, if, call, callnz, clamped counts",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0));
         // Count 3, start 5, step 2: aL takes the values 5, 7 and 9, so the first loop adds c5, c7
         // and c9 to r0.
         b.defi(0, 3, 5, 2, 0);
         b.defb(0, true);
         b.op(Op::Mov, r(0), v(0));
         b.flow(Op::Loop, {aL(), iConst(0)});
         b.op(Op::Add, r(0), r(0), c(0).relLoop());
         b.flow(Op::EndLoop);
         b.op(Op::Mov, oT(0), r(0));
         b.flow(Op::Rep, {iConst(1)});
         b.op(Op::Add, r(1), r(1), v(0));
         b.flow(Op::EndRep);
         b.op(Op::Mov, oT(1), r(1));
         b.flow(Op::If, {bConst(0)});
         b.op(Op::Mov, oT(2), c(1));
         b.flow(Op::Else);
         b.op(Op::Mov, oT(2), c(2));
         b.flow(Op::EndIf);
         // b1 is false, so oT3 takes the else branch, while the def'd b0 above takes the first
         // one. Both directions are covered.
         b.flow(Op::If, {bConst(1)});
         b.op(Op::Mov, oT(3), c(3));
         b.flow(Op::Else);
         b.op(Op::Mov, oT(3), c(4));
         b.flow(Op::EndIf);
         // i2 is (2, 10, 3), so aL is 10 and then 13. With b2 true the sum gains c11 and c14.
         b.flow(Op::Loop, {aL(), iConst(2)});  // an if inside a loop
         b.flow(Op::If, {bConst(2)});
         b.op(Op::Add, r(3), r(3), c(1).relLoop());
         b.flow(Op::EndIf);
         b.flow(Op::EndLoop);
         b.op(Op::Mov, oT(4), r(3));
         // i3 is (4, 250, 3), giving aL = 250, 253, 256 and 259. The last two indices lie outside
         // the 256 constants.
         b.flow(Op::Loop, {aL(), iConst(3)});  // runs past the end of the block
         b.op(Op::Add, r(4), r(4), c(0).relLoop());
         b.flow(Op::EndLoop);
         b.flow(Op::Rep, {iConst(4)});  // count 0: skipped
         b.op(Op::Add, r(4), r(4), c(9));
         b.flow(Op::EndRep);
         b.flow(Op::Rep, {iConst(5)});  // count 300: 255 times
         b.op(Op::Add, r(5), r(5), c(10));
         b.flow(Op::EndRep);
         b.flow(Op::Rep, {iConst(6)});  // negative count: skipped
         b.op(Op::Add, r(5), r(5), c(11));
         b.flow(Op::EndRep);
         b.op(Op::Mov, oT(5), r(4));
         b.op(Op::Mov, oT(6), r(5));
         b.flow(Op::Call, {label(0)});
         // b1 is false, so this call is skipped and only the next one, on b2, runs. The subroutine
         // adds c6 to r2, so a call wrongly taken would show in oT7.
         b.flow(Op::CallNz, {label(1), bConst(1)});
         b.flow(Op::CallNz, {label(1), bConst(2)});
         b.op(Op::Mov, oPos(), v(0));
         // Ends the main program. The subroutines stand after it and are reached only through the
         // calls above.
         b.flow(Op::Ret);
         b.flow(Op::Label, {label(0)});
         b.op(Op::Add, oD(0), v(0), c(5));
         b.flow(Op::Ret);
         b.flow(Op::Label, {label(1)});
         b.op(Op::Add, r(2), r(2), c(6));
         b.op(Op::Mov, oT(7), r(2));
         b.flow(Op::Ret);
     },
     2, 0, 256, nullptr,
     [](VertexInputs& in) {
         // Integer constants are count, start and step; rep uses only the count. i0 and b0 are not
         // set here because the shader defines them itself.
         in.ints[1] = {4, 0, 0, 0};
         in.ints[2] = {2, 10, 3, 0};
         in.ints[3] = {4, 250, 3, 0};
         in.ints[4] = {0, 0, 0, 0};
         in.ints[5] = {300, 0, 0, 0};
         in.ints[6] = {-2, 0, 0, 0};
         in.bools[1] = false;
         in.bools[2] = true;
     }},
    {"skinned and lit, two bones",
     [](ShaderBuilder& b) {
         b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageBlendWeight, 0, v(1)).dcl(kUsageBlendIndices, 0, v(2));
         b.dcl(kUsageNormal, 0, v(3)).dcl(kUsageTexCoord, 0, v(4));
         b.def(95, 3.0f, 1.0f, 0.0f, 0.5f);
         // A bone occupies three registers, so its index is scaled by 3: bone 69 starts at 20 +
         // 207 = c227 and ends at c229. Bone 25 starts at c95, so vertices 5 and 2 also read the
         // def as a matrix row.
         b.op(Op::Mul, r(0), v(2), c(95).swz("x"));
         b.op(Op::Mov, a0().mask("x"), r(0).swz("x"));
         b.op(Op::M4x3, r(1).mask("xyz"), v(0), c(20).rel());
         b.op(Op::M3x3, r(2).mask("xyz"), v(3), c(20).rel());
         // Reloads the address for the second bone, so the first bone's position and normal must
         // already be in r1 and r2.
         b.op(Op::Mov, a0().mask("x"), r(0).swz("y"));
         b.op(Op::M4x3, r(3).mask("xyz"), v(0), c(20).rel());
         b.op(Op::M3x3, r(4).mask("xyz"), v(3), c(20).rel());
         b.op(Op::Mul, r(1).mask("xyz"), r(1), v(1).swz("x"));
         b.op(Op::Mad, r(1).mask("xyz"), r(3), v(1).swz("y"), r(1));
         // The blend writes only xyz. The m4x4 and dp4 below read all of r1, so w has to be 1 for
         // their translation terms to apply.
         b.op(Op::Mov, r(1).mask("w"), c(95).swz("y"));
         b.op(Op::Mul, r(2).mask("xyz"), r(2), v(1).swz("x"));
         b.op(Op::Mad, r(2).mask("xyz"), r(4), v(1).swz("y"), r(2));
         // Dot product, reciprocal square root and multiply normalise the blended normal before it
         // is used for lighting.
         b.op(Op::Dp3, r(5).mask("x"), r(2), r(2));
         b.op(Op::Rsq, r(5).mask("x"), r(5).swz("x"));
         b.op(Op::Mul, r(2).mask("xyz"), r(2), r(5).swz("x"));
         b.op(Op::M4x4, oPos(), r(1), c(0));
         b.op(Op::Dp3, r(6).mask("x"), r(2), c(4));
         b.op(Op::Dp3, r(6).mask("y"), r(2), c(5));
         // Supplies the specular power for lit, which the constants edit sets to 12. lit does not
         // use z, so r6.z needs no value.
         b.op(Op::Mov, r(6).mask("w"), c(6).swz("w"));
         b.op(Op::Lit, r(7), r(6));
         b.op(Op::Mad, oD(0), r(7).swz("y"), c(7), c(8));
         b.op(Op::Mul, oD(1), r(7).swz("z"), c(9));
         b.op(Op::Mov, oT(0).mask("xy"), v(4));
         // c2 is the third row of the matrix used for oPos, so the fog comes from the z of the
         // transformed position before any fix-up, scaled by c10.x and offset by c10.y.
         b.op(Op::Dp4, r(8).mask("x"), r(1), c(2));
         b.op(Op::Mad, oFog().mask("x"), r(8).swz("x"), c(10).swz("x"), c(10).swz("y"));
     },
     1, 1, 256,
     [](int k, std::array<Float4, 16>& reg) {
         // The two weights add up to 1 for each vertex, from 0.25 and 0.75 at k = 0 to 0.70 and
         // 0.30 at k = 15.
         reg[1] = {0.25f + 0.03f * static_cast<float>(k), 0.75f - 0.03f * static_cast<float>(k), 0, 0};
         reg[2] = {static_cast<float>(k * 5 % 70), static_cast<float>((k * 11 + 3) % 70), 0, 0};
     },
     [](VertexInputs& in) { in.constants[6][3] = 12.0f; }},
};

TEST(VertexTranslation, MatchesInterpreter) {
    for (const VertexCase& vc : kCases) runCase(vc);
}

// The translation declares what the layer binds: inputs by register, the constant block, the
// outputs and the position fix-up.
TEST(VertexTranslation, DeclaresTheLayersInterface) {
    ShaderBuilder b = ShaderBuilder::vertex(1, 1);
    // v7 is the second declaration but must get location 7, which shows that locations follow
    // register numbers and not declaration order.
    b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageColor, 0, v(7));
    b.op(Op::Mov, oPos(), v(0)).op(Op::Mov, oD(0), v(7));
    const std::vector<uint32_t> tokens = b.finish();
    ShaderInfo info;
    // Fills info, which both translations below take as input, so a failure here has to end the
    // test.
    ASSERT_TRUE(validate(tokens.data(), tokens.size(), &info, nullptr));
    const std::string glsl = translate(info, tokens.data(), tokens.size(), TranslateOptions{1024});
    // A search from position 0 with rfind can match only at the start, so this checks that the
    // version line is the very first text.
    EXPECT_EQ(glsl.rfind("#version 330 core\n", 0), 0u);
    // oT7 and oFog are never written by this shader, yet their outputs must still be declared.
    for (const char* text : {"layout(location = 0) in vec4 v0;", "layout(location = 7) in vec4 v7;",
                             "layout(std140) uniform VSConstants { vec4 c[1024]; };", "uniform vec4 uPosFixup;", "out vec4 vT7;",
                             "out float vFog;"})
        EXPECT_NE(glsl.find(text), std::string::npos) << text;
    // The constants as a plain uniform array instead of the block.
    TranslateOptions array{256};
    array.constantsAsUniformArray = true;
    const std::string plain = translate(info, tokens.data(), tokens.size(), array);
    EXPECT_NE(plain.find("uniform vec4 c[256];"), std::string::npos);
    // The block's name must be gone altogether, so that the array replaces the block and does not
    // merely join it.
    EXPECT_EQ(plain.find("VSConstants"), std::string::npos);
}

}  // namespace
}  // namespace d3d9shader_test
