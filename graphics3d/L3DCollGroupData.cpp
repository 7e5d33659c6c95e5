/*
 * Reads one collision group from a model file and ties its spheres to the parts and bones of the
 * owning object. _Load takes the kind and flags first, lets _SetFlagsFromType derive the node bit
 * from the kind, and then reads the spheres, whose layout depends on the file version.
 */
#include "graphics3d/L3DCollGroupData.h"

#include "base/LMessage.h"
#include "graphics3d/L3DModelMessages.h"
#include "graphics3d/L3DModelReader.h"
#include "graphics3d/L3DObjectData.h"
#include "graphics3d/L3DPartData.h"

using noxl::rcptr;

L3DCollGroupData::~L3DCollGroupData() {
    spheres.Reset();
    secondName = "";
    name = "";
    owner.Release();
}

void L3DCollGroupData::_Load(const rcptr<L3DObjectData>& ownerHandle, L3DModelReader& in) {
    if (in.version < 4 || in.version > L3D_MODEL_MAX_VERSION) lFatalError(l3d::msg::CollGroupBadVersion(), in.version);
    owner = ownerHandle;
    in.String(name);
    in.String(secondName);
    kind = in.Int();
    if (kind == 6) kind = 0;
    // The node bit in the file is ignored; the kind alone decides it.
    flags = in.Int() & ~L3D_COLLGROUP_ON_NODES;
    _SetFlagsFromType();

    l3dReadBlock(spheres, in.Count(24), [&](L3D_COLLDATA_SPHERE& s) {
        s.part = owner->GetPartDataFromNumber(in.Int());
        // The bone number is looked up within the part, so the part must come first.
        s.bone = owner->GetPartBoneDataFromNumber(s.part, in.Int());
        s.centre = in.Vec3();
        if (in.version == 5 || in.version == 6) in.Skip(12);
        else s.radius = in.Float();
    });
}

void L3DCollGroupData::_SetFlagsFromType() {
    switch (kind) {
    case 0:
    case 1:
    case 2: flags &= ~L3D_COLLGROUP_ON_NODES; break;
    case 3:
    case 4:
    case 5: flags |= L3D_COLLGROUP_ON_NODES; break;
    default: lFatalError(l3d::msg::CollGroupBadKind(), kind);
    }
}
