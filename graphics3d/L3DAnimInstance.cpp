// Animation instances: the tracks of an animation bound to one object instance, their keys
// closed into a loop with ready-made coefficients, material sets and morph steps.
#include <vector>

#include "base/LMessage.h"
#include "graphics3d/L3DInstance.h"
#include "graphics3d/L3DInstanceMessages.h"

using noxl::rcptr;

// Finds the cubic A*t^3 + B*t^2 + C*t + D that runs from p0 at t=0 to p1 at t=1 with end slopes m0
// and m1. a, b and g are the frame distances before, across and after the segment, and each slope
// mixes the two neighbouring differences by them. With a = b = 10 and values 0, 10, 20, m0 is
// (10*10 + 10*10) / 20 = 10.
void l3dCalcCubicCoef(uint32_t a, uint32_t b, uint32_t g, float pPrev, float p0, float p1, float pNext, float& A,
                      float& B, float& C, float& D) {
    const float fa = static_cast<float>(a), fb = static_cast<float>(b), fg = static_cast<float>(g);
    // A zero distance means no neighbour on that side. The start then takes the plain difference
    // and the end goes flat, and the tests also keep both divisors above zero when b is 0.
    const float m0 = a != 0 ? ((p0 - pPrev) * fb + (p1 - p0) * fa) / (fa + fb) : p1 - p0;
    const float m1 = g != 0 ? ((pNext - p1) * fb + (p1 - p0) * fg) / (fb + fg) : 0.0f;
    A = 2.0f * p0 - 2.0f * p1 + m1 + m0;
    B = 3.0f * p1 - 3.0f * p0 - 2.0f * m0 - m1;
    C = m0;
    D = p0;
}

// Builds tracks in place: the slot at trackCount is filled first and counted only if _InitTrack
// finds something in it. A rejected slot is filled again by the next part or bone, so every field
// a track relies on must be set anew each time.
void L3DAnimInstance::_Create(const rcptr<L3DAnimData>& anim, const rcptr<L3DObjectInstance>& owner,
                              L3DAnimInstance& out) {
    if (!owner) lFatalError("%s", l3d::msg::AnimNoOwner());
    if (!anim) lFatalError("%s", l3d::msg::AnimNoData());
    out.owner = owner;
    out.data = owner->data->GetValidAnimData(anim.get());
    out.trackCount = 0;
    // One slot per part plus one per bone is the upper limit. boneCount has to cover the whole
    // bone tree, because _CreateBoneTracks takes slots without checking for room.
    size_t slots = 0;
    auto& parts = owner->data->parts;
    for (auto it = parts.Begin(); !parts.IsEnd(it); it = noxl::DList<L3DPartData>::GetNext(it))
        slots += 1 + static_cast<size_t>(noxl::DList<L3DPartData>::GetValue(it)->boneCount);
    out.tracks.Create(slots);
    for (auto it = parts.Begin(); !parts.IsEnd(it); it = noxl::DList<L3DPartData>::GetNext(it)) {
        L3DPartData* p = noxl::DList<L3DPartData>::GetValue(it).get();
        // An animation of no part group places every part at its own origin.
        rcptr<L3DPartInfoData> entry = out.data->partGroup ? out.data->partGroup->GetInfo(p) : nullptr;
        rcptr<L3DPartInstance> pi = owner->GetPartInstance(p);
        L3D_ANIMINST_PART& t = out.tracks[out.trackCount];
        t.part = pi;
        // A bone track rejected earlier may have left its bone in this slot, and the later steps
        // tell part tracks from bone tracks by this field alone.
        t.bone = nullptr;
        static const D3DXVECTOR3 kOrigin = {0, 0, 0};
        // restOffset is a pointer, not a copy, so what it points at must outlive the track. That
        // is why the fallback origin is static.
        t.restOffset = entry ? &entry->offset : &kOrigin;
        if (_InitTrack(out, t, entry.get())) ++out.trackCount;
        _CreateBoneTracks(out, pi, pi->rootBones, pi->rootBoneCount);
    }
    __CreateEvents(*owner, out.events, out.data->events, &out.data->texAreas);
}

// Walks the bone tree depth first, parents before children. Children are visited even when their
// parent got no track, so a still bone does not hide moving ones below it.
void L3DAnimInstance::_CreateBoneTracks(L3DAnimInstance& anim, const rcptr<L3DPartInstance>& part,
                                        const rcptr<L3D_PARTINST_BONE>& bones, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        L3D_ANIMINST_PART& t = anim.tracks[anim.trackCount];
        t.part = part;
        t.bone.Offset(bones, i);
        t.restOffset = &t.bone->position;
        if (_InitTrack(anim, t, nullptr)) ++anim.trackCount;
        _CreateBoneTracks(anim, part, bones[i].children, bones[i].childCount);
    }
}

