/*
 * Turns the bytes of two kinds of stored effect file into records: a definition with texture
 * flags, images and models, and effect data with roots, their parts and timed events. Both parsers
 * draw on a Reader that moves once through the file, so the order of the reads is the file format,
 * and bad input ends in a fatal error instead of a returned code. Events are decoded by table: the
 * kind selects a layout, and the layout says which values follow, where they go and since which
 * version they are stored. The caller supplies the image and model counts against which event
 * references are checked.
 */
#include "graphics3d/L3DEffectData.h"

#include <algorithm>
#include <cstdio>

#include "os/bytes/byte_cursor.h"
#include "base/BaseMessages.h"
#include "base/LMessage.h"
#include "graphics3d/L3DEffectMessages.h"

namespace {

constexpr uint32_t kLogError = 1;

using T = L3DEffectFieldType;
// The arguments are the slot, the first file version that stores the value, and the value used for
// older files. I(1, 4, -1) fills slot 1 from the file since version 4 and with -1 before.
constexpr L3D_EFFECT_FIELD I(uint8_t slot, uint8_t since = 0, int32_t fallback = 0) { return {slot, T::Int, since, fallback}; }
constexpr L3D_EFFECT_FIELD F(uint8_t slot) { return {slot, T::Float, 0, 0}; }
// Stored in degrees and multiplied by kL3DEffectDegree on reading, so the slot never holds the
// stored number.
constexpr L3D_EFFECT_FIELD D(uint8_t slot) { return {slot, T::Degrees, 0, 0}; }

// In these layouts the order of the fields is the order in the file, while the slot is the place
// in the event. Reordering fields changes which bytes are read into which slot.
constexpr L3D_EFFECT_EVENT_LAYOUT kNone{0, {}};
constexpr L3D_EFFECT_EVENT_LAYOUT kJump{2, {I(0), I(1, 4, -1)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kInt1{1, {I(0)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kImage{3, {I(0), I(1), I(2, 3)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kSequence{5, {I(0), I(1), I(2), I(3), I(4, 3)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kRandomImage{4, {I(0), I(1), I(2), I(3, 3)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kFloat4{4, {F(0), F(1), F(2), F(3)}};
// The file interleaves the two ends of a range and the slots separate them: stored values 0, 1, 2,
// 3 go to slots 0, 4, 1, 5. Slots 0 to 3 thus hold the first value of each pair and slots 4 to 7
// the second.
constexpr L3D_EFFECT_EVENT_LAYOUT kColourRange{8, {F(0), F(4), F(1), F(5), F(2), F(6), F(3), F(7)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kColourInterval{9, {F(0), F(4), F(1), F(5), F(2), F(6), F(3), F(7), I(8)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kFloat3{3, {F(0), F(1), F(2)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kVectorRange{6, {F(0), F(3), F(1), F(4), F(2), F(5)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kVectorInterval{7, {F(0), F(3), F(1), F(4), F(2), F(5), I(6)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kAxisAngle{4, {F(0), F(1), F(2), D(3)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kAxisRange{8, {F(0), F(3), F(1), F(4), F(2), F(5), D(6), D(7)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kAxisInterval{9, {F(0), F(3), F(1), F(4), F(2), F(5), D(6), D(7), I(8)}};
// Here the leading value is the newer one: a version 0 file starts with the value for slot 1, and
// slot 0 becomes 0.
constexpr L3D_EFFECT_EVENT_LAYOUT kSound{2, {I(0, 1), I(1)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kPairRange{4, {F(0), F(2), F(1), F(3)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kPairInterval{5, {F(0), F(2), F(1), F(3), I(4)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kUniformInterval{3, {F(0), F(1), I(2)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kFloat2{2, {F(0), F(1)}};
constexpr L3D_EFFECT_EVENT_LAYOUT kInt2{2, {I(0), I(1)}};

// Indexed by event kind. Kinds without values point to kNone, as readPart follows the pointer
// without a null test; raising the number of kinds needs a new entry here.
constexpr const L3D_EFFECT_EVENT_LAYOUT* kLayouts[kL3DEffectEventKinds] = {
    &kNone,          &kJump,        &kInt1,           &kImage,           &kSequence,       // 0-4
    &kSequence,      &kRandomImage, &kNone,           &kFloat4,          &kFloat4,         // 5-9
    &kColourInterval, &kColourRange, &kNone,          &kFloat3,          &kFloat3,         // 10-14
    &kVectorInterval, &kVectorRange, &kNone,          &kFloat3,          &kFloat3,         // 15-19
    &kVectorInterval, &kVectorRange, &kNone,          &kAxisAngle,       &kAxisAngle,      // 20-24
    &kAxisInterval,  &kAxisRange,   &kNone,           &kSound,           &kColourRange,    // 25-29
    &kVectorRange,   &kVectorRange, &kAxisRange,      &kPairInterval,    &kPairRange,      // 30-34
    &kPairRange,     &kUniformInterval, &kFloat2,     &kFloat2,          &kInt2,           // 35-39
};

// A reader over one whole stored file; a short read is the file's read failure.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size, const char* file) : cursor_(bytes, size), file_(file) {
        cursor_.SetPositionKey(0);
    }
    int32_t Int() { return check(cursor_.I32()); }
    float Float() { return check(cursor_.F32()); }
    uint8_t Byte() { return check(cursor_.U8()); }
    void Bytes(void* out, size_t n) {
        cursor_.Read(out, n);
        // The 0 is a dummy: the call is made only for its test of the cursor.
        check(0);
    }
    // A stored count of records of at least minBytes each: negative or more than the bytes
    // left can hold is the read failure, before anything is allocated for it.
    uint32_t Count(size_t minBytes) {
        const int32_t n = Int();
        // Dividing the bytes left avoids the overflow that multiplying the count could cause. With
        // 100 bytes left and records of at least 8, a count of 12 passes and 13 fails.
        if (n < 0 || (minBytes && static_cast<size_t>(n) > cursor_.remaining() / minBytes)) readFailure();
        return static_cast<uint32_t>(n);
    }
    [[noreturn]] void readFailure() const { lFatalError(noxl::msg::CannotRead(), file_); }
    const char* file() const { return file_; }

private:
    template <class V>
    V check(V v) {
        if (!cursor_.ok()) readFailure();
        return v;
    }
    os::ByteCursor cursor_;
    const char* file_;
};

// Says where an event belongs, for use in error messages only.
struct PartPlace {
    int32_t root;
    int32_t part; // -1: the root's own part
};

void checkImage(const Reader& r, PartPlace at, int32_t eventNumber, int32_t image, uint32_t imageCount) {
    // The sign is tested before the cast, which would turn a negative number into a large one.
    // With no images at all, every index fails.
    if (image >= 0 && static_cast<uint32_t>(image) < imageCount) return;
    // The file name is logged separately because the fatal message below carries only the position
    // and the bad value.
    lLog(kLogError, l3d::emsg::ImageErrorIn(), r.file());
    if (at.part >= 0)
        lFatalError(l3d::emsg::BadPartImage(),
                    at.root, at.part, eventNumber, image, imageCount);
    lFatalError(l3d::emsg::BadRootImage(), at.root,
                eventNumber, image, imageCount);
}

void checkModel(const Reader& r, PartPlace at, int32_t eventNumber, int32_t model, uint32_t modelCount) {
    // Two ranges are valid: negative numbers down to -kL3DEffectBuiltinModels for built-in models,
    // and 0 to modelCount - 1 for the models of the file.
    if (model >= -kL3DEffectBuiltinModels && (model < 0 || static_cast<uint32_t>(model) < modelCount)) return;
    lLog(kLogError, l3d::emsg::ModelErrorIn(), r.file());
    if (at.part >= 0)
        lFatalError(l3d::emsg::BadPartModel(), at.root,
                    at.part, eventNumber, model);
    lFatalError(l3d::emsg::BadRootModel(), at.root, eventNumber,
                model);
}

// Reads one part, or the root's own part, which has the same form: flags, event count, events. It
// leaves the reader just behind the last event, where the next part begins.
void readPart(Reader& r, int32_t version, PartPlace at, uint32_t imageCount, uint32_t modelCount,
              L3D_EFFECT_PARTREF& part) {
    // Files before version 4 store no flags, so nothing may be read for them and the value is 1.
    part.flags = version >= 4 ? static_cast<uint32_t>(r.Int()) : 1;
    // The smallest event is 8 bytes: a frame and a kind with no values.
    const uint32_t count = r.Count(8);
    part.events.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        L3D_EFFECT_EVENT& e = part.events[i];
        e.frame = r.Int();
        e.kind = r.Int();
        // The kind comes from the file and indexes kLayouts below, so it must be checked before
        // the lookup.
        if (e.kind < 0 || e.kind >= kL3DEffectEventKinds) {
            lLog(kLogError, l3d::emsg::PartErrorIn(), r.file());
            lFatalError(l3d::emsg::UnknownKind(), e.kind);
        }
        const L3D_EFFECT_EVENT_LAYOUT& layout = *kLayouts[e.kind];
        for (uint32_t f = 0; f < layout.count; ++f) {
            const L3D_EFFECT_FIELD& field = layout.fields[f];
            // An older file has no bytes for this field; reading it would shift everything after
            // it. A jump in a version 3 file is one stored integer, and its slot 1 becomes -1.
            if (version < field.sinceVersion) {
                e.SetI(field.slot, field.fallback);
                continue;
            }
            switch (field.type) {
            case T::Int: e.SetI(field.slot, r.Int()); break;
            case T::Float: e.SetF(field.slot, r.Float()); break;
            case T::Degrees: e.SetF(field.slot, r.Float() * kL3DEffectDegree); break;
            }
        }
        // The references are slot numbers, so they can be followed only once the values are in
        // place. A slot of -1 means that the kind has no such reference.
        const L3D_EFFECT_EVENT_REFS refs = l3dEffectEventRefs(e.kind);
        // Counted from 1 in file order, for the messages.
        const int32_t number = static_cast<int32_t>(i) + 1;
        if (refs.image0 >= 0) checkImage(r, at, number, e.I(refs.image0), imageCount);
        if (refs.image1 >= 0) checkImage(r, at, number, e.I(refs.image1), imageCount);
        if (refs.model >= 0) checkModel(r, at, number, e.I(refs.model), modelCount);
    }
    // The sort is stable so that events on the same frame keep their stored order: frames 5, 0, 5
    // become 0, then the first 5, then the second. It waits until all events are read, so that
    // error messages give stored positions.
    std::stable_sort(part.events.begin(), part.events.end(),
                     [](const L3D_EFFECT_EVENT& a, const L3D_EFFECT_EVENT& b) { return a.frame < b.frame; });
}

} // namespace

// The kind is not checked and must lie from 0 to kL3DEffectEventKinds - 1.
const L3D_EFFECT_EVENT_LAYOUT& l3dEffectEventLayout(int32_t kind) { return *kLayouts[kind]; }

// The results are slots in the order image0, image1, model, and must agree with the layouts above:
// if a layout moves an image or model to another slot, this has to follow. Other kinds refer to
// nothing.
L3D_EFFECT_EVENT_REFS l3dEffectEventRefs(int32_t kind) {
    switch (kind) {
    case 3: return {0, -1, 1};
    case 4:
    case 5: return {0, 1, 3};
    case 6: return {0, 1, 2};
    default: return {-1, -1, -1};
    }
}

void l3dEffectParseDefinition(const uint8_t* bytes, size_t size, const char* file, L3D_EFFECT_DEFINITION& out) {
    Reader r(bytes, size, file);
    if (static_cast<uint32_t>(r.Int()) != kL3DEffectDefinitionMagic)
        lFatalError(l3d::emsg::PropHeader(), file);
    if (r.Int() != 0) lFatalError(l3d::emsg::PropVersion(), file);

    // Read first because its length is the number of textures, against which each image's texture
    // index is checked below.
    out.textureFlags.resize(r.Count(1));
    for (uint8_t& flags : out.textureFlags) flags = r.Byte();

    // An image is stored as the bytes of the struct itself, so a change to the size or field order
    // of L3D_EFFECT_IMAGE changes the file format.
    out.images.resize(r.Count(sizeof(L3D_EFFECT_IMAGE)));
    for (size_t i = 0; i < out.images.size(); ++i) {
        uint8_t raw[sizeof(L3D_EFFECT_IMAGE)];
        r.Bytes(raw, sizeof(raw));
        std::memcpy(&out.images[i], raw, sizeof(raw));
        const int32_t texture = out.images[i].texture;
        if (texture < 0 || static_cast<size_t>(texture) >= out.textureFlags.size())
            lFatalError(l3d::emsg::PropImageTexture(),
                        file, i, texture, out.textureFlags.size());
    }

    // Even an empty model takes 8 bytes: its vertex count and its index count.
    out.models.resize(r.Count(8));
    for (size_t m = 0; m < out.models.size(); ++m) {
        L3D_EFFECT_MODEL& model = out.models[m];
        model.vertices.resize(r.Count(sizeof(L3D_EFFECT_MODEL_VERTEX)));
        if (!model.vertices.empty())
            r.Bytes(model.vertices.data(), model.vertices.size() * sizeof(L3D_EFFECT_MODEL_VERTEX));
        const uint32_t stored = r.Count(4);
        // A remainder of one or two indices is dropped: of 8 stored, 6 are kept.
        const uint32_t kept = stored - stored % 3; // whole triangles only
        model.indices.resize(kept);
        // Runs over all stored indices, not just the kept ones, so that the reader ends at the
        // start of the next model. The surplus ones are range-checked too.
        for (uint32_t j = 0; j < stored; ++j) {
            // Indices take four bytes in the file but are kept in 16 bits; the range test applies
            // to the shortened value.
            const uint16_t index = static_cast<uint16_t>(r.Int() & 0xFFFF);
            if (index >= model.vertices.size())
                lFatalError(l3d::emsg::PropModelIndex(), file,
                            m, index, model.vertices.size());
            if (j < kept) model.indices[j] = index;
        }
    }
}

void l3dEffectParseData(const uint8_t* bytes, size_t size, const char* file, uint32_t imageCount,
                        uint32_t modelCount, std::vector<L3D_EFFECT_ROOT>& out) {
    Reader r(bytes, size, file);
    if (static_cast<uint32_t>(r.Int()) != kL3DEffectDataMagic)
        lFatalError(l3d::emsg::DataHeader(), file);
    const int32_t version = r.Int();
    if (version < 0 || version > kL3DEffectDataMaxVersion)
        lFatalError(l3d::emsg::DataVersion(), file);

    out.clear();
    // 12 bytes is the least a root takes in any version: its flags, the event count of its own
    // part and its part count. Clearing first makes each root start fresh when the vector is
    // reused.
    out.resize(r.Count(12));
    for (size_t i = 0; i < out.size(); ++i) {
        L3D_EFFECT_ROOT& root = out[i];
        const int32_t rootIndex = static_cast<int32_t>(i);
        root.flags = static_cast<uint32_t>(r.Int());
        readPart(r, version, {rootIndex, -1}, imageCount, modelCount, root.self);
        root.parts.resize(r.Count(version >= 4 ? 8 : 4)); // a part without events: its count (and flags)
        bool stopPart = false;
        for (size_t p = 0; p < root.parts.size(); ++p) {
            readPart(r, version, {rootIndex, static_cast<int32_t>(p)}, imageCount, modelCount, root.parts[p]);
            stopPart |= (root.parts[p].flags & kL3DEffectPartStop) != 0;
        }
        // Version 0 stores an extra list of integer pairs after the parts. It is read and dropped,
        // 24 bytes for 3 pairs, because the next root starts behind it.
        if (version == 0) {
            const uint32_t pairs = r.Count(8);
            for (uint32_t k = 0; k < 2 * pairs; ++k) r.Int();
        }
        // The keyed flag is derived once all parts are known: a follow or stop flag on the root,
        // or a stop flag on one of its parts, sets it. A keyed bit already stored in the file is
        // kept.
        if ((root.flags & (kL3DEffectRootFollow | kL3DEffectRootStop)) || stopPart) root.flags |= kL3DEffectRootKeyed;
    }
}
