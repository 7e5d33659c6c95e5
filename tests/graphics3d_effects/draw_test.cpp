// Drawing over the recording device: the geometry each kind of part hands to the depth-sorted
// groups, the trail's strip, the order kept or sorted by blend kind, and the draws the flush
// makes through the effect callback.
#include <cmath>

#include "graphics3d/L3DRenderer.h"
#include "tests/graphics3d_effects/effect_env.h"
#include "tests/support/image_writers.h"

namespace efftest {
namespace {

// Runs effects over a renderer whose output is recorded. A test loads a definition, then effect
// data that refers to its images, plays a root, steps it with run and calls drawFrame; groups then
// shows the geometry waiting for the next flush.
class DrawTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        createRenderer();
        LMat view, projection;
        // With an identity view, world and view coordinates are the same, so expected positions
        // can be read straight from the event values. The right-handed projection looks down
        // negative z, which is why visible parts sit there.
        D3DXMatrixIdentity(&view);
        D3DXMatrixPerspectiveFovRH(&projection, 1.0f, 1.0f, 0.1f, 100.0f);
        renderer->SetViewProjection(view, projection);
    }
    // The definition under "effdef" with one 1x1 texture, loaded through the pack.
    void defineWithTexture(const std::string& text) {
        testsupport::PngSpec png;
        png.samples = {255, 255, 255};
        // Both files have to be in place before _LoadProp; the picture's name is the definition's
        // name followed by the texture number.
        dir.write("data/effdef0.png", testsupport::writePng(png));
        dir.write("data/effdef.dat", compiled(text));
        effects()._LoadProp(pack, "effdef");
        ASSERT_EQ(effects().GetTextureCount(), 1u);
        ASSERT_TRUE(effects().GetTexture(0).texture);
    }
    struct Element {
        std::vector<L3D_RENDERER_VERTEX> vertices;
        std::vector<uint16_t> indices;
        void* userData;
    };
    // The groups registered since the last flush, in registration order, as their elements.
    std::vector<std::vector<Element>> groups() {
        std::vector<std::vector<Element>> out;
        for (auto* g = renderer->zsdGroups; g; g = g->next) {
            std::vector<Element> elements;
            for (auto* e = g->first; e; e = e->next) {
                Element el{{}, {}, e->userData};
                // Vertices and indices are copied out, so a result outlives the next flush. The
                // userData pointer is not copied in depth and still refers to the effect manager's
                // tables.
                for (uint32_t i = 0; i < e->vertexCount; ++i) el.vertices.push_back(e->vertices[i]);
                for (uint32_t i = 0; i < e->indexCount; ++i) el.indices.push_back(e->indices[i]);
                elements.push_back(el);
            }
            // The renderer's list starts with the newest group; inserting at the front turns it
            // back into registration order.
            out.insert(out.begin(), elements);
        }
        return out;
    }
    void drawFrame() {
        // Flushing first empties out the previous frame's groups. Nothing flushes after Draw, so
        // its groups are still there to inspect.
        renderer->FlushZsd();
        effects().Draw();
    }
};

TEST_F(DrawTest, AQuadInViewSpace) {
    defineWithTexture("efsd\ntexture 0\nimage 0 0.25 0.5 0.75 1 0.5 0.5 1 0.5 0 1 0\n");
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 0 13 1 2 -3\nevent 0 8 1 1 1 0.5\n"
                                 "event 9 0\nroot 0\nevent 0 12\nevent 9 0\n");
    play(data, 0);
    play(data, 1); // draws nothing: no group
    run(1);
    drawFrame();
    const auto g = groups();
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(g[0].size(), 1u);
    const Element& e = g[0][0];
    ASSERT_EQ(e.vertices.size(), 4u);
    // Corners run top left, bottom left, top right, bottom right. The image is 1 by 1 with its
    // pivot at 0.5, so around the part's place (1, 2, -3) x spans 0.5 to 1.5 and y spans 1.5 to
    // 2.5.
    const float want[4][5] = {{0.5f, 2.5f, -3, 0.25f, 0.5f},
                              {0.5f, 1.5f, -3, 0.25f, 1.0f},
                              {1.5f, 2.5f, -3, 0.75f, 0.5f},
                              {1.5f, 1.5f, -3, 0.75f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(e.vertices[i].pos[0], want[i][0]) << i;
        EXPECT_FLOAT_EQ(e.vertices[i].pos[1], want[i][1]) << i;
        EXPECT_FLOAT_EQ(e.vertices[i].pos[2], want[i][2]) << i;
        EXPECT_EQ(e.vertices[i].uv[0], want[i][3]);
        EXPECT_EQ(e.vertices[i].uv[1], want[i][4]);
        // image colour (1, 0.5, 0, 1) times the part's (1, 1, 1, 0.5)
        EXPECT_EQ(e.vertices[i].diffuse, 0x80FF8000u);
    }
    EXPECT_EQ(e.indices.size(), 6u);
    const auto* pair = static_cast<const L3D_EFFECT_BLENDPAIR*>(e.userData);
    // The group carries the address of the texture's entry for blend 0, which the flush reads
    // later, so that table must stay where it is between Draw and the flush.
    EXPECT_EQ(pair, &effects().GetTexture(0).pairs[0]);
    // The sort key is the squared distance from the camera to (1, 2, -3), 14 here, with no square
    // root taken.
    EXPECT_EQ(renderer->zsdGroups->key, 1.0f + 4.0f + 9.0f);
}

