// The generated pixel stages are keyed by exactly the states that change their code.
#include "os/d3d9/d3d9.h"
#include "os/d3d9/ff_fragment.h"

#include <gtest/gtest.h>

using namespace os::d3d9;

namespace {

struct States {
    uint32_t stage[8][33] = {};
    uint32_t render[210] = {};
    States() {
        for (uint32_t s = 0; s < 8; ++s)
            for (uint32_t t = 0; t < 33; ++t) stage[s][t] = isTextureStageState(t) ? defaultTextureStageState(s, t) : 0;
        for (uint32_t r = 0; r < 210; ++r) render[r] = isRenderState(r) ? defaultRenderState(r) : 0;
    }
    FragmentKey key() const { return fragmentKey(stage, render); }
};

TEST(FragmentKey, OnlyStatesThatChangeTheCodeCount) {
    States base;
    FragmentKey k = base.key();
    EXPECT_EQ(k.stageCount, 1u);
    struct Change {
        const char* what;
        void (*apply)(States&);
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
    };
    for (const Change& c : changes) {
        States s;
        c.apply(s);
        FragmentKey other = s.key();
        EXPECT_EQ(!(other == k), c.changesKey) << c.what;
        if (!c.changesKey) {
            EXPECT_EQ(FragmentKeyHash{}(other), FragmentKeyHash{}(k)) << c.what;
        }
    }
}

TEST(FragmentKey, SourceReadsEachStageTexture) {
    States s;
    s.stage[1][TSS_COLOROP] = TOP_ADD;
    s.stage[1][TSS_TEXCOORDINDEX] = 3;
    std::string src = fragmentSource(s.key());
    EXPECT_NE(src.find("texture(uTex0, vT0.xy)"), std::string::npos);
    EXPECT_NE(src.find("texture(uTex1, vT3.xy)"), std::string::npos);
    EXPECT_EQ(src.find("texture(uTex2"), std::string::npos);
}

} // namespace
