/*
 * Reads one animation from a model stream and finds its motions again by part and bone. The stream
 * is sequential, so the order of the reads is the file format and must not change. Parts, bones,
 * part groups and morph maps are stored as numbers and turned into handles through the owning
 * model, which must have its parts and groups loaded before _Load is called.
 */
#include "graphics3d/L3DAnimData.h"

#include "base/LMessage.h"
#include "graphics3d/L3DModelMessages.h"
#include "graphics3d/L3DModelReader.h"
#include "graphics3d/L3DObjectData.h"
#include "graphics3d/L3DPartData.h"
#include "graphics3d/L3DPartGroupData.h"

using noxl::rcptr;

L3DAnimData::~L3DAnimData() {
    events.Reset();
    texAreas.Reset();
    shaders.Reset();
    motions.Reset();
    partGroup.Release();
    pool = "";
    name = "";
    owner.Release();
}

void L3DAnimData::_Load(const rcptr<L3DObjectData>& ownerHandle, L3DModelReader& in) {
    // Compared as unsigned, so a negative version is refused too: -1 becomes 4294967295.
    if (static_cast<uint32_t>(in.version) > static_cast<uint32_t>(L3D_MODEL_MAX_VERSION))
        lFatalError(l3d::msg::AnimBadVersion(), in.version);
    owner = ownerHandle;
    in.String(name);
    // The pool has to be read before the shader, texture area and event loaders, which take its
    // text and size.
    const size_t poolSize = in.String(pool);
    // Bit 1 of the stored flags is dropped: a stored 3 becomes 1.
    flags = in.Int() & ~2;
    length = in.Int();
    loopFrame = in.Int();
    partGroup = owner->GetPartGroupDataFromNumber(in.Int());
    L3DObjectData::_LoadShader(shaders, in, pool.c_str(), poolSize);
    L3DObjectData::_LoadTexArea(texAreas, in, pool.c_str(), poolSize);
    L3DObjectData::_LoadEvent(events, in, pool.c_str(), poolSize);

    // The 16 equals the four 32-bit numbers each motion has at least: part, bone, key count and
    // morph group count.
    l3dReadBlock(motions, in.Count(16), [&](L3D_ANIMDATA_MOT& mot) {
        mot.part = owner->GetPartDataFromNumber(in.Int());
        mot.bone = owner->GetPartBoneDataFromNumber(mot.part, in.Int());
        const int32_t keyCount = in.Count(sizeof(L3D_ANIMDATA_KEY));
        rcptr<L3D_ANIMDATA_KEY> keys;
        // All keys of a motion share one block, and the list holds a handle to each position in
        // it.
        keys.Allocate(static_cast<size_t>(keyCount));
        mot.keys.Clear();
        for (int32_t k = 0; k < keyCount; ++k) {
            in.Bytes(&keys[k], sizeof(L3D_ANIMDATA_KEY));
            rcptr<L3D_ANIMDATA_KEY> entry;
            entry.Offset(keys, k);
            mot.keys.AddTail(entry);
        }
        l3dReadBlock(mot.morphGroups, in.Count(8), [&](L3D_ANIMDATA_MORPHGROUP& group) {
            in.String(group.name);
            l3dReadBlock(group.morphs, in.Count(8), [&](L3D_ANIMDATA_MORPH& morph) {
                morph.frame = in.Int();
                const int32_t map = in.Int();
                // Morph maps belong to a part: a motion of no part can name none.
                if (!mot.part) {
                    if (map != 0) lFatalError("%s", l3d::msg::NoMorphMapNumber());
                    return;
                }
                morph.map = mot.part->GetMmapDataFromNumber(map);
            });
        });
    });
}

// Compares addresses, not names, so a null bone finds only the part's own motion. The first match
// wins.
rcptr<L3D_ANIMDATA_MOT> L3DAnimData::GetMotion(const L3DPartData* part, const L3D_PARTDATA_BONE* bone) {
    for (auto it = motions.Begin(); !motions.IsEnd(it); it = noxl::DList<L3D_ANIMDATA_MOT>::GetNext(it)) {
        rcptr<L3D_ANIMDATA_MOT> m = noxl::DList<L3D_ANIMDATA_MOT>::GetValue(it);
        if (m->part.get() == part && m->bone.get() == bone) return m;
    }
    // The fatal text names nothing; the log says which track of which animation is missing.
    const char* partName = part ? part->name.c_str() : "";
    if (bone) lLog(0, l3d::msg::NoBoneMotionNamed(), name.c_str(), bone->name, partName);
    else lLog(0, l3d::msg::NoMotionNamed(), name.c_str(), partName);
    lFatalError("%s", l3d::msg::NoMotion());
}
