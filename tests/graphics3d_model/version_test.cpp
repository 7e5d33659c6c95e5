// Every format version 0 to 12, written by the model writer and read back: what each version
// stores, what it leaves out, and what the reader fills in.
#include <algorithm>
#include <cstring>
#include <string>

#include "graphics3d/L3DAnimData.h"
#include "graphics3d/L3DCollGroupData.h"
#include "graphics3d/L3DPartData.h"
#include "graphics3d/L3DPartGroupData.h"
#include "model_env.h"

using noxl::DList;
using noxl::rcptr;

namespace {

// The length bounds the copy, so the reference may point into a longer pool with no terminator
// after the name. A null pointer becomes the marker "<empty>", which a stored name of length 0
// would not produce.
std::string text(const L3D_NAMEREF& r) {
    return r.text ? std::string(r.text, static_cast<size_t>(r.length)) : std::string("<empty>");
}

// Copies the handles in list order into a vector, so that the tests can check the count and then
// index. The objects stay shared with the list, which keeps pointer comparisons between two
// collected vectors meaningful.
template <class T>
std::vector<rcptr<T>> items(DList<T>& list) {
    std::vector<rcptr<T>> out;
    for (auto it = list.Begin(); !list.IsEnd(it); it = DList<T>::GetNext(it)) out.push_back(DList<T>::GetValue(it));
    return out;
}

class VersionTest : public ModelTest, public ::testing::WithParamInterface<int> {};

// One rich model is written in format v and loaded back; the checks then follow v wherever a
// format differs. Later blocks reuse `parts` and `groups` from earlier ones to compare identities,
// so the order of the blocks matters.
TEST_P(VersionTest, EveryRecordReadsBack) {
    const int v = GetParam();
    rcptr<L3DObjectData> m = load(richModel(v));
    EXPECT_EQ(m->version, v);
    EXPECT_STREQ(m->name.c_str(), "robot");

    // Shader options: one of each kind; blend is a byte (non-zero read as 1) before version 3.
    auto shaders = items(m->shaders);
    // The size checks are ASSERTs because the lines after them index the vector.
    ASSERT_EQ(shaders.size(), 6u);
    for (int kind = 0; kind < 6; ++kind) {
        const auto& s = shaders[kind];
        EXPECT_EQ(s->kind, kind);
        // Odd kinds carry the part filter "body"; even kinds carry none, which must come back as a
        // null text.
        EXPECT_EQ(text(s->partFilter), kind % 2 ? "body" : "<empty>");
        EXPECT_EQ(text(s->materialFilter), "skin");
        EXPECT_FLOAT_EQ(s->edgeWidth, 0.25f);
        EXPECT_FLOAT_EQ(s->edgeColor[3], 1.0f);
    }
    EXPECT_EQ(shaders[1]->blend, v <= 2 ? 1 : 5);
    // The static casts are unchecked and rely on the list order shown by the loop above: index 0
    // holds kind 0, index 5 holds kind 5.
    EXPECT_FLOAT_EQ(static_cast<L3D_RENDERER_SHADEROPT_NORMAL*>(shaders[0].get())->colorA[1], 0.2f);
    EXPECT_EQ(text(static_cast<L3D_RENDERER_SHADEROPT_HIGHLIGHT*>(shaders[1].get())->texture), "tex1");
    EXPECT_FLOAT_EQ(static_cast<L3D_RENDERER_SHADEROPT_FURLIGHT*>(shaders[2].get())->direction.z, 1.0f);
    auto* texfur = static_cast<L3D_RENDERER_SHADEROPT_TEXFURLIGHT*>(shaders[5].get());
    EXPECT_EQ(text(texfur->texture1), "tex5");
    EXPECT_EQ(text(texfur->texture2), "second");
    EXPECT_FLOAT_EQ(texfur->value2, 2.5f);

    auto areas = items(m->texAreas);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(text(areas[1]->texture), "alt.png");
    EXPECT_EQ(text(areas[1]->part), "<empty>");
    EXPECT_FLOAT_EQ(areas[1]->u, 0.5f);

    // Events of every kind, with the fields each version stores.
    auto events = items(m->events);
    ASSERT_EQ(events.size(), 7u);
    for (int kind = 0; kind < 7; ++kind) {
        EXPECT_EQ(events[kind]->kind, kind);
        // Each event has its own frame, 10 to 16, so a swapped or repeated event shows up here.
        EXPECT_EQ(events[kind]->frame, 10 + kind);
    }
    auto* se = static_cast<L3D_OBJDATA_EVENT_SE*>(events[1].get());
    // A field the format does not store takes the reader's default: before version 9 the group is
    // 0, while the sound number and bone name are still read.
    EXPECT_EQ(se->group, v >= 9 ? 4 : 0);
    EXPECT_EQ(se->sound, 42);
    EXPECT_EQ(text(se->bone), "A1");
    // Kinds 2 and 3 share one structure, with effect numbers 5 and 6. Its fields arrive in steps:
    // a version 11 file gives "A" and "arm" but leaves life at -1, and a version 9 file gives
    // neither name. The default for life is -1, not 0.
    for (int kind : {2, 3}) {
        auto* fx = static_cast<L3D_OBJDATA_EVENT_EFFECT*>(events[kind].get());
        EXPECT_EQ(fx->effect, 3 + kind);
        EXPECT_EQ(text(fx->tag), "spark");
        EXPECT_EQ(text(fx->trailBoneA), v >= 10 ? "A" : "<empty>");
        EXPECT_EQ(text(fx->trailPartB), v >= 11 ? "arm" : "<empty>");
        EXPECT_EQ(fx->life, v >= 12 ? 90 : -1);
    }
    auto* coll = static_cast<L3D_OBJDATA_EVENT_SETCOLL*>(events[4].get());
    EXPECT_EQ(text(coll->group), "body");
    EXPECT_EQ(coll->mode, 7);
    EXPECT_EQ(static_cast<L3D_OBJDATA_EVENT_GOFRAME*>(events[5].get())->target, 8);
    auto* texanim = static_cast<L3D_OBJDATA_EVENT_TEXANIM*>(events[6].get());
    EXPECT_EQ(texanim->waveOn, 1);
    EXPECT_EQ(texanim->wavePeriodU, 30);
    EXPECT_FLOAT_EQ(texanim->scrollLimitV, 0.75f);

    // Parts: the pivot is computed before version 8; draw data is stored from version 2.
    auto parts = items(m->parts);
    ASSERT_EQ(parts.size(), 2u);
    L3DPartData& body = *parts[0];
    EXPECT_STREQ(body.name.c_str(), "body");
    ASSERT_EQ(body.materialCount, 1);
    const L3D_PARTDATA_MAT& skin = body.materials[0];
    EXPECT_STREQ(skin.texture, "skin.png");
    // Before version 8 the reader also sets bit 0x02 in the flags when it works out the pivot
    // itself: 0x10 becomes 0x12. From version 8 the flags stay 0x10 and the stored pivot (9, 9, 9)
    // is taken, a value far from the computed (1, 2, -1), so the two paths cannot be confused.
    EXPECT_EQ(skin.flags, v < 8 ? 0x12 : 0x10);
    EXPECT_FLOAT_EQ(skin.pivot.x, v < 8 ? 1.0f : 9.0f);
    EXPECT_FLOAT_EQ(skin.pivot.y, v < 8 ? 2.0f : 9.0f);
    EXPECT_FLOAT_EQ(skin.pivot.z, v < 8 ? -1.0f : 9.0f);
    EXPECT_EQ(body.colors[1], 0xFF445566u);
    EXPECT_EQ(body.weightMapCount, 2);
    EXPECT_EQ(body.morphMapCount, 1);
    EXPECT_FLOAT_EQ(body.morphMaps[0].elements[0].value[2], 3.0f);
    EXPECT_EQ(body.rootBoneCount, 2);
    EXPECT_EQ(items(body.shaders).size(), 1u);
    EXPECT_EQ(body.boneCount, v >= 2 ? 4 : 0);
    EXPECT_EQ(body.runtimeCount, v >= 2 ? 1 : 0);
    // With no stored draw data both counts are 0, so the bone list and the runtimes must not be
    // indexed.
    if (v >= 2) {
        EXPECT_STREQ(body.boneList[1]->name, "A1");
        EXPECT_STREQ(body.boneList[3]->name, "B");
        const L3D_PARTDATA_RUNTIME& r = body.runtimes[0];
        // An address comparison: the runtime points into the part's own material array, so that
        // array has to stay in place as long as the runtime is used.
        EXPECT_EQ(r.material, &body.materials[0]);
        EXPECT_EQ(r.vertexCount, 3);
        EXPECT_EQ(r.indexBytes, 6);
        EXPECT_EQ(r.primCount, 1);
        EXPECT_EQ(r.paletteCount, 2);
        EXPECT_FLOAT_EQ(r.vertices[0].weight[1], 0.25f);
        EXPECT_EQ(r.vertices[0].bone[1], 2);
    }
    // The second part has no draw data in any version, so a count of 0 is a legal result from
    // version 2 on as well.
    EXPECT_EQ(parts[1]->runtimeCount, 0);

    // Part groups.
    auto groups = items(m->partGroups);
    ASSERT_EQ(groups.size(), 1u);
    auto entries = items(groups[0]->entries);
    ASSERT_EQ(entries.size(), 2u);
    // Entries refer to the very part objects of the model's list, not to copies. The first entry
    // is a root with neither parent part nor bone; the second hangs on bone "A1" of the first
    // part.
    EXPECT_EQ(entries[0]->part.get(), parts[0].get());
    EXPECT_FALSE(entries[0]->parentPart);
    EXPECT_FALSE(entries[0]->parentBone);
    EXPECT_EQ(entries[1]->parentPart.get(), parts[0].get());
    ASSERT_TRUE(entries[1]->parentBone);
    EXPECT_STREQ(entries[1]->parentBone->name, "A1");
    EXPECT_FLOAT_EQ(entries[1]->offset.y, 1.0f);
    auto entryShaders = items(entries[1]->shaders);
    ASSERT_EQ(entryShaders.size(), 1u);
    EXPECT_EQ(text(entryShaders[0]->partFilter), "arm");
    EXPECT_EQ(groups[0]->owner.get(), m.get());
    // The model's list holds the group, so a counted handle back to the model would form a cycle
    // and neither count could reach zero. A null counter shows that this handle takes no share.
    EXPECT_EQ(groups[0]->owner.GetRefCount(), nullptr) << "the back handle does not own the model";

    // Collision groups from version 4; radius not stored in versions 5 and 6; kind 6 is 0.
    auto colls = items(m->collGroups);
    // For versions 0 to 3 the list must be empty, and the block below is skipped.
    ASSERT_EQ(colls.size(), v >= 4 ? 2u : 0u);
    if (v >= 4) {
        EXPECT_EQ(colls[0]->kind, 4);
        EXPECT_EQ(colls[0]->flags, 0x10001);
        EXPECT_STREQ(colls[0]->secondName.c_str(), "second");
        auto spheres = items(colls[0]->spheres);
        ASSERT_EQ(spheres.size(), 1u);
        EXPECT_STREQ(spheres[0]->bone->name, "A");
        // The gap lies in the middle: version 4 gives 0.5, versions 5 and 6 give 0, and version 7
        // gives 0.5 again. A plain "from version n" test in the reader would not reproduce this.
        EXPECT_FLOAT_EQ(spheres[0]->radius, v == 5 || v == 6 ? 0.0f : 0.5f);
        EXPECT_EQ(colls[1]->kind, 0);
        EXPECT_EQ(colls[1]->flags, 1);
        auto core = items(colls[1]->spheres);
        // A sphere can be tied to a part with no bone, unlike the one in the first group, which
        // names bone "A".
        EXPECT_EQ(core[0]->part.get(), parts[1].get());
        EXPECT_FALSE(core[0]->bone);
    }

    // Animations come after every legacy block.
    auto anims = items(m->anims);
    // Right values here also show that the reader consumed exactly the bytes each version stores
    // in the earlier blocks. One field too many or too few there would shift the stream and spoil
    // the animations.
    ASSERT_EQ(anims.size(), 2u);
    L3DAnimData& start = *anims[0];
    EXPECT_STREQ(start.name.c_str(), "start");
    EXPECT_EQ(start.flags, 1);
    EXPECT_EQ(start.length, 60);
    EXPECT_EQ(start.loopFrame, 10);
    // The group is resolved to the object in the model's list, hence the pointer comparison.
    EXPECT_EQ(start.partGroup.get(), groups[0].get());
    EXPECT_EQ(items(start.texAreas).size(), 1u);
    EXPECT_EQ(items(start.events).size(), 1u);
    auto motions = items(start.motions);
    ASSERT_EQ(motions.size(), 2u);
    auto keys = items(motions[0]->keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1]->frame, 30);
    EXPECT_EQ(keys[1]->flags, 3);
    EXPECT_FLOAT_EQ(keys[1]->translation.z, 6.0f);
    EXPECT_FLOAT_EQ(keys[1]->rotation.y, 1.0f);
    EXPECT_FLOAT_EQ(keys[1]->scale.x, 2.0f);
    auto morphGroups = items(motions[0]->morphGroups);
    ASSERT_EQ(morphGroups.size(), 1u);
    auto morphs = items(morphGroups[0]->morphs);
    ASSERT_EQ(morphs.size(), 2u);
    // A resolved morph points into the part's own map array. The second morph has no map, yet it
    // stays in the list with an empty handle, so users must test the handle first.
    EXPECT_EQ(morphs[0]->map.get(), &body.morphMaps[0]);
    EXPECT_FALSE(morphs[1]->map);
    EXPECT_STREQ(motions[1]->bone->name, "A2");
    // A motion without keys is kept rather than dropped.
    EXPECT_TRUE(items(motions[1]->keys).empty());
    EXPECT_FALSE(anims[1]->partGroup) << "part group 0 is legal";
}

