// An animation of a model: one motion per animated part or bone (keyframes and morph
// groups), the part group it drives, and its own shader options, texture areas and events.
#pragma once
#include <cstdint>

#include "base/DList.h"
#include "base/DString.h"
#include "base/rcptr.h"
#include "graphics3d/L3DObjectEvent.h"
#include "graphics3d/L3DShaderOption.h"
#include "os/d3dx/d3dx.h"

class L3DModelReader;
class L3DObjectData;
class L3DPartData;
class L3DPartGroupData;
struct L3D_PARTDATA_BONE;
struct L3D_PARTDATA_MMAP;

inline constexpr int32_t L3D_ANIM_TEXCOORDS = 0x1; // the animation changes texture coordinates

// Key flag bits.
inline constexpr int32_t L3D_ANIMKEY_HIDDEN = 0x1; // the part is not drawn while this key is current
inline constexpr int32_t L3D_ANIMKEY_SPLINE = 0x2; // spline segment to the next key

// 48 bytes, identical in the file and in memory.
struct L3D_ANIMDATA_KEY {
    int32_t frame;
    int32_t flags;
    D3DXVECTOR3 translation;
    D3DXQUATERNION rotation;
    D3DXVECTOR3 scale;
};
static_assert(sizeof(L3D_ANIMDATA_KEY) == 48, "keys are stored as 48 bytes");

struct L3D_ANIMDATA_MORPH {
    int32_t frame = 0;
    noxl::rcptr<L3D_PARTDATA_MMAP> map; // null: none
};

struct L3D_ANIMDATA_MORPHGROUP {
    noxl::DString name;
    noxl::DList<L3D_ANIMDATA_MORPH> morphs;
};

struct L3D_ANIMDATA_MOT {
    noxl::rcptr<L3DPartData> part;
    noxl::rcptr<L3D_PARTDATA_BONE> bone; // null: the part's own node
    noxl::DList<L3D_ANIMDATA_KEY> keys;
    noxl::DList<L3D_ANIMDATA_MORPHGROUP> morphGroups;
};

class L3DAnimData {
public:
    ~L3DAnimData();

    void _Load(const noxl::rcptr<L3DObjectData>& owner, L3DModelReader& in);
    // The motion of the part and bone (identities; a null bone is the part's own node); none
    // is fatal.
    noxl::rcptr<L3D_ANIMDATA_MOT> GetMotion(const L3DPartData* part, const L3D_PARTDATA_BONE* bone);
    const noxl::rcptr<L3DPartGroupData>& GetPartGroup() const { return partGroup; }

    noxl::rcptr<L3DObjectData> owner; // non-owning
    noxl::DString name;
    noxl::DString pool;
    int32_t flags = 0;
    int32_t length = 0;
    int32_t loopFrame = 0;
    noxl::rcptr<L3DPartGroupData> partGroup; // null for part-group number 0
    noxl::DList<L3D_ANIMDATA_MOT> motions;
    noxl::DList<L3D_RENDERER_SHADEROPT> shaders;
    noxl::DList<L3D_OBJDATA_TEXAREA> texAreas;
    noxl::DList<L3D_OBJDATA_EVENT> events;
};
