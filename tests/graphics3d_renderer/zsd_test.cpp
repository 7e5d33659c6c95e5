// Depth-sorted batches: the radix sort, the order of groups, merging, triangle sorting, the
// fog of each batch, the pools, and the 16-bit limit of merged batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "graphics3d/L3DRadixSort.h"
#include "graphics3d/L3DRenderer.h"

namespace rendertest {
namespace {

// Checks three things for each case: keys ascend through the returned order, equal non-negative
// keys keep their source order, and the order names each index once. For {3, 1, 2, 1, 3} the order
// is 1, 3, 2, 0, 4.
TEST(RadixSort, GivesTheAscendingOrderOfFloats) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> cases = {
        {},
        {5},
        {1, 2, 2, 3},                  // already sorted
        {9, 4},
        {3, 1, 2, 1, 3},               // equal keys keep their order
        {-1, 2, -3, 0.5f, -0.25f, 0},  // signs mixed
        {-1, -2, -3},                  // one top byte of 128 or more
        {1.0f, 1.5f, 1.25f},           // one top byte, only the lower bytes differ
        {inf, 1e30f, 1e-30f, 0, 256, 255.5f, 65536.25f},
    };
    for (const std::vector<float>& keys : cases) {
        const uint32_t n = static_cast<uint32_t>(keys.size());
        const uint32_t* order = L3DRadixSort(n, keys.data());
        for (uint32_t i = 1; i < n; ++i) {
            EXPECT_LE(keys[order[i - 1]], keys[order[i]]) << "case of " << n << " at " << i;
            // Equal negative keys are left out here because the byte passes hand them back
            // reversed; referenceOrder below spells that out.
            if (keys[order[i - 1]] == keys[order[i]] && keys[order[i]] >= 0) {
                EXPECT_LT(order[i - 1], order[i]);
            }
        }
        // n writes into n flags leave one false if an index repeats, and at() throws if an index
        // is out of range.
        std::vector<bool> seen(n);
        for (uint32_t i = 0; i < n; ++i) seen.at(order[i]) = true;
        for (uint32_t i = 0; i < n; ++i) EXPECT_TRUE(seen[i]);
    }
}

// The order the byte passes define: positive bit patterns above negative ones, negative
// patterns reversed, equal keys in source order except equal negative ones (reversed).
std::vector<uint32_t> referenceOrder(const std::vector<float>& keys) {
    std::vector<uint32_t> order(keys.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Maps a float's bits to an unsigned number that sorts the same way. 1.0f is 0x3F800000 and
    // becomes 0xBF800000; -1.0f is 0xBF800000 and becomes 0x407FFFFF; -2.0f becomes 0x3FFFFFFF, so
    // -2 < -1 < 1.
    auto key = [&](uint32_t i) {
        uint32_t u;
        std::memcpy(&u, &keys[i], 4);
        return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
    };
    // std::sort is not stable, so ties are settled by index. A set top bit in the mapped key means
    // a positive float, whose ties go up by index; negative ties go down.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (key(a) != key(b)) return key(a) < key(b);
        return (key(a) & 0x80000000u) ? a < b : a > b;
    });
    return order;
}

TEST(RadixSort, FewAndManyKeysGiveTheSameOrder) {
    uint32_t s = 12345;
    for (uint32_t n : {2u, 7u, 32u, 33u, 300u, 5000u}) {
        std::vector<float> keys(n);
        for (float& k : keys) {
            s = s * 1664525u + 1013904223u;
            // The values run from -12 to 19.5 in steps of 0.5. That is 64 different keys, so the
            // runs of 300 and 5000 must contain ties, which is where a wrong pass order would
            // show.
            k = static_cast<float>(static_cast<int>(s >> 16) % 64 - 24) * 0.5f;  // repeats, both signs
        }
        const uint32_t* order = L3DRadixSort(n, keys.data());
        EXPECT_EQ(std::vector<uint32_t>(order, order + n), referenceOrder(keys)) << n << " keys";
    }
}

// A copy of what one callback call received, so a test can still inspect it after FlushZsd has
// returned.
struct Draw {
    void* user;
    std::vector<float> x;  // the vertices' x
    std::vector<uint16_t> indices;
    uint32_t fogColour;
    bool fogOn;
};
// The callback is a plain function pointer and its user data already serves as a merge key, so the
// recorder finds its list through this global. It is set only while a Zsd test runs, and record()
// does not check it for null.
std::vector<Draw>* g_draws;

// Reads the fog from the renderer during the call, because FlushZsd puts the batch's fog there for
// drawing and restores the caller's afterwards.
void record(L3DRenderer* r, const L3D_RENDERER_VERTEX* v, uint32_t vn, const uint16_t* idx, uint32_t in, void* user) {
    Draw d{user, {}, std::vector<uint16_t>(idx, idx + in), r->fogColour, r->fogOn};
    for (uint32_t i = 0; i < vn; ++i) d.x.push_back(v[i].pos[0]);
    g_draws->push_back(d);
}
// Records just as record() does but has another address, so elements that differ only in callback
// can be told apart.
void other(L3DRenderer* r, const L3D_RENDERER_VERTEX* v, uint32_t vn, const uint16_t* idx, uint32_t in, void* user) {
    record(r, v, vn, idx, in, user);
}

