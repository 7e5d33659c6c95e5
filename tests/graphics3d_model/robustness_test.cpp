// Bad files end the load with a fatal message, never with a crash: every prefix of a valid
// file, single-byte corruptions everywhere, and a table of the faults the reader checks for.
#include <cstring>
#include <string>

#include "base/DExcept.h"
#include "base/LMessage.h"
#include "graphics3d/L3DAnimData.h"
#include "graphics3d/L3DModelReader.h"
#include "graphics3d/L3DPartData.h"
#include "graphics3d/L3DPartGroupData.h"
#include "model_env.h"

using noxl::rcptr;

namespace {

std::vector<uint8_t> keyed(std::vector<uint8_t> plain) {
    for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= static_cast<uint8_t>(i & 0xFF);
    return plain;
}

void putInt(std::vector<uint8_t>& plain, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) plain[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Uses what a loaded model offers the way later steps do: compiling draw data and resolving
// bones, so that anything the loader let through is exercised.
void exercise(L3DObjectData& m) {
    for (auto it = m.parts.Begin(); !m.parts.IsEnd(it); it = noxl::DList<L3DPartData>::GetNext(it)) {
        rcptr<L3DPartData> p = noxl::DList<L3DPartData>::GetValue(it);
        p->CompileRuntime();
        for (int32_t b = 1; b <= p->boneCount; ++b) m.GetPartBoneDataFromNumber(p, b);
    }
}

class SweepTest : public ModelTest, public ::testing::WithParamInterface<int> {};

TEST_P(SweepTest, EveryPrefixIsAReadFailure) {
    const std::vector<uint8_t> file = dgo::writeModel(richModel(GetParam()));
    load(file); // the whole file is fine
    for (size_t n = 0; n < file.size(); ++n) {
        const std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(loadFatal(prefix), kReadFailure) << "prefix of " << n << " bytes";
    }
}

TEST_P(SweepTest, CorruptedBytesLoadOrFailCleanly) {
    const std::vector<uint8_t> file = dgo::writeModel(richModel(GetParam()));
    lSetMessageMode(kLMessageQueue); // warnings and fatal messages pile up quietly
    int loaded = 0, refused = 0;
    for (size_t i = 0; i < file.size(); ++i) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> bad = file;
            bad[i] ^= flip;
            try {
                rcptr<L3DObjectData> m = load(bad);
                exercise(*m);
                ++loaded;
            } catch (const LExceptGame&) {
                ++refused;
            }
            lShowPendingMessages();
            clearRecords();
        }
    }
    // Both outcomes occur: floats and names change harmlessly, counts and numbers do not.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, SweepTest, ::testing::Values(0, 1, 5, 6, 9, 12));

// Offsets in an empty version-12 file (all lists empty).
constexpr size_t kShaderCount = 16, kTexAreaCount = 20, kEventCount = 24, kPartCount = 28, kAnimCount = 40;

TEST_F(ModelTest, CountsTable) {
    struct Row {
        size_t at;
        int32_t value;
        bool loads;
    };
    const Row rows[] = {
        {kPartCount, -1, false},
        {kPartCount, 0x7FFFFFFF, false},     // more parts than bytes left: refused before allocating
        {kAnimCount, 1, false},
        {8, -4, false},                      // model name length
        {8, 0x40000000, false},
        {kShaderCount, -5, true},            // 0 or less: an empty list
        {kEventCount, -1, true},
        {kTexAreaCount, -1, true},
        {kTexAreaCount, 1000, false},
    };
    const std::vector<uint8_t> empty = dgo::writeModelPlain(dgo::Model{});
    for (const Row& r : rows) {
        std::vector<uint8_t> plain = empty;
        putInt(plain, r.at, r.value);
        SCOPED_TRACE(std::to_string(r.at) + " = " + std::to_string(r.value));
        if (r.loads) EXPECT_EQ(load(keyed(plain))->shaders.GetCount(), 0);
        else EXPECT_EQ(loadFatal(keyed(plain)), kReadFailure);
    }
}

TEST_F(ModelTest, NameReferencesStayInsideTheirPool) {
    struct Row {
        dgo::Ref ref;
        const char* text; // null: refused
    };
    // The pool of the model becomes "junk" + "skin" (the texture area's other names).
    const Row rows[] = {
        {dgo::Ref::Raw(0, 0, 5), ""},            // address 0: empty whatever the length
        {dgo::Ref::Raw(0x102, 0x100, 2), "nk"},
        {dgo::Ref::Raw(0x100, 0x100, 8), "junkskin"},
        {dgo::Ref::Raw(0x108, 0x100, 0), ""},    // empty text at the pool's end
        {dgo::Ref::Raw(0x100, 0x100, 9), nullptr},
        {dgo::Ref::Raw(0x0FF, 0x100, 1), nullptr},
        {dgo::Ref::Raw(0x109, 0x100, 0), nullptr},
        {dgo::Ref::Raw(0x100, 0x100, -1), nullptr},
        {dgo::Ref::Raw(0x7FFFFFFF, -0x7FFFFFFF, 1), nullptr},
        // Stored addresses are 32-bit: a pool that straddles 0x80000000 still relocates.
        {dgo::Ref::Raw(INT32_MIN + 2, 0x7FFFFFFE, 4), "skin"},
    };
    for (const Row& r : rows) {
        dgo::Model m;
        m.pool = "junk";
        m.texAreas = {dgo::TexArea{r.ref, "skin", dgo::Ref(), dgo::Ref()}};
        SCOPED_TRACE(r.ref.address);
        if (!r.text) {
            EXPECT_EQ(loadFatal(m), kReadFailure);
            continue;
        }
        rcptr<L3DObjectData> d = load(m);
        const L3D_OBJDATA_TEXAREA& a = *d->texAreas.GetHead();
        EXPECT_EQ(std::string(a.name.text ? a.name.text : "", static_cast<size_t>(a.name.length)), r.text);
    }
}

TEST_F(ModelTest, FixedNamesUpTo262Bytes) {
    dgo::Model m = richModel(12);
    m.parts[1].materials[0].name = std::string(262, 'n');
    EXPECT_EQ(std::strlen(load(m)->GetPartDataFromNumber(2)->materials[0].name), 262u);
    m.parts[1].materials[0].name += "n";
    EXPECT_EQ(loadFatal(m), kReadFailure);
}

// Stored draw data is checked against itself and the part: indices against the vertex count,
// primitive counts against the indices, bone slots against the palette, palette entries
// against the part's matrices (slot 0 its own, then one per bone).
TEST_F(ModelTest, StoredDrawDataTable) {
    struct Row {
        const char* what;
        std::function<void(dgo::Runtime&)> change;
        bool loads;
    };
    const Row rows[] = {
        {"as written", [](dgo::Runtime&) {}, true},
        {"index past the vertices", [](dgo::Runtime& r) { r.indices[2] = 3; }, false},
        {"more triangles than indices", [](dgo::Runtime& r) { r.primCount = 2; }, false},
        {"negative primitive count", [](dgo::Runtime& r) { r.primCount = -2; }, false},
        {"unknown primitive type", [](dgo::Runtime& r) { r.primType = 9; }, false},
        {"unknown type drawing nothing", [](dgo::Runtime& r) { r.primType = 9, r.primCount = 0; }, true},
        {"strip of one triangle", [](dgo::Runtime& r) { r.primType = 5; }, true},
        {"bone slot past the palette", [](dgo::Runtime& r) { r.vertices[2].bone[3] = 3; }, false},
        {"bone slot at the palette's end", [](dgo::Runtime& r) { r.vertices[2].bone[3] = 2; }, true},
        {"palette entry past the bones", [](dgo::Runtime& r) { r.palette[1] = 5; }, false},
        {"palette entry of the last bone", [](dgo::Runtime& r) { r.palette[1] = 4; }, true},
        {"five weights", [](dgo::Runtime& r) { r.maxWeights = 5; }, false},
        {"material that does not exist", [](dgo::Runtime& r) { r.material = 1; }, false},
        {"negative material", [](dgo::Runtime& r) { r.material = -1; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dgo::Model m = richModel(12);
        row.change(m.parts[0].runtimes[0]);
        if (row.loads) EXPECT_EQ(load(m)->GetPartDataFromNumber(1)->runtimeCount, 1);
        else EXPECT_EQ(loadFatal(m), kReadFailure);
    }
}

// Stored draw data obeys the limits of compiled draw data: a material with more than 255
// palette bones or 65,535 vertices is not drawn, with a warning.
TEST_F(ModelTest, StoredDrawDataLimits) {
    struct Row {
        size_t palette, vertices;
        const char* warning; // null: drawn as stored
    };
    const Row rows[] = {
        {255, 3, nullptr},
        {256, 3, "[L3DPartData::_Load] 最大ボーン数が多すぎます"},
        {2, 65535, nullptr},
        {2, 65536, "[L3DPartData::_Load] 頂点数が多すぎます"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.palette) + " bones, " + std::to_string(row.vertices) + " vertices");
        dgo::Model m = richModel(12);
        dgo::Runtime& r = m.parts[0].runtimes[0];
        r.palette.resize(row.palette, 1);
        r.vertices.resize(row.vertices);
        clearRecords();
        rcptr<L3DObjectData> d = load(m);
        const L3D_PARTDATA_RUNTIME& got = d->GetPartDataFromNumber(1)->runtimes[0];
        if (row.warning) {
            EXPECT_EQ(boxTexts(), std::vector<std::string>{row.warning});
            EXPECT_EQ(got.vertexCount + got.paletteCount + got.primCount + got.indexBytes, 0);
        } else {
            EXPECT_TRUE(boxTexts().empty());
            EXPECT_EQ(got.vertexCount, static_cast<int32_t>(row.vertices));
            EXPECT_EQ(got.paletteCount, static_cast<int32_t>(row.palette));
        }
    }
}

// Vertex definitions and indices are only used when the draw data is compiled: they are
// checked for parts that carry none.
TEST_F(ModelTest, DefinitionsCheckedWhereTheyWillBeCompiled) {
    struct Row {
        const char* what;
        std::function<void(dgo::Material&)> change;
    };
    const Row rows[] = {
        {"position", [](dgo::Material& m) { m.vertices[1][0] = 3; }},
        {"normal", [](dgo::Material& m) { m.vertices[1][1] = 2; }},
        {"colour", [](dgo::Material& m) { m.vertices[1][2] = 2; }},
        {"uv", [](dgo::Material& m) { m.vertices[1][3] = 3; }},
        {"index", [](dgo::Material& m) { m.indices[0] = 3; }},
        {"primitive count", [](dgo::Material& m) { m.primCount = 2; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int v : {1, 12}) {
            dgo::Model m = richModel(v);
            row.change(m.parts[0].materials[0]);
            if (v == 1) {
                EXPECT_EQ(loadFatal(m), kReadFailure);
            } else {
                EXPECT_EQ(load(m)->GetPartDataFromNumber(1)->runtimeCount, 1) << "stored draw data: not used";
                m.parts[0].runtimes.clear();
                EXPECT_EQ(loadFatal(m), kReadFailure);
            }
        }
    }
}

TEST_F(ModelTest, TreeDepthIsBounded) {
    auto chain = [](int depth) {
        dgo::Model m = richModel(12);
        dgo::Bone root{"r0", "", {}, {}, {}};
        dgo::Bone* at = &root;
        for (int i = 1; i < depth; ++i) {
            at->children.push_back(dgo::Bone{"r" + std::to_string(i), "", {}, {}, {}});
            at = &at->children.back();
        }
        m.parts[1].bones = {root};
        return m;
    };
    EXPECT_EQ(load(chain(L3DModelReader::kMaxDepth))->GetPartDataFromNumber(2)->boneCount, L3DModelReader::kMaxDepth);
    EXPECT_EQ(loadFatal(chain(L3DModelReader::kMaxDepth + 1)), kReadFailure);

    dgo::Model old = richModel(5);
    old.legacy.treeDepth = L3DModelReader::kMaxDepth + 1;
    EXPECT_EQ(loadFatal(old), kReadFailure);
    old.legacy.treeDepth = L3DModelReader::kMaxDepth - 1;
    EXPECT_EQ(load(old)->anims.GetCount(), 2);
}

TEST_F(ModelTest, PartTreeWithACycleIsRefused) {
    const std::string refused = "[L3DPartGroupData::_Load] パーツグループ\"main\"の親子関係が循環しています";
    struct Row {
        std::vector<dgo::GroupEntry> entries;
        bool loads;
    };
    auto e = [](int part, int parent) { return dgo::GroupEntry{part, parent, 0, "", {}, {}}; };
    const Row rows[] = {
        {{e(1, 0), e(2, 1)}, true},
        {{e(1, 0), e(2, 1), e(1, 2)}, false},  // body under arm under body
        {{e(2, 2)}, false},                    // its own parent
        {{e(2, 1), e(1, 2)}, false},           // a cycle without a root
        {{e(1, 0), e(2, 1), e(2, 1)}, true},   // placed twice, no cycle
        {{e(0, 0), e(0, 1)}, true},            // entries of no part
    };
    for (const Row& r : rows) {
        dgo::Model m = richModel(12);
        m.partGroups[0].entries = r.entries;
        m.anims[0].motions.clear();
        if (r.loads) EXPECT_EQ(load(m)->partGroups.GetHead()->entries.GetCount(), static_cast<int>(r.entries.size()));
        else EXPECT_EQ(loadFatal(m), refused);
    }
}

TEST_F(ModelTest, RecordFaultsTable) {
    struct Row {
        const char* what;
        std::function<void(dgo::Model&)> change;
        std::string message;
    };
    const Row rows[] = {
        {"shader kind", [](dgo::Model& m) { m.shaders[0].kind = 6; }, "[L3DObjectData::_LoadShader] 未対応のシェーダタイプ(6)"},
        {"event kind", [](dgo::Model& m) { m.events[0].kind = 7; }, "[L3DObjectData::_LoadEvent] 未対応のイベントタイプ(7)"},
        {"collision kind", [](dgo::Model& m) { m.collGroups[0].kind = 7; },
         "[L3DCollGroupData::_SetFlagsFromType] 認識できない種類(7)"},
        {"entry part", [](dgo::Model& m) { m.partGroups[0].entries[0].part = 3; },
         "[L3DObjectData::GetPartDataFromNumber] 指定された番号のパーツは存在しない"},
        {"entry parent bone", [](dgo::Model& m) { m.partGroups[0].entries[1].parentBone = 5; },
         "[L3DObjectData::GetPartBoneDataFromNumber] 指定された番号のボーンは存在しない"},
        {"sphere bone", [](dgo::Model& m) { m.collGroups[1].spheres[0].bone = 1; },
         "[L3DObjectData::GetPartBoneDataFromNumber] 指定された番号のボーンは存在しない"},
        {"animation group", [](dgo::Model& m) { m.anims[1].group = 2; },
         "[L3DObjectData::GetPartGroupDataFromNumber] 指定された番号のパーツグループは存在しない"},
        {"morph map", [](dgo::Model& m) { m.anims[0].motions[0].morphGroups[0].morphs[0].map = 2; },
         "[L3DPartData::GetMmapDataFromNumber] 指定された番号のモーフマップが見つからない"},
        {"morph map of no part", [](dgo::Model& m) { m.anims[0].motions[1] = dgo::Motion{0, 0, {}, {{"x", {{0, 1}}}}}; },
         "[L3DPartData::GetMmapDataFromNumber] 指定された番号のモーフマップが見つからない"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        dgo::Model m = richModel(12);
        r.change(m);
        EXPECT_EQ(loadFatal(m), r.message);
    }
}

// A stream with its throw flag set reports a short file by DExceptFile, like its own reads.
TEST_F(ModelTest, ThrowingStreamRaisesFileException) {
    std::vector<uint8_t> file = dgo::writeModel(richModel(12));
    file.resize(file.size() - 1);
    rcptr<unsigned char> block;
    block.Allocate(file.size());
    std::memcpy(block.get(), file.data(), file.size());
    noxl::DData stream;
    ASSERT_TRUE(stream.OpenMemory("test.dgo", block, static_cast<int64_t>(file.size()), noxl::DData::kMemRead));
    stream.SetThrow(true);
    rcptr<L3DObjectData> m;
    m.Create();
    EXPECT_THROW(m->Load(stream), noxl::DExceptFile);
}

} // namespace
