// Object instances: creation, look-ups, playback (animation switch, one frame forward,
// rewind), the part-group tree and the collision groups with their spheres.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/LMessage.h"
#include "graphics3d/L3DInstance.h"
#include "graphics3d/L3DInstanceMessages.h"

using noxl::rcptr;

namespace {

} // namespace

// Scales, then rotates, then moves, in the row-vector order of D3DX. With scale 2, no rotation and
// position (10, 0, 0), the point (1, 0, 0) lands at 12; moving first would give 22.
void l3dMakeTransformMatrix(const L3D_TRANSFORM& t, LMat& out) {
    LMat s, r, m;
    D3DXMatrixScaling(&s, t.scale.x, t.scale.y, t.scale.z);
    D3DXMatrixRotationQuaternion(&r, &t.rotation);
    D3DXMatrixMultiply(&m, &s, &r);
    LMat tr;
    D3DXMatrixTranslation(&tr, t.position.x, t.position.y, t.position.z);
    D3DXMatrixMultiply(&out, &m, &tr);
}

void l3dMatrixTranslation(const D3DXVECTOR3& v, LMat& out) { D3DXMatrixTranslation(&out, v.x, v.y, v.z); }
void l3dMatrixScaling(const D3DXVECTOR3& v, LMat& out) { D3DXMatrixScaling(&out, v.x, v.y, v.z); }

rcptr<L3DObjectInstance> L3DRenderer::CreateObjectInstance(const rcptr<L3DObjectData>& model,
                                                           const L3D_OBJINST_DESC& desc) {
    rcptr<L3DObjectInstance> instance = rcptr<L3DObjectInstance>::Make();
    instance->Create(rcptr<L3DRenderer>::View(this), model, desc);
    // The instance is added only once Create has finished, so the renderer does not list a
    // half-built one.
    _AddObjectInstance(instance);
    return instance;
}

// ---- collision and part groups ----

void L3DCollGroupInstance::Create(const rcptr<L3DObjectInstance>& ownerHandle, const rcptr<L3DCollGroupData>& d) {
    owner = ownerHandle;
    data = d;
    // Only bit 0, the on/off state, is live in the instance; the other flags are read from the
    // data.
    flags = static_cast<uint32_t>(d->flags) & 1u;
    count = 0;
    spheres.Create(static_cast<size_t>(d->spheres.GetCount()));
    d->spheres.ForEachValue([&](L3D_COLLDATA_SPHERE& s) {
        // count is the write index here and ends as the number of spheres. Centre and radius are
        // copies, so the model's own values stay as the rest position.
        L3D_COLLINST_SPHERE& out = spheres[count++];
        out.data = rcptr<L3D_COLLDATA_SPHERE>::View(&s);
        out.centre = s.centre;
        out.radius = s.radius;
    });
}

void L3DPartGroupInstance::Create(const rcptr<L3DObjectInstance>& ownerHandle, const rcptr<L3DPartGroupData>& d) {
    owner = ownerHandle;
    data = d;
    _BuildLevel(nullptr);
}

// Builds the tree one level at a time: first the entries without a parent, then those whose parent
// part is in the level before. A body, an arm on the body and a hand on the arm give three levels
// of one link. It stops when a level finds nothing, and an entry whose parents do not lead back to
// a root gets no link.
void L3DPartGroupInstance::_BuildLevel(const L3D_PARTGROUPINST_DATASET* parent) {
    struct Candidate {
        L3DPartInfoData* entry;
        const L3D_PARTGROUPINST_LINK* parent;
    };
    std::vector<Candidate> found;
    if (!parent || parent->count == 0) {
        if (!parent) data->entries.ForEachValue([&](L3DPartInfoData& e) {
            if (!e.parentPart) found.push_back({&e, nullptr});
        });
    } else {
        for (uint32_t i = 0; i < parent->count; ++i) {
            const L3D_PARTGROUPINST_LINK& link = parent->links[i];
            data->entries.ForEachValue([&](L3DPartInfoData& e) {
                // The stored address points into the parent level's links, an array sized once and
                // kept alive by the levels list.
                if (e.parentPart && e.parentPart.get() == link.part->part.get()) found.push_back({&e, &link});
            });
        }
    }
    if (found.empty()) return;
    rcptr<L3D_PARTGROUPINST_DATASET> level = rcptr<L3D_PARTGROUPINST_DATASET>::Make();
    level->count = static_cast<uint32_t>(found.size());
    level->links.Create(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        L3D_PARTGROUPINST_LINK& l = level->links[i];
        // This look-up is fatal when the part has no instance, so the owner must create its parts
        // before its part groups.
        l.part = owner->GetPartInstance(found[i].entry->part.get());
        if (found[i].parent) {
            l.parentPart = found[i].parent->part;
            if (found[i].entry->parentBone) l.parentBone = l.parentPart->GetBoneHandle(found[i].entry->parentBone.get());
        }
    }
    // Appended before the next level is built, which keeps parents ahead of children as Update
    // needs.
    levels.AddTail(level);
    _BuildLevel(level.get());
}

