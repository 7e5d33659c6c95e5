// The six blend kinds on a real OpenGL device (headless Mesa through EGL): a half-transparent
// full-screen quad of a known texture over a known background, read back and compared with
// the blend equation of each kind. Skipped without OpenGL 3.3.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DRenderer.h"
#include "tests/graphics3d_renderer/renderer_env.h"
#include "tests/graphics3d_effects/effect_env.h"
#include "tests/support/image_writers.h"

using namespace os::d3d9;

namespace efftest {
namespace {

constexpr uint32_t kW = 64, kH = 48;
constexpr uint8_t kTexture[3] = {200, 100, 50};
constexpr uint32_t kBackground = 0xFF4080C0u;

class BlendPixelTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!gl.Open(kW, kH, "data")) GTEST_SKIP() << "no OpenGL 3.3";
    }
    MesaEffects gl;
};

// One channel of src * srcFactor + dst * dstFactor by the kind's row (a: source alpha).
float blended(int kind, float s, float d, float a) {
    switch (kind) {
    case 0: return s * a + d * (1 - a);
    case 1: return s * a + d;
    case 2: return s + d * (1 - a);
    case 3: return s * d;
    case 4: return s * (1 - d) + d * (1 - a);
    default: return s * d + d;
    }
}

TEST_P(BlendPixelTest, TheKindsRowOfTheTable) {
    const int kind = GetParam();
    testsupport::PngSpec png;
    png.width = png.height = 2;
    for (int i = 0; i < 4; ++i) png.samples.insert(png.samples.end(), kTexture, kTexture + 3);
    gl.dir.write("data/effdef0.png", testsupport::writePng(png));
    gl.dir.write("data/effdef.dat", compiled(definitionText(1, {kind})));
    gl.dir.write("data/fx.dat", compiled("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 0 18 4 4 1\nevent 0 13 0 0 -1\n"
                                         "event 0 8 1 1 1 0.5\nevent 9 0\n"));
    L3DEffectManager& effects = gl.effects();
    effects._LoadProp(gl.pack, "effdef");
    static L3D_RENDERER_NNID id;
    L3D_EFFECT_DATA* data = effects.LoadData(&id, gl.pack, "fx");
    const float position[3] = {0, 0, 0}, rotation[4] = {0, 0, 0, 1}, scale[3] = {1, 1, 1};
    effects.Play(data, 0, 0, -1, position, rotation, scale, nullptr, nullptr, nullptr, nullptr, nullptr);
    effects.Task();

    LMat view, projection;
    D3DXMatrixIdentity(&view);
    D3DXMatrixOrthoOffCenterRH(&projection, -1, 1, -1, 1, 0.1f, 10.0f);
    gl.renderer->SetViewProjection(view, projection);
    const std::vector<uint32_t> px = gl.Draw(kBackground);
    ASSERT_EQ(px.size(), size_t(kW) * kH);
    const uint32_t got = px[(kH / 2) * kW + kW / 2];
    const float a = 128.0f / 255.0f; // the part's alpha 0.5 as a colour byte
    for (int c = 0; c < 3; ++c) {
        const float s = kTexture[c] / 255.0f;
        const float dst = ((kBackground >> (16 - 8 * c)) & 0xFF) / 255.0f;
        const float want = std::fmin(1.0f, blended(kind, s, dst, a)) * 255.0f;
        const float have = static_cast<float>((got >> (16 - 8 * c)) & 0xFF);
        EXPECT_NEAR(have, want, 2.0f) << "kind " << kind << " channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, BlendPixelTest, ::testing::Range(0, 6));

} // namespace
} // namespace efftest
