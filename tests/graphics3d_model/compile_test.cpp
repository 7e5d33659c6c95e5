// Compiling draw data from vertex definitions and weight maps: the vertices, the per-material
// bone palettes and the 16-bit index lists.
#include <string>

#include "graphics3d/L3DPartData.h"
#include "model_env.h"

using noxl::rcptr;

namespace {

// A part with one root bone per weight (bone i binds through map "m<i>") and materials of
// `vertices` vertex definitions each.
struct Bind {
    // One weight element. The bone counts from 0 and also selects the weight map, since
    // skinnedPart gives bone i the map at index i.
    uint32_t material, vertex, bone;
    float weight;
};

// Builds the part from tables of two entries each. Every bone in binds must be below bones,
// because it indexes weightMaps directly.
dgo::Part skinnedPart(int bones, std::vector<int> vertices, const std::vector<Bind>& binds) {
    dgo::Part p;
    p.name = "skin";
    p.colors = {0xFF000001, 0xFF000002};
    p.uvs = {{0.25f, 0.5f}, {0.75f, 1.0f}};
    for (size_t m = 0; m < vertices.size(); ++m) {
        dgo::Material mat;
        mat.name = "mat" + std::to_string(m);
        mat.positions = {{1, 2, 3}, {4, 5, 6}};
        mat.normals = {{0, 0, 1}, {0, 1, 0}};
        for (int v = 0; v < vertices[m]; ++v) {
            const uint32_t k = static_cast<uint32_t>(v % 2);
            // The order is position, normal, colour, uv. Neighbouring fields take opposite
            // entries, so a lookup in the wrong table or with the wrong field changes the result.
            mat.vertices.push_back({k, 1 - k, k, 1 - k});
        }
        // Rounds down to whole triangles: 256 vertices give 255 indices, and the last vertex is in
        // no triangle.
        mat.indices.assign(static_cast<size_t>(vertices[m] / 3 * 3), 0);
        for (size_t i = 0; i < mat.indices.size(); ++i) mat.indices[i] = static_cast<uint32_t>(i);
        p.materials.push_back(mat);
    }
    for (int b = 0; b < bones; ++b) {
        p.bones.push_back(dgo::Bone{"b" + std::to_string(b), "m" + std::to_string(b), {}, {}, {}});
        p.weightMaps.push_back(dgo::Map{"m" + std::to_string(b), {}});
    }
    for (const Bind& x : binds) p.weightMaps[x.bone].elements.push_back(dgo::MapElement{x.material, x.vertex, {x.weight}});
    return p;
}

class CompileTest : public ModelTest {
protected:
    // Loads the part as a version-1 file (no stored draw data) and compiles it.
    L3DPartData& compile(const dgo::Part& p) {
        dgo::Model m;
        m.version = 1;
        m.parts = {p};
        // Replaces the model and part of an earlier call, so a reference returned before must not
        // be used after the next compile.
        model = load(m);
        part = model->GetPartDataFromNumber(1);
        EXPECT_EQ(part->runtimeCount, 0);
        // Drops what loading recorded, so the log and box checks see only messages from
        // CompileRuntime. It also keeps the rows of a looping test apart.
        clearRecords();
        part->CompileRuntime();
        return *part;
    }
    rcptr<L3DObjectData> model;
    rcptr<L3DPartData> part;
};

TEST_F(CompileTest, VerticesFromTablesAndIndicesAs16Bits) {
    L3DPartData& p = compile(skinnedPart(0, {3}, {}));
    ASSERT_EQ(p.runtimeCount, 1);
    const L3D_PARTDATA_RUNTIME& r = p.runtimes[0];
    EXPECT_EQ(r.material, &p.materials[0]);
    ASSERT_EQ(r.vertexCount, 3);
    // Position 1 is (4, 5, 6), normal 0 is (0, 0, 1), colour 1 is 0xFF000002 and uv 0 is (0.25,
    // 0.5).
    const L3D_RENDERER_VERTEX& v1 = r.vertices[1]; // definition {1, 0, 1, 0}
    EXPECT_FLOAT_EQ(v1.pos[0], 4);
    EXPECT_FLOAT_EQ(v1.normal[2], 1);
    EXPECT_EQ(v1.diffuse, 0xFF000002u);
    EXPECT_FLOAT_EQ(v1.uv[0], 0.25f);
    EXPECT_FLOAT_EQ(v1.uv[1], 0.5f);
    // No bone reaches a vertex: the part's own matrix with weight 1.
    for (int v = 0; v < 3; ++v) {
        EXPECT_FLOAT_EQ(r.vertices[v].weight[0], 1.0f);
        EXPECT_EQ(r.vertices[v].bone[0], 0);
    }
    EXPECT_EQ(r.maxWeights, 0);
    EXPECT_EQ(r.paletteCount, 0);
    EXPECT_EQ(r.primType, 4);
    EXPECT_EQ(r.primCount, 1);
    ASSERT_EQ(r.indexBytes, 6);
    EXPECT_EQ(std::vector<uint8_t>(r.indices.get(), r.indices.get() + 6), (std::vector<uint8_t>{0, 0, 1, 0, 2, 0}));
    EXPECT_NE(logText().find("[L3DPartData::CompileRuntime] Part \"skin\": MaxBlend(0), MaxBone(0)"), std::string::npos);
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(CompileTest, WeightsAndPaletteTable) {
    // The weights and slots are those of vertex 0, but the palette and maxWeights cover the whole
    // material. A slot of 0 means the part's own matrix and slot n means palette entry n - 1.
    // Palette entries are bone indices plus one, so bone 1 alone gives palette {2} and slot 1.
    struct Row {
        const char* what;
        int bones;
        std::vector<Bind> binds;
        std::vector<float> weights;   // of vertex 0
        std::vector<uint8_t> slots;   // of vertex 0
        std::vector<uint32_t> palette;
        int maxWeights;
        bool warned;
    };
    // Weights are divided by the sum of those kept: 0.6 and 0.2 become 0.75 and 0.25. The palette
    // follows the vertices, not the maps: in the fourth row vertex 0 reaches bone 2 before vertex
    // 1 reaches bone 0, giving {3, 1}. With five bones the 0.3 takes the place of the fourth 0.1,
    // and the sum 0.6 gives 1/6 three times and 0.5. The dropped bone still keeps its palette
    // entry, so the last slot is 5.
    const Row rows[] = {
        {"two bones normalised", 2, {{0, 0, 0, 0.6f}, {0, 0, 1, 0.2f}}, {0.75f, 0.25f, 0, 0}, {1, 2, 0, 0}, {1, 2}, 2, false},
        {"0.001 is ignored", 2, {{0, 0, 0, 0.001f}, {0, 0, 1, 0.5f}}, {1, 0, 0, 0}, {1, 0, 0, 0}, {2}, 1, false},
        {"0.0011 counts", 1, {{0, 0, 0, 0.0011f}}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1}, 1, false},
        {"palette in order of first reach", 3, {{0, 1, 0, 1}, {0, 0, 2, 1}}, {1, 0, 0, 0}, {1, 0, 0, 0}, {3, 1}, 1, false},
        {"other material ignored", 1, {{1, 0, 0, 1}}, {1, 0, 0, 0}, {0, 0, 0, 0}, {}, 0, false},
        {"five bones keep four slots", 5,
         {{0, 0, 0, 0.1f}, {0, 0, 1, 0.1f}, {0, 0, 2, 0.1f}, {0, 0, 3, 0.1f}, {0, 0, 4, 0.3f}},
         {1 / 6.0f, 1 / 6.0f, 1 / 6.0f, 0.5f}, {1, 2, 3, 5}, {1, 2, 3, 4, 5}, 4, true},
        {"one bone twice on a vertex", 1, {{0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}}, {0.5f, 0.5f, 0, 0}, {1, 1, 0, 0}, {1}, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        L3DPartData& p = compile(skinnedPart(row.bones, {3}, row.binds));
        const L3D_PARTDATA_RUNTIME& r = p.runtimes[0];
        for (int i = 0; i < 4; ++i) {
            // The expected values are quotients, so a small tolerance absorbs float rounding.
            EXPECT_NEAR(r.vertices[0].weight[i], row.weights[i], 1e-6) << i;
            EXPECT_EQ(r.vertices[0].bone[i], row.slots[i]) << i;
        }
        EXPECT_EQ(std::vector<uint32_t>(r.palette.get(), r.palette.get() + r.paletteCount), row.palette);
        EXPECT_EQ(r.maxWeights, row.maxWeights);
        const auto boxes = boxTexts();
        EXPECT_EQ(boxes, row.warned ? std::vector<std::string>{"[L3DPartData::CompileRuntime] 最大頂点ブレンド数が多すぎます"}
                                    : std::vector<std::string>{});
    }
}

TEST_F(CompileTest, MaterialsHaveTheirOwnPalettes) {
    // Bone 2 is the first to reach material 0, the third to reach material 1.
    L3DPartData& p = compile(skinnedPart(3, {3, 3}, {{0, 0, 2, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}, {1, 2, 2, 1}}));
    ASSERT_EQ(p.runtimeCount, 2);
    EXPECT_EQ(std::vector<uint32_t>(p.runtimes[0].palette.get(), p.runtimes[0].palette.get() + p.runtimes[0].paletteCount),
              (std::vector<uint32_t>{3}));
    EXPECT_EQ(std::vector<uint32_t>(p.runtimes[1].palette.get(), p.runtimes[1].palette.get() + p.runtimes[1].paletteCount),
              (std::vector<uint32_t>{1, 2, 3}));
    // Bone 2 has slot 3 here but slot 1 in material 0, so a slot means nothing without its own
    // material's palette.
    EXPECT_EQ(p.runtimes[1].vertices[2].bone[0], 3);
    EXPECT_EQ(p.boneCount, 3);
    // The log gives the largest palette of the part, 3 from the second material, not the sum of
    // both.
    EXPECT_NE(logText().find("MaxBlend(1), MaxBone(3)"), std::string::npos);
}

// Bone indices are bytes: a material whose vertices reach more than 255 bones is refused
// (nothing of it is drawn) with the warning; 255 compile.
TEST_F(CompileTest, PaletteLimit) {
    for (int bones : {255, 256}) {
        SCOPED_TRACE(bones);
        std::vector<Bind> binds;
        // Each vertex gets a bone of its own, so the palette grows to exactly the number of bones.
        for (int b = 0; b < bones; ++b) binds.push_back({0, static_cast<uint32_t>(b), static_cast<uint32_t>(b), 1});
        L3DPartData& p = compile(skinnedPart(bones, {bones, 3}, binds));
        const L3D_PARTDATA_RUNTIME& r = p.runtimes[0];
        if (bones == 255) {
            EXPECT_TRUE(boxTexts().empty());
            EXPECT_EQ(r.paletteCount, 255);
            EXPECT_EQ(r.vertexCount, 255);
            // Slot 0 is taken by the part's own matrix, so bone 254 lands in slot 255, the highest
            // value a byte holds.
            EXPECT_EQ(r.vertices[254].bone[0], 255);
        } else {
            EXPECT_EQ(boxTexts(), std::vector<std::string>{"[L3DPartData::CompileRuntime] 最大ボーン数が多すぎます"});
            EXPECT_EQ(r.vertexCount, 0);
            EXPECT_EQ(r.paletteCount, 0);
            EXPECT_EQ(r.primCount, 0);
            EXPECT_EQ(r.indexBytes, 0);
            // The log still reports the size that was reached, although the refused material ends
            // with an empty palette.
            EXPECT_NE(logText().find("MaxBone(256)"), std::string::npos);
        }
        // The second material has no binds and compiles in both rounds, so a refusal must stay
        // within its own material.
        EXPECT_EQ(p.runtimes[1].vertexCount, 3) << "the other material is unaffected";
    }
}

// 16-bit indices reach 65,535 vertices at most; a larger material is refused with a warning.
TEST_F(CompileTest, VertexLimit) {
    for (int n : {65535, 65536}) {
        SCOPED_TRACE(n);
        // The second argument sets both the vertex count and the triangle count, as the checks
        // below show.
        dgo::Model m = materialModel(8, n);
        model = load(m);
        part = model->GetPartDataFromNumber(1);
        clearRecords();
        part->CompileRuntime();
        const L3D_PARTDATA_RUNTIME& r = part->runtimes[0];
        if (n == 65535) {
            EXPECT_TRUE(boxTexts().empty());
            EXPECT_EQ(r.vertexCount, n);
            EXPECT_EQ(r.primCount, n);
            // Indices are stored low byte first, two bytes each. Entry 65534 holds 65534 = 0xFFFE,
            // the last vertex, so its bytes are FE and FF.
            EXPECT_EQ(r.indices[2 * 65534], 0xFE);
            EXPECT_EQ(r.indices[2 * 65534 + 1], 0xFF);
        } else {
            EXPECT_EQ(boxTexts(), std::vector<std::string>{"[L3DPartData::CompileRuntime] 頂点数が多すぎます"});
            EXPECT_EQ(r.vertexCount, 0);
            EXPECT_EQ(r.indexBytes, 0);
        }
    }
}

TEST_F(ModelTest, PivotOfOldFiles) {
    // Before version 8 the pivot is the centre of the positions, and needs a triangle list.
    dgo::Model m = richModel(7);
    // parts counts from 0 and GetPartDataFromNumber from 1, so parts[1] is number 2. Without
    // positions there is nothing to average, and the pivot must come out as 0 instead of a
    // division by zero.
    m.parts[1].materials[0].positions.clear();
    m.parts[1].materials[0].vertices.clear();
    m.parts[1].materials[0].indices.clear();
    rcptr<L3DObjectData> d = load(m);
    const L3D_PARTDATA_MAT& empty = d->GetPartDataFromNumber(2)->materials[0];
    EXPECT_FLOAT_EQ(empty.pivot.x, 0);
    // The flag bit is set even for a material without positions.
    EXPECT_EQ(empty.flags & 2, 2);
    // The same model fails as version 7 and loads as version 8, so the refusal comes from
    // computing the pivot and not from the primitive type itself.
    m.parts[1].materials[0].primType = 5;
    EXPECT_EQ(loadFatal(m), "[L3DPartData::CalcMatPivot] この形式に対応していない");
    m.version = 8;
    EXPECT_EQ(load(m)->GetPartDataFromNumber(2)->materials[0].primType, 5);
}

} // namespace