// The upper bound of Range is excluded, so 13 gives versions 0 to 12.
INSTANTIATE_TEST_SUITE_P(Versions, VersionTest, ::testing::Range(0, 13));

TEST_F(ModelTest, EmptyVersion12ModelHasEmptyLists) {
    dgo::Model m;
    rcptr<L3DObjectData> d = load(m);
    // One sum stands for seven lists; as counts are not negative, 0 means that each list is empty.
    EXPECT_EQ(d->parts.GetCount() + d->partGroups.GetCount() + d->collGroups.GetCount() + d->anims.GetCount() +
                  d->shaders.GetCount() + d->texAreas.GetCount() + d->events.GetCount(),
              0);
}

// The wrong magic and the unsupported version end in different messages. The version check has two
// sides, 13 just above the range and -1 below it, and the number is printed as signed.
TEST_F(ModelTest, HeaderFaults) {
    dgo::Model m;
    std::memcpy(m.magic, "L3DX", 4);
    EXPECT_EQ(loadFatal(m), "[L3DObjectData::Load] ファイルの形式がおかしい");
    dgo::Model future;
    future.version = 13;
    EXPECT_EQ(loadFatal(future), "[L3DObjectData::Load] サポートしていないバージョン(13)");
    future.version = -1;
    EXPECT_EQ(loadFatal(future), "[L3DObjectData::Load] サポートしていないバージョン(-1)");
}