// Builds requests whose vertices, indices and chains live in the stores below. They hold raw
// pointers into that storage, so it has to stay until FlushZsd is done.
class Zsd : public ::testing::Test {
protected:
    void SetUp() override { g_draws = &draws; }
    void TearDown() override { g_draws = nullptr; }

    // One element of n vertices whose x are first, first + 1, ...; indices as given, kept.
    L3D_RENDERER_ZSDREGIST_ELEMENT element(uint32_t n, float first, std::vector<uint16_t> idx, void* user,
                                           L3D_RENDERER_ZSDCALLBACK cb = record) {
        // When the store grows, the inner vectors are moved and their heap buffers stay put, so
        // the data() pointers taken below remain valid.
        auto& v = vertexStore.emplace_back(n);
        for (uint32_t i = 0; i < n; ++i) v[i].pos[0] = first + static_cast<float>(i);
        auto& ix = indexStore.emplace_back(std::move(idx));
        L3D_RENDERER_ZSDREGIST_ELEMENT e;
        e.vertexCount = n;
        e.vertices = v.data();
        e.sortPositions = v.data();
        e.indexCount = static_cast<uint32_t>(ix.size());
        e.indices = ix.data();
        e.callback = cb;
        e.userData = user;
        // Keeps the indices as given, so the merging tests can compare them exactly; without the
        // flag the triangles would be sorted.
        e.flags = L3D_RENDERER_ZSDREGIST_ELEMENT::kKeepOrder;
        return e;
    }
    void group(float z, std::vector<L3D_RENDERER_ZSDREGIST_ELEMENT> elements) {
        auto& chain = chainStore.emplace_back(std::move(elements));
        // Linking waits until the elements are in their final buffer, since the links are
        // addresses inside it. Writing i + 1 < size() avoids the unsigned wrap that size() - 1
        // would give for an empty chain.
        for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].next = &chain[i + 1];
        L3D_RENDERER_ZSDREGIST req;
        req.position[2] = z;
        req.elements = chain.empty() ? nullptr : chain.data();
        renderer.RegistZsdGroup(req);
    }

    L3DRenderer renderer;
    std::vector<Draw> draws;
    std::vector<std::vector<L3D_RENDERER_VERTEX>> vertexStore;
    std::vector<std::vector<uint16_t>> indexStore;
    std::vector<std::vector<L3D_RENDERER_ZSDREGIST_ELEMENT>> chainStore;
    // Only the addresses matter, as distinct user data; the values are not read.
    int a = 0, b = 0, c = 0;
};

TEST_F(Zsd, NothingRegisteredDrawsNothing) {
    renderer.SetFog(1, 0, 0);
    renderer.fogOn = true;
    renderer.FlushZsd();
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(renderer.fogColour, 0x00FF0000u);
    EXPECT_TRUE(renderer.fogOn);
}

TEST_F(Zsd, FarthestGroupFirstAndEqualKeysInRegistrationOrder) {
    group(2, {element(3, 0, {0, 1, 2}, &a)});   // key 4
    group(3, {element(3, 10, {0, 1, 2}, &b)});  // key 9
    // Squaring makes -2 tie with 2, and the earlier registration goes first. The three users
    // differ so that neighbours do not merge into one draw.
    group(-2, {element(3, 20, {0, 1, 2}, &c)}); // key 4, later
    renderer.FlushZsd();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].x[0], 10);
    EXPECT_EQ(draws[1].x[0], 0);
    EXPECT_EQ(draws[2].x[0], 20);
}

TEST_F(Zsd, ConsecutiveElementsOfOneCallbackAndUserMerge) {
    group(5, {element(3, 0, {0, 1, 2}, &a), element(4, 3, {0, 1, 2, 1, 2, 3}, &a)});
    group(4, {element(2, 7, {1, 0, 1}, &a), element(3, 9, {2, 1, 0}, &b), element(3, 12, {0, 1, 2}, &b, other)});
    renderer.FlushZsd();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].user, &a);
    EXPECT_EQ(draws[0].x, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Each joined element's indices are raised by the vertices already in the batch: the second by
    // 3, the third, from the next group, by 7, so {1, 0, 1} becomes {8, 7, 8}.
    EXPECT_EQ(draws[0].indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 4, 5, 6, 8, 7, 8}));
    EXPECT_EQ(draws[1].user, &b);  // other user data: a draw of its own
    EXPECT_EQ(draws[1].indices, (std::vector<uint16_t>{2, 1, 0}));
    EXPECT_EQ(draws[2].x, (std::vector<float>{12, 13, 14}));  // same user, other callback
}

