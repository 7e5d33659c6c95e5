// Animation events and texture areas as stored in a model. Events are one record type per
// kind, reached through the base class; what each does when it fires belongs to the
// instance side.
#pragma once
#include <cstdint>

#include "base/DObject.h"
#include "base/rcptr.h"
#include "graphics3d/L3DNameRef.h"
#include "os/d3dx/d3dx.h"

// A named rectangle of a texture (texture coordinates).
struct L3D_OBJDATA_TEXAREA {
    L3D_NAMEREF name;
    L3D_NAMEREF part;
    L3D_NAMEREF material;
    L3D_NAMEREF texture;
    float u, v, width, height;
};

enum : int32_t {
    L3D_EVENT_TEXSET = 0,
    L3D_EVENT_SE = 1,
    L3D_EVENT_EFFECT = 2,
    L3D_EVENT_EFFECT2 = 3, // the same record, drawing from the second effect data
    L3D_EVENT_SETCOLL = 4,
    L3D_EVENT_GOFRAME = 5,
    L3D_EVENT_TEXANIM = 6,
};

struct L3D_OBJDATA_EVENT : noxl::DObject {
    int32_t frame = 0;
    int32_t kind = 0;

    // A new record of the kind with empty references; null for a kind outside 0 to 6.
    static noxl::rcptr<L3D_OBJDATA_EVENT> _Create(int32_t kind);
};

struct L3D_OBJDATA_EVENT_TEXSET : L3D_OBJDATA_EVENT {
    L3D_NAMEREF target; // the area replaced (its part, material and rectangle)
    L3D_NAMEREF source; // the replacing area (its texture and rectangle)
};

struct L3D_OBJDATA_EVENT_SE : L3D_OBJDATA_EVENT {
    int32_t group = 0; // sound-effect group of the object instance (stored from version 9)
    int32_t sound = 0;
    L3D_NAMEREF part;
    L3D_NAMEREF bone;
};

struct L3D_OBJDATA_EVENT_EFFECT : L3D_OBJDATA_EVENT {
    int32_t effect = 0;
    int32_t life = -1; // frames; -1 endless (stored from version 12)
    L3D_NAMEREF part;
    L3D_NAMEREF bone;
    D3DXVECTOR3 position = {0, 0, 0};
    D3DXQUATERNION rotation = {0, 0, 0, 1};
    D3DXVECTOR3 scale = {1, 1, 1};
    L3D_NAMEREF tag;
    L3D_NAMEREF trailPartA; // from version 10
    L3D_NAMEREF trailBoneA;
    L3D_NAMEREF trailPartB; // from version 11
    L3D_NAMEREF trailBoneB;
};

struct L3D_OBJDATA_EVENT_SETCOLL : L3D_OBJDATA_EVENT {
    L3D_NAMEREF group;
    int32_t mode = 0; // bit 0 turns the group on, bit 1 off
};

struct L3D_OBJDATA_EVENT_GOFRAME : L3D_OBJDATA_EVENT {
    int32_t target = 0;
};

struct L3D_OBJDATA_EVENT_TEXANIM : L3D_OBJDATA_EVENT {
    L3D_NAMEREF part;
    L3D_NAMEREF material;
    uint8_t waveOn = 0;
    float waveAmplitudeU = 0, waveAmplitudeV = 0;
    uint8_t waveByHeight = 0;
    float waveCentreU = 0, waveCentreV = 0;
    int32_t wavePeriodU = 0, wavePeriodV = 0;
    uint8_t scrollOn = 0;
    float scrollSpeedU = 0, scrollSpeedV = 0;
    float scrollLimitU = 0, scrollLimitV = 0;
};