TEST_F(DrawTest, CrossedAndTriplePlanes) {
    defineWithTexture("efsd\ntexture 0\nimage 0 0 0 1 1 0 0 1 1 1 1 0\n");
    // Model -2 selects the crossed planes and -3 the three planes.
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -2 0\nevent 9 0\nroot 0\nevent 0 3 0 -3 0\nevent 9 0\n");
    play(data, 0);
    play(data, 1);
    run(1);
    drawFrame();
    const auto g = groups();
    ASSERT_EQ(g.size(), 2u);
    const Element& cross = g[1][0]; // the newest root registers first
    // Each of the two planes has 3 columns of 2 vertices, 6 in all, and 2 quads of 6 indices.
    // Vertex 8 is therefore the second plane's third vertex, the top of its middle column.
    ASSERT_EQ(cross.vertices.size(), 12u);
    EXPECT_EQ(cross.indices.size(), 24u);
    // The second plane is x = 0 with the columns on z; the middle column takes u = 0.5.
    EXPECT_EQ(cross.vertices[8].pos[0], 0.0f);
    EXPECT_EQ(cross.vertices[8].pos[2], 0.5f);
    EXPECT_EQ(cross.vertices[8].uv[0], 0.5f);
    const Element& grid = g[0][0];
    // Three planes of 3 by 3 vertices, each with 4 quads of 6 indices. Vertex (2, 2) of the last
    // plane is 18 + 2 * 3 + 2 = 26.
    ASSERT_EQ(grid.vertices.size(), 27u);
    EXPECT_EQ(grid.indices.size(), 72u);
    // Plane y = 0, vertex (2, 2): column on z = 1, row on x = -1.
    EXPECT_EQ(grid.vertices[26].pos[1], 0.0f);
    EXPECT_EQ(grid.vertices[26].pos[2], 1.0f);
    EXPECT_EQ(grid.vertices[26].pos[0], -1.0f);
    // An index of 27 or more would read past the element's vertices.
    for (uint16_t i : grid.indices) EXPECT_LT(i, 27);
}

