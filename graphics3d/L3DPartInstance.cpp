// Part instances: their records, how they are built from a part, their look-ups, and the
// per-frame update of their nodes, morphs and vertex buffers.
#include <cstring>

#include "base/DText.h"
#include "base/LMessage.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DInstance.h"
#include "graphics3d/L3DInstanceMessages.h"
#include "graphics3d/L3DTexture.h"
#include "graphics3d/L3DVBuffer.h"
#include "graphics3d/L3DIBuffer.h"

using noxl::rcptr;

namespace {

template <class F>
void forEachBone(L3D_PARTINST_BONE* bones, int32_t count, F&& f) {
    for (int32_t i = 0; i < count; ++i) {
        f(bones[i]);
        forEachBone(bones[i].children.get(), bones[i].childCount, f);
    }
}

// Depth-first search by the address of the bone data, not by name. Null means the bone is not in
// this tree, which GetBone turns into a fatal error.
L3D_PARTINST_BONE* findBone(L3D_PARTINST_BONE* bones, int32_t count, const L3D_PARTDATA_BONE* bone) {
    for (int32_t i = 0; i < count; ++i) {
        if (bones[i].bone.get() == bone) return &bones[i];
        if (L3D_PARTINST_BONE* b = findBone(bones[i].children.get(), bones[i].childCount, bone)) return b;
    }
    return nullptr;
}

void identityPose(L3D_PARTINST_NODE& node) {
    node.translation = {0, 0, 0};
    node.rotation = {0, 0, 0, 1};
    node.scale = {1, 1, 1};
    D3DXMatrixIdentity(&node.local);
}

} // namespace

// Morph elements hold raw pointers into the materials' vertex copies and the part's data, and node
// spheres point into the owner's groups, so each holder is let go before what it points at.
L3DPartInstance::~L3DPartInstance() {
    node.spheres.Release();
    node.sphereCount = 0;
    matrices.Release();
    mmaps.Release();
    rootBones.Release();
    materials.Release();
    part.Release();
    owner.Release();
    materialCount = rootBoneCount = mmapCount = matrixCount = 0;
}

// The steps depend on each other: morph maps take addresses inside the materials' vertex copies,
// and _CreateMat ends in _InitNode, which needs the matrices and the bones' matrix indices.
void L3DPartInstance::Create(const rcptr<L3DObjectInstance>& ownerHandle, const L3DPartData* partData) {
    L3DDevice& device = *ownerHandle->renderer->device;
    owner = ownerHandle;
    part = owner->data->GetValidPartData(partData);
    if (part->materialCount > 0 && part->runtimeCount == 0) part->CompileRuntime();

    // Slot 0 is the part's own node and the bones follow: 3 bones give 4 matrices, and boneList[2]
    // uses slot 3.
    matrixCount = part->boneCount + 1;
    matrices.Create(static_cast<size_t>(matrixCount));

    materialCount = part->runtimeCount;
    materials.Create(static_cast<size_t>(materialCount));
    for (int32_t i = 0; i < materialCount; ++i) {
        L3D_PARTINST_MAT& m = materials[i];
        m.flags = 0;
        m.runtime.Offset(part->runtimes, i);
        m.vertexCount = m.runtime->vertexCount;
        m.maxWeights = m.runtime->maxWeights;
        // Each instance gets vertices of its own because morphing writes into them; the runtime's
        // array stays as the rest state that RestoreVertices copies back.
        if (m.vertexCount > 0) {
            m.vertices.Allocate(static_cast<size_t>(m.vertexCount));
            std::memcpy(static_cast<void*>(m.vertices.get()), m.runtime->vertices.get(),
                        sizeof(L3D_RENDERER_VERTEX) * static_cast<size_t>(m.vertexCount));
        }
        if (device.capabilities & kL3DCapVertexShader)
            m.runtime->CreateBuffers(device, m.vertices.get(), m.vertexBuffer, m.indexBuffer);
    }

    _CreateBone(rootBones, rootBoneCount, part->rootBones, part->rootBoneCount);

    mmapCount = part->morphMapCount;
    mmaps.Create(static_cast<size_t>(mmapCount));
    for (int32_t i = 0; i < mmapCount; ++i) {
        L3D_PARTINST_MMAP& mm = mmaps[i];
        mm.map.Offset(part->morphMaps, i);
        mm.count = mm.map->count;
        mm.elements.Create(static_cast<size_t>(mm.count));
        for (int32_t e = 0; e < mm.count; ++e) {
            const L3D_PARTDATA_MMAPELEM& src = mm.map->elements[e];
            mm.elements[e].element = &src;
            // An element naming a vertex outside the copy moves nothing.
            if (src.material < static_cast<uint32_t>(materialCount) &&
                src.vertex < static_cast<uint32_t>(materials[src.material].vertexCount))
                mm.elements[e].vertex = materials[src.material].vertices.get() + src.vertex;
        }
    }
    _CreateMat();
}

