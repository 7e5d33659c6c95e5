// Keys of a track: the list closed into a loop, segment lengths, the loop key, the Hermite
// coefficients, and evaluation by slerp and squad.
#include <cmath>
#include <sstream>

#include "tests/graphics3d_instances/instance_env.h"

using noxl::rcptr;
using insttest::InstanceTest;
using insttest::onePart;

namespace {

// Keys "frame x" moving the part along x, each a straight blend unless spline is set.
std::string animOf(int length, int loop, const std::vector<std::pair<int, float>>& keys, bool spline = false) {
    std::ostringstream s;
    s << "anim a " << length << " " << loop << "\n  motion p\n";
    for (auto [f, x] : keys) s << "  key " << f << " " << x << " 0 0 0 0 0 1 1 1 1" << (spline ? " spline" : "") << "\n";
    return s.str();
}

class KeysTest : public InstanceTest {
protected:
    L3D_ANIMINST_PART& trackOf(const std::string& anim) {
        instanceOf(onePart("", anim));
        rcptr<L3DAnimInstance> a = instance->GetAnimInstance(instance->FindAnim("a"));
        EXPECT_EQ(a->trackCount, 1u);
        return a->tracks[0];
    }
};

struct ListCase {
    const char* name;
    int length, loop;
    std::vector<std::pair<int, float>> keys;
    std::vector<uint32_t> lengths;
    uint32_t loopKey;
    // x at the start of each key and its change over the segment.
    std::vector<std::pair<float, float>> starts;
};

TEST_F(KeysTest, ClosingItemsLengthsAndLoopKey) {
    const ListCase cases[] = {
        {"three keys: the last blends into the loop's second", 20, 0, {{0, 0}, {10, 10}, {20, 20}}, {10, 10, 10}, 1,
         {{0, 10}, {10, 10}, {20, -10}}},
        {"two keys: the second holds", 20, 0, {{0, 0}, {10, 10}}, {10, 20}, 1, {{0, 10}, {10, 0}}},
        {"a rest key comes first", 20, 0, {{5, 5}, {15, 15}}, {5, 10, 10}, 1, {{0, 5}, {5, 10}, {15, -10}}},
        {"all keys before the loop frame freeze the last", 20, 10, {{0, 0}, {10, 10}}, {10, 70}, 1,
         {{0, 10}, {10, 0}}},
        {"two keys on one frame", 20, 0, {{0, 0}, {5, 5}, {5, 7}}, {5, 15, 20}, 1, {{0, 5}, {5, 2}, {7, -2}}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        L3D_ANIMINST_PART& t = trackOf(animOf(c.length, c.loop, c.keys));
        ASSERT_EQ(t.keyCount, c.lengths.size());
        EXPECT_EQ(t.loopKey, c.loopKey);
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            EXPECT_EQ(t.keys[i].length, c.lengths[i]) << i;
            EXPECT_FLOAT_EQ(t.keys[i].trans[0].x, c.starts[i].first) << i;
            EXPECT_FLOAT_EQ(t.keys[i].trans[1].x, c.starts[i].second) << i;
        }
        instance.Release();
    }
}

TEST_F(KeysTest, FrozenWhenEveryKeyIsAtOrBeforeTheLoopFrame) {
    // Loop frame 10: the last key is the loop key and holds.
    L3D_ANIMINST_PART& t = trackOf(animOf(20, 10, {{0, 0}, {10, 10}}));
    EXPECT_EQ(t.loopKey, 1u);
    EXPECT_EQ(t.keys[1].length, 70u); // E + 60 - 10
}

TEST(CubicCoef, EqualSpacingAveragesAndUnequalSpacingWeights) {
    float A, B, C, D;
    // Points on a line with equal spacing: the curve is the line.
    l3dCalcCubicCoef(10, 10, 10, -1, 0, 1, 2, A, B, C, D);
    EXPECT_FLOAT_EQ(A, 0);
    EXPECT_FLOAT_EQ(B, 0);
    EXPECT_FLOAT_EQ(C, 1);
    EXPECT_FLOAT_EQ(D, 0);
    // Unequal spacing: m0 = ((p0 - pp) b + (p1 - p0) a) / (a + b), m1 likewise.
    l3dCalcCubicCoef(10, 20, 30, 0, 1, 3, 4, A, B, C, D);
    const float m0 = (1.0f * 20 + 2.0f * 10) / 30, m1 = (1.0f * 20 + 2.0f * 30) / 50;
    EXPECT_FLOAT_EQ(C, m0);
    EXPECT_FLOAT_EQ(A, 2 * 1 - 2 * 3 + m1 + m0);
    EXPECT_FLOAT_EQ(B, 3 * 3 - 3 * 1 - 2 * m0 - m1);
    EXPECT_FLOAT_EQ(A + B + C + D, 3); // p1 at t = 1
    // No previous segment: the first slope is the segment's; no following one: 0.
    l3dCalcCubicCoef(0, 10, 0, 5, 1, 3, 9, A, B, C, D);
    EXPECT_FLOAT_EQ(C, 2);
    EXPECT_FLOAT_EQ(A, 2 - 6 + 0 + 2);
}

TEST_F(KeysTest, SplineKeysPassThroughTheirPointsAndUseTheClosingItems) {
    // Keys at 0, 10, 30 with loop 0, length 40: the closing items are the frame-10 key at 50
    // and the frame-30 key at 70.
    L3D_ANIMINST_PART& t = trackOf(animOf(40, 0, {{0, 0}, {10, 10}, {30, 20}}, true));
    ASSERT_EQ(t.keyCount, 3u);
    auto at = [&](uint32_t k, float u) {
        const L3D_ANIMINST_KEY& key = t.keys[k];
        return key.trans[0].x * u * u * u + key.trans[1].x * u * u + key.trans[2].x * u + key.trans[3].x;
    };
    EXPECT_FLOAT_EQ(at(0, 0), 0);
    EXPECT_NEAR(at(0, 1), 10, 1e-5);
    EXPECT_NEAR(at(1, 1), 20, 1e-5);
    EXPECT_NEAR(at(2, 1), 10, 1e-5); // towards the loop's second key
    // Key 1's start slope weighs the neighbouring differences by the segment lengths.
    EXPECT_FLOAT_EQ(t.keys[1].trans[2].x, (10.0f * 20 + 10.0f * 10) / 30);
    // Key 2 (frame 30) sees the closing items as its neighbours: next 10 at 50, next2 20 at 70.
    EXPECT_FLOAT_EQ(t.keys[2].trans[2].x, (10.0f * 20 + -10.0f * 20) / 40);
}

TEST_F(KeysTest, SlerpAndSquadRotations) {
    // A quarter turn about z between frames 0 and 10, as a straight blend and as a spline.
    const char* anims = "anim a 20 0\n  motion p\n"
                        "  key 0 0 0 0 0 0 0 1 1 1 1\n"
                        "  key 10 0 0 0 0 0 0.70710678 0.70710678 1 1 1\n"
                        "anim s 20 0\n  motion p\n"
                        "  key 0 0 0 0 0 0 0 1 1 1 1 spline\n"
                        "  key 10 0 0 0 0 0 0.70710678 0.70710678 1 1 1 spline\n";
    instanceOf(onePart("", anims));
    for (const char* name : {"a", "s"}) {
        SCOPED_TRACE(name);
        rcptr<L3DAnimInstance> a = instance->GetAnimInstance(instance->FindAnim(name));
        L3D_PARTINST_NODE node;
        node.track = &a->tracks[0];
        L3DPartInstance::_calcInterpolatedKey(0, node, 0.0f);
        EXPECT_NEAR(node.rotation.w, 1.0f, 1e-6);
        L3DPartInstance::_calcInterpolatedKey(0, node, 0.5f);
        // Half way: an eighth of a turn (the spline's neighbours are symmetric here).
        EXPECT_NEAR(node.rotation.z, std::sin(3.14159265f / 8), 2e-3);
        EXPECT_NEAR(node.rotation.w, std::cos(3.14159265f / 8), 2e-3);
        L3DPartInstance::_calcInterpolatedKey(0, node, 1.0f);
        EXPECT_NEAR(node.rotation.z, 0.70710678f, 1e-5);
        // The local matrix turns x into y.
        EXPECT_NEAR(node.local._12, 1.0f, 1e-5);
    }
}

TEST_F(KeysTest, EvaluatingOutsideTheTrackIsFatal) {
    L3D_ANIMINST_PART& t = trackOf(animOf(20, 0, {{0, 0}, {10, 10}}));
    L3D_PARTINST_NODE node;
    node.track = &t;
    EXPECT_EQ(fatal([&] { L3DPartInstance::_calcInterpolatedKey(2, node, 0.0f); }),
              "[L3DPartInstance::_calcInterpolatedKey] モーションキーが異常(2/2)");
    node.track = nullptr;
    EXPECT_EQ(fatal([&] { L3DPartInstance::_calcInterpolatedKey(0, node, 0.0f); }),
              "[L3DPartInstance::_calcInterpolatedKey] モーションがない");
}

} // namespace
