// The generated pixel stages are keyed by exactly the states that change their code.
#include "os/d3d9/d3d9.h"
#include "os/d3d9/ff_fragment.h"

#include <gtest/gtest.h>

using namespace os::d3d9;

namespace {

// Shows which fixed-function states end up in the key of a generated pixel stage and what source
// text that key yields. A test starts from the default states, changes a few entries and turns the
// stage table, the render table and the texture mask into a key through fragmentKey. The key is
// then compared with another one, asked for its stage count, or passed to fragmentSource, whose
// text is searched for the expected texture reads. All of this runs on plain arrays, so no device
// or context is needed.
struct States {
    uint32_t stage[8][33] = {};
    uint32_t render[210] = {};
    uint32_t textured = 0xFF;  // stages with a texture
    States() {
        // Numbers that are not states stay 0, so the default lookup is asked for known states
        // only.
        for (uint32_t s = 0; s < 8; ++s)
            for (uint32_t t = 0; t < 33; ++t) stage[s][t] = isTextureStageState(t) ? defaultTextureStageState(s, t) : 0;
        for (uint32_t r = 0; r < 210; ++r) render[r] = isRenderState(r) ? defaultRenderState(r) : 0;
    }
    FragmentKey key() const { return fragmentKey(stage, render, textured); }
};

TEST(FragmentKey, OnlyStatesThatChangeTheCodeCount) {
    States base;
    FragmentKey k = base.key();
    // By default stage 0 modulates and stage 1 is disabled, so the chain ends after one stage.
    EXPECT_EQ(k.stageCount, 1u);
    struct Change {
        const char* what;
        void (*apply)(States&);
        // A mask bit counts only for a stage in use: 0xFE clears the bit of stage 0 and changes
        // the key, while 0xFD clears that of stage 1, which the defaults leave disabled.
        bool changesKey;
    } changes[] = {
        {"alpha reference (a uniform)", [](States& s) { s.render[RS_ALPHAREF] = 0x40; }, false},
        {"fog colour (a uniform)", [](States& s) { s.render[RS_FOGCOLOR] = 0xFF00FF; }, false},
        {"bump matrix", [](States& s) { s.stage[0][TSS_BUMPENVMAT00] = floatBits(2.0f); }, false},
        {"stage after the first disabled one", [](States& s) { s.stage[2][TSS_COLORARG1] = TA_DIFFUSE; }, false},
        {"alpha function without the test", [](States& s) { s.render[RS_ALPHAFUNC] = CMP_GREATER; }, false},
        {"colour operation", [](States& s) { s.stage[0][TSS_COLOROP] = TOP_ADD; }, true},
        {"argument modifier", [](States& s) { s.stage[0][TSS_COLORARG1] = TA_TEXTURE | TA_COMPLEMENT; }, true},
        {"second stage", [](States& s) { s.stage[1][TSS_COLOROP] = TOP_MODULATE; }, true},
        {"alpha test", [](States& s) { s.render[RS_ALPHATESTENABLE] = 1; s.render[RS_ALPHAFUNC] = CMP_GREATER; }, true},
        {"fog", [](States& s) { s.render[RS_FOGENABLE] = 1; }, true},
        {"texture coordinate index", [](States& s) { s.stage[0][TSS_TEXCOORDINDEX] = 1; }, true},
        {"no texture on the stage", [](States& s) { s.textured = 0xFE; }, true},
        {"no texture on a stage after the last", [](States& s) { s.textured = 0xFD; }, false},
    };
    for (const Change& c : changes) {
        // Fresh states for each row keep one change from hiding or causing the result of the next.
        States s;
        c.apply(s);
        FragmentKey other = s.key();
        EXPECT_EQ(!(other == k), c.changesKey) << c.what;
        if (!c.changesKey) {
            // Equal keys must hash alike or a hashed lookup would miss them. Different keys may
            // collide, so their hashes are not compared.
            EXPECT_EQ(FragmentKeyHash{}(other), FragmentKeyHash{}(k)) << c.what;
        }
    }
}

TEST(FragmentKey, SourceReadsEachStageTexture) {
    States s;
    s.stage[1][TSS_COLOROP] = TOP_ADD;
    // An index that differs from the stage number tells the two apart: the sampler follows the
    // stage (uTex1), the coordinates follow the index (vT3).
    s.stage[1][TSS_TEXCOORDINDEX] = 3;
    std::string src = fragmentSource(s.key());
    EXPECT_NE(src.find("texture(uTex0, vT0.xy)"), std::string::npos);
    EXPECT_NE(src.find("texture(uTex1, vT3.xy)"), std::string::npos);
    EXPECT_EQ(src.find("texture(uTex2"), std::string::npos);
}

TEST(FragmentKey, AStageWithoutATextureReadsWhiteAndNoCoordinates) {
    States s;
    s.stage[1][TSS_COLOROP] = TOP_ADD;
    s.stage[1][TSS_TEXCOORDINDEX] = 3;
    // Only bit 1 is set, so stage 0 stays in the chain but has nothing to sample.
    s.textured = 0x2;
    std::string src = fragmentSource(s.key());
    EXPECT_NE(src.find("vec4 tex0 = vec4(1.0);"), std::string::npos) << src;
    EXPECT_EQ(src.find("texture(uTex0"), std::string::npos) << src;
    EXPECT_EQ(src.find("vec4 vT0;"), std::string::npos) << src;
    // The input for coordinate set 3 is expected at location 5 even though set 0 is not declared.
    EXPECT_NE(src.find("AT(5) in vec4 vT3;"), std::string::npos) << src;
    EXPECT_NE(src.find("texture(uTex1, vT3.xy)"), std::string::npos) << src;
}

// A last stage that gives back the clamped result before it when its texture reads white adds
// nothing, and such a draw shares the key of the stages before it.
TEST(FragmentKey, ALastStageThatKeepsTheResultIsLeftOutWithoutATexture) {
    struct Case {
        const char* what;
        uint32_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, resultArg, textured;
        // White counts as 1, so white times current is current and the stage can go. White plus
        // current saturates, the complement of white gives 0, the diffuse alpha may differ from
        // the current one, and a result in the temporary leaves current alone in a different way;
        // those stages stay.
        bool leftOut;
    } cases[] = {
        {"texture times current", TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TA_CURRENT, 0x1, true},
        {"current times texture", TOP_MODULATE, TA_CURRENT, TA_TEXTURE, TOP_DISABLE, 0, 0, TA_CURRENT, 0x1, true},
        {"current selected", TOP_SELECTARG1, TA_CURRENT, TA_DIFFUSE, TOP_SELECTARG2, TA_DIFFUSE, TA_CURRENT, TA_CURRENT, 0x1, true},
        {"with a texture", TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TA_CURRENT, 0x3, false},
        {"an addition", TOP_ADD, TA_TEXTURE, TA_CURRENT, TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TA_CURRENT, 0x1, false},
        {"the complement", TOP_MODULATE, TA_TEXTURE | TA_COMPLEMENT, TA_CURRENT, TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TA_CURRENT, 0x1, false},
        {"the alpha of the diffuse", TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, TA_CURRENT, 0x1, false},
        {"into the temporary", TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TA_TEMP, 0x1, false},
    };
    States base;
    base.textured = 0x1;
    for (const Case& c : cases) {
        States s;
        s.textured = c.textured;
        const uint32_t states[][2] = {{TSS_COLOROP, c.colorOp},     {TSS_COLORARG1, c.colorArg1}, {TSS_COLORARG2, c.colorArg2},
                                      {TSS_ALPHAOP, c.alphaOp},     {TSS_ALPHAARG1, c.alphaArg1}, {TSS_ALPHAARG2, c.alphaArg2},
                                      {TSS_RESULTARG, c.resultArg}};
        for (auto [type, value] : states) s.stage[1][type] = value;
        const FragmentKey k = s.key();
        EXPECT_EQ(k.stageCount, c.leftOut ? 1u : 2u) << c.what;
        EXPECT_EQ(k == base.key(), c.leftOut) << c.what;
        // Two such stages go together; one after a stage that stays keeps that one.
        s.stage[2][TSS_COLOROP] = TOP_MODULATE;
        // Stage 2 has no texture in any row, since 0x1 and 0x3 both leave its bit clear. Trimming
        // therefore has to go on from the end: a single step would leave two stages where one is
        // expected.
        EXPECT_EQ(s.key().stageCount, c.leftOut ? 1u : 2u) << c.what << ", twice";
    }
    // The first stage stays: it clamps the diffuse colour.
    States alone;
    alone.textured = 0;
    EXPECT_EQ(alone.key().stageCount, 1u);
}

} // namespace