void L3DPartInstance::_CreateBone(rcptr<L3D_PARTINST_BONE>& out, int32_t& outCount,
                                  const rcptr<L3D_PARTDATA_BONE>& bones, int32_t count) {
    outCount = count;
    out.Create(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        L3D_PARTINST_BONE& b = out[i];
        b.bone.Offset(bones, i);
        b.position = b.bone->position;
        // A slot is the boneList position plus one, which leaves 0 free to mean, after the search,
        // that the bone was not found.
        b.matrix = 0;
        for (int32_t n = 0; n < part->boneCount; ++n)
            if (part->boneList[n] == b.bone.get()) {
                b.matrix = n + 1;
                break;
            }
        if (b.matrix == 0) lFatalError("%s", l3d::msg::NoBoneMatrix());
        _CreateBone(b.children, b.childCount, b.bone->children, b.bone->childCount);
    }
}

void L3DPartInstance::_CreateMat() {
    const char* partName = part->name.c_str();
    for (int32_t i = 0; i < materialCount; ++i) {
        L3D_PARTINST_MAT& m = materials[i];
        const char* matName = m.runtime->material->name;
        // The part's own shader list is tried first and the object's list only if that yields
        // nothing, so a part entry takes precedence.
        if (!L3D_ANIMINST_MAT::Create(m.material, part->shaders, owner.get(), m, partName, matName) &&
            !L3D_ANIMINST_MAT::Create(m.material, owner->data->shaders, owner.get(), m, partName, matName)) {
            m.material.option = owner->renderer->GetDefaultOption();
            m.material.texture1 = nullptr;
            m.material.texture2 = nullptr;
            m.material.base = nullptr;
            if (owner->desc.textureLoader)
                owner->desc.textureLoader(m.material.base, owner.get(), m.runtime->material->texture, 1);
        }
        // current points into this same record, so the materials array must stay where it is while
        // in use.
        m.current = &m.material;
        m.currentBase = m.material.base;
    }
    _InitNode(node, &matrices[0], nullptr, rootBones.get(), rootBoneCount);
}

// Lists the owner's collision spheres that follow this node; a null bone stands for the part
// itself. The first pass counts and allocates, the second stores in the same order. Later changes
// to the groups are not seen until this runs again.
void L3DPartInstance::collectSpheres(L3D_PARTINST_NODE& n, const L3D_PARTDATA_BONE* bone) {
    auto& groups = owner->collGroups;
    for (int pass = 0; pass < 2; ++pass) {
        int32_t count = 0;
        for (auto it = groups.Begin(); !groups.IsEnd(it); it = noxl::DList<L3DCollGroupInstance>::GetNext(it)) {
            L3DCollGroupInstance& g = *noxl::DList<L3DCollGroupInstance>::GetValue(it);
            if (!(g.data->flags & L3D_COLLGROUP_ON_NODES)) continue;
            for (uint32_t s = 0; s < g.count; ++s) {
                const L3D_COLLDATA_SPHERE& d = *g.spheres[s].data;
                if (d.part.get() != part.get() || d.bone.get() != bone) continue;
                if (pass == 1) n.spheres[count] = &g.spheres[s];
                ++count;
            }
        }
        if (pass == 0) {
            n.sphereCount = count;
            if (count) n.spheres.Allocate(static_cast<size_t>(count));
            else n.spheres.Release();
        }
    }
}

