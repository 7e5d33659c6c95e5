#include "tests/graphics3d_effects/effect_env.h"

namespace efftest {

std::vector<uint8_t> compiled(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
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
    return effects().LoadData(nnid(slot), pack, name.c_str());
}

L3D_EFFECT_WORKROOT* EffectTest::play(L3D_EFFECT_DATA* data, int root, const void* key, const float* trailA,
                                      const float* trailB) {
    const float position[3] = {0, 0, 0}, rotation[4] = {0, 0, 0, 1}, scale[3] = {1, 1, 1};
    return effects().Play(data, root, 0, -1, position, rotation, scale, nullptr, key, nullptr, trailA, trailB);
}

} // namespace efftest
