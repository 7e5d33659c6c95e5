// Writers of the two effect formats ("EFSD" system definitions and "EFDT" effect data), from
// in-memory descriptions or from the small text form that efmake reads. Shared by efmake and
// the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace efmake {

struct Image {
    int32_t texture = 0;
    float uA = 0, vA = 0, uB = 1, vB = 1;
    float pivotX = 0.5f, pivotY = 0.5f;
    float colour[4] = {1, 1, 1, 1};
    int32_t blend = 0;
};
struct ModelVertex {
    float position[3] = {};
    float colour[4] = {1, 1, 1, 1};
    float st[2] = {};
};
struct Model {
    std::vector<ModelVertex> vertices;
    std::vector<int32_t> indices; // as stored: the low 16 bits are the vertex
};
struct Definition {
    std::vector<uint8_t> textureFlags;
    std::vector<Image> images;
    std::vector<Model> models;
};

// An event as described: the values of the slots its kind stores, in slot order (angles in
// degrees, as stored). Slots a version does not store are left out of the file.
struct Event {
    int32_t frame = 0;
    int32_t kind = 0;
    std::vector<double> values;
};
struct Part {
    uint32_t flags = 1;
    std::vector<Event> events;
};
struct Root {
    uint32_t flags = 0;
    Part self;
    std::vector<Part> parts;
    std::vector<int32_t> pairs; // version 0: the block read and discarded (even count)
};
struct Data {
    int32_t version = 4;
    std::vector<Root> roots;
};

// The number of values an event of the kind is described with (-1: no such kind).
int eventValueCount(int32_t kind);

// The stored, position-keyed bytes. An event whose value count does not fit its kind is
// written as far as its values go (for deliberately broken files).
std::vector<uint8_t> writeDefinition(const Definition& d);
std::vector<uint8_t> writeData(const Data& d);

// The text form: one record a line, '#' starts a comment.
//   efsd                         then: texture FLAGS | image TEX UA VA UB VB PX PY R G B A BLEND |
//                                      model | vertex X Y Z R G B A S T | index I...
//   efdt VERSION                 then: root FLAGS | part FLAGS | event FRAME KIND VALUES... | pairs A B...
// Events before a root's first "part" belong to the root's own part. Returns false with a
// message naming the line on a description it cannot write.
bool compile(const std::string& text, std::vector<uint8_t>& out, std::string& error);

} // namespace efmake