// Both flags are raised so that the next _ResetPose acts on the node and its first update starts a
// new motion history. The bones' matrix indices must be filled in already, as they select each
// child's slot.
void L3DPartInstance::_InitNode(L3D_PARTINST_NODE& n, LMat* slot, L3D_PARTINST_BONE* bone,
                                L3D_PARTINST_BONE* children, int32_t count) {
    n.flags = kL3DNodeFreshHistory | kL3DNodeResetPose;
    n.slot = slot;
    n.track = nullptr;
    n.pivot = bone ? bone->position : D3DXVECTOR3{0, 0, 0};
    identityPose(n);
    D3DXMatrixIdentity(&n.world);
    collectSpheres(n, bone ? bone->bone.get() : nullptr);
    for (int32_t i = 0; i < count; ++i)
        _InitNode(children[i].node, &matrices[children[i].matrix], &children[i], children[i].children.get(),
                  children[i].childCount);
}

// Returns the first material whose name matches. A miss is fatal, so callers need no null check;
// name itself must not be null.
L3D_PARTINST_MAT* L3DPartInstance::GetMat(const char* name) {
    const size_t length = std::strlen(name);
    for (int32_t i = 0; i < materialCount; ++i) {
        const char* own = materials[i].runtime->material->name;
        if (l3dNameEquals(own, std::strlen(own), name, length)) return &materials[i];
    }
    lFatalError(l3d::msg::NoMaterial(), name);
}

L3D_PARTINST_BONE* L3DPartInstance::GetBone(const L3D_PARTDATA_BONE* bone) {
    if (L3D_PARTINST_BONE* b = findBone(rootBones.get(), rootBoneCount, bone)) return b;
    lFatalError("%s", l3d::msg::NoBone());
}

rcptr<L3D_PARTINST_BONE> L3DPartInstance::GetBoneHandle(const L3D_PARTDATA_BONE* bone) {
    // A handle that keeps the root bone array alive.
    L3D_PARTINST_BONE* b = GetBone(bone);
    // The bone may lie in a nested children array, but the bones above it hold those arrays, so
    // the root array's count covers every depth.
    rcptr<L3D_PARTINST_BONE> h = rcptr<L3D_PARTINST_BONE>::_FromWords(rootBones.GetRefCount(), b);
    return h;
}

rcptr<L3D_PARTINST_MMAP> L3DPartInstance::GetMMap(const L3D_PARTDATA_MMAP* map) {
    for (int32_t i = 0; i < mmapCount; ++i)
        if (mmaps[i].map.get() == map) {
            rcptr<L3D_PARTINST_MMAP> h;
            h.Offset(mmaps, i);
            return h;
        }
    lFatalError("%s", l3d::msg::NoMorphMap());
}

// ---- per-frame update ----

void L3DPartInstance::Update(const LMat& parent, const L3D_TRANSFORM& parentTransform) {
    // Cleared before the nodes run, because _UpdateNode raises kL3DMatFromMemory again for
    // materials a morph is still moving. Once the morphs stop, the flag stays off and
    // UploadVertices can refill the buffer.
    for (int32_t i = 0; i < materialCount; ++i) materials[i].flags &= ~(kL3DMatFromMemory | kL3DMatWrap);
    _UpdateNode(node, 1, parent, parentTransform, rootBones.get(), rootBoneCount);
}

