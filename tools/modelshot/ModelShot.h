// A headless picture of a model: the model loaded through the engine, its named animation
// played to a frame, drawn by the renderer on the OpenGL device (EGL on Mesa) and read back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace modelshot {

struct Shot {
    uint32_t width = 320, height = 240;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, top row first
};

// Every base texture is a checker of the material's own colours and every option texture a
// flat grey, so that shading and texture coordinates show without the image files. An empty
// animation name keeps the rest pose. false with a message in error on any failure.
bool shoot(const std::string& modelPath, const std::string& archivePath, const std::string& anim, int frame,
           Shot& shot, std::string& error);

// Writes the shot as an RGB PNG.
bool writePng(const std::string& path, const Shot& shot);

} // namespace modelshot