// Runs all three builders before combining their results. Joining the calls directly with || would
// skip the later ones and leave stale counts from a rejected track in the slot. The key and morph
// steps read t.motion without a test, so GetMotion has to yield a motion.
bool L3DAnimInstance::_InitTrack(L3DAnimInstance& anim, L3D_ANIMINST_PART& t, L3DPartInfoData* entry) {
    t.anim = &anim;
    t.motion = anim.data->GetMotion(t.part->part.get(), t.bone ? t.bone->bone.get() : nullptr);
    const bool sets = _CreateMatSets(anim, t, entry);
    const bool keys = _CreateKeys(anim, t);
    const bool morphs = _CreateMorphTracks(anim, t);
    return sets || keys || morphs;
}

// Only part tracks carry material sets. Successful ones are packed to the front: if the second of
// three materials finds no shader, slots 0 and 1 hold materials 0 and 2.
bool L3DAnimInstance::_CreateMatSets(L3DAnimInstance& anim, L3D_ANIMINST_PART& t, L3DPartInfoData* entry) {
    t.matSetCount = 0;
    t.matSets.Release();
    if (t.bone || !t.part) return false;
    L3DPartInstance& pi = *t.part;
    t.matSets.Create(static_cast<size_t>(pi.materialCount));
    const char* partName = pi.part->name.c_str();
    for (int32_t i = 0; i < pi.materialCount; ++i) {
        L3D_PARTINST_MAT& m = pi.materials[i];
        L3D_ANIMINST_MATSET& slot = t.matSets[t.matSetCount];
        const char* matName = m.runtime->material->name;
        bool ok = L3D_ANIMINST_MAT::Create(slot.set, anim.data->shaders, anim.owner.get(), m, partName, matName);
        // The animation's own shaders come first; those of the part's group entry are only a
        // fallback.
        if (!ok && entry) ok = L3D_ANIMINST_MAT::Create(slot.set, entry->shaders, anim.owner.get(), m, partName, matName);
        if (!ok) continue;
        slot.material = &m;
        // This points into the slot itself, so the array must not be moved or reallocated
        // afterwards.
        slot.self = &slot.set;
        ++t.matSetCount;
    }
    return t.matSetCount != 0;
}