namespace {

// Writes the target itself instead of adding a step, so rounding does not build up from one target
// to the next.
void setMorphTarget(const L3D_PARTINST_MMAP& map) {
    for (int32_t e = 0; e < map.count; ++e) {
        const L3D_PARTINST_MMAPELEM& el = map.elements[e];
        if (!el.vertex) continue;
        const float* v = el.element->value;
        el.vertex->pos[0] = v[0];
        el.vertex->pos[1] = v[1];
        el.vertex->pos[2] = v[2];
        el.vertex->normal[0] = v[3];
        el.vertex->normal[1] = v[4];
        el.vertex->normal[2] = v[5];
    }
}

// Divides the way from the current vertices to the target into frames + 1 steps. With frames = 3
// each step is a quarter: addMorphSteps covers three of them and setMorphTarget completes the
// fourth.
void setMorphSteps(L3D_PARTINST_MMAP& map, uint32_t frames) {
    const float k = 1.0f / (static_cast<float>(frames) + 1.0f);
    for (int32_t e = 0; e < map.count; ++e) {
        L3D_PARTINST_MMAPELEM& el = map.elements[e];
        if (!el.vertex) continue;
        const float* v = el.element->value;
        el.positionStep = {(v[0] - el.vertex->pos[0]) * k, (v[1] - el.vertex->pos[1]) * k, (v[2] - el.vertex->pos[2]) * k};
        el.normalStep = {(v[3] - el.vertex->normal[0]) * k, (v[4] - el.vertex->normal[1]) * k,
                         (v[5] - el.vertex->normal[2]) * k};
    }
}

void addMorphSteps(const L3D_PARTINST_MMAP& map, uint32_t n) {
    const float f = static_cast<float>(n);
    for (int32_t e = 0; e < map.count; ++e) {
        const L3D_PARTINST_MMAPELEM& el = map.elements[e];
        if (!el.vertex) continue;
        el.vertex->pos[0] += f * el.positionStep.x;
        el.vertex->pos[1] += f * el.positionStep.y;
        el.vertex->pos[2] += f * el.positionStep.z;
        el.vertex->normal[0] += f * el.normalStep.x;
        el.vertex->normal[1] += f * el.normalStep.y;
        el.vertex->normal[2] += f * el.normalStep.z;
    }
}

// Consumes f frames of one playing morph group.
void playMorphGroup(L3D_ANIMINST_MORPHGROUP& g, uint32_t f) {
    uint32_t n = f;
    while (n != 0) {
        // No steps are left: land on the current target, move to the next entry and prepare its
        // steps, all for one frame. An entry without a map takes its time but moves nothing.
        if (g.remaining == 0) {
            if (g.entries[g.current].map) setMorphTarget(*g.entries[g.current].map);
            if (++g.current == g.count) {
                // A loopIndex equal to count means no loop: the group stays at current == count,
                // which _UpdateNode takes as finished.
                g.current = g.loopIndex;
                if (g.loopIndex == g.count) return;
            }
            L3D_ANIMINST_MORPH& e = g.entries[g.current];
            g.remaining = e.frames;
            if (e.map) setMorphSteps(*e.map, e.frames);
            --n;
        } else if (g.remaining < n) {
            // The move ends within this call, so its last steps are not added; the next turn
            // writes the target outright. With 2 remaining and n = 5, n drops to 3, and landing
            // takes it to 2.
            n -= g.remaining;
            g.remaining = 0;
        } else {
            if (g.entries[g.current].map) addMorphSteps(*g.entries[g.current].map, n);
            g.remaining -= n;
            return;
        }
    }
}

} // namespace