// Levels run from the roots down, so a parent's matrix already belongs to this frame when its
// children read it. A link without a bone follows the parent part's own node.
void L3DPartGroupInstance::Update(const LMat& root, const L3D_TRANSFORM& rootTransform) {
    levels.ForEachValue([&](L3D_PARTGROUPINST_DATASET& level) {
        for (uint32_t i = 0; i < level.count; ++i) {
            L3D_PARTGROUPINST_LINK& l = level.links[i];
            if (!l.parentPart) l.part->Update(root, rootTransform);
            else {
                const L3D_PARTINST_NODE& n = l.parentBone ? l.parentBone->node : l.parentPart->node;
                l.part->Update(n.world, n.transform);
            }
        }
    });
}

// ---- the object instance ----

L3DObjectInstance::~L3DObjectInstance() { Release(); }

void L3DObjectInstance::Create(const rcptr<L3DRenderer>& rendererHandle, const rcptr<L3DObjectData>& model,
                               const L3D_OBJINST_DESC& d) {
    renderer = rendererHandle;
    data = model;
    desc = d;
    transform = L3D_TRANSFORM();
    L3DEffectManager* effects = renderer->effectManager.get();
    commonEffectData = effects ? effects->GetFirstData() : nullptr;
    // An nnid of 0, like a missing effect manager, leaves the instance without effect data of its
    // own.
    ownEffectData = effects && desc.nnid ? effects->GetData(desc.nnid) : nullptr;
    flags = 0;
    // Puts the event sets and playback state in order while the lists are still empty; the second
    // call below resets the parts once they exist.
    SetAnim(nullptr, 1);

    data->collGroups.ForEachValue([&](L3DCollGroupData& g) {
        rcptr<L3DCollGroupInstance> ci = rcptr<L3DCollGroupInstance>::Make();
        ci->Create(self(), rcptr<L3DCollGroupData>::View(&g));
        collGroups.AddTail(ci);
    });
    data->parts.ForEachValue([&](L3DPartData& p) {
        rcptr<L3DPartInstance> pi = rcptr<L3DPartInstance>::Make();
        // The part joins the list before its Create runs, so a look-up made from inside Create can
        // find it.
        parts.AddTail(pi);
        pi->Create(self(), &p);
    });
    data->partGroups.ForEachValue([&](L3DPartGroupData& g) {
        rcptr<L3DPartGroupInstance> gi = rcptr<L3DPartGroupInstance>::Make();
        gi->Create(self(), rcptr<L3DPartGroupData>::View(&g));
        partGroups.AddTail(gi);
    });

    sphereCount = 0;
    // The first pass counts the spheres of groups that are not on nodes, the second stores
    // pointers to them. Groups of 3, 2 (on nodes) and 4 give a table of 7. The pointers hold
    // because a group's sphere array is sized once.
    uint32_t total = 0;
    collGroups.ForEachValue([&](L3DCollGroupInstance& g) {
        if (!(g.data->flags & L3D_COLLGROUP_ON_NODES)) total += g.count;
    });
    if (total) sphereTable.Allocate(total);
    collGroups.ForEachValue([&](L3DCollGroupInstance& g) {
        if (g.data->flags & L3D_COLLGROUP_ON_NODES) return;
        for (uint32_t i = 0; i < g.count; ++i) sphereTable[sphereCount++] = &g.spheres[i];
    });

    L3DAnimInstance::__CreateEvents(*this, modelEvents, data->events, nullptr);
    SetAnim(nullptr, 1);
    flags |= kCreating;
    // Runs one frame straight away, so a new instance has its parts and spheres placed before the
    // caller's first step. The flag marks that this frame belongs to creation.
    Rewind();
    ForwardAnimFrame();
    flags &= ~kCreating;
}

