// A model as the writer sees it: every record of a "dgo" file, in file order, with names as
// plain text (the writer builds each owner's name pool and the references into it). Any
// format version 0 to 12 can be written; fields a version does not store are left out.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dgo {

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;
using Color = std::array<float, 4>;

// A name reference. Empty unless it has text; `raw` writes the three stored ints as given
// (for broken files).
struct Ref {
    std::string text;
    bool present = false;
    bool raw = false;
    int32_t address = 0, base = 0, length = 0;

    Ref() = default;
    Ref(const char* t) : text(t), present(true) {}
    Ref(std::string t) : text(std::move(t)), present(true) {}
    static Ref Raw(int32_t address, int32_t base, int32_t length) {
        Ref r;
        r.raw = true;
        r.address = address;
        r.base = base;
        r.length = length;
        return r;
    }
};

struct ShaderOpt {
    int32_t kind = 0; // 0 normal, 1 highlight, 2 furlight, 3 texlight, 4 texhighlight, 5 texfurlight
    Color colorA{1, 1, 1, 1}, colorB{0, 0, 0, 0};
    Ref texture1, texture2; // highlight and furlight use texture1 as their texture
    float value1 = 0, value2 = 0;
    Vec3 direction{0, 1, 0};
    Ref part, material;
    int32_t blend = 0;
    float edgeWidth = 0;
    Color edgeColor{0, 0, 0, 1};
};

struct TexArea {
    Ref name, part, material, texture;
    float u = 0, v = 0, width = 1, height = 1;
};

struct Event {
    int32_t kind = 5; // 0 texset, 1 se, 2/3 effect, 4 setcoll, 5 goframe, 6 texanim
    int32_t frame = 0;
    // texset: a target, b source; se and effect: a part, b bone; setcoll: a group;
    // texanim: a part, b material.
    Ref a, b;
    int32_t number = 0;  // se group, effect number, setcoll switch, goframe target
    int32_t sound = 0;   // se
    Vec3 position{0, 0, 0};
    Quat rotation{0, 0, 0, 1};
    Vec3 scale{1, 1, 1};
    Ref tag, trailPartA, trailBoneA, trailPartB, trailBoneB;
    int32_t life = -1;
    // texanim
    uint8_t waveOn = 0, waveByHeight = 0, scrollOn = 0;
    float waveAmplitude[2] = {0, 0}, waveCentre[2] = {0, 0};
    int32_t wavePeriod[2] = {0, 0};
    float scrollSpeed[2] = {0, 0}, scrollLimit[2] = {0, 0};
};

struct Material {
    std::string name;
    int32_t flags = 0;
    std::string texture;
    int32_t primType = 4;
    int32_t primCount = -1; // -1: index count / 3
    std::vector<uint32_t> indices;
    std::vector<std::array<uint32_t, 4>> vertices; // position, normal, colour, uv
    std::vector<Vec3> positions, normals;
    Vec3 pivot{0, 0, 0};
};

struct MapElement {
    uint32_t material = 0, vertex = 0;
    std::array<float, 6> value{0, 0, 0, 0, 0, 0};
};

struct Map {
    std::string name;
    std::vector<MapElement> elements;
};

struct Bone {
    std::string name, weightMap;
    Vec3 position{0, 0, 0}, second{0, 0, 0};
    std::vector<Bone> children;
};

// The 56-byte vertex of stored draw data.
struct Vertex {
    Vec3 position{0, 0, 0};
    std::array<float, 4> weight{1, 0, 0, 0};
    std::array<uint8_t, 4> bone{0, 0, 0, 0};
    Vec3 normal{0, 0, 1};
    uint32_t diffuse = 0xFFFFFFFF;
    float u = 0, v = 0;
};

struct Runtime {
    int32_t material = 0;
    std::vector<Vertex> vertices;
    int32_t maxWeights = 0;
    std::vector<uint16_t> indices;
    int32_t primType = 4;
    int32_t primCount = -1; // -1: index count / 3
    std::vector<uint32_t> palette;
};

struct Part {
    std::string name, pool;
    std::vector<uint32_t> colors;
    std::vector<std::array<float, 2>> uvs;
    std::vector<Material> materials;
    std::vector<Map> weightMaps, morphMaps;
    std::vector<Bone> bones;
    std::vector<ShaderOpt> shaders;
    std::vector<Runtime> runtimes; // written from version 2 on
};

struct GroupEntry {
    int32_t part = 0, parent = 0, parentBone = 0;
    std::string pool;
    Vec3 offset{0, 0, 0};
    std::vector<ShaderOpt> shaders;
};

struct PartGroup {
    std::string name;
    std::vector<GroupEntry> entries;
};

struct Sphere {
    int32_t part = 0, bone = 0;
    Vec3 centre{0, 0, 0};
    float radius = 1;
};

struct CollGroup {
    std::string name, second;
    int32_t kind = 0, flags = 1;
    std::vector<Sphere> spheres;
};

struct Key {
    int32_t frame = 0, flags = 0;
    Vec3 translation{0, 0, 0};
    Quat rotation{0, 0, 0, 1};
    Vec3 scale{1, 1, 1};
};

struct Morph {
    int32_t frame = 0, map = 0;
};

struct MorphGroup {
    std::string name;
    std::vector<Morph> morphs;
};

struct Motion {
    int32_t part = 0, bone = 0;
    std::vector<Key> keys;
    std::vector<MorphGroup> morphGroups;
};

struct Anim {
    std::string name, pool;
    int32_t flags = 0, length = 0, loopFrame = 0, group = 0;
    std::vector<ShaderOpt> shaders;
    std::vector<TexArea> texAreas;
    std::vector<Event> events;
    std::vector<Motion> motions;
};

// Filler for the legacy blocks that old versions carry (read and dropped by the engine).
struct Legacy {
    int32_t collisions = 0;                // legacy collision records (versions 0 to 3)
    std::vector<int32_t> blockAKinds;      // one legacy-A record with these sub-record kinds (version 6)
    int32_t blockBRecords = 0;             // legacy-B records (versions 0 to 6)
    int32_t treeDepth = 0;                 // depth of each legacy-B record's tree
};

struct Model {
    char magic[4] = {'L', '3', 'D', 'O'};
    int32_t version = 12;
    std::string name, pool;
    std::vector<ShaderOpt> shaders;
    std::vector<TexArea> texAreas;
    std::vector<Event> events;
    std::vector<Part> parts;
    std::vector<PartGroup> partGroups;
    std::vector<CollGroup> collGroups; // written from version 4 on
    Legacy legacy;
    std::vector<Anim> anims;
};

// The file bytes, every byte XORed with the low 8 bits of its offset.
std::vector<uint8_t> writeModel(const Model& model);
// The same bytes before the XOR step.
std::vector<uint8_t> writeModelPlain(const Model& model);

} // namespace dgo