// Parents are finished before children, which take this node's world matrix and transform as their
// own parent values. Tracks with fewer than two keys are not advanced here; their pose comes from
// _ResetPose.
void L3DPartInstance::_UpdateNode(L3D_PARTINST_NODE& n, uint32_t frames, const LMat& parent,
                                  const L3D_TRANSFORM& parentTransform, L3D_PARTINST_BONE* children, int32_t count) {
    L3D_ANIMINST_PART* track = n.track;
    if (track && track->keyCount >= 2) {
        uint32_t s = frames;
        // With s = 1 and framesLeft = 0, the next key is loaded; if its length is 4, framesLeft
        // ends up as 3. Past the last key, play goes on at loopKey.
        while (n.framesLeft < s) {
            ++n.keyIndex;
            s -= n.framesLeft;
            if (n.keyIndex >= track->keyCount) n.keyIndex = track->loopKey;
            n.framesLeft = track->keys[n.keyIndex].length;
        }
        n.framesLeft -= s;
        // For a key of length 4, framesLeft runs 3, 2, 1, 0 and t is 0, 0.25, 0.5, 0.75. The value
        // 1 is not reached, since the next key starts there.
        const float t = 1.0f - (static_cast<float>(n.framesLeft) + 1.0f) /
                                   static_cast<float>(track->keys[n.keyIndex].length);
        _calcInterpolatedKey(n.keyIndex, n, t);
    }
    D3DXMatrixMultiply(&n.world, &n.local, &parent);
    D3DXVECTOR3 worldPosition;
    D3DXVec3TransformCoord(&worldPosition, &n.pivot, &n.world);
    D3DXQUATERNION worldRotation;
    D3DXQuaternionMultiply(&worldRotation, &n.rotation, &parentTransform.rotation);

    L3D_TRANSFORM& tr = n.transform;
    // After a rewind there is no usable earlier position, so previous is set equal to current;
    // otherwise the jump would count as movement for one frame.
    if (n.flags & kL3DNodeFreshHistory) {
        n.flags &= ~kL3DNodeFreshHistory;
        tr.position = tr.previousPosition = worldPosition;
        tr.movement = {0, 0, 0};
        tr.rotation = tr.previousRotation = worldRotation;
        tr.scale = tr.previousScale = {1, 1, 1};
    } else {
        tr.previousPosition = tr.position;
        tr.position = worldPosition;
        tr.movement = {tr.position.x - tr.previousPosition.x, tr.position.y - tr.previousPosition.y,
                       tr.position.z - tr.previousPosition.z};
        tr.previousRotation = tr.rotation;
        tr.rotation = worldRotation;
        tr.previousScale = tr.scale;
        tr.scale = {1, 1, 1};
    }

    if (!track || track->keyCount == 0) n.keyFlags = 0;
    else {
        n.keyFlags = track->keys[n.keyIndex].flags;
        // The hidden flag counts on the part's own node alone and is masked out for bones.
        if (&n != &node) n.keyFlags &= ~L3D_ANIMKEY_HIDDEN;
    }

    if (track) {
        bool changed = false;
        for (uint32_t i = 0; i < track->morphGroupCount; ++i) {
            L3D_ANIMINST_MORPHGROUP& g = track->morphGroups[i];
            if (g.current == g.count) continue;
            changed = true;
            playMorphGroup(g, frames);
        }
        // One playing group marks all of the track's morph materials. kL3DMatRefill stays pending
        // while kL3DMatFromMemory holds UploadVertices back, and kL3DMatMoved tells
        // RestoreVertices there is something to undo.
        if (changed)
            for (uint32_t i = 0; i < track->morphMatCount; ++i)
                track->morphMats[i]->flags |= kL3DMatFromMemory | kL3DMatRefill | kL3DMatMoved;
    }

    // Centres are computed from the rest data each time, not from the last centre, so errors do
    // not accumulate.
    for (int32_t i = 0; i < n.sphereCount; ++i)
        D3DXVec3TransformCoord(&n.spheres[i]->centre, &n.spheres[i]->data->centre, &n.world);
    *n.slot = n.world;
    for (int32_t i = 0; i < count; ++i)
        _UpdateNode(children[i].node, frames, n.world, tr, children[i].children.get(), children[i].childCount);
}

