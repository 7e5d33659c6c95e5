// Animation events: the stored events of a model or an animation resolved into an event set
// (names turned into materials, transforms, collision groups and effect data), the firing
// pass that runs every frame with its frame jumps, and the sound and effect keys of the
// object instance.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/BaseMessages.h"
#include "base/DText.h"
#include "base/LMessage.h"
#include "graphics3d/L3DInstance.h"
#include "os/text/cp932.h"

using noxl::rcptr;

namespace {

// The message texts, held as CP932 format strings.
NOXL_CP932_MESSAGE(NoEffectData, "[L3DAnimInstance::__CreateEvents] エフェクトデータが存在しない")
NOXL_CP932_MESSAGE(NoEffectDataOf, "[L3DAnimInstance::__CreateEvents] エフェクトデータが存在しない(%s)")
NOXL_CP932_MESSAGE(BadCollName, "[L3DAnimInstance::__CreateEvents] setcollのnameが異常")
NOXL_CP932_MESSAGE(BadStoredKind, "[L3DAnimInstance::__CreateEvents] 未対応のイベント種類(%d)")
NOXL_CP932_MESSAGE(BadFiredKind, "[L3DObjectInstance::_workEvent] 未対応のイベント種類(%d)")

// The text of a name reference, unquoted and unescaped.
struct RefText {
    // Holds at most 263 bytes and the terminator; longer names are cut. A null text or a negative
    // length gives an empty name.
    char text[264];
    size_t length;

    explicit RefText(const L3D_NAMEREF& ref) {
        const size_t n = ref.text ? std::min<size_t>(static_cast<size_t>(std::max(ref.length, 0)), 263) : 0;
        if (n) std::memcpy(text, ref.text, n);
        text[n] = 0;
        length = noxl::DTextGetString(text, sizeof text, text);
        text[length] = 0;
    }
};

// Adds as unsigned so that overflow wraps instead of being undefined: 2147483647 plus 1 gives
// -2147483648, and 0 with step -1 gives -1.
int32_t nextFrame(int32_t f, int32_t step) {
    return static_cast<int32_t>(static_cast<uint32_t>(f) + static_cast<uint32_t>(step));
}

} // namespace

// Both names are unquoted before they are compared, and the first match in list order wins; null
// means that no area has the name.
L3D_OBJDATA_TEXAREA* L3DAnimInstance::_FindTexArea(noxl::DList<L3D_OBJDATA_TEXAREA>& areas, const L3D_NAMEREF& name) {
    const RefText wanted(name);
    L3D_OBJDATA_TEXAREA* found = nullptr;
    for (auto it = areas.Begin(); !areas.IsEnd(it) && !found; it = noxl::DList<L3D_OBJDATA_TEXAREA>::GetNext(it)) {
        L3D_OBJDATA_TEXAREA* a = noxl::DList<L3D_OBJDATA_TEXAREA>::GetValue(it).get();
        const RefText own(a->name);
        if (l3dNameEquals(own.text, own.length, wanted.text, wanted.length)) found = a;
    }
    return found;
}

// An empty bone name means the part's own node, while a bone name that is not found gives null, as
// an unknown part does. The result points into the part instance, so it is valid only as long as
// that instance.
const L3D_TRANSFORM* L3DAnimInstance::_FindEventTransform(L3DObjectInstance& instance, const L3D_NAMEREF& part,
                                                          const L3D_NAMEREF& bone) {
    const RefText partName(part);
    rcptr<L3DPartData> p = instance.data->GetPartDataFromName(partName.text);
    if (!p) return nullptr;
    rcptr<L3DPartInstance> pi = instance.GetPartInstance(p.get());
    const RefText boneName(bone);
    if (boneName.length == 0) return &pi->node.transform;
    rcptr<L3D_PARTDATA_BONE> b = p->GetBoneDataFromName(boneName.text, boneName.length);
    if (!b) return nullptr;
    return &pi->GetBone(b.get())->node.transform;
}

