// Look-ups by number, name and pointer, and the fatal messages of numbers that name nothing.
#include "graphics3d/L3DAnimData.h"
#include "graphics3d/L3DPartData.h"
#include "graphics3d/L3DPartGroupData.h"
#include "model_env.h"

using noxl::rcptr;

namespace {

// Number 0 means "none" and gives a null handle, while a negative number or one past the end is
// fatal. The limits come from richModel: two parts, one part group, four bones in body and one
// morph map, so 3, 2, 5 and 2 are the first numbers refused.
TEST_F(ModelTest, NumbersResolveAndOutOfRangeIsFatal) {
    rcptr<L3DObjectData> m = load(richModel(12));
    EXPECT_FALSE(m->GetPartDataFromNumber(0));
    rcptr<L3DPartData> body = m->GetPartDataFromNumber(1);
    EXPECT_STREQ(body->name.c_str(), "body");
    EXPECT_STREQ(m->GetPartDataFromNumber(2)->name.c_str(), "arm");
    EXPECT_EQ(fatalOf([&] { m->GetPartDataFromNumber(3); }),
              "[L3DObjectData::GetPartDataFromNumber] 指定された番号のパーツは存在しない");
    EXPECT_EQ(fatalOf([&] { m->GetPartDataFromNumber(-1); }),
              "[L3DObjectData::GetPartDataFromNumber] 指定された番号のパーツは存在しない");
    EXPECT_FALSE(m->GetPartGroupDataFromNumber(0));
    EXPECT_EQ(fatalOf([&] { m->GetPartGroupDataFromNumber(2); }),
              "[L3DObjectData::GetPartGroupDataFromNumber] 指定された番号のパーツグループは存在しない");

    // Bones in pre-order: A, A1, A2, B.
    const char* order[] = {"A", "A1", "A2", "B"};
    for (int n = 1; n <= 4; ++n) EXPECT_STREQ(m->GetPartBoneDataFromNumber(body, n)->name, order[n - 1]);
    EXPECT_FALSE(m->GetPartBoneDataFromNumber(body, 0));
    // A null part gives a null bone whatever the number is, without a fatal error.
    EXPECT_FALSE(m->GetPartBoneDataFromNumber(rcptr<L3DPartData>(), 3));
    EXPECT_EQ(fatalOf([&] { m->GetPartBoneDataFromNumber(body, 5); }),
              "[L3DObjectData::GetPartBoneDataFromNumber] 指定された番号のボーンは存在しない");

    EXPECT_FALSE(body->GetMmapDataFromNumber(0));
    EXPECT_STREQ(body->GetMmapDataFromNumber(1)->name, "smile");
    EXPECT_EQ(fatalOf([&] { body->GetMmapDataFromNumber(2); }),
              "[L3DPartData::GetMmapDataFromNumber] 指定された番号のモーフマップが見つからない");
}

// The handles point into arrays that belong to the model, and each must hold a share of its whole
// array. Otherwise the reads after the inner block would touch freed memory.
TEST_F(ModelTest, HandlesKeepTheirBlockAlive) {
    rcptr<L3D_PARTDATA_BONE> a2;
    rcptr<L3DPartData> arm;
    {
        rcptr<L3DObjectData> m = load(richModel(12));
        // Number 3 is A2, which lies in the child array of A and not in the part's top-level
        // bones.
        a2 = m->GetPartBoneDataFromNumber(m->GetPartDataFromNumber(1), 3);
        arm = m->GetPartDataFromNumber(2);
    }
    // The model is gone; the bone's sibling array and the part array live on.
    EXPECT_STREQ(a2->name, "A2");
    EXPECT_STREQ(arm->name.c_str(), "arm");
    EXPECT_STREQ(arm->materials[0].name, "metal");
}

TEST_F(ModelTest, NamesComparedWithoutAsciiCase) {
    rcptr<L3DObjectData> m = load(richModel(12));
    EXPECT_STREQ(m->GetPartDataFromName("ARM")->name.c_str(), "arm");
    // The whole name has to match: neither a shorter prefix nor a longer name finds "arm".
    EXPECT_FALSE(m->GetPartDataFromName("ar"));
    EXPECT_FALSE(m->GetPartDataFromName("arms"));
    rcptr<L3DPartData> body = m->GetPartDataFromName("Body");
    // The second argument is the length of the name in bytes.
    EXPECT_STREQ(body->GetBoneDataFromName("a2", 2)->name, "A2");
    EXPECT_FALSE(body->GetBoneDataFromName("", 0));
    EXPECT_STREQ(body->_FindWeightMap("WMB", 3)->name, "wmB");
    // "wm" begins both "wmA" and "wmB", yet a prefix finds no map.
    EXPECT_FALSE(body->_FindWeightMap("wm", 2));
}

TEST_F(ModelTest, PointerLookups) {
    rcptr<L3DObjectData> m = load(richModel(12));
    rcptr<L3DPartData> arm = m->GetPartDataFromNumber(2);
    // Turns a raw pointer back into a counted handle by finding it among the model's own parts.
    // The count checked below shows that the handle shares ownership.
    rcptr<L3DPartData> again = m->GetValidPartData(arm.get());
    EXPECT_EQ(again.get(), arm.get());
    EXPECT_NE(again.GetRefCount(), nullptr);
    // A valid part object, but not one of this model's, so the look-up must refuse it.
    L3DPartData stranger;
    EXPECT_EQ(fatalOf([&] { m->GetValidPartData(&stranger); }),
              "[L3DObjectData::GetValidPartData] 有効なパーツが見つかりませんでした");
    // The second animation. The raw pointer outlives the temporary handle because the model still
    // holds the animation.
    L3DAnimData* idle = noxl::DList<L3DAnimData>::GetValue(noxl::DList<L3DAnimData>::GetNext(m->anims.Begin())).get();
    EXPECT_EQ(m->GetValidAnimData(idle).get(), idle);
    // Unlike number 0 in the look-ups by number, a null pointer is fatal here.
    EXPECT_EQ(fatalOf([&] { m->GetValidAnimData(nullptr); }),
              "[L3DObjectData::GetValidAnimData] 有効なアニメが見つかりませんでした");
}

TEST_F(ModelTest, GroupEntriesAndMotions) {
    rcptr<L3DObjectData> m = load(richModel(12));
    rcptr<L3DPartGroupData> g = m->GetPartGroupDataFromNumber(1);
    rcptr<L3DPartData> body = m->GetPartDataFromNumber(1), arm = m->GetPartDataFromNumber(2);
    EXPECT_EQ(g->GetInfo(arm.get())->parentPart.get(), body.get());
    rcptr<L3DAnimData> start = m->anims.GetHead();
    // A null bone selects the part's own motion, which has keys at frames 0 and 30.
    EXPECT_EQ(start->GetMotion(body.get(), nullptr)->keys.GetCount(), 2);
    // Index 2 is bone number 3, A2. Its motion is stored without keys, so it is found and empty,
    // which differs from having no motion at all.
    const L3D_PARTDATA_BONE* a2 = body->boneList[2];
    EXPECT_EQ(start->GetMotion(body.get(), a2)->keys.GetCount(), 0);
    // The fatal text stays as it is; the log line before it names the animation and the track.
    EXPECT_EQ(fatalOf([&] { start->GetMotion(arm.get(), nullptr); }), "[L3DAnimData::GetMotion] 指定されたモーションは無い");
    EXPECT_NE(logText().find("[L3DAnimData::GetMotion] animation \"start\" has no motion of part \"arm\""),
              std::string::npos)
        << logText();
    // Bone A belongs to body. Part and bone must match together, so asking for it under arm finds
    // nothing.
    EXPECT_EQ(fatalOf([&] { start->GetMotion(arm.get(), body->boneList[0]); }),
              "[L3DAnimData::GetMotion] 指定されたモーションは無い");
    EXPECT_NE(logText().find("animation \"start\" has no motion of bone \"A\" of part \"arm\""), std::string::npos)
        << logText();

    // A group that does not place a part of the model.
    dgo::Model two = richModel(12);
    // Removes the entry of arm from the group while the part stays in the model, so looking up
    // part 2 still works and only GetInfo fails.
    two.partGroups[0].entries.pop_back();
    m = load(two);
    EXPECT_EQ(fatalOf([&] { m->GetPartGroupDataFromNumber(1)->GetInfo(m->GetPartDataFromNumber(2).get()); }),
              "[L3DPartGroupData::GetInfo] 指定されたパーツは存在しない");
    EXPECT_NE(logText().find("part group \"main\" does not place part \"arm\""), std::string::npos) << logText();
}

} // namespace