// Sets the pose and local matrix from key k alone; each key holds its own curves, so the next key
// is not read. A missing track or a k outside the key count is fatal.
void L3DPartInstance::_calcInterpolatedKey(uint32_t k, L3D_PARTINST_NODE& n, float t) {
    const L3D_ANIMINST_PART* track = n.track;
    if (!track) lFatalError("%s", l3d::msg::NoTrack());
    if (k >= track->keyCount) lFatalError(l3d::msg::BadKeyIndex(), k, track->keyCount);
    const L3D_ANIMINST_KEY& key = track->keys[k];
    if (key.flags & L3D_ANIMKEY_SPLINE) {
        // Coefficients come highest power first, so c[3] is the value at t = 0. At t = 0.5 the
        // result is c[0] / 8 + c[1] / 4 + c[2] / 2 + c[3].
        const float t2 = t * t, t3 = t2 * t;
        auto cubic = [&](const D3DXVECTOR3* c, float D3DXVECTOR3::*axis) {
            return c[0].*axis * t3 + c[1].*axis * t2 + c[2].*axis * t + c[3].*axis;
        };
        n.translation = {cubic(key.trans, &D3DXVECTOR3::x), cubic(key.trans, &D3DXVECTOR3::y),
                         cubic(key.trans, &D3DXVECTOR3::z)};
        // The start orientation is stored last, in rot[3]; rot[0] and rot[1] are the control
        // points and rot[2] the end.
        D3DXQuaternionSquad(&n.rotation, &key.rot[3], &key.rot[0], &key.rot[1], &key.rot[2], t);
        n.scale = {cubic(key.scale, &D3DXVECTOR3::x), cubic(key.scale, &D3DXVECTOR3::y),
                   cubic(key.scale, &D3DXVECTOR3::z)};
    } else {
        // In a linear key, trans[1] and scale[1] are changes over the whole key, not end values:
        // start 10 with change 4 gives 11 at t = 0.25. Rotation instead stores both end
        // orientations.
        n.translation = {key.trans[0].x + key.trans[1].x * t, key.trans[0].y + key.trans[1].y * t,
                         key.trans[0].z + key.trans[1].z * t};
        D3DXQuaternionSlerp(&n.rotation, &key.rot[0], &key.rot[1], t);
        n.scale = {key.scale[0].x + key.scale[1].x * t, key.scale[0].y + key.scale[1].y * t,
                   key.scale[0].z + key.scale[1].z * t};
    }
    LMat s, r, tr, m;
    D3DXMatrixScaling(&s, n.scale.x, n.scale.y, n.scale.z);
    D3DXMatrixRotationQuaternion(&r, &n.rotation);
    D3DXMatrixTranslation(&tr, n.translation.x, n.translation.y, n.translation.z);
    // With row vectors the product reads left to right: pivot matrix, scale, rotation,
    // translation. Scaling after the translation would stretch the offset too.
    D3DXMatrixMultiply(&m, &track->pivotMatrix, &s);
    D3DXMatrixMultiply(&m, &m, &r);
    D3DXMatrixMultiply(&n.local, &m, &tr);
    // Must follow the building of local, which needs the full translation. The value is computed
    // anew from the key on each call, so the subtraction does not add up.
    n.translation = {n.translation.x - n.pivot.x, n.translation.y - n.pivot.y, n.translation.z - n.pivot.z};
}

void L3DPartInstance::UploadVertices() {
    for (int32_t i = 0; i < materialCount; ++i) {
        L3D_PARTINST_MAT& m = materials[i];
        // A material still being morphed is passed over and keeps its refill flag, so its buffer
        // is filled from the final vertices once the morphing has ended.
        if ((m.flags & kL3DMatRefill) && !(m.flags & kL3DMatFromMemory)) {
            if (m.vertexBuffer)
                m.vertexBuffer->Fill(m.vertices.get(), static_cast<uint32_t>(m.vertexCount) * sizeof(L3D_RENDERER_VERTEX));
            m.flags &= ~kL3DMatRefill;
        }
    }
}

