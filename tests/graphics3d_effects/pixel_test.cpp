// The six blend kinds on a real OpenGL device (headless Mesa through EGL): a half-transparent
// full-screen quad of a known texture over a known background, read back and compared with
// the blend equation of each kind. Skipped without OpenGL 3.3.
#include <gtest/gtest.h>

#include <cmath>

#include "base/LMessage.h"
#include "base/lfm.h"
#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DRenderer.h"
#include "graphics3d/headless/HeadlessDevice.h"
#include "os/msgbox/recording.h"
#include "tests/graphics3d_renderer/renderer_env.h"
#include "tests/graphics3d_effects/effect_env.h"
#include "tests/support/image_writers.h"
#include "tests/support/temp_dir.h"

using namespace os::d3d9;
using noxl::rcptr;

namespace efftest {
namespace {

constexpr uint32_t kW = 64, kH = 48;
constexpr uint8_t kTexture[3] = {200, 100, 50};
constexpr uint32_t kBackground = 0xFF4080C0u;

class BlendPixelTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        lSetMessageMode(kLMessageBox);
        if (!gl.Open(kW, kH, kL3DWantMipmap)) GTEST_SKIP() << "no OpenGL 3.3";
        noxl::DData archive;
        ASSERT_TRUE(archive.Open(rendertest::archivePath().c_str()));
        renderer->Create(rcptr<L3DDevice>::View(&device), nullptr, archive);
        lfmClearPack();
        lfmSetApplicationFolder((dir.path() + "/").c_str());
        pack = lfmRegistPack("data");
    }
    void TearDown() override {
        renderer.Release();
        gl.Close();
        lfmClearPack();
        lfmSetApplicationFolder("");
    }

    os::RecordingMessageBox rec;
    l3d::HeadlessDevice gl;
    L3DDevice& device = gl.device;
    rcptr<L3DRenderer> renderer = rcptr<L3DRenderer>::Make();
    testsupport::TempDir dir;
    int pack = 0;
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
    dir.write("data/effdef0.png", testsupport::writePng(png));
    dir.write("data/effdef.dat", compiled(definitionText(1, {kind})));
    dir.write("data/fx.dat", compiled("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 0 18 4 4 1\nevent 0 13 0 0 -1\n"
                                      "event 0 8 1 1 1 0.5\nevent 9 0\n"));
    L3DEffectManager& effects = *renderer->effectManager;
    effects._LoadProp(pack, "effdef");
    static L3D_RENDERER_NNID id;
    L3D_EFFECT_DATA* data = effects.LoadData(&id, pack, "fx");
    const float position[3] = {0, 0, 0}, rotation[4] = {0, 0, 0, 1}, scale[3] = {1, 1, 1};
    effects.Play(data, 0, 0, -1, position, rotation, scale, nullptr, nullptr, nullptr, nullptr, nullptr);
    effects.Task();

    LMat view, projection;
    D3DXMatrixIdentity(&view);
    D3DXMatrixOrthoOffCenterRH(&projection, -1, 1, -1, 1, 0.1f, 10.0f);
    renderer->SetViewProjection(view, projection);
    Device* d = device.device;
    Viewport vp;
    vp.width = kW;
    vp.height = kH;
    d->setViewport(vp);
    d->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, kBackground, 1.0f, 0);
    ASSERT_TRUE(succeeded(d->beginScene()));
    effects.Draw();
    renderer->FlushZsd();
    d->endScene();
    std::vector<uint32_t> px;
    ASSERT_TRUE(gl.ReadBackBuffer(px));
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
