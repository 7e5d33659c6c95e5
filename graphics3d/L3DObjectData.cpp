/*
 * Loads a whole model in one pass and resolves the numbers its records use for each other. Load
 * drains the stream into memory, read walks the records in file order through an L3DModelReader,
 * and three static loaders fill the shader, texture-area and event lists. The name pool comes
 * first because name references point into it, so it must not change while records live. Parts
 * precede part groups, and both precede animations, so that a loader handed the model can look up
 * what is already there.
 */
#include "graphics3d/L3DObjectData.h"

#include <cstring>
#include <vector>

#include "base/BaseMessages.h"
#include "base/DExcept.h"
#include "base/LMessage.h"
#include "graphics3d/L3DAnimData.h"
#include "graphics3d/L3DCollGroupData.h"
#include "graphics3d/L3DModelMessages.h"
#include "graphics3d/L3DModelReader.h"
#include "graphics3d/L3DPartData.h"
#include "graphics3d/L3DPartGroupData.h"

using noxl::rcptr;

// Two empty names are equal without their pointers being looked at, so a null pointer with length
// 0 is fine.
bool l3dNameEquals(const char* a, size_t aLength, const char* b, size_t bLength) {
    if (aLength != bLength) return false;
    if (aLength == 0) return true;
    return noxl::_DStrNCompareNoCase(aLength, a, b) == 0;
}

namespace {

// The bytes from the stream's position to its end; the stream's name and throw flag decide
// how a failure is reported.
std::vector<uint8_t> readRest(noxl::DData& stream, int64_t& start) {
    start = -1;
    try {
        // A stream set to throw passes its exception on; otherwise start stays -1 and the check
        // below ends the load.
        start = stream.Tell();
    } catch (const noxl::DExceptFile&) {
        if (stream.GetThrow()) throw;
    }
    if (start < 0) lFatalError(noxl::msg::CannotTell(), stream.GetName());
    std::vector<uint8_t> data;
    constexpr int64_t kPiece = 1 << 16;
    for (;;) {
        const size_t have = data.size();
        // Grows by 64 KiB, then trims to what arrived: with 70000 bytes left, full reads give
        // 65536, then 4464, then 0, which ends the loop.
        data.resize(have + kPiece);
        int64_t got = -1;
        try {
            got = stream.Read(kPiece, data.data() + have);
        } catch (const noxl::DExceptFile&) {
            // A throwing read only ends the data here. If a record needed the lost bytes, the
            // reader reports the failure later.
            got = -1;
        }
        // A result of -1 must not reach the cast to size_t, where it would become a huge size.
        data.resize(have + static_cast<size_t>(got > 0 ? got : 0));
        if (got <= 0) break;
    }
    return data;
}

// The legacy blocks: parsed to find what follows, then dropped.
void skipLegacyCollision(L3DModelReader& in) {
    noxl::DString s;
    // The shortest record is 32 fixed bytes plus 4 for each of two empty strings.
    const int32_t n = in.Count(40);
    for (int32_t i = 0; i < n; ++i) {
        in.Int();
        in.Float();
        in.String(s);
        in.String(s);
        in.Int();
        in.Int();
        in.Int();
        in.Skip(12);
    }
}

void skipLegacyA(L3DModelReader& in) {
    noxl::DString s;
    const int32_t n = in.Count(16);
    for (int32_t i = 0; i < n; ++i) {
        in.String(s);
        in.String(s);
        in.Int();
        // An entry is 4 + 52 = 56 bytes; kind 1 carries 12 more (68 in all), kinds 2 and 3 carry 4
        // more (60).
        const int32_t m = in.Count(56);
        for (int32_t j = 0; j < m; ++j) {
            const int32_t kind = in.Int();
            in.Skip(12 + 16 + 4 + 5 * 4);
            if (kind == 1) in.Skip(12);
            else if (kind == 2 || kind == 3) in.Skip(4);
        }
    }
}

// A node is 12 bytes and its own child count, hence 16 at least. Even a leaf recurses once to read
// its zero count, so a chain of 256 nodes reaches depth 256, the deepest Enter accepts.
void skipLegacyTree(L3DModelReader& in, int depth) {
    in.Enter(depth);
    const int32_t k = in.Count(16);
    for (int32_t i = 0; i < k; ++i) {
        in.Skip(12);
        skipLegacyTree(in, depth + 1);
    }
}

void skipLegacyB(L3DModelReader& in) {
    noxl::DString s;
    const int32_t n = in.Count(24);
    for (int32_t i = 0; i < n; ++i) {
        in.String(s);
        in.String(s);
        // Count has already refused negative counts and more records than the file has bytes for,
        // so the cast and the product cannot go wrong.
        in.Skip(static_cast<size_t>(in.Count(316)) * 316);
        skipLegacyTree(in, 0);
        in.Skip(static_cast<size_t>(in.Count(304)) * 304);
        in.Skip(static_cast<size_t>(in.Count(12)) * 12);
    }
}

void checkVersion(int32_t version, const char* message) {
    // The unsigned compare also refuses negative versions: -1 becomes 4294967295, far above 12.
    // The message is a format that takes the version.
    if (static_cast<uint32_t>(version) > static_cast<uint32_t>(L3D_MODEL_MAX_VERSION)) lFatalError(message, version);
}

} // namespace