TEST_F(DrawTest, ABillboardFacesTheCamera) {
    defineWithTexture("efsd\ntexture 0\nimage 0 0 0 1 1 0.5 0.5 1 1 1 1 0\n");
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -4 0\nevent 0 13 0 0 -5\nevent 0 23 0 0 1 90\nevent 9 0\n");
    LMat view, projection;
    // The camera looks from the side and from above, so a quad that kept its world orientation
    // would show unequal depths.
    const D3DXVECTOR3 eye{3, 1, 4}, at{0, 0, -5}, up{0, 1, 0};
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovRH(&projection, 1.0f, 1.0f, 0.1f, 100.0f);
    renderer->SetViewProjection(view, projection);
    const float position[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
    // A quaternion holds half the angle, so this is a turn of 1.2 radians. It must not tilt the
    // billboard, while the part's own 90 degrees about z must still show.
    const float turned[4] = {0, std::sin(0.6f), 0, std::cos(0.6f)}; // the root turned about y
    // Play is called directly because the root needs this rotation.
    effects().Play(effects().GetFirstData(), 0, 0, -1, position, turned, scale, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
    (void)data;
    run(1);
    drawFrame();
    const auto g = groups();
    ASSERT_EQ(g.size(), 1u);
    const auto& v = g[0][0].vertices;
    ASSERT_EQ(v.size(), 4u);
    // All four at one depth; turned 90 degrees in the screen plane: vertex 0 (-0.5, 0.5)
    // becomes (-0.5, -0.5) about the centre.
    const float cx = (v[0].pos[0] + v[3].pos[0]) / 2, cy = (v[0].pos[1] + v[3].pos[1]) / 2;
    // These are view-space depths; equal values mean the quad is parallel to the screen.
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(v[i].pos[2], v[0].pos[2], 1e-5f);
    // Vertices 0 and 3 are opposite corners, so their midpoint is the centre, and subtracting it
    // leaves only the turn to check.
    EXPECT_NEAR(v[0].pos[0] - cx, -0.5f, 1e-5f);
    EXPECT_NEAR(v[0].pos[1] - cy, -0.5f, 1e-5f);
}

TEST_F(DrawTest, TrailStripAndItsShrinking) {
    defineWithTexture("efsd\ntexture 0\nimage 0 0 0 1 1 0 0 1 1 1 1 0\n");
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -5 0\nevent 0 39 100 1\nevent 500 0\n");
    // The trail follows these two points through the pointers given to play, so they must outlive
    // the roots that use them.
    float a[3] = {0, 0, -1}, b[3] = {0, 1, -1};
    // The addresses of these two serve as keys, so each trail can be stopped on its own; their
    // values are not used.
    int ownerA = 0, ownerB = 0;
    play(data, 0, &ownerA, a, b);
    // The first trail takes three samples before the second starts; the shared step that follows
    // leaves it with four and the second with one.
    run(3);
    L3D_EFFECT_WORKROOT* single = play(data, 0, &ownerB, a, b);
    run(1);
    // Stopping the key takes away the live points. The single sample left cannot form a strip,
    // which needs two pairs of points.
    effects().StopKey(&ownerB);
    drawFrame();
    auto g = groups();
    ASSERT_EQ(g.size(), 1u) << "one sample without the live points draws nothing";
    EXPECT_EQ(single->part.tracker->count, 1);
    // Four samples now and the live points.
    EXPECT_EQ(g[0][0].vertices.size(), 10u);
    // Five pairs of points enclose four quads of 6 indices.
    EXPECT_EQ(g[0][0].indices.size(), 24u);
    // The oldest sample's u: its remaining life over the sample life.
    EXPECT_FLOAT_EQ(g[0][0].vertices[0].uv[0], 97.0f / 100.0f);
    // The live pair comes last in the strip and has u = 1, while the oldest sample, three steps
    // old out of a life of 100, sits at 0.97.
    EXPECT_EQ(g[0][0].vertices[8].uv[0], 1.0f);
    EXPECT_EQ(g[0][0].vertices[9].uv[1], 1.0f);

    // Without its live pair the first trail falls back to its four samples: 8 vertices and three
    // quads.
    effects().StopKey(&ownerA);
    drawFrame();
    g = groups();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0][0].vertices.size(), 8u);
    EXPECT_EQ(g[0][0].indices.size(), 18u);
}

TEST_F(DrawTest, AdditiveKeepsModelOrderOthersSortFarthestFirst) {
    // Two triangles: the first near, the second far.
    defineWithTexture("efsd\ntexture 0\nimage 0 0 0 1 1 0 0 1 1 1 1 0\nimage 0 0 0 1 1 0 0 1 1 1 1 1\n"
                      "model\nvertex 0 0 -1 1 1 1 1 0 0\nvertex 1 0 -1 1 1 1 1 1 0\nvertex 0 1 -1 1 1 1 1 0 1\n"
                      "vertex 0 0 -9 1 1 1 1 0 0\nvertex 1 0 -9 1 1 1 1 1 0\nvertex 0 1 -9 1 1 1 1 0 1\n"
                      "index 0 1 2 3 4 5\n");
    // Both roots draw the same model and differ only in the image, whose last value is its blend.
    // Additive light sums to the same result in whatever order it is drawn, so blend 1 can skip
    // the sort that blend 0 needs.
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 0 0\nevent 9 0\nroot 0\nevent 0 3 1 0 0\nevent 9 0\n");
    play(data, 0);
    play(data, 1);
    run(1);
    drawFrame();
    const auto g = groups();
    ASSERT_EQ(g.size(), 2u);
    // The newest root registers first.
    EXPECT_EQ(g[1][0].indices, (std::vector<uint16_t>{3, 4, 5, 0, 1, 2})) << "blend 0: sorted";
    EXPECT_EQ(g[0][0].indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5})) << "blend 1: as stored";
}

