// A part group assembles parts into a tree: each entry places a part under a parent part (or
// a bone of it) at an offset, with shader options of its own.
#pragma once
#include <cstdint>

#include "base/DList.h"
#include "base/DString.h"
#include "base/rcptr.h"
#include "graphics3d/L3DShaderOption.h"
#include "os/d3dx/d3dx.h"

class L3DModelReader;
class L3DObjectData;
class L3DPartData;
struct L3D_PARTDATA_BONE;

struct L3DPartInfoData {
    noxl::rcptr<L3DPartData> part;
    noxl::DString pool;
    noxl::rcptr<L3DPartData> parentPart;       // null: a root
    noxl::rcptr<L3D_PARTDATA_BONE> parentBone; // null: hangs from the parent part itself
    D3DXVECTOR3 offset = {0, 0, 0};
    noxl::DList<L3D_RENDERER_SHADEROPT> shaders;

    const noxl::rcptr<L3DPartData>& GetParentPart() const { return parentPart; }
    const noxl::rcptr<L3D_PARTDATA_BONE>& GetParentBone() const { return parentBone; }
    ~L3DPartInfoData();
};

class L3DPartGroupData {
public:
    ~L3DPartGroupData();

    void _Load(const noxl::rcptr<L3DObjectData>& owner, L3DModelReader& in);
    // The entry that places the part (by identity); none is fatal.
    noxl::rcptr<L3DPartInfoData> GetInfo(const L3DPartData* part);

    noxl::rcptr<L3DObjectData> owner; // non-owning
    noxl::DString name;
    noxl::DList<L3DPartInfoData> entries;

private:
    void refuseCycles(L3DModelReader& in);
};