// Copies back position and normal alone, so moved texture coordinates survive; RestoreTexCoords
// handles those under a flag of its own.
void L3DPartInstance::RestoreVertices() {
    for (int32_t i = 0; i < materialCount; ++i) {
        L3D_PARTINST_MAT& m = materials[i];
        if (!(m.flags & kL3DMatMoved)) continue;
        for (int32_t v = 0; v < m.vertexCount; ++v) {
            std::memcpy(m.vertices[v].pos, m.runtime->vertices[v].pos, sizeof m.vertices[v].pos);
            std::memcpy(m.vertices[v].normal, m.runtime->vertices[v].normal, sizeof m.vertices[v].normal);
        }
        m.flags = (m.flags & ~kL3DMatMoved) | kL3DMatRefill;
    }
}

void L3DPartInstance::RestoreTexCoords() {
    for (int32_t i = 0; i < materialCount; ++i) {
        L3D_PARTINST_MAT& m = materials[i];
        if (!(m.flags & kL3DMatUvMoved)) continue;
        for (int32_t v = 0; v < m.vertexCount; ++v)
            std::memcpy(m.vertices[v].uv, m.runtime->vertices[v].uv, sizeof m.vertices[v].uv);
        m.flags = (m.flags & ~kL3DMatUvMoved) | kL3DMatRefill;
    }
}

// Undoes what playing did to the vertices and collision groups, but leaves the nodes' key and
// morph counters to _RewindNode.
void L3DPartInstance::Rewind() {
    RestoreVertices();
    owner->ResetCollGroups();
    if (node.track && (node.track->anim->data->flags & L3D_ANIM_TEXCOORDS)) RestoreTexCoords();
}

// The reset flag is raised as the track is dropped, so that the next _ResetPose returns the bone
// to identity instead of leaving its last animated pose.
void L3DPartInstance::_DetachBoneTracks(L3D_PARTINST_BONE* children, int32_t count) {
    forEachBone(children, count, [](L3D_PARTINST_BONE& b) {
        b.node.flags |= kL3DNodeResetPose;
        b.node.track = nullptr;
    });
}

// Clears the flag it acts on, so a second call does nothing. No keys give identity and one key its
// fixed pose; with two or more, the next _UpdateNode computes the pose. Tracks must be assigned
// before the call.
void L3DPartInstance::_ResetPose(L3D_PARTINST_NODE& n, L3D_PARTINST_BONE* children, int32_t count) {
    auto reset = [](L3D_PARTINST_NODE& x) {
        if (!(x.flags & kL3DNodeResetPose)) return;
        x.flags &= ~kL3DNodeResetPose;
        if (!x.track || x.track->keyCount == 0) identityPose(x);
        else if (x.track->keyCount == 1) _calcInterpolatedKey(0, x, 0.0f);
        _RewindNode(x);
    };
    reset(n);
    forEachBone(children, count, [&](L3D_PARTINST_BONE& b) { reset(b.node); });
}

void L3DPartInstance::_RewindNode(L3D_PARTINST_NODE& n) {
    n.flags |= kL3DNodeFreshHistory;
    n.keyIndex = 0;
    // Starting at the full length of key 0 makes the first one-frame update come out at t = 0.
    n.framesLeft = n.track && n.track->keyCount ? n.track->keys[0].length : 0;
    n.keyFlags = 0;
    if (!n.track) return;
    for (uint32_t i = 0; i < n.track->morphGroupCount; ++i) {
        L3D_ANIMINST_MORPHGROUP& g = n.track->morphGroups[i];
        g.current = 0;
        g.remaining = g.count ? g.entries[0].frames : 0;
    }
}

void L3DPartInstance::_RewindBones(L3D_PARTINST_BONE* children, int32_t count) {
    forEachBone(children, count, [](L3D_PARTINST_BONE& b) { _RewindNode(b.node); });
}