// Copies the stored keys, completes them at both ends and turns each into coefficients for the
// segment up to the next key. Stored frames must be in ascending order, since all distances are
// unsigned differences.
bool L3DAnimInstance::_CreateKeys(L3DAnimInstance& anim, L3D_ANIMINST_PART& t) {
    const D3DXVECTOR3 R = *t.restOffset;
    t.keyCount = 0;
    t.loopKey = 0;
    // The pivot subtracts the rest offset and the key translations below add it back, so a key
    // without translation leaves the pivot point where it was. It is set before the early return
    // and is therefore valid on keyless tracks too.
    D3DXMatrixTranslation(&t.pivotMatrix, -R.x, -R.y, -R.z);
    auto& stored = t.motion->keys;
    if (stored.GetCount() == 0) return false;
    const uint32_t L = static_cast<uint32_t>(anim.data->loopFrame);
    const uint32_t E = static_cast<uint32_t>(anim.data->length);

    static const L3D_ANIMDATA_KEY kRest = {0, 0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
    std::vector<L3D_ANIMDATA_KEY> items;
    items.reserve(static_cast<size_t>(stored.GetCount()) + 3);
    for (auto it = stored.Begin(); !stored.IsEnd(it); it = noxl::DList<L3D_ANIMDATA_KEY>::GetNext(it))
        items.push_back(*noxl::DList<L3D_ANIMDATA_KEY>::GetValue(it));
    // A track whose first key comes later starts from the rest pose at frame 0. Its flags are 0,
    // so that first segment is linear.
    if (items.front().frame != 0) items.insert(items.begin(), kRest);
    const size_t n = items.size();
    const size_t firstStored = n - static_cast<size_t>(stored.GetCount());

    // Two closing items carry the last segment across the loop point.
    size_t k = n;
    for (size_t i = firstStored; i < n; ++i)
        if (static_cast<uint32_t>(items[i].frame) > L) {
            k = i;
            break;
        }
    L3D_ANIMDATA_KEY c1, c2;
    // The first key after the loop frame is repeated one loop span later. With keys 0, 10, 20, 30,
    // loop frame 5 and length 30, the span is 25, so the closing items are key 10 at 35 and key 20
    // at 45. The last segment lasts 5 frames, just as far as from frame 5 to 10.
    if (k < n) {
        const uint32_t span = E - L;
        c1 = items[k];
        c1.frame = static_cast<int32_t>(static_cast<uint32_t>(c1.frame) + span);
        if (k + 1 < n) {
            c2 = items[k + 1];
            c2.frame = static_cast<int32_t>(static_cast<uint32_t>(c2.frame) + span);
        } else {
            // With no further key to follow, the same key is repeated another span later.
            c2 = items[k];
            c2.frame = static_cast<int32_t>(static_cast<uint32_t>(c2.frame) + 2 * span);
        }
    } else {
        // No key lies after the loop frame, so the last key is repeated past the end. A linear
        // last segment then has zero deltas and holds its pose.
        c1 = c2 = items[n - 1];
        c1.frame = static_cast<int32_t>(E + 60);
        c2.frame = static_cast<int32_t>(E + 120);
    }
    items.push_back(c1);
    items.push_back(c2);

    t.keyCount = static_cast<uint32_t>(n);
    t.keys.Allocate(n);
    auto fr = [&](size_t i) { return static_cast<uint32_t>(items[i].frame); };
    for (size_t i = 0; i < n; ++i) {
        L3D_ANIMINST_KEY& key = t.keys[i];
        key = {};
        uint32_t length = fr(i + 1) - fr(i);
        // Keys sharing a frame would give length 0. The distance to the end replaces it, then 1,
        // so the stored length is never zero.
        if (length == 0) length = E - fr(i);
        if (length == 0) length = 1;
        key.length = length;
        key.flags = items[i].flags;
        const L3D_ANIMDATA_KEY& prev = items[i == 0 ? 0 : i - 1];
        const L3D_ANIMDATA_KEY& cur = items[i];
        const L3D_ANIMDATA_KEY& next = items[i + 1];
        const L3D_ANIMDATA_KEY& next2 = items[i + 2];
        // These are the raw distances, without the correction made to length. For the first key a
        // is 0, which selects the one-sided start slope. Reading i + 2 is within range only
        // because of the two closing items.
        const uint32_t a = fr(i) - (i == 0 ? fr(0) : fr(i - 1)), b = fr(i + 1) - fr(i), g = fr(i + 2) - fr(i + 1);
        auto plus = [&](const D3DXVECTOR3& v) { return D3DXVECTOR3{v.x + R.x, v.y + R.y, v.z + R.z}; };
        // The flag decides the layout of the key: spline keys hold four cubic coefficients,
        // highest power first, while linear keys hold a start value and a difference. Readers must
        // test it before using the arrays.
        if (key.flags & L3D_ANIMKEY_SPLINE) {
            const D3DXVECTOR3 tp = plus(prev.translation), tc = plus(cur.translation), tn = plus(next.translation),
                              tn2 = plus(next2.translation);
            for (float D3DXVECTOR3::*axis : {&D3DXVECTOR3::x, &D3DXVECTOR3::y, &D3DXVECTOR3::z}) {
                l3dCalcCubicCoef(a, b, g, tp.*axis, tc.*axis, tn.*axis, tn2.*axis, key.trans[0].*axis,
                                 key.trans[1].*axis, key.trans[2].*axis, key.trans[3].*axis);
                l3dCalcCubicCoef(a, b, g, prev.scale.*axis, cur.scale.*axis, next.scale.*axis, next2.scale.*axis,
                                 key.scale[0].*axis, key.scale[1].*axis, key.scale[2].*axis, key.scale[3].*axis);
            }
            D3DXQuaternionSquadSetup(&key.rot[0], &key.rot[1], &key.rot[2], &prev.rotation, &cur.rotation,
                                     &next.rotation, &next2.rotation);
            // The squad setup yields only the two inner control points and the end rotation, so
            // the start rotation is kept beside them.
            key.rot[3] = cur.rotation;
        } else {
            const D3DXVECTOR3 tc = plus(cur.translation), tn = plus(next.translation);
            key.trans[0] = tc;
            key.trans[1] = {tn.x - tc.x, tn.y - tc.y, tn.z - tc.z};
            key.rot[0] = cur.rotation;
            key.rot[1] = next.rotation;
            key.scale[0] = cur.scale;
            key.scale[1] = {next.scale.x - cur.scale.x, next.scale.y - cur.scale.y, next.scale.z - cur.scale.z};
        }
    }
    // Playback after the last segment resumes at the first key past the loop frame, whose pose
    // that segment has just reached: index 1 in the example above. Without such a key it is the
    // last one.
    t.loopKey = static_cast<uint32_t>(n - 1);
    for (size_t i = 0; i < n; ++i)
        if (L < fr(i)) {
            t.loopKey = static_cast<uint32_t>(i);
            break;
        }
    return true;
}

// Turns each morph group into a list of maps with the number of frames lying between them, plus
// the entry to resume at after the loop. Frames within a group must rise strictly, as the gaps are
// unsigned.
bool L3DAnimInstance::_CreateMorphTracks(L3DAnimInstance& anim, L3D_ANIMINST_PART& t) {
    t.morphGroupCount = 0;
    t.morphMatCount = 0;
    if (t.bone || !t.part) return false;
    L3DPartInstance& pi = *t.part;
    auto& groups = t.motion->morphGroups;
    t.morphGroups.Create(static_cast<size_t>(groups.GetCount()));
    const uint32_t L = static_cast<uint32_t>(anim.data->loopFrame);
    const uint32_t E = static_cast<uint32_t>(anim.data->length);
    for (auto it = groups.Begin(); !groups.IsEnd(it); it = noxl::DList<L3D_ANIMDATA_MORPHGROUP>::GetNext(it)) {
        rcptr<L3D_ANIMDATA_MORPHGROUP> data = noxl::DList<L3D_ANIMDATA_MORPHGROUP>::GetValue(it);
        std::vector<L3D_ANIMDATA_MORPH*> morphs;
        for (auto m = data->morphs.Begin(); !data->morphs.IsEnd(m); m = noxl::DList<L3D_ANIMDATA_MORPH>::GetNext(m))
            morphs.push_back(noxl::DList<L3D_ANIMDATA_MORPH>::GetValue(m).get());
        if (morphs.empty()) continue;
        L3D_ANIMINST_MORPHGROUP& g = t.morphGroups[t.morphGroupCount++];
        g.data = data;
        // Two spare entries: one for an empty start when the first morph is later than frame 0,
        // one for closing the loop.
        g.entries.Create(morphs.size() + 2);
        g.count = 0;
        auto mapOf = [&](const L3D_ANIMDATA_MORPH* m) {
            return m->map ? pi.GetMMap(m->map.get()) : rcptr<L3D_PARTINST_MMAP>();
        };
        size_t p = morphs.size() - 1;
        for (size_t i = 0; i < morphs.size(); ++i)
            if (static_cast<uint32_t>(morphs[i]->frame) > L) {
                p = i;
                break;
            }
        const bool firstAtZero = morphs[0]->frame == 0;
        g.entries[0].frames = 0;
        g.entries[0].map = firstAtZero ? mapOf(morphs[0]) : nullptr;
        g.count = 1;
        uint32_t k = 0;
        for (size_t i = firstAtZero ? 1 : 0; i < morphs.size(); ++i) {
            const uint32_t f = static_cast<uint32_t>(morphs[i]->frame);
            g.entries[g.count].map = mapOf(morphs[i]);
            // Morphs at 0, 10 and 25 get 0, 9 and 14 frames.
            g.entries[g.count].frames = f - k - 1;
            ++g.count;
            k = f;
        }
        // The closing entry repeats the first morph after the loop frame. For morphs 0, 10, 25
        // with loop frame 5 and length 30 it holds 10 + 30 - 5 - 25 - 1 = 9 frames.
        if (p != morphs.size() - 1) {
            const uint32_t last = static_cast<uint32_t>(morphs.back()->frame);
            g.entries[g.count].map = mapOf(morphs[p]);
            g.entries[g.count].frames = static_cast<uint32_t>(morphs[p]->frame) + E - L - last - 1;
            ++g.count;
        }
        // The closing entry already shows morph p, so playback resumes one past it: 0 + 1 + 1 = 2
        // in that example. A result equal to count means there is no entry to resume at.
        uint32_t loop = (g.entries[0].map ? 0u : 1u) + static_cast<uint32_t>(p) + 1;
        g.loopIndex = loop < g.count ? loop : g.count;
    }
    // Collects each material touched by some map once, skipping elements whose material number the
    // part does not have.
    for (uint32_t gi = 0; gi < t.morphGroupCount; ++gi) {
        const L3D_ANIMINST_MORPHGROUP& g = t.morphGroups[gi];
        for (uint32_t e = 0; e < g.count; ++e) {
            if (!g.entries[e].map) continue;
            const L3D_PARTINST_MMAP& mm = *g.entries[e].map;
            for (int32_t i = 0; i < mm.count; ++i) {
                const uint32_t mi = mm.elements[i].element->material;
                if (mi >= static_cast<uint32_t>(pi.materialCount)) continue;
                L3D_PARTINST_MAT* mat = &pi.materials[mi];
                bool known = false;
                for (uint32_t j = 0; j < t.morphMatCount && !known; ++j) known = t.morphMats[j] == mat;
                if (known) continue;
                t.morphMats.Grow(t.morphMatCount + 1);
                t.morphMats[t.morphMatCount++] = mat;
            }
        }
    }
    return t.morphGroupCount != 0;
}
