// The effect suites' world: an effect manager (without a renderer, or over the renderer of the
// renderer suites), a folder pack the effect files are written into, and fixtures from
// efmake's text form.
#pragma once
#include <string>
#include <vector>

#include "base/lfm.h"
#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DRenderer.h"
#include "graphics3d/LResManager.h"
#include "graphics3d/headless/HeadlessDevice.h"
#include "os/msgbox/recording.h"
#include "tests/graphics3d_renderer/renderer_env.h"
#include "tests/support/temp_dir.h"
#include "tools/efmake/effect_writer.h"

namespace efftest {

// The stored bytes of a text description (a test failure when efmake refuses it).
std::vector<uint8_t> compiled(const std::string& text);

// A definition of `images` images over one texture, image i with blend kind blends[i] (0 when
// not given) and the rectangle (0,0)-(1,1) with its pivot at (0.5, 0.5).
std::string definitionText(int images, const std::vector<int>& blends = {});

// Effects on a real OpenGL device (headless Mesa through EGL): a renderer over the shader
// archive, and a folder pack (packName, in a temporary folder) that the effect files are read
// from. A member of the pixel tests.
class MesaEffects {
public:
    // false when no OpenGL 3.3 context can be made (the test skips then).
    bool Open(uint32_t width, uint32_t height, const char* packName);
    ~MesaEffects();
    L3DEffectManager& effects() { return *renderer->effectManager; }
    // The folder of the pack.
    std::string folder() const { return dir.path() + "/" + packName_; }
    // The live effects drawn over a clear background and read back: 0xAARRGGBB, top row first.
    std::vector<uint32_t> Draw(uint32_t background);

    os::RecordingMessageBox rec;
    l3d::HeadlessDevice gl;
    noxl::rcptr<L3DRenderer> renderer = noxl::rcptr<L3DRenderer>::Make();
    testsupport::TempDir dir;
    int pack = 0;

private:
    std::string packName_;
    uint32_t width_ = 0, height_ = 0;
};

class EffectTest : public rendertest::RendererTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The definition from a description (the manager without a renderer).
    void define(const std::string& text);
    // Effect data written as "<name>.dat" into the pack and loaded under NNID slot i.
    L3D_EFFECT_DATA* load(const std::string& text, int slot = 0, const std::string& name = "fx");
    NNID nnid(int slot) const { return &nnids_[slot]; }
    L3D_EFFECT_WORKROOT* play(L3D_EFFECT_DATA* data, int root = 0, const void* key = nullptr,
                              const float* trailA = nullptr, const float* trailB = nullptr);
    // Tasks n frames.
    void run(int n) {
        for (int i = 0; i < n; ++i) effects().Task();
    }
    // The manager under test: the renderer's when the test made one, else a bare one.
    L3DEffectManager& effects() { return renderer->effectManager ? *renderer->effectManager : bare; }

    testsupport::TempDir dir;
    int pack = 0;
    L3DEffectManager bare;

private:
    L3D_RENDERER_NNID nnids_[4];
};

} // namespace efftest
