// Texture animations: scroll cycles, the wave's table index, and the per-frame step on an
// instance's material.
#include <cmath>
#include <limits>

#include "base/DMath.h"
#include "tests/graphics3d_instances/instance_env.h"

using noxl::rcptr;
using insttest::InstanceTest;
using insttest::onePart;

namespace {

TEST(ScrollSteps, CountsAreClampedBeforeTheyBecomeIntegers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float limit, extreme, speed;
        uint32_t steps;
    } cases[] = {
        {1, 0, 0.25f, 5},            // offsets 0, 0.25, 0.5, 0.75, 1
        {1, 0.5f, 0.25f, 3},
        {-1, 0, -0.5f, 3},           // downwards to the limit
        {0, 1, 0.25f, 1},            // already past the limit: offset 0 only
        {1, 0, 0, 1},                // no speed
        {1e30f, 0, 1e-30f, 2147483648u},
        {nan, 0, 0.25f, 1},
        {1, 0, nan, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(l3dScrollSteps(c.limit, c.extreme, c.speed), c.steps) << c.limit << " " << c.extreme << " " << c.speed;
}

TEST(WaveIndex, ShortPeriodsReadIndexZero) {
    EXPECT_EQ(l3dWaveIndex(0, 0), 0u);
    EXPECT_EQ(l3dWaveIndex(5, 0), 0u);
    EXPECT_EQ(l3dWaveIndex(0, 1), 0u);
    // Period 2: phase 0 and phase 1 (a full turn, 4096 AND 4095) read the same entry.
    EXPECT_EQ(l3dWaveIndex(0, 2), 0u);
    EXPECT_EQ(l3dWaveIndex(1, 2), 0u);
    EXPECT_EQ(l3dWaveIndex(1, 5), 1024u); // a quarter turn
}

using TextureAnimTest = InstanceTest;

TEST_F(TextureAnimTest, ScrollAndWaveOnTheMaterial) {
    noxl::_DMathInitTables();
    instanceOf(onePart("", ""));
    L3D_PARTINST_MAT& m = instance->parts.GetHead()->materials[0];
    L3D_OBJINST_TEXANIM anim;
    anim.material = &m;
    anim.scroll = true;
    anim.scrollSpeedU = 0.25f;
    anim.scrollLimitU = 1;
    anim.wave = true;
    anim.waveAmpV = 0.5f;
    anim.wavePeriodV = 1; // below 2: index 0 every frame (cosine 1)
    rcptr<L3D_OBJINST_TSR> t = rcptr<L3D_OBJINST_TSR>::Make();
    t->Start(&anim);
    EXPECT_EQ(t->stepsU, 5u);
    instance->textureAnims.AddTail(t);
    const float expected[] = {0, 0.25f, 0.5f, 0.75f, 1, 0};
    for (float u : expected) {
        instance->ForwardAnimFrame();
        EXPECT_FLOAT_EQ(m.vertices[0].uv[0], u);
        EXPECT_FLOAT_EQ(m.vertices[0].uv[1], 0.5f);
        EXPECT_TRUE(m.flags & kL3DMatWrap);
    }
    // A rewind ends the animation; no animation restores the coordinates.
    instance->Rewind();
    EXPECT_EQ(instance->textureAnims.GetCount(), 0);
    instance->SetAnim(nullptr, 0);
    EXPECT_FLOAT_EQ(m.vertices[0].uv[1], 0);
    instance->ForwardAnimFrame();
    EXPECT_FALSE(m.flags & kL3DMatWrap);
}

} // namespace