void L3DObjectInstance::Release() {
    // Sounds and effects follow transforms of the parts freed below.
    _stopOwned();
    currentPartGroup.Release();
    // Animations and part groups refer to parts, so they are emptied first.
    anims.Reset();
    partGroups.Reset();
    parts.Reset();
    collGroups.Reset();
    // The active sets point at events of the animations just freed and must not be walked again.
    activeEventSetCount = 0;
    textureAnims.Reset();
    sphereTable.Release();
    sphereCount = 0;
    modelEvents.states.Release();
    modelEvents.count = 0;
    if (renderer && renderer->seManager) renderer->seManager->UnloadGroups(seGroups);
    seGroups.count = 0;
    seGroups.groups.Release();
    data.Release();
    // A second Release finds no renderer and skips this, so the destructor may follow an explicit
    // call.
    if (renderer) {
        L3DRenderer* r = renderer.get();
        renderer.Release();
        r->RemoveObjectInstance(this);
    }
}

rcptr<L3DPartInstance> L3DObjectInstance::GetPartInstance(const L3DPartData* part) {
    for (auto it = parts.Begin(); !parts.IsEnd(it); it = noxl::DList<L3DPartInstance>::GetNext(it)) {
        rcptr<L3DPartInstance> p = noxl::DList<L3DPartInstance>::GetValue(it);
        if (p->part.get() == part) return p;
    }
    lFatalError("%s", l3d::msg::NoPartInstance());
}

L3D_PARTINST_MAT* L3DObjectInstance::_GetPartMat(const char* partName, const char* materialName) {
    rcptr<L3DPartData> p = data->GetPartDataFromName(partName);
    // An unknown part name gives null, but a part of the model without an instance is fatal in
    // GetPartInstance.
    if (!p) return nullptr;
    return GetPartInstance(p.get())->GetMat(materialName);
}

rcptr<L3DAnimData> L3DObjectInstance::FindAnim(const char* name) {
    const size_t length = std::strlen(name);
    rcptr<L3DAnimData> found;
    for (auto it = data->anims.Begin(); !data->anims.IsEnd(it) && !found; it = noxl::DList<L3DAnimData>::GetNext(it)) {
        rcptr<L3DAnimData> a = noxl::DList<L3DAnimData>::GetValue(it);
        // Measures the stored name up to its first zero byte, unlike the part look-up, which uses
        // the full stored length.
        if (l3dNameEquals(a->name.c_str(), std::strlen(a->name.c_str()), name, length)) found = a;
    }
    return found;
}

// The model must have an animation called "start"; without one this is fatal.
rcptr<L3DAnimInstance> L3DObjectInstance::CreateAnim() {
    rcptr<L3DAnimData> a = FindAnim("start");
    if (!a) lFatalError(l3d::msg::NoAnimation(), "start");
    return GetAnimInstance(a);
}

// Keeps one instance per animation and creates it on first use, so callers asking for the same
// animation share its state.
rcptr<L3DAnimInstance> L3DObjectInstance::GetAnimInstance(const rcptr<L3DAnimData>& anim) {
    for (auto it = anims.Begin(); !anims.IsEnd(it); it = noxl::DList<L3DAnimInstance>::GetNext(it)) {
        rcptr<L3DAnimInstance> a = noxl::DList<L3DAnimInstance>::GetValue(it);
        if (a->data.get() == anim.get()) return a;
    }
    rcptr<L3DAnimInstance> a = rcptr<L3DAnimInstance>::Make();
    L3DAnimInstance::_Create(anim, self(), *a);
    anims.AddTail(a);
    return a;
}