// Resolves names once, so that firing needs no lookups. The array has room for every stored event,
// but count covers only those that resolved: returning early from the callback drops an event, and
// the next one reuses its slot. References to missing texture areas or materials are dropped this
// way, while missing effect data, an unknown collision group or an unknown kind is fatal.
void L3DAnimInstance::__CreateEvents(L3DObjectInstance& instance, L3D_OBJINST_EVENTSET& set,
                                     noxl::DList<L3D_OBJDATA_EVENT>& events,
                                     noxl::DList<L3D_OBJDATA_TEXAREA>* areas) {
    set.states.Release();
    // The firing pass adds one before it looks at events, so starting at -1 makes frame 0 the
    // first to fire.
    set.frame = -1;
    set.next = 0;
    set.count = 0;
    if (events.GetCount() == 0) return;
    set.states.Create(static_cast<size_t>(events.GetCount()));
    // The animation's own texture areas take precedence over the model's areas of the same name.
    auto findArea = [&](const L3D_NAMEREF& name) {
        L3D_OBJDATA_TEXAREA* a = areas ? _FindTexArea(*areas, name) : nullptr;
        return a ? a : _FindTexArea(instance.data->texAreas, name);
    };
    auto partMat = [&](const L3D_NAMEREF& part, const L3D_NAMEREF& material) {
        const RefText p(part), m(material);
        return instance._GetPartMat(p.text, m.text);
    };
    // Falls back to the transform of the whole object, so sound and effect events have an emitter
    // even when the part or bone is not found.
    auto emitterOf = [&](const L3D_NAMEREF& part, const L3D_NAMEREF& bone) {
        const L3D_TRANSFORM* t = _FindEventTransform(instance, part, bone);
        return t ? t : &instance.transform;
    };
    events.ForEachValue([&](L3D_OBJDATA_EVENT& e) {
        L3D_OBJINST_EVENTSTATE& s = set.states[set.count];
        // Clears what a dropped event may have left in this slot.
        s = L3D_OBJINST_EVENTSTATE();
        s.frame = e.frame;
        // The state refers to the stored event and does not copy it, so the event list must
        // outlive the set; effect events read it again when they fire.
        s.event = &e;
        s.kind = e.kind;
        switch (e.kind) {
        case L3D_EVENT_TEXSET: {
            auto& t = static_cast<L3D_OBJDATA_EVENT_TEXSET&>(e);
            L3D_OBJDATA_TEXAREA* a = findArea(t.target);
            L3D_OBJDATA_TEXAREA* b = findArea(t.source);
            if (!a || !b) return;
            s.material = partMat(a->part, a->material);
            if (!s.material) return;
            // Without a loader the texture stays null, and firing then uses the base texture of
            // the current material.
            if (instance.desc.textureLoader) {
                const RefText texture(b->texture);
                instance.desc.textureLoader(s.texture, &instance, texture.text, 1);
            }
            // Prepares the mapping from area a to area b. With a at u 0 and width 0.5, and b at u
            // 0.5 and width 0.25, the scale is 0.5 and a vertex at u 0.25 moves to 0.625.
            s.uFrom = a->u;
            s.uScale = b->width / a->width;
            s.uTo = b->u;
            s.vFrom = a->v;
            s.vScale = b->height / a->height;
            s.vTo = b->v;
            break;
        }
        case L3D_EVENT_SE: {
            auto& t = static_cast<L3D_OBJDATA_EVENT_SE&>(e);
            s.emitter = emitterOf(t.part, t.bone);
            s.sound = t.sound;
            s.group = t.group;
            break;
        }
        case L3D_EVENT_EFFECT:
        case L3D_EVENT_EFFECT2: {
            auto& t = static_cast<L3D_OBJDATA_EVENT_EFFECT&>(e);
            s.emitter = emitterOf(t.part, t.bone);
            // The two trail transforms have no fallback: null is passed on when the effect fires.
            s.emitter2 = _FindEventTransform(instance, t.trailPartA, t.trailBoneA);
            s.emitter3 = _FindEventTransform(instance, t.trailPartB, t.trailBoneB);
            // The two effect kinds share one layout and differ only in where their effect data
            // comes from: the common set or the object's own.
            s.effectData = e.kind == L3D_EVENT_EFFECT ? instance.commonEffectData : instance.ownEffectData;
            s.effect = t.effect;
            if (!s.effectData) {
                if (!instance.desc.nnid)
                    lFatalError("%s", NoEffectData());
                lFatalError(NoEffectDataOf(), instance.renderer->names.GetNnidName(instance.desc.nnid));
            }
            break;
        }
        case L3D_EVENT_SETCOLL: {
            auto& t = static_cast<L3D_OBJDATA_EVENT_SETCOLL&>(e);
            const RefText name(t.group);
            for (auto it = instance.collGroups.Begin(); !instance.collGroups.IsEnd(it) && !s.collGroup;
                 it = noxl::DList<L3DCollGroupInstance>::GetNext(it)) {
                L3DCollGroupInstance* g = noxl::DList<L3DCollGroupInstance>::GetValue(it).get();
                const char* own = g->data->name.c_str();
                if (l3dNameEquals(own, std::strlen(own), name.text, name.length)) s.collGroup = g;
            }
            // Firing dereferences the group without a test, so an unknown name must stop here.
            if (!s.collGroup) lFatalError("%s", BadCollName());
            s.value = static_cast<uint32_t>(t.mode);
            break;
        }
        case L3D_EVENT_GOFRAME:
            s.target = static_cast<L3D_OBJDATA_EVENT_GOFRAME&>(e).target;
            break;
        case L3D_EVENT_TEXANIM: {
            auto& t = static_cast<L3D_OBJDATA_EVENT_TEXANIM&>(e);
            s.material = partMat(t.part, t.material);
            if (!s.material) return;
            // The settings are copied into the state, whose address the running animation record
            // keeps.
            L3D_OBJINST_TEXANIM& a = s.texAnim;
            a.material = s.material;
            a.wave = t.waveOn != 0;
            a.waveAmpU = t.waveAmplitudeU;
            a.waveAmpV = t.waveAmplitudeV;
            a.waveByHeight = t.waveByHeight != 0;
            a.waveCentreU = t.waveCentreU;
            a.waveCentreV = t.waveCentreV;
            a.wavePeriodU = static_cast<uint32_t>(t.wavePeriodU);
            a.wavePeriodV = static_cast<uint32_t>(t.wavePeriodV);
            a.scroll = t.scrollOn != 0;
            a.scrollSpeedU = t.scrollSpeedU;
            a.scrollSpeedV = t.scrollSpeedV;
            a.scrollLimitU = t.scrollLimitU;
            a.scrollLimitV = t.scrollLimitV;
            break;
        }
        default:
            lFatalError(BadStoredKind(), e.kind);
        }
        // Reached only by events that resolved completely.
        ++set.count;
    });
    // Firing stops at the first state past the current frame, so frames must ascend. States must
    // not move after this, because running texture animations hold the address of a state's
    // texAnim.
    std::sort(set.states.get(), set.states.get() + set.count,
              [](const L3D_OBJINST_EVENTSTATE& a, const L3D_OBJINST_EVENTSTATE& b) { return a.frame < b.frame; });
}

