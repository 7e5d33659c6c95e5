// The two stored forms behind the effects: the system definition ("EFSD": textures, images and
// models shared by every effect) and effect data ("EFDT": roots of part timelines). Both are
// position-keyed (each byte XORed with the low 8 bits of its position). The event layout table
// below is the one description of which payload fields each event kind stores, in which order,
// and since which version; the reader here and the writer of tools/efmake both follow it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rcptr.h"
#include "graphics3d/L3DRendererVertex.h"

struct L3DTexture;
namespace os::d3d9 {
class Texture;
}

inline constexpr uint32_t kL3DEffectDefinitionMagic = 0x44534645; // "EFSD"
inline constexpr uint32_t kL3DEffectDataMagic = 0x54444645;       // "EFDT"
inline constexpr int32_t kL3DEffectDataMaxVersion = 4;
inline constexpr int32_t kL3DEffectEventKinds = 40;
inline constexpr int32_t kL3DEffectBlendKinds = 6;
inline constexpr int32_t kL3DEffectBuiltinModels = 5; // models -1 to -5
inline constexpr float kL3DEffectDegree = 0.017453292f;

// Root flags.
inline constexpr uint32_t kL3DEffectRootFollow = 0x1;
inline constexpr uint32_t kL3DEffectRootStop = 0x2;
inline constexpr uint32_t kL3DEffectRootKeyed = 0x10000; // set at load: registered under its owner key
// Part flags.
inline constexpr uint32_t kL3DEffectPartFollow = 0x1;
inline constexpr uint32_t kL3DEffectPartStop = 0x2;

// One payload field of an event kind as stored: the slot it fills, its type, and the first
// version that stores it (earlier versions put `fallback` into the slot).
enum class L3DEffectFieldType : uint8_t { Int, Float, Degrees };
struct L3D_EFFECT_FIELD {
    uint8_t slot;
    L3DEffectFieldType type;
    uint8_t sinceVersion;
    int32_t fallback;
};
struct L3D_EFFECT_EVENT_LAYOUT {
    uint8_t count;
    L3D_EFFECT_FIELD fields[9];
};
// The payload layout of event kind 0 to 39.
const L3D_EFFECT_EVENT_LAYOUT& l3dEffectEventLayout(int32_t kind);
// Which slots of a kind hold image numbers and which the model number (-1 none).
struct L3D_EFFECT_EVENT_REFS {
    int8_t image0, image1, model;
};
L3D_EFFECT_EVENT_REFS l3dEffectEventRefs(int32_t kind);

// An event in memory: frame, kind and nine payload slots (ints or float bits by kind).
struct L3D_EFFECT_EVENT {
    int32_t frame = 0;
    int32_t kind = 0;
    uint32_t p[9] = {};

    int32_t I(int i) const { return static_cast<int32_t>(p[i]); }
    float F(int i) const {
        float f;
        std::memcpy(&f, &p[i], sizeof(f));
        return f;
    }
    void SetI(int i, int32_t v) { p[i] = static_cast<uint32_t>(v); }
    void SetF(int i, float v) { std::memcpy(&p[i], &v, sizeof(v)); }
};

struct L3D_EFFECT_PARTREF {
    uint32_t flags = 0;
    std::vector<L3D_EFFECT_EVENT> events; // sorted by frame
};

struct L3D_EFFECT_ROOT {
    uint32_t flags = 0;
    L3D_EFFECT_PARTREF self;
    std::vector<L3D_EFFECT_PARTREF> parts;
};

// The 56-byte image record.
struct L3D_EFFECT_IMAGE {
    int32_t texture = 0;
    float uA = 0, vA = 0, uB = 0, vB = 0;
    float pivotX = 0, pivotY = 0;
    uint8_t unused[8] = {};
    float colour[4] = {};
    int32_t blend = 0;
};
static_assert(sizeof(L3D_EFFECT_IMAGE) == 56);

struct L3D_EFFECT_MODEL_VERTEX {
    float position[3];
    float colour[4];
    float st[2];
};
static_assert(sizeof(L3D_EFFECT_MODEL_VERTEX) == 36);

struct L3D_EFFECT_MODEL {
    std::vector<L3D_EFFECT_MODEL_VERTEX> vertices;
    std::vector<uint16_t> indices; // a triangle list, each below the vertex count
};

// The user data of a drawn element: a blend kind and the Direct3D texture it draws with.
struct L3D_EFFECT_BLENDPAIR {
    int32_t blend = 0;
    os::d3d9::Texture* texture = nullptr;
};
struct L3D_EFFECT_TEXTURE {
    noxl::rcptr<L3DTexture> texture;
    L3D_EFFECT_BLENDPAIR pairs[kL3DEffectBlendKinds];
};

// A parsed system definition (textures as their flag bytes).
struct L3D_EFFECT_DEFINITION {
    std::vector<uint8_t> textureFlags;
    std::vector<L3D_EFFECT_IMAGE> images;
    std::vector<L3D_EFFECT_MODEL> models;
};

// Parsers over a whole stored file. `file` names it in messages (the pack file name); every
// failure is fatal with the message of the fault.
void l3dEffectParseDefinition(const uint8_t* bytes, size_t size, const char* file, L3D_EFFECT_DEFINITION& out);
// Image and model numbers are checked against imageCount and modelCount.
void l3dEffectParseData(const uint8_t* bytes, size_t size, const char* file, uint32_t imageCount,
                        uint32_t modelCount, std::vector<L3D_EFFECT_ROOT>& out);