// Holders go before what they hold: an animation refers to its part group, and a part group's
// entries to parts. The pool is a member, so it outlives this body and the name references into
// it.
L3DObjectData::~L3DObjectData() {
    events.Reset();
    texAreas.Reset();
    shaders.Reset();
    anims.Reset();
    collGroups.Reset();
    partGroups.Reset();
    parts.Reset();
}

void L3DObjectData::Load(noxl::DData& stream) {
    int64_t start = 0;
    const std::vector<uint8_t> data = readRest(stream, start);
    // The first byte of data sits at file offset start, and the key follows file offsets, so start
    // is passed as the key base.
    L3DModelReader in(data.data(), data.size(), static_cast<uint64_t>(start), stream.GetName(), stream.GetThrow());
    read(in);
    // Leave the stream where the last record ended, as a field-by-field reader would.
    try {
        // readRest took the stream to its end. A start of 100 and 500 bytes consumed seek to 600;
        // a throwing seek is ignored because the model is already complete.
        stream.Seek(start + static_cast<int64_t>(in.Position()), noxl::kDSeekBegin);
    } catch (const noxl::DExceptFile&) {
    }
}

void L3DObjectData::read(L3DModelReader& in) {
    char magic[4];
    in.Bytes(magic, 4);
    if (std::memcmp(magic, "L3DO", 4) != 0) lFatalError("%s", l3d::msg::ObjectDataBadFormat());
    version = in.Int();
    checkVersion(version, l3d::msg::ObjectDataBadVersion());
    // The loaders below choose field layouts by the reader's version, so it must be set before the
    // first of them runs.
    in.version = version;

    in.String(name);
    // The size comes from the reader and not from a terminator, since the pool may hold zero bytes
    // between names.
    const size_t poolSize = in.String(pool);
    if (version == 0) in.Int();

    _LoadShader(shaders, in, pool.c_str(), poolSize);
    _LoadTexArea(texAreas, in, pool.c_str(), poolSize);
    _LoadEvent(events, in, pool.c_str(), poolSize);

    const rcptr<L3DObjectData> self = rcptr<L3DObjectData>::View(this);
    // Count runs first and limits n, so the block allocated for the records cannot be larger than
    // the file justifies.
    l3dReadBlock(parts, in.Count(36), [&](L3DPartData& p) { p._Load(in); });
    l3dReadBlock(partGroups, in.Count(8), [&](L3DPartGroupData& g) { g._Load(self, in); });
    if (version <= 3) {
        // The other branch clears the list inside l3dReadBlock; here nothing else would empty it.
        collGroups.Clear();
        skipLegacyCollision(in);
    } else {
        l3dReadBlock(collGroups, in.Count(20), [&](L3DCollGroupData& g) { g._Load(self, in); });
    }
    // Version 6 stores both blocks in this order, versions 0 to 5 only the second, and later ones
    // neither. They must be stepped over to reach the animations.
    if (version == 6) skipLegacyA(in);
    if (version <= 6) skipLegacyB(in);
    l3dReadBlock(anims, in.Count(40), [&](L3DAnimData& a) { a._Load(self, in); });
}

