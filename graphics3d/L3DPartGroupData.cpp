/*
 * Loads the list that places a model's parts, each entry tying a part to a parent part and bone
 * with an offset and its own shader options. The numbers in the stream are resolved through the
 * owning object while loading, so that object's parts and bones must already be available. Once
 * all entries are read, the parent links are checked for cycles; GetInfo later finds the entry of
 * a given part.
 */
#include "graphics3d/L3DPartGroupData.h"

#include <unordered_map>
#include <vector>

#include "base/LMessage.h"
#include "graphics3d/L3DModelMessages.h"
#include "graphics3d/L3DModelReader.h"
#include "graphics3d/L3DObjectData.h"
#include "graphics3d/L3DPartData.h"

using noxl::rcptr;

L3DPartInfoData::~L3DPartInfoData() {
    shaders.Reset();
    parentBone.Release();
    parentPart.Release();
    pool = "";
    part.Release();
}

L3DPartGroupData::~L3DPartGroupData() {
    // The entries hold handles obtained from owner and are dropped before it.
    entries.Reset();
    name = "";
    owner.Release();
}

void L3DPartGroupData::_Load(const rcptr<L3DObjectData>& ownerHandle, L3DModelReader& in) {
    if (static_cast<uint32_t>(in.version) > static_cast<uint32_t>(L3D_MODEL_MAX_VERSION))
        lFatalError(l3d::msg::PartGroupBadVersion(), in.version);
    // Set before the entries are read, because the callback looks up parts through it.
    owner = ownerHandle;
    in.String(name);
    l3dReadBlock(entries, in.Count(32), [&](L3DPartInfoData& e) {
        e.part = owner->GetPartDataFromNumber(in.Int());
        const size_t poolSize = in.String(e.pool);
        e.parentPart = owner->GetPartDataFromNumber(in.Int());
        // The bone number belongs to the parent part, so that part has to be resolved first.
        e.parentBone = owner->GetPartBoneDataFromNumber(e.parentPart, in.Int());
        e.offset = in.Vec3();
        L3DObjectData::_LoadShader(e.shaders, in, e.pool.c_str(), poolSize);
    });
    // Needs the complete list, since a cycle can run through entries in any order.
    refuseCycles(in);
}

// The part tree is built level by level from the roots, each level the entries whose parent
// part is placed by the level above: a part that is its own ancestor would never end it.
void L3DPartGroupData::refuseCycles(L3DModelReader&) {
    // Children of each part, as entry indices.
    std::vector<const L3DPartInfoData*> list;
    for (auto it = entries.Begin(); !entries.IsEnd(it); it = noxl::DList<L3DPartInfoData>::GetNext(it))
        list.push_back(static_cast<const L3DPartInfoData*>(it->value));
    std::unordered_map<const L3DPartData*, std::vector<const L3DPartData*>> children;
    // An entry without a parent or without a part adds no link and cannot close a cycle.
    for (const L3DPartInfoData* e : list)
        if (e->parentPart && e->part) children[e->parentPart.get()].push_back(e->part.get());

    // Depth-first colouring without recursion: 1 on the current path, 2 done.
    std::unordered_map<const L3DPartData*, int> colour;
    // Every part that has children serves as a start, so cycles that no root reaches are found
    // too.
    for (const auto& start : children) {
        if (colour[start.first] != 0) continue;
        struct Frame {
            const L3DPartData* part;
            size_t next;
        };
        std::vector<Frame> stack{{start.first, 0}};
        colour[start.first] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            // Uses find because operator[] would insert childless parts into the map that the
            // outer loop is walking.
            auto found = children.find(f.part);
            if (found == children.end() || f.next == found->second.size()) {
                colour[f.part] = 2;
                stack.pop_back();
                continue;
            }
            // Moves on to the next child before descending, so the frame resumes there. The push
            // below may invalidate f, which is not used after it.
            const L3DPartData* child = found->second[f.next++];
            int& c = colour[child];
            // A child still on the current path closes a cycle. If A is the parent of B and B of
            // A, the walk from A marks A and B with 1 and then meets A again. A part reached twice
            // by separate paths has colour 2 and is simply skipped.
            if (c == 1) lFatalError(l3d::msg::PartGroupCycle(), name.c_str());
            if (c == 0) {
                c = 1;
                stack.push_back(Frame{child, 0});
            }
        }
    }
}

// Compares addresses, not names, and returns the first match. A part that is not in the group is
// fatal, so callers never get a null handle.
rcptr<L3DPartInfoData> L3DPartGroupData::GetInfo(const L3DPartData* part) {
    for (auto it = entries.Begin(); !entries.IsEnd(it); it = noxl::DList<L3DPartInfoData>::GetNext(it)) {
        rcptr<L3DPartInfoData> e = noxl::DList<L3DPartInfoData>::GetValue(it);
        if (e->part.get() == part) return e;
    }
    lLog(0, l3d::msg::NoPartInfoNamed(), name.c_str(), part ? part->name.c_str() : "");
    lFatalError("%s", l3d::msg::NoPartInfo());
}