// Carries out one resolved event. Only a frame jump returns true, with its destination in
// jumpTarget; the other kinds leave jumpTarget alone.
bool L3DObjectInstance::_workEvent(L3D_OBJINST_EVENTSTATE& s, int32_t& jumpTarget, int32_t pass) {
    switch (s.kind) {
    case L3D_EVENT_TEXSET: {
        L3D_PARTINST_MAT& m = *s.material;
        // The event's own texture comes first, then the base of the current material, then none.
        if (s.texture) m.currentBase = s.texture;
        else if (m.current) m.currentBase = m.current->base;
        else m.currentBase.Release();
        // Coordinates are computed from the runtime's vertices and not from the instance's own, so
        // firing repeatedly does not add up the shifts.
        const L3D_RENDERER_VERTEX* src = m.runtime->vertices.get();
        L3D_RENDERER_VERTEX* dst = m.vertices.get();
        for (int32_t i = 0; i < m.vertexCount; ++i) {
            dst[i].uv[0] = (src[i].uv[0] - s.uFrom) * s.uScale + s.uTo;
            dst[i].uv[1] = (src[i].uv[1] - s.vFrom) * s.vScale + s.vTo;
        }
        m.flags |= kL3DMatRefill | kL3DMatUvMoved;
        return false;
    }
    case L3D_EVENT_SE: {
        // Sound events that fire while the object is being created stay silent; effect events have
        // no such condition.
        if ((flags & kCreating) || !renderer || !renderer->seManager) return false;
        // A negative or too large group number plays with a null group. The sign is tested first
        // because the cast would turn -1 into a huge index.
        LSeManager::_GROUPINFO* group =
            s.group >= 0 && static_cast<uint32_t>(s.group) < seGroups.count ? seGroups.groups[s.group] : nullptr;
        renderer->seManager->Play(group, &s.emitter->position.x, s.sound, this);
        return false;
    }
    case L3D_EVENT_EFFECT:
    case L3D_EVENT_EFFECT2: {
        if (!s.effectData || !renderer || !renderer->effectManager) return false;
        const auto& e = static_cast<const L3D_OBJDATA_EVENT_EFFECT&>(*s.event);
        // The tag words are the stored reference: where the name is and its length.
        const uint32_t tag[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.tag.text)),
                                 static_cast<uint32_t>(e.tag.length)};
        // Passing this object as the key is what lets _stopOwned find the effect later.
        renderer->effectManager->Play(s.effectData, s.effect, pass, e.life, &e.position.x, &e.rotation.x, &e.scale.x,
                                      tag, this, &s.emitter->position.x,
                                      s.emitter2 ? &s.emitter2->position.x : nullptr,
                                      s.emitter3 ? &s.emitter3->position.x : nullptr);
        return false;
    }
    case L3D_EVENT_SETCOLL:
        // Bit 0 of the mode sets the group's flag and wins over bit 1, which clears it: mode 1 or
        // 3 sets, 2 clears, and 0 changes nothing.
        if (s.value & 1u) s.collGroup->flags |= 1u;
        else if (s.value & 2u) s.collGroup->flags &= ~1u;
        return false;
    case L3D_EVENT_GOFRAME:
        jumpTarget = s.target;
        return true;
    case L3D_EVENT_TEXANIM: {
        // A state keeps one running record: firing again restarts it at the list's end,
        // where a new record would have gone.
        for (auto it = textureAnims.Begin(); !textureAnims.IsEnd(it); it = noxl::DList<L3D_OBJINST_TSR>::GetNext(it))
            if (noxl::DList<L3D_OBJINST_TSR>::GetValue(it)->state == &s.texAnim) {
                textureAnims.Erase(it);
                break;
            }
        rcptr<L3D_OBJINST_TSR> t = rcptr<L3D_OBJINST_TSR>::Make();
        t->Start(&s.texAnim);
        textureAnims.AddTail(t);
        return false;
    }
    default:
        lFatalError(BadFiredKind(), s.kind);
    }
}

