// The fixed-function pixel stages as generated GLSL fragment shaders: the texture stages in
// use (up to the first disabled colour operation), alpha test, the specular add and vertex fog,
// keyed by exactly the states that change the code, so that each combination is compiled once.
#pragma once
#include <cstdint>
#include <string>

namespace os::d3d9 {

struct FragmentKey {
    struct Stage {
        uint32_t colorOp = 1, colorArg1 = 0, colorArg2 = 0, colorArg0 = 0;
        uint32_t alphaOp = 1, alphaArg1 = 0, alphaArg2 = 0, alphaArg0 = 0;
        uint32_t resultArg = 1;
        uint32_t texCoord = 0;  // the vT# the stage samples with
        uint32_t textured = 0;  // 1 when a texture is set; without one the stage reads white
    };
    Stage stage[8];
    uint32_t stageCount = 0;  // stages before the first disabled colour operation
    uint32_t alphaFunc = 8;   // CMP_ALWAYS: no test
    bool fog = false;
    bool specular = false;
    bool operator==(const FragmentKey& o) const;
};

struct FragmentKeyHash {
    size_t operator()(const FragmentKey& k) const;
};

// The key of the device's current stage states. stageStates is [8][33], render [210]; bit i of
// texturedStages is set when stage i has a texture.
FragmentKey fragmentKey(const uint32_t (*stageStates)[33], const uint32_t* renderStates, uint32_t texturedStages);

// Whether the stages of the key are built: premodulation and bump mapping are not, and the
// modulate-add operations are colour operations only. False with the reason otherwise.
bool fragmentSupported(const FragmentKey& key, std::string* why);

// GLSL 330 core of a supported key. Inputs vD0, vD1, the vT# a texture is read with, vFog;
// uniforms uTex0..uTex7 (a stage without a texture reads white, a constant), uTextureFactor,
// uFogColor, uAlphaRef (0..255), uStageConstant[8].
std::string fragmentSource(const FragmentKey& key);

} // namespace os::d3d9
