// A collision group: a named set of spheres of one kind, each fixed to a part or a bone.
#pragma once
#include <cstdint>

#include "base/DList.h"
#include "base/DString.h"
#include "base/rcptr.h"
#include "os/d3dx/d3dx.h"

class L3DModelReader;
class L3DObjectData;
class L3DPartData;
struct L3D_PARTDATA_BONE;

// Flag bits of a collision group.
inline constexpr int32_t L3D_COLLGROUP_ENABLED = 0x1;    // enabled in a new object instance
inline constexpr int32_t L3D_COLLGROUP_ON_NODES = 0x10000; // spheres ride on part and bone nodes (kinds 3-5)

struct L3D_COLLDATA_SPHERE {
    noxl::rcptr<L3DPartData> part;
    noxl::rcptr<L3D_PARTDATA_BONE> bone; // null: fixed to the part
    D3DXVECTOR3 centre = {0, 0, 0};
    float radius = 0; // files of versions 5 and 6 store none: 0
};

class L3DCollGroupData {
public:
    ~L3DCollGroupData();

    void _Load(const noxl::rcptr<L3DObjectData>& owner, L3DModelReader& in);
    void _SetFlagsFromType();

    noxl::rcptr<L3DObjectData> owner; // non-owning
    noxl::DString name;
    noxl::DString secondName; // kept, not interpreted
    int32_t kind = 0;
    int32_t flags = 0;
    noxl::DList<L3D_COLLDATA_SPHERE> spheres;
};
