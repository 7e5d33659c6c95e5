/*
 * Builds and clears away the world the effect suites run in. Text descriptions become stored
 * bytes, which either go straight to the manager as its definition or are written into a temporary
 * folder pack and loaded back by name. The application folder and the pack list are shared by the
 * whole process, so both fixtures set them before registering their pack and clear them again at
 * the end.
 */
#include "tests/graphics3d_effects/effect_env.h"

#include "base/LMessage.h"

namespace efftest {

std::vector<uint8_t> compiled(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    // EXPECT, because ASSERT cannot be used in a function that returns a value: after a refusal
    // the caller goes on with whatever compile left in out.
    EXPECT_TRUE(efmake::compile(text, out, error)) << error;
    return out;
}

std::string definitionText(int images, const std::vector<int>& blends) {
    std::string t = "efsd\ntexture 0\n";
    for (int i = 0; i < images; ++i)
        t += "image 0 0 0 1 1 0.5 0.5 1 1 1 1 " +
             std::to_string(i < static_cast<int>(blends.size()) ? blends[i] : 0) + "\n";
    return t;
}

bool MesaEffects::Open(uint32_t width, uint32_t height, const char* packName) {
    lSetMessageMode(kLMessageBox);
    if (!gl.Open(width, height, kL3DWantMipmap)) return false;
    width_ = width;
    height_ = height;
    packName_ = packName;
    noxl::DData archive;
    EXPECT_TRUE(archive.Open(rendertest::archivePath().c_str()));
    renderer->Create(noxl::rcptr<L3DDevice>::View(&gl.device), nullptr, archive);
    lfmClearPack();
    lfmSetApplicationFolder((dir.path() + "/").c_str());
    pack = lfmRegistPack(packName);
    return true;
}

MesaEffects::~MesaEffects() {
    // The renderer was created over a view of gl's device, so it must go before the device closes.
    renderer.Release();
    gl.Close();
    lfmClearPack();
    lfmSetApplicationFolder("");
}

std::vector<uint32_t> MesaEffects::Draw(uint32_t background) {
    using namespace os::d3d9;
    Device* d = gl.device.device;
    Viewport vp;
    vp.width = width_;
    vp.height = height_;
    // Set before the clear, which in Direct3D 9 is confined to the current viewport.
    d->setViewport(vp);
    d->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, background, 1.0f, 0);
    EXPECT_TRUE(succeeded(d->beginScene()));
    effects().Draw();
    renderer->FlushZsd();
    d->endScene();
    std::vector<uint32_t> px;
    EXPECT_TRUE(gl.ReadBackBuffer(px));
    return px;
}

void EffectTest::SetUp() {
    RendererTest::SetUp();
    lfmClearPack();
    lfmSetApplicationFolder((dir.path() + "/").c_str());
    pack = lfmRegistPack("data");
    bare.Init(noxl::rcptr<L3DRenderer>());
}

void EffectTest::TearDown() {
    bare.Release();
    RendererTest::TearDown();
    lfmClearPack();
    lfmSetApplicationFolder("");
}

void EffectTest::define(const std::string& text) {
    const std::vector<uint8_t> bytes = compiled(text);
    effects().SetProp(bytes.data(), bytes.size(), "effdef.dat");
}

L3D_EFFECT_DATA* EffectTest::load(const std::string& text, int slot, const std::string& name) {
    dir.write("data/" + name + ".dat", compiled(text));
    // Slots run from 0 to 3. Loading into a slot already used ends in a message, so a second load
    // in one test needs another slot.
    return effects().LoadData(nnid(slot), pack, name.c_str());
}

L3D_EFFECT_WORKROOT* EffectTest::play(L3D_EFFECT_DATA* data, int root, const void* key, const float* trailA,
                                      const float* trailB) {
    const float position[3] = {0, 0, 0}, rotation[4] = {0, 0, 0, 1}, scale[3] = {1, 1, 1};
    return effects().Play(data, root, 0, -1, position, rotation, scale, nullptr, key, nullptr, trailA, trailB);
}

} // namespace efftest