// ---- look-ups ----

namespace {

template <class T>
rcptr<T> byNumber(noxl::DList<T>& list, int32_t number, const char* message) {
    // Number 0 means no record and gives a null handle; 1 to the list's count are valid, and
    // anything else is fatal.
    if (number == 0) return rcptr<T>();
    if (number < 0 || number > list.GetCount()) lFatalError("%s", message);
    auto it = list.Begin();
    for (int32_t i = 1; i < number; ++i) it = noxl::DList<T>::GetNext(it);
    return noxl::DList<T>::GetValue(it);
}

template <class T>
rcptr<T> byRecord(noxl::DList<T>& list, const T* record, const char* message) {
    for (auto it = list.Begin(); !list.IsEnd(it); it = noxl::DList<T>::GetNext(it))
        if (it->value == record) return noxl::DList<T>::GetValue(it);
    lFatalError("%s", message);
}

// Pre-order walk for bone number `counter`; the handle shares the array of the bone and its
// siblings.
bool findBone(const rcptr<L3D_PARTDATA_BONE>& bones, int32_t count, int32_t& counter, rcptr<L3D_PARTDATA_BONE>& out) {
    for (int32_t i = 0; i < count; ++i) {
        if (counter == 1) {
            out.Offset(bones, i);
            return true;
        }
        // The counter is shared by the whole walk, so each bone passed takes one off. With root A,
        // its children B and C and a second root D, the numbers are 1 to 4: looking for 3, A
        // leaves 2, B leaves 1, and C is the match.
        --counter;
        if (findBone(bones[i].children, bones[i].childCount, counter, out)) return true;
    }
    return false;
}

} // namespace

rcptr<L3DPartData> L3DObjectData::GetPartDataFromNumber(int32_t number) {
    return byNumber(parts, number, l3d::msg::NoPartNumber());
}

rcptr<L3DPartGroupData> L3DObjectData::GetPartGroupDataFromNumber(int32_t number) {
    return byNumber(partGroups, number, l3d::msg::NoPartGroupNumber());
}

rcptr<L3D_PARTDATA_BONE> L3DObjectData::GetPartBoneDataFromNumber(const rcptr<L3DPartData>& part, int32_t number) {
    rcptr<L3D_PARTDATA_BONE> out;
    if (!part || number == 0) return out;
    int32_t counter = number;
    // The walk uses up its counter, so it gets a copy. A number beyond the last bone makes it
    // return false, which is fatal.
    if (number < 0 || !findBone(part->rootBones, part->rootBoneCount, counter, out))
        lFatalError("%s", l3d::msg::NoBoneNumber());
    return out;
}

rcptr<L3DPartData> L3DObjectData::GetValidPartData(const L3DPartData* part) {
    return byRecord(parts, part, l3d::msg::NoValidPart());
}

rcptr<L3DAnimData> L3DObjectData::GetValidAnimData(const L3DAnimData* anim) {
    return byRecord(anims, anim, l3d::msg::NoValidAnim());
}

rcptr<L3DPartData> L3DObjectData::GetPartDataFromName(const char* text, size_t length) {
    for (auto it = parts.Begin(); !parts.IsEnd(it); it = noxl::DList<L3DPartData>::GetNext(it)) {
        rcptr<L3DPartData> p = noxl::DList<L3DPartData>::GetValue(it);
        if (l3dNameEquals(p->name.c_str(), static_cast<size_t>(p->name.GetLength()), text, length)) return p;
    }
    return rcptr<L3DPartData>();
}

