// Texture pictures drawn from a text description of soft shapes in rectangles of one picture
// (the cells of an effect texture): each texel gets a colour and an alpha, written as a colour
// picture and its alpha companion, the two files the engine's texture loader pairs by name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace texmake {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;   // R, G, B per texel, top row first
    std::vector<uint8_t> alpha; // one byte per texel, top row first
};

// The text form, one record a line ('#' starts a comment):
//   picture W H                      first: the size in texels (1 to 1024 each)
//   glow X Y W H [RRGGBB]            a soft disc fading from the centre
//   spark X Y W H RAYS [RRGGBB]      a small bright core with RAYS (2 to 16) thin rays
//   ring X Y W H RADIUS WIDTH [RRGGBB]   a soft circle; both as fractions of half the cell
//   ramp X Y W H [RRGGBB]            alpha rising from the left edge to the right, soft at the
//                                    top and bottom (a trail's band: old samples on the left)
//   fill X Y W H [RRGGBB]            opaque
// A shape fills its cell (X, Y, W, H in texels, inside the picture) with its colour (white when
// not given) and its alpha, replacing what an earlier shape drew there; texels of no cell are
// black and transparent. Returns false with a message naming the line when it cannot draw.
bool draw(const std::string& text, Picture& out, std::string& error);

// The two files of a picture, 24-bit Windows bitmaps: its colours, and its alpha as grey levels
// (the companion; the engine takes the alpha from its green channel).
std::vector<uint8_t> colourFile(const Picture& p);
std::vector<uint8_t> alphaFile(const Picture& p);

// "x/name.bmp" -> "x/name_a.bmp": the companion the engine looks for beside a picture.
std::string companionPath(const std::string& picturePath);

} // namespace texmake
