// A headless picture of a model: the model loaded through the engine, its named animation
// played to a frame, drawn by the renderer on the OpenGL device (EGL on Mesa) and read back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace modelshot {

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
    std::vector<uint32_t> pixels; // 0xAARRGGBB, top row first
};

// Every base texture is a checker of white and light grey and every option texture a flat
// grey, so that shading and texture coordinates show without the image files; textures are
// shared by name. An empty animation name keeps the rest pose. false with a message in error
// on any failure.
bool shoot(const std::string& modelPath, const std::string& archivePath, const std::string& anim, int frame,
           Shot& shot, std::string& error);

// Writes the shot as an RGB PNG.
bool writePng(const std::string& path, const Shot& shot);

} // namespace modelshot