// Returns each group to the on/off state stored in the model, undoing what events have switched.
void L3DObjectInstance::ResetCollGroups() {
    collGroups.ForEachValue([](L3DCollGroupInstance& g) {
        if (g.data->flags & L3D_COLLGROUP_ENABLED) g.flags |= 1u;
        else g.flags &= ~1u;
    });
}

// With reset 0 and an animation, running sounds, effects, texture animations and the model's event
// position carry on, and only nodes that get a different track are reset. A null animation resets
// everything whatever the flag says.
void L3DObjectInstance::SetAnim(const rcptr<L3DAnimInstance>& anim, uint8_t reset) {
    if (reset || !anim) {
        _stopOwned();
        textureAnims.Clear();
        ResetCollGroups();
        modelEvents.frame = -1;
        modelEvents.next = 0;
    }
    // Slot 0 holds the model's own events; the animation's set joins as slot 1 only if it has any.
    activeEventSets[0] = &modelEvents;
    activeEventSetCount = 1;

    if (anim) {
        if (reset)
            parts.ForEachValue([](L3DPartInstance& p) {
                p.node.flags |= kL3DNodeResetPose;
                p.node.track = nullptr;
                L3DPartInstance::_DetachBoneTracks(p.rootBones.get(), p.rootBoneCount);
            });
        // If no group matches, this stays empty and ForwardAnimFrame places every part directly
        // under the root.
        currentPartGroup.Release();
        for (auto it = partGroups.Begin(); !partGroups.IsEnd(it); it = noxl::DList<L3DPartGroupInstance>::GetNext(it)) {
            rcptr<L3DPartGroupInstance> g = noxl::DList<L3DPartGroupInstance>::GetValue(it);
            if (g->data.get() == anim->data->partGroup.get()) {
                currentPartGroup = g;
                break;
            }
        }
        for (uint32_t i = 0; i < anim->trackCount; ++i) {
            L3D_ANIMINST_PART& t = anim->tracks[i];
            for (uint32_t s = 0; s < t.matSetCount; ++s) {
                L3D_ANIMINST_MATSET& set = t.matSets[s];
                L3D_PARTINST_MAT& m = *set.material;
                // The base follows the new set only while it is still the old set's base; one
                // replaced by something else is kept. This must come before current changes, as it
                // compares with the old set.
                if (m.currentBase.get() == m.current->base.get()) m.currentBase = set.set.base;
                m.current = set.self;
            }
            if (t.keyCount || t.morphGroupCount) {
                L3D_PARTINST_NODE& n = t.bone ? t.bone->node : t.part->node;
                // A node already on this track keeps its pose. After a reset the tracks were
                // cleared above, so each one counts as new.
                if (n.track != &t) {
                    n.track = &t;
                    n.flags |= kL3DNodeResetPose;
                }
            }
        }
        if (anim->events.count) {
            // The animation's events start over even when reset is 0.
            anim->events.frame = -1;
            anim->events.next = 0;
            activeEventSets[activeEventSetCount++] = &anim->events;
        }
    } else {
        currentPartGroup.Release();
        parts.ForEachValue([](L3DPartInstance& p) {
            p.node.flags |= kL3DNodeResetPose;
            p.node.track = nullptr;
            L3DPartInstance::_DetachBoneTracks(p.rootBones.get(), p.rootBoneCount);
            for (int32_t i = 0; i < p.materialCount; ++i) {
                L3D_PARTINST_MAT& m = p.materials[i];
                m.current = &m.material;
                m.currentBase = m.material.base;
            }
            p.RestoreTexCoords();
        });
    }

    parts.ForEachValue([&](L3DPartInstance& p) {
        // Acts on the flags set above: the part returns to its stored vertices, and its texture
        // coordinates are restored only if the new animation works on them.
        if (p.node.flags & kL3DNodeResetPose) {
            p.RestoreVertices();
            ResetCollGroups();
            if (p.node.track && (p.node.track->anim->data->flags & L3D_ANIM_TEXCOORDS)) p.RestoreTexCoords();
            p.node.pivot = p.node.track ? *p.node.track->restOffset : D3DXVECTOR3{0, 0, 0};
        }
        // Called for every part, because the flag may be set on a bone alone.
        p._ResetPose(p.node, p.rootBones.get(), p.rootBoneCount);
    });
}