// The key is the offset in the model file, not in the pack that holds it.
TEST_F(ModelTest, KeyStartsAtTheModelFile) {
    const std::vector<uint8_t> file = dgo::writeModel(richModel(12));
    // Seven bytes stand before the model and five after it, with different fillers. Offset 0 of
    // the model is therefore offset 7 of the pack, and a key taken from the pack position would
    // decode the file wrongly.
    std::vector<uint8_t> pack(7 + file.size() + 5, 0x55);
    std::fill(pack.begin(), pack.begin() + 7, 0xAA);
    std::copy(file.begin(), file.end(), pack.begin() + 7);
    rcptr<unsigned char> block;
    block.Allocate(pack.size());
    std::memcpy(block.get(), pack.data(), pack.size());
    noxl::DData packStream, entry;
    ASSERT_TRUE(packStream.OpenMemory("test.pak", block, static_cast<int64_t>(pack.size()), noxl::DData::kMemRead));
    // The entry includes the five bytes after the model, so the final Tell shows that the loader
    // stopped by its own count and not at the end of the stream.
    ASSERT_TRUE(entry.OpenSub(packStream, 7, static_cast<int64_t>(file.size() + 5)));
    rcptr<L3DObjectData> d;
    d.Create();
    d->Load(entry);
    EXPECT_EQ(d->parts.GetCount(), 2);
    EXPECT_EQ(entry.Tell(), static_cast<int64_t>(file.size())) << "the stream stops after the last record";
}

} // namespace
