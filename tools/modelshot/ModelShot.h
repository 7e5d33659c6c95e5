// A headless picture of a model: the model loaded through the engine, its named animation
// played to a frame, drawn by the renderer on the OpenGL device (EGL on Mesa) and read back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class L3DRenderer;
struct L3D_RENDERER_NNID;

namespace modelshot {

// The effect data a model's effect events play from, loaded as the game loads it: the system's
// (the definition "effdef.dat" and the data "effdata.dat" of one folder, for "effect" events)
// first, then the model's folder's own ("effdata.dat", for "effect2" events). A file that is not
// there gives empty data, as in the game, so an event that plays from it stops the engine.
struct Effects {
    std::string systemFolder; // empty: no system effects
    std::string modelData;    // empty: "effdata.dat" beside the model
};

// How the model is looked at and lit. The camera looks at the centre of the posed model from
// the eye direction, as far away as frames it; by default from above and in front, so that a
// model standing up and one lying in the floor plane (a stage) both show their faces.
struct View {
    float eye[3] = {0.0f, 0.6f, 1.0f};          // from the model's centre towards the camera
    float light[3] = {0.4f, 0.5f, 0.77f};       // towards the light
    float lightColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // colour A of the renderer's default option
    float ambient[4] = {0.35f, 0.35f, 0.4f, 1.0f};   // colour B
    bool fog = false;
    float fogStart = 0.0f, fogEnd = 0.0f;       // linear, in view depth (world units)
    float fogColor[3] = {0.4f, 0.4f, 0.4f};
};

struct Shot {
    uint32_t width = 320, height = 240;
    View view;
    Effects effects;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, top row first
};

// Loads the effects into the renderer's effect manager (discarding what it held) and gives the
// name id to place the model's instance under, so that its effect events find their data.
// The pack registry serves the files through an override of its own while they load (one the
// caller installed makes that fatal). false with a message in error when a named file or
// folder is not there; the engine's own refusals of the files raise LExceptGame.
bool loadEffects(L3DRenderer& renderer, const std::string& modelPath, const Effects& effects,
                 const L3D_RENDERER_NNID*& nnid, std::string& error);

// Every base texture is a checker of white and light grey and every option texture a flat
// grey, so that shading and texture coordinates show without the image files; textures are
// shared by name. The shot's effects are loaded; what they start is not drawn. An empty
// animation name keeps the rest pose. false with a message in error on any failure.
bool shoot(const std::string& modelPath, const std::string& archivePath, const std::string& anim, int frame,
           Shot& shot, std::string& error);

// Writes the shot as an RGB PNG.
bool writePng(const std::string& path, const Shot& shot);

} // namespace modelshot