rcptr<L3DPartData> L3DObjectData::GetPartDataFromName(const char* text) {
    // Null text is searched for as an empty name, so it can match a part whose name is empty.
    return GetPartDataFromName(text, text ? std::strlen(text) : 0);
}

// ---- the three lists ----

void L3DObjectData::_LoadShader(noxl::DList<L3D_RENDERER_SHADEROPT>& list, L3DModelReader& in, const char* pool,
                                size_t poolSize) {
    checkVersion(in.version, l3d::msg::ShaderBadVersion());
    list.Clear();
    const int32_t n = in.ListCount(49);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t kind = in.Int();
        rcptr<L3D_RENDERER_SHADEROPT> opt = L3D_RENDERER_SHADEROPT::_Create(kind);
        // The kind decides how long the record is, so after an unknown one the start of the next
        // could not be found.
        if (!opt) lFatalError(l3d::msg::ShaderBadKind(), kind);
        auto color = [&](float (&c)[4]) {
            for (float& f : c) f = in.Float();
        };
        // Each kind extends the one before it in its family, and reading breaks off at the level
        // the kind has. The casts rely on _Create having made the class that matches the kind.
        switch (kind) {
        case L3D_SHADEROPT_NORMAL:
        case L3D_SHADEROPT_HIGHLIGHT:
        case L3D_SHADEROPT_FURLIGHT: {
            auto* o = static_cast<L3D_RENDERER_SHADEROPT_NORMAL*>(opt.get());
            color(o->colorA);
            color(o->colorB);
            if (kind == L3D_SHADEROPT_NORMAL) break;
            auto* h = static_cast<L3D_RENDERER_SHADEROPT_HIGHLIGHT*>(o);
            h->texture = in.NameRef(pool, poolSize);
            h->highlight = in.Float();
            if (kind == L3D_SHADEROPT_FURLIGHT) static_cast<L3D_RENDERER_SHADEROPT_FURLIGHT*>(h)->direction = in.Vec3();
            break;
        }
        default: {
            auto* t = static_cast<L3D_RENDERER_SHADEROPT_TEXLIGHT*>(opt.get());
            t->texture1 = in.NameRef(pool, poolSize);
            t->value1 = in.Float();
            if (kind == L3D_SHADEROPT_TEXLIGHT) break;
            auto* h = static_cast<L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT*>(t);
            h->texture2 = in.NameRef(pool, poolSize);
            h->value2 = in.Float();
            if (kind == L3D_SHADEROPT_TEXFURLIGHT)
                static_cast<L3D_RENDERER_SHADEROPT_TEXFURLIGHT*>(h)->direction = in.Vec3();
            break;
        }
        }
        opt->partFilter = in.NameRef(pool, poolSize);
        opt->materialFilter = in.NameRef(pool, poolSize);
        // Up to version 2 this is one byte and any nonzero value becomes 1; from version 3 it is
        // an integer kept as stored.
        if (in.version <= 2) opt->blend = in.Byte() != 0 ? 1 : 0;
        else opt->blend = in.Int();
        opt->edgeWidth = in.Float();
        color(opt->edgeColor);
        list.AddTail(opt);
    }
}

void L3DObjectData::_LoadTexArea(noxl::DList<L3D_OBJDATA_TEXAREA>& list, L3DModelReader& in, const char* pool,
                                 size_t poolSize) {
    checkVersion(in.version, l3d::msg::TexAreaBadVersion());
    list.Clear();
    const int32_t n = in.ListCount(64);
    if (n == 0) return;
    rcptr<L3D_OBJDATA_TEXAREA> areas;
    // One array holds all the areas, and each list entry is a handle to one element of it.
    areas.Allocate(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        L3D_OBJDATA_TEXAREA& a = areas[i];
        a.name = in.NameRef(pool, poolSize);
        a.part = in.NameRef(pool, poolSize);
        a.material = in.NameRef(pool, poolSize);
        a.texture = in.NameRef(pool, poolSize);
        a.u = in.Float();
        a.v = in.Float();
        a.width = in.Float();
        a.height = in.Float();
        rcptr<L3D_OBJDATA_TEXAREA> entry;
        entry.Offset(areas, i);
        list.AddTail(entry);
    }
}