// The order matters: parts are placed first, then the free spheres, then events fire against this
// frame's positions. The class spheres come after the events, which can switch groups on or off,
// and vertices are uploaded last.
void L3DObjectInstance::ForwardAnimFrame() {
    LMat root;
    l3dMakeTransformMatrix(transform, root);
    if (currentPartGroup) currentPartGroup->Update(root, transform);
    else parts.ForEachValue([&](L3DPartInstance& p) { p.Update(root, transform); });
    updateSphereCentres(root);
    for (int i = 0; i < activeEventSetCount; ++i) _fireEvents(*activeEventSets[i]);
    textureAnims.ForEachValue([](L3D_OBJINST_TSR& t) { t.Step(); });
    updateClassSpheres();
    parts.ForEachValue([](L3DPartInstance& p) { p.UploadVertices(); });
}

// Goes back to before the first frame but keeps the current animation and its active event sets.
void L3DObjectInstance::Rewind() {
    parts.ForEachValue([](L3DPartInstance& p) {
        p.Rewind();
        L3DPartInstance::_RewindNode(p.node);
        L3DPartInstance::_RewindBones(p.rootBones.get(), p.rootBoneCount);
    });
    for (int i = 0; i < activeEventSetCount; ++i) {
        activeEventSets[i]->frame = -1;
        activeEventSets[i]->next = 0;
    }
    textureAnims.Clear();
}

void L3DObjectInstance::updateSphereCentres(const LMat& root) {
    // Starts from the model's stored centre each time, so no error builds up from frame to frame.
    for (uint32_t i = 0; i < sphereCount; ++i)
        D3DXVec3TransformCoord(&sphereTable[i]->centre, &sphereTable[i]->data->centre, &root);
}

// Gives each class one sphere around its enabled spheres: the first pass finds their box and takes
// its middle as centre, the second takes the farthest reach as radius. On the x axis, radius 1 at
// 0 and radius 3 at 10 give a box from -1 to 13, centre 6 and radius 7.
void L3DObjectInstance::updateClassSpheres() {
    float lo[kClassKinds][3], hi[kClassKinds][3];
    bool any[kClassKinds] = {};
    auto eachSphere = [&](auto&& f) {
        collGroups.ForEachValue([&](L3DCollGroupInstance& g) {
            if (!(g.flags & 1u)) return;
            const int k = g.data->kind;
            // The kind indexes fixed arrays, so groups with a kind outside them are left out.
            if (k < 0 || k >= kClassKinds) return;
            for (uint32_t i = 0; i < g.count; ++i) f(k, g.spheres[i]);
        });
    };
    eachSphere([&](int k, const L3D_COLLINST_SPHERE& s) {
        const float c[3] = {s.centre.x, s.centre.y, s.centre.z};
        for (int a = 0; a < 3; ++a) {
            const float l = c[a] - s.radius, h = c[a] + s.radius;
            // lo and hi hold nothing usable until any is set, so the first sphere of a class
            // writes them directly.
            lo[k][a] = any[k] ? std::min(lo[k][a], l) : l;
            hi[k][a] = any[k] ? std::max(hi[k][a], h) : h;
        }
        any[k] = true;
    });
    for (int k = 0; k < kClassKinds; ++k) {
        L3D_CLASS_SPHERE& c = classSpheres[k];
        // A class without enabled spheres ends at the origin with radius 0.
        c.x = any[k] ? (lo[k][0] + hi[k][0]) * 0.5f : 0.0f;
        c.y = any[k] ? (lo[k][1] + hi[k][1]) * 0.5f : 0.0f;
        c.z = any[k] ? (lo[k][2] + hi[k][2]) * 0.5f : 0.0f;
        c.radius = 0;
    }
    eachSphere([&](int k, const L3D_COLLINST_SPHERE& s) {
        L3D_CLASS_SPHERE& c = classSpheres[k];
        const float dx = s.centre.x - c.x, dy = s.centre.y - c.y, dz = s.centre.z - c.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz) + s.radius;
        c.radius = std::max(c.radius, d);
    });
}