TEST_F(Zsd, ABatchWithoutVerticesIsNotDrawn) {
    group(5, {element(0, 0, {}, &a), element(3, 0, {0, 1, 2}, &b), element(0, 0, {}, &a)});
    renderer.FlushZsd();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].user, &b);
}

TEST_F(Zsd, EachBatchDrawsWithTheFogOfTheGroupItBeganIn) {
    renderer.fogOn = true;
    renderer.SetFog(1, 0, 0);
    group(9, {element(3, 0, {0, 1, 2}, &a)});
    renderer.fogOn = false;
    renderer.SetFog(0, 1, 0);
    group(8, {element(3, 0, {0, 1, 2}, &a), element(3, 0, {0, 1, 2}, &b)});  // the first joins the batch
    // Set after both groups are registered, so it must not reach their draws, only remain in the
    // renderer after the flush.
    renderer.SetFog(0, 0, 1);
    renderer.fogOn = true;
    renderer.FlushZsd();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].fogColour, 0x00FF0000u);
    EXPECT_TRUE(draws[0].fogOn);
    EXPECT_EQ(draws[0].x.size(), 6u);
    EXPECT_EQ(draws[1].fogColour, 0x0000FF00u);
    EXPECT_FALSE(draws[1].fogOn);
    EXPECT_EQ(renderer.fogColour, 0x000000FFu);  // restored
    EXPECT_TRUE(renderer.fogOn);
}

TEST_F(Zsd, PoolsGrowOnceAndAreReused) {
    for (int frame = 0; frame < 3; ++frame) {
        // Users alternate with i, so neighbours in depth order differ and all 257 groups draw
        // separately. That many groups need a second group block, while their 257 elements fit one
        // element block; later frames must add none.
        for (int i = 0; i < 257; ++i) group(static_cast<float>(i), {element(3, 0, {0, 1, 2}, i % 2 ? &a : &b)});
        EXPECT_EQ(renderer.GetZsdGroupCount(), 257u);
        renderer.FlushZsd();
        EXPECT_EQ(draws.size(), 257u);
        EXPECT_EQ(renderer.GetZsdGroupCount(), 0u);
        EXPECT_EQ(renderer.GetZsdGroupBlockCount(), 2);
        EXPECT_EQ(renderer.GetZsdElementBlockCount(), 1);
        draws.clear();
        vertexStore.clear();
        indexStore.clear();
        chainStore.clear();
    }
    std::vector<L3D_RENDERER_ZSDREGIST_ELEMENT> many;
    for (int i = 0; i < 513; ++i) many.push_back(element(3, 0, {0, 1, 2}, &a));
    group(1, many);
    EXPECT_EQ(renderer.GetZsdElementBlockCount(), 2);
    renderer.FlushZsd();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].indices.size(), 513u * 3);
    // The last of 513 merged elements starts at vertex 512 * 3 = 1536, so its index 2 becomes
    // 1538.
    EXPECT_EQ(draws[0].indices.back(), 512 * 3 + 2);
}

TEST_F(Zsd, TrianglesAreSortedFarthestFirstAndPartialOnesDropped) {
    L3D_RENDERER_ZSDREGIST_ELEMENT e = element(9, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}, &a);
    // Triangle t's vertices sit at x = 10 t + 1, ...: the later the triangle, the farther.
    for (uint32_t i = 0; i < 9; ++i) vertexStore.back()[i].pos[0] = 10.0f * static_cast<float>(i / 3) + 1.0f;
    e.flags = 0;
    e.indexCount = 7;  // two whole triangles and one index over
    group(1, {e});
    e.flags = L3D_RENDERER_ZSDREGIST_ELEMENT::kKeepOrder;
    group(1, {e});  // kept as given, the extra index too
    renderer.FlushZsd();
    ASSERT_EQ(draws.size(), 1u);  // both join: same callback and user
    // Triangle 1 at x = 11 is farther than triangle 0 at x = 1 and comes first; the seventh index
    // is dropped. The second element keeps all seven, raised by the 9 vertices before it.
    EXPECT_EQ(draws[0].indices, (std::vector<uint16_t>{3, 4, 5, 0, 1, 2, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(draws[0].indices.size() - 7, 6u);
}

TEST_F(Zsd, MergedBatchesStayWithinSixteenBitIndices) {
    group(3, {element(40000, 0, {0, 1, 39999}, &a)});
    group(2, {element(25535, 0, {0, 1, 2}, &a)});  // 65,535 in all: still one batch
    // User and callback are still the same, so only the vertex count, 65,535 + 1, starts a new
    // batch, whose indices begin at 0 again.
    group(1, {element(1, 0, {0, 0, 0}, &a)});      // one more would pass the limit
    renderer.FlushZsd();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].x.size(), 65535u);
    EXPECT_EQ(draws[0].indices.back(), 40002);
    EXPECT_EQ(draws[1].x.size(), 1u);
    EXPECT_EQ(draws[1].indices, (std::vector<uint16_t>{0, 0, 0}));
}

} // namespace
} // namespace rendertest
