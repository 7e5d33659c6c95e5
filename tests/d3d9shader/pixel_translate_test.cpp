// Translated ps_2_0 shaders drawn on Mesa, one point per pixel, compared with the interpreter
// sampling the same textures (nearest texel, repeat).
#include "os/d3d9shader/shader_builder.h"
#include "os/d3d9shader/shader_bytecode.h"
#include "tests/d3d9shader/shader_interp.h"
#include "tests/d3d9shader/gl_runner.h"
#include "tests/d3d9shader/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace d3d9shader_test {
namespace {

using namespace os::d3d9shader;

constexpr int kPixels = 32;
constexpr int kTexSize = 4;

// One shader under test. The body adds its instructions between the declarations and the finish
// call in runCase, so it can read v0, v1, t0 (xy), t1 and t2 and sample s0 and s1.
struct PixelCase {
    const char* name;
    std::function<void(ShaderBuilder&)> body;
    bool fog = false;  // Direct3D's fog after the shader
};

// Repeats on the CPU what GL does with nearest filtering and repeat wrapping. For u = -0.6 the
// fraction is 0.4, times 4 is 1.6, so column 1 is read. A bias in control changes nothing, as the
// textures have a single level.
Float4 texel(const std::vector<uint8_t>& tex, const Float4& coord, uint32_t control) {
    float u = coord[0], v = coord[1];
    if (control == kTexldProject) {
        u /= coord[3];
        v /= coord[3];
    }
    // The remainder matters for a tiny negative u, whose fraction can round up to 1.0 and would
    // otherwise give column 4.
    const int x = static_cast<int>(std::floor((u - std::floor(u)) * kTexSize)) % kTexSize;
    const int y = static_cast<int>(std::floor((v - std::floor(v)) * kTexSize)) % kTexSize;
    const uint8_t* p = &tex[static_cast<size_t>((y * kTexSize + x) * 4)];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

// A coordinate near the centre of a texel, away from the edges nearest sampling would split.
float texelCoord(Lcg& rng) {
    // The cell is a whole number from -8 to 7, so coordinates run from about -2 to 2 and exercise
    // wrapping on both sides. Cell -3 with offset 0.1 gives (-3 + 0.6) / 4 = -0.6.
    const float cell = std::floor(rng.next(-8.0f, 8.0f));
    return (cell + 0.5f + rng.next(-0.3f, 0.3f)) / kTexSize;
}

// Builds, translates and draws one case, then interprets it pixel by pixel. A failed ASSERT leaves
// just this function, so the remaining cases still run, and the trace adds the case name to
// failures.
void runCase(const PixelCase& pc) {
    SCOPED_TRACE(pc.name);
    ShaderBuilder b = ShaderBuilder::pixel(2, 0);
    b.dclInput(v(0)).dclInput(v(1)).dclInput(t(0).mask("xy")).dclInput(t(1)).dclInput(t(2));
    b.dclSampler(0).dclSampler(1);
    pc.body(b);
    const std::vector<uint32_t> tokens = b.finish();
    ShaderInfo info;
    std::string error;
    ASSERT_TRUE(validate(tokens.data(), tokens.size(), &info, &error)) << error;
    TranslateOptions options;
    options.pixelFog = pc.fog;
    const std::string glsl = translate(info, tokens.data(), tokens.size(), options);
    ASSERT_FALSE(glsl.empty());

    // The fixed seed and the fixed order of draws give all cases the same textures, pixels and
    // constants. Adding or moving a draw changes the values that follow it.
    Lcg rng(0xC0FFEEu);
    PixelInputs in;
    in.texWidth = in.texHeight = kTexSize;
    in.textures.assign(2, std::vector<uint8_t>(kTexSize * kTexSize * 4));
    // Values lie in [0, 256), so the cast cuts them to 0..255.
    for (auto& tex : in.textures)
        for (uint8_t& byte : tex) byte = static_cast<uint8_t>(rng.next(0.0f, 256.0f));
    in.pixels.resize(kPixels);
    for (int k = 0; k < kPixels; ++k) {
        auto& px = in.pixels[k];
        px[0] = rng.vec(0.0f, 1.0f);
        px[1] = rng.vec(0.0f, 1.0f);
        px[2] = {texelCoord(rng), texelCoord(rng), 0.0f, 1.0f};
        const float q = rng.next(0.5f, 2.0f);  // projected coordinates: t1 / t1.w lands on a texel centre
        px[3] = {texelCoord(rng) * q, texelCoord(rng) * q, rng.next(-1.0f, 1.0f), q};
        // Mixed signs in t2 give texkill some pixels to discard and some to keep.
        px[4] = rng.vec(-1.0f, 1.0f);
        for (int t = 5; t < 10; ++t) px[t] = {0, 0, 0, 1};
    }
    for (int k = 0; k < kPixels; ++k) in.fog.push_back(rng.next(-0.5f, 1.5f));  // clamped to 0..1
    in.fogColor = {0.25f, 0.5f, 0.75f, 0};
    in.constants.resize(kPixelConstantCount);
    for (Float4& cst : in.constants) cst = rng.vec(-1.0f, 1.0f);

    GlRunner* gl = GlRunner::instance(&error);
    ASSERT_NE(gl, nullptr) << error;
    std::vector<PixelResult> gpu;
    ASSERT_TRUE(gl->runPixel(glsl, in, &gpu, &error)) << error;

    Interpreter interp;
    ASSERT_TRUE(interp.load(tokens.data(), tokens.size(), &error)) << error;
    int drawn = 0;
    for (int k = 0; k < kPixels; ++k) {
        InterpInput ii;
        ii.v[0] = in.pixels[k][0];
        ii.v[1] = in.pixels[k][1];
        // Elements 0 and 1 of a pixel are the colours, so t0 starts at element 2.
        for (int t = 0; t < 8; ++t) ii.t[t] = in.pixels[k][2 + t];
        ii.c = in.constants;
        // Captures by reference, which is fine because the interpreter that calls it runs within
        // this iteration.
        ii.sample = [&](int sampler, const Float4& coord, uint32_t control) { return texel(in.textures.at(sampler), coord, control); };
        InterpOutput cpu;
        ASSERT_TRUE(interp.run(ii, &cpu, &error)) << error;
        if (pc.fog) {
            // The interpreter stops at the shader's own colour, so the fog is mixed in here. A
            // factor of 1 keeps the colour, 0 gives the fog colour, and alpha stays unchanged.
            // With fog 0.25, a red of 1 over fog red 0.25 becomes 0.25 + 0.75 * 0.25 = 0.4375.
            const float f = std::fmin(std::fmax(in.fog[k], 0.0f), 1.0f);
            for (int i = 0; i < 3; ++i) cpu.color[i] = in.fogColor[i] + (cpu.color[i] - in.fogColor[i]) * f;
        }
        const std::string at = "pixel " + std::to_string(k);
        EXPECT_EQ(gpu[k].drawn, !cpu.killed) << at;
        // Colours are compared where both sides kept the pixel; a disagreement has already failed
        // above.
        if (gpu[k].drawn && !cpu.killed) {
            expectClose(gpu[k].color, cpu.color, at + " colour");
            ++drawn;
        }
    }
    // Without this, a case in which both sides discard everything would pass without comparing a
    // single colour.
    EXPECT_GT(drawn, 0);
}

// Just the final colour is compared, so each body works its intermediate results into oC0, where a
// wrong instruction can show up.
const PixelCase kCases[] = {
    {"textured and coloured: texld mul mad add mov",
     [](ShaderBuilder& b) {
         b.texld(r(0), t(0), 0);
         b.op(Op::Mul, r(0), r(0), v(0));
         b.op(Op::Mad, r(1), r(0), c(1), v(1));
         b.op(Op::Add, r(1).mask("xyz"), r(1), -c(2).swz("zyxw"));
         b.op(Op::Mov, oC(0), r(1));
     }},
    {"two textures, projected, saturated, masked",
     [](ShaderBuilder& b) {
         b.def(5, 0.5f, 0.25f, 2.0f, 1.0f);
         b.texld(r(0), t(0), 1);
         b.texld(r(1), t(1), 0, kTexldProject);
         b.op(Op::Mad, r(2).sat(), r(0), c(5), r(1));
         // Two masked writes fill oC0 between them. In the second, the reversed swizzle makes y
         // take r1.z and z take r1.y, both times c5.z, which is 2.
         b.op(Op::Mov, oC(0).mask("xw"), r(2));
         b.op(Op::Mul, oC(0).mask("yz"), r(1).swz("wzyx"), c(5).swz("z"));
     }},
    {"arithmetic: sub dp3 dp4 cmp lrp dp2add abs nrm rcp min max frc",
     [](ShaderBuilder& b) {
         b.op(Op::Sub, r(0), t(2), v(0));
         // The scalar results go into separate components of r1, which the later Mad then reads as
         // one vector.
         b.op(Op::Dp3, r(1).mask("x"), r(0), c(3));
         b.op(Op::Dp4, r(1).mask("y"), t(2), c(4));
         b.op(Op::Cmp, r(2), r(0), v(0), v(1));
         b.op(Op::Lrp, r(3), v(0), t(2), c(6));
         b.op(Op::Dp2Add, r(1).mask("z"), t(2), c(7), c(8).swz("x"));
         b.op(Op::Abs, r(4), r(0));
         b.op(Op::Nrm, r(5), t(2));
         b.op(Op::Rcp, r(1).mask("w"), v(1).swz("x"));
         b.op(Op::Min, r(6), r(2), r(3));
         b.op(Op::Max, r(6), r(6), -r(4));
         b.op(Op::Frc, r(7), t(2));
         b.op(Op::Mad, r(6), r(5), r(1), r(6));
         b.op(Op::Add, oC(0), r(6), r(7));
     }},
    {"biased lookup and the rest: exp log pow sincos crs m3x3 rsq nop",
     [](ShaderBuilder& b) {
         b.texld(r(0), t(1), 1, kTexldBias);
         b.op(Op::Exp, r(1).mask("x"), t(2).swz("x"));
         b.op(Op::Log, r(1).mask("y"), v(0).swz("y"));
         b.op(Op::Pow, r(1).mask("z"), v(1).swz("z"), t(2).swz("w"));
         b.op(Op::Rsq, r(1).mask("w"), v(0).swz("x"));
         b.op(Op::SinCos, r(2).mask("xy"), t(2).swz("z"), c(0), c(1));
         b.op(Op::Crs, r(3).mask("xyz"), t(2), v(0));
         b.op(Op::M3x3, r(4).mask("xyz"), t(2), c(10));
         b.flow(Op::Nop);
         // Fills the two components that SinCos left unwritten, so r2 is complete before Mad reads
         // it.
         b.op(Op::Add, r(2).mask("zw"), r(0), r(4).swz("xxyz"));
         b.op(Op::Mad, r(5), r(1), c(3), r(2));
         b.op(Op::Mad, r(5).mask("xyz"), r(3), c(4), r(5));
         b.op(Op::Mov, oC(0), r(5));
     }},
    {"fog after the shader",
     [](ShaderBuilder& b) {
         b.texld(r(0), t(0), 0);
         b.op(Op::Mul, oC(0), r(0), v(0));
     },
     true},
    {"texkill",
     [](ShaderBuilder& b) {
         // Discards pixels where t2 has a negative component, which tests the drawn flag against
         // the interpreter's killed flag.
         b.texkill(t(2));
         b.op(Op::Mov, oC(0), v(1));
     }},
};

TEST(PixelTranslation, MatchesInterpreter) {
    for (const PixelCase& pc : kCases) runCase(pc);
}

}  // namespace
}  // namespace d3d9shader_test