// Advances the set by one frame and fires the states that have come due. With a jump at frame 10
// to frame 4, the pass fires frame 10, goes back, and fires frame 4 as well before it returns.
void L3DObjectInstance::_fireEvents(L3D_OBJINST_EVENTSET& set) {
    // Each jump fires at most once in a pass, so jumps to their own frame or to each other
    // end the pass instead of looping.
    const uint32_t pass = ++set.pass;
    for (;;) {
        set.frame = nextFrame(set.frame, 1);
        bool jumped = false;
        int32_t target = 0;
        // Due states still fire after a jump on the same frame; if several jumps fire, the last
        // one decides the target.
        while (set.next < set.count && set.states[set.next].frame <= set.frame) {
            L3D_OBJINST_EVENTSTATE& s = set.states[set.next++];
            if (s.kind == L3D_EVENT_GOFRAME) {
                // The cursor has already moved past this state, so skipping it cannot stall the
                // loop.
                if (s.jumpPass == pass) continue;
                s.jumpPass = pass;
            }
            if (_workEvent(s, target, 0)) jumped = true;
        }
        if (!jumped) return;
        // One less than the target, because the top of the loop adds one again. The cursor then
        // moves to the first state at or after the target, so earlier states are not fired.
        set.frame = nextFrame(target, -1);
        set.next = 0;
        while (set.next < set.count && set.states[set.next].frame < target) ++set.next;
    }
}

// Replaces the object's sound groups. The old ones are handed back to the manager, and each new
// one gains a reference, which the next call gives back through UnloadGroup.
void L3DObjectInstance::SetSeGroups(const LSeManager::_GROUPLIST& groups) {
    LSeManager* se = renderer ? renderer->seManager.get() : nullptr;
    if (se)
        for (uint32_t i = 0; i < seGroups.count; ++i)
            if (seGroups.groups[i]) se->UnloadGroup(seGroups.groups[i]);
    seGroups.count = 0;
    seGroups.groups.Release();
    if (groups.count == 0) return;
    seGroups.groups.Allocate(groups.count);
    for (uint32_t i = 0; i < groups.count; ++i) {
        // Null entries keep their place, since sound events select a group by its index in this
        // array.
        seGroups.groups[i] = groups.groups[i];
        if (groups.groups[i]) ++groups.groups[i]->references;
    }
    // Set last, so count never covers slots that are not filled yet.
    seGroups.count = groups.count;
}

// Stops the sounds and effects that _workEvent started with this object as their key; without a
// renderer there is nothing to stop.
void L3DObjectInstance::_stopOwned() {
    if (!renderer) return;
    if (renderer->seManager) renderer->seManager->StopKey(this);
    if (renderer->effectManager) renderer->effectManager->StopKey(this);
}