TEST_F(DrawTest, NeighboursWithOneTextureAndBlendMergeIntoOneDraw) {
    defineWithTexture(definitionText(2, {2, 5}));
    // Parts at keys 1, 2, 3: images 0, 0, 0 merge; then 0, 1, 0 make three draws.
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -1 1\nevent 0 2 0\nevent 0 2 1\nevent 9 0\n"
                                 "part 1\nevent 0 3 0 -1 1\nevent 9 0\npart 1\nevent 0 3 0 -1 2\nevent 9 0\n"
                                 "root 0\nevent 0 3 0 -1 1\nevent 0 2 0\nevent 0 2 1\nevent 9 0\n"
                                 "part 1\nevent 0 3 1 -1 1\nevent 9 0\npart 1\nevent 0 3 0 -1 2\nevent 9 0\n");
    play(data, 0);
    run(1);
    drawFrame();
    // Clearing here, after Draw has registered the groups, leaves just the calls of the flush to
    // be counted.
    recording()->clearCalls();
    renderer->FlushZsd();
    EXPECT_EQ(g3dtest::callsStartingWith(recording(), "drawIndexedPrimitiveUP").size(), 1u);
    // Blend 2 is ONE (the device's default, so not set again), INVSRCALPHA.
    EXPECT_EQ(g3dtest::callsStartingWith(recording(), "setRenderState 20 6").size(), 1u);

    // The first effect's root would otherwise draw again and add to the count of the second.
    effects().FreeAllRoots();
    play(data, 1);
    run(1);
    // The groups were flushed just above, so Draw alone is enough here.
    effects().Draw();
    recording()->clearCalls();
    renderer->FlushZsd();
    // In depth order the images are 0, 1, 0. The one in the middle separates the outer two, and
    // merging those across it would change the order of blending.
    EXPECT_EQ(g3dtest::callsStartingWith(recording(), "drawIndexedPrimitiveUP").size(), 3u);
    // In Direct3D 9 state 19 is the source factor and state 20 the destination factor; each value
    // is set once, for the middle draw.
    EXPECT_EQ(g3dtest::callsStartingWith(recording(), "setRenderState 19 9").size(), 1u); // blend 5
    EXPECT_EQ(g3dtest::callsStartingWith(recording(), "setRenderState 20 2").size(), 1u);
}

TEST_F(DrawTest, BlendAndModelOutsideTheTablesStopTheRun) {
    defineWithTexture("efsd\ntexture 0\nimage 0 0 0 1 1 0 0 1 1 1 1 0\n");
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 9 0\n");
    play(data, 0);
    run(1);
    L3D_EFFECT_WORKPART& part = effects().GetLiveHead()->part;
    // The built-in shapes used in these tests go from -1 to -5, so -6 is the first value beyond
    // them. It is put into the live part after the run, just before Draw reads it.
    part.model = -6;
    EXPECT_EQ(fatal([&] { effects().Draw(); }), "[L3DEffectManager::Draw] 未対応のモデル(-6)");

    efmake::Definition d;
    d.textureFlags = {0};
    d.images.resize(1);
    // The definition is built from a struct here so that its image can carry blend 6.
    d.images[0].blend = 6;
    dir.write("data/effdef.dat", efmake::writeDefinition(d));
    // Loading under the same name puts the new definition in place of the first; the effect data
    // is then loaded and played afresh against it.
    effects()._LoadProp(pack, "effdef");
    data = load("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 9 0\n");
    play(data, 0);
    run(1);
    EXPECT_EQ(fatal([&] { effects().Draw(); }), "[L3DEffectManager::Draw] 未対応のblend(6)");
}

} // namespace
} // namespace efftest