void L3DObjectData::_LoadEvent(noxl::DList<L3D_OBJDATA_EVENT>& list, L3DModelReader& in, const char* pool,
                               size_t poolSize) {
    checkVersion(in.version, l3d::msg::EventBadVersion());
    list.Clear();
    // Only the kind and the frame, 8 bytes, are common to all events; the fields between them are
    // checked as they are read.
    const int32_t n = in.ListCount(8);
    auto ref = [&] { return in.NameRef(pool, poolSize); };
    for (int32_t i = 0; i < n; ++i) {
        const int32_t kind = in.Int();
        rcptr<L3D_OBJDATA_EVENT> ev = L3D_OBJDATA_EVENT::_Create(kind);
        if (!ev) lFatalError(l3d::msg::EventBadKind(), kind);
        switch (kind) {
        case L3D_EVENT_TEXSET: {
            auto* e = static_cast<L3D_OBJDATA_EVENT_TEXSET*>(ev.get());
            e->target = ref();
            e->source = ref();
            break;
        }
        case L3D_EVENT_SE: {
            auto* e = static_cast<L3D_OBJDATA_EVENT_SE*>(ev.get());
            // Older files have no group here, and the record keeps its default of 0.
            if (in.version >= 9) e->group = in.Int();
            e->sound = in.Int();
            e->part = ref();
            e->bone = ref();
            break;
        }
        case L3D_EVENT_EFFECT:
        case L3D_EVENT_EFFECT2: {
            auto* e = static_cast<L3D_OBJDATA_EVENT_EFFECT*>(ev.get());
            e->effect = in.Int();
            e->part = ref();
            e->bone = ref();
            e->position = in.Vec3();
            e->rotation = in.Quat();
            e->scale = in.Vec3();
            e->tag = ref();
            // Fields were appended by version, so a version 10 file fills the first trail pair,
            // leaves the second empty and gets a life of -1.
            if (in.version >= 10) {
                e->trailPartA = ref();
                e->trailBoneA = ref();
            }
            if (in.version >= 11) {
                e->trailPartB = ref();
                e->trailBoneB = ref();
            }
            e->life = in.version >= 12 ? in.Int() : -1;
            break;
        }
        case L3D_EVENT_SETCOLL: {
            auto* e = static_cast<L3D_OBJDATA_EVENT_SETCOLL*>(ev.get());
            e->group = ref();
            e->mode = in.Int();
            break;
        }
        case L3D_EVENT_GOFRAME:
            static_cast<L3D_OBJDATA_EVENT_GOFRAME*>(ev.get())->target = in.Int();
            break;
        // The three flags take one byte each between 4-byte values, so the record is read field by
        // field and not copied as a struct.
        case L3D_EVENT_TEXANIM: {
            auto* e = static_cast<L3D_OBJDATA_EVENT_TEXANIM*>(ev.get());
            e->part = ref();
            e->material = ref();
            e->waveOn = in.Byte();
            e->waveAmplitudeU = in.Float();
            e->waveAmplitudeV = in.Float();
            e->waveByHeight = in.Byte();
            e->waveCentreU = in.Float();
            e->waveCentreV = in.Float();
            e->wavePeriodU = in.Int();
            e->wavePeriodV = in.Int();
            e->scrollOn = in.Byte();
            e->scrollSpeedU = in.Float();
            e->scrollSpeedV = in.Float();
            e->scrollLimitU = in.Float();
            e->scrollLimitV = in.Float();
            break;
        }
        }
        // The frame is stored after the kind's own fields, so it can only be read once the switch
        // has consumed them.
        ev->frame = in.Int();
        list.AddTail(ev);
    }
}
