// Playback: timelines and jumps, life and delay, the interval modes, trails, owner keys and
// the pools, and the state after a number of frames from a fixed seed.
#include <cmath>

#include "base/LMessage.h"
#include "tests/graphics3d_effects/effect_env.h"

namespace efftest {
namespace {

class PlaybackTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        define(definitionText(8));
    }
    L3D_EFFECT_WORKPART* rootPart(L3D_EFFECT_WORKROOT* r) { return &r->part; }
};

TEST_F(PlaybackTest, AJumpBackLoopsAndTheLastEventEndsThePart) {
    L3D_EFFECT_DATA* data = load("efdt 4\n"
                                 "root 0\nevent 0 3 0 -1 0\nevent 10 1 0 -1\n"
                                 "root 0\nevent 0 3 0 -1 0\nevent 10 12\n");
    L3D_EFFECT_WORKROOT* looping = play(data, 0);
    play(data, 1);
    EXPECT_EQ(effects().GetLiveRootCount(), 2u);
    run(10); // frames 0 to 9
    EXPECT_EQ(effects().GetLiveRootCount(), 2u);
    run(1); // frame 10: the second root's last event ran, the first jumped to 0
    EXPECT_EQ(effects().GetLiveRootCount(), 1u);
    EXPECT_EQ(effects().GetLiveHead(), looping);
    EXPECT_EQ(looping->part.frame, 0);
    run(1000);
    EXPECT_EQ(effects().GetLiveRootCount(), 1u);
}

TEST_F(PlaybackTest, JumpsToTheirOwnFrameCannotLoopForever) {
    // At once to its own frame, and a pair at once between two frames: each stays put.
    L3D_EFFECT_DATA* data = load("efdt 4\n"
                                 "root 0\nevent 0 3 0 -1 0\nevent 5 1 5 -1\n"
                                 "root 0\nevent 0 3 0 -1 0\nevent 10 1 20 -1\nevent 20 1 10 -1\n");
    L3D_EFFECT_WORKROOT* self = play(data, 0);
    L3D_EFFECT_WORKROOT* pair = play(data, 1);
    run(30);
    EXPECT_EQ(effects().GetLiveRootCount(), 2u);
    EXPECT_EQ(self->part.frame, 5);
    EXPECT_TRUE(pair->part.frame == 10 || pair->part.frame == 20) << pair->part.frame;
}

TEST_F(PlaybackTest, LifeAndDelay) {
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 100 0\n");
    const float zero[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1}, one[3] = {1, 1, 1};
    L3DEffectManager& m = effects();
    L3D_EFFECT_WORKROOT* once = m.Play(data, 0, 0, 1, zero, q, one, nullptr, nullptr, nullptr, nullptr, nullptr);
    m.Task();
    EXPECT_EQ(once->part.frame, 0); // life 1: one step
    m.Task();
    EXPECT_EQ(m.GetLiveRootCount(), 0u);

    m.Play(data, 0, 0, 0, zero, q, one, nullptr, nullptr, nullptr, nullptr, nullptr);
    m.Task();
    EXPECT_EQ(m.GetLiveRootCount(), 0u); // life 0: freed at the first step

    L3D_EFFECT_WORKROOT* late = m.Play(data, 0, 2, -1, zero, q, one, nullptr, nullptr, nullptr, nullptr, nullptr);
    m.Task();
    m.Task();
    EXPECT_EQ(late->part.frame, -1);
    m.Task();
    EXPECT_EQ(late->part.frame, 0); // delay 2: the first step at the third frame
}

TEST_F(PlaybackTest, RootIndexAndColourBeforeImage) {
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 8 1 0 0 1\nevent 5 0\n");
    EXPECT_EQ(fatal([&] { play(data, 1); }), "[L3DEffectManager::Play] 無効なエフェクト番号(1/1)");
    EXPECT_EQ(fatal([&] { play(data, -1); }), "[L3DEffectManager::Play] 無効なエフェクト番号(-1/1)");
    EXPECT_EQ(fatal([&] { play(nullptr, 0); }), "[L3DEffectManager::Play] 無効なエフェクトデータ");
    EXPECT_EQ(effects().GetLiveRootCount(), 0u);
    play(data, 0);
    EXPECT_EQ(fatal([&] { run(1); }), "[L3DEffectManager::_TaskPart] img番号が不正(-1/8)");
}

TEST_F(PlaybackTest, ImageSequenceAndDrawColour) {
    // Images 3 to 5, two frames each; image 4 is tinted in the definition.
    define("efsd\ntexture 0\n"
           "image 0 0 0 1 1 0 0 1 1 1 1 0\nimage 0 0 0 1 1 0 0 1 1 1 1 0\nimage 0 0 0 1 1 0 0 1 1 1 1 0\n"
           "image 0 0 0 1 1 0 0 1 1 1 1 0\nimage 0 0 0 1 1 0 0 0.5 1 1 1 0\nimage 0 0 0 1 1 0 0 1 1 1 1 0\n");
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 8 1 1 1 0.5\nevent 0 4 3 5 2 -1 0\nevent 50 0\n");
    L3D_EFFECT_WORKROOT* r = play(data, 0);
    std::vector<int32_t> shown;
    for (int i = 0; i < 8; ++i) {
        run(1);
        shown.push_back(r->part.image);
        if (r->part.image == 4) {
            EXPECT_FLOAT_EQ(r->part.drawColour[0], 0.5f);
        }
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{3, 3, 4, 4, 5, 5, 5, 5}));
    EXPECT_EQ(r->part.drawMode, 1);
    EXPECT_FLOAT_EQ(r->part.drawColour[3], 0.5f);
}

TEST_F(PlaybackTest, ChildrenJumpsAndDrawOrder) {
    // The root spawns parts 0 and 1 (keys 2 and 1), then at frame 3 sends every part 0 back
    // to its frame 0; part 1 re-inserts itself at key 5 at its frame 2.
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 0 2 0\nevent 0 2 1\n"
                                 "event 3 1 0 0\nevent 100 0\n"
                                 "part 1\nevent 0 3 0 -1 2\nevent 50 0\n"
                                 "part 1\nevent 0 3 0 -1 1\nevent 2 3 0 -1 5\nevent 50 0\n");
    L3D_EFFECT_WORKROOT* r = play(data, 0);
    run(1);
    ASSERT_NE(r->children, nullptr);
    L3D_EFFECT_WORKPART* second = r->children; // newest first
    L3D_EFFECT_WORKPART* first = second->next;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->frame, 0);
    auto order = [&] {
        std::vector<int32_t> keys;
        for (auto* p = r->drawList; p; p = p->drawNext) keys.push_back(p->drawKey);
        return keys;
    };
    EXPECT_EQ(order(), (std::vector<int32_t>{0, 1, 2}));
    run(2);
    EXPECT_EQ(order(), (std::vector<int32_t>{0, 2, 5}));
    run(1); // frame 3 of the root: part 0 takes the jump in the same pass
    EXPECT_EQ(first->frame, 0);
    EXPECT_EQ(second->frame, 3);
    run(1);
    EXPECT_EQ(first->frame, 1);
    EXPECT_EQ(fatal([&] {
                  L3D_EFFECT_DATA* bad = load("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 1 2 3\nevent 9 0\n", 1, "bad");
                  play(bad, 0);
                  run(2);
              }),
              "[L3DEffectManager::_TaskPart] パーツ番号が範囲外(3/0)");
}

TEST_F(PlaybackTest, DrawKeysPastTheIntegerLimitsWrap) {
    // The stored offsets add to the spawner's key as 32-bit values: past the largest key the
    // children's keys (kinds 3 to 6) wrap to the smallest and sort first.
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -1 2147483647\n"
                                 "event 0 2 0\nevent 0 2 1\nevent 0 2 2\nevent 0 2 3\nevent 100 0\n"
                                 "part 0\nevent 0 3 0 -1 1\nevent 50 0\n"
                                 "part 0\nevent 0 4 0 1 1 -1 2\nevent 50 0\n"
                                 "part 0\nevent 0 5 0 1 1 -1 3\nevent 50 0\n"
                                 "part 0\nevent 0 6 0 1 -1 4\nevent 50 0\n");
    L3D_EFFECT_WORKROOT* r = play(data, 0);
    run(1);
    std::vector<int32_t> keys;
    for (auto* p = r->drawList; p; p = p->drawNext) keys.push_back(p->drawKey);
    constexpr int32_t kMin = INT32_MIN;
    EXPECT_EQ(keys, (std::vector<int32_t>{kMin, kMin + 1, kMin + 2, kMin + 3, INT32_MAX}));
}

TEST_F(PlaybackTest, ASelfSpawningChildStopsDescending) {
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 0 2 0\nevent 9 0\n"
                                 "part 1\nevent 0 2 0\nevent 5 0\n");
    play(data, 0);
    run(1); // each child spawns the next at once, down to the depth limit
    size_t count = 0;
    for (auto* p = effects().GetLiveHead()->children; p; p = p->next) ++count;
    EXPECT_GT(count, 2u);
    EXPECT_LT(count, 100u);
}

// A root and a part that both spawn part 0 every frame: the live parts double each frame
// (more, as children spawned by children step at once).
const char* const kSelfSpawning = "efdt 4\nroot 0\nevent 0 2 0\nevent 1 1 0 -1\n"
                                  "part 0\nevent 0 2 0\nevent 1 1 0 -1\n";

size_t childCount(const L3D_EFFECT_WORKROOT* r) {
    size_t n = 0;
    for (const L3D_EFFECT_WORKPART* p = r->children; p; p = p->next) ++n;
    return n;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(PlaybackTest, SelfSpawningPartsStopAtTheCapOfTheirRoot) {
    L3D_EFFECT_DATA* data = load(kSelfSpawning);
    rec.clear();
    L3D_EFFECT_WORKROOT* r = play(data, 0);
    L3DEffectManager& m = effects();
    for (int frame = 0; frame < 40; ++frame) {
        run(1);
        ASSERT_LE(childCount(r), size_t(L3DEffectManager::kMaxPartsPerRoot)) << frame;
    }
    EXPECT_EQ(childCount(r), size_t(L3DEffectManager::kMaxPartsPerRoot));
    EXPECT_EQ(m.GetLivePartCount(), uint32_t(L3DEffectManager::kMaxPartsPerRoot));
    // At the cap nothing more is taken from the heap.
    const size_t blocks = m.GetPartBlockCount();
    EXPECT_EQ(blocks, size_t(L3DEffectManager::kMaxPartsPerRoot / 256));
    run(40);
    EXPECT_EQ(m.GetPartBlockCount(), blocks);
    EXPECT_EQ(occurrences(logText(), "[L3DEffectManager::_NewPart]"), 1u) << logText();
    EXPECT_NE(logText().find("\"fx\" root0"), std::string::npos) << logText();
    // Freed parts are counted out.
    m.FreeAllRoots();
    EXPECT_EQ(m.GetLivePartCount(), 0u);
}

TEST_F(PlaybackTest, SelfSpawningRootsStopAtTheCapOfAll) {
    L3D_EFFECT_DATA* data = load(kSelfSpawning);
    rec.clear();
    L3DEffectManager& m = effects();
    constexpr int kRoots = L3DEffectManager::kMaxParts / L3DEffectManager::kMaxPartsPerRoot + 1;
    for (int i = 0; i < kRoots; ++i) play(data, 0);
    for (int frame = 0; frame < 40; ++frame) {
        run(1);
        ASSERT_LE(m.GetLivePartCount(), uint32_t(L3DEffectManager::kMaxParts)) << frame;
    }
    EXPECT_EQ(m.GetLivePartCount(), uint32_t(L3DEffectManager::kMaxParts));
    size_t total = 0;
    for (const L3D_EFFECT_WORKROOT* r = m.GetLiveHead(); r; r = r->next) total += childCount(r);
    EXPECT_EQ(total, size_t(L3DEffectManager::kMaxParts));
    // One line for the root's cap (the same root definition each time), one for the total.
    EXPECT_EQ(occurrences(logText(), "[L3DEffectManager::_NewPart]"), 2u) << logText();
    m.FreeAllRoots();
    EXPECT_EQ(m.GetLivePartCount(), 0u);
}

TEST_F(PlaybackTest, IntervalsDownToTheSmallestIntegerDrawEveryFrame) {
    // Random images, colour, position, scale and rotation every "-2147483648" frames, and a
    // trail sampled as often: an interval of 1 or less draws every frame.
    const std::string min = "-2147483648";
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 5 0 7 " + min + " -5 0\n"
                                 "event 0 10 0 0 0 1 1 1 1 0 " + min + "\n"
                                 "event 0 15 0 0 0 1 1 1 " + min + "\n"
                                 "event 0 20 1 1 1 1 1 1 " + min + "\n"
                                 "event 0 25 1 0 0 0 0 0 0 1 " + min + "\n"
                                 "event 0 39 100 " + min + "\nevent 100 0\n");
    float a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
    L3D_EFFECT_WORKROOT* r = play(data, 0, this, a, b);
    const L3D_EFFECT_WORKPART& p = r->part;
    run(1);
    for (int frame = 1; frame < 5; ++frame) {
        const float colour = p.colour[0], x = p.translation[0], sx = p.scale[0], angle = p.angle;
        run(1);
        EXPECT_NE(p.colour[0], colour) << frame;
        EXPECT_NE(p.translation[0], x) << frame;
        EXPECT_NE(p.scale[0], sx) << frame;
        EXPECT_NE(p.angle, angle) << frame;
        ASSERT_NE(p.tracker, nullptr);
        EXPECT_EQ(p.tracker->count, frame + 1);
    }
}

TEST_F(PlaybackTest, FixedSeedStateAfterFrames) {
    // Random translation and colour draws, each component base + r * range.
    const char* text = "efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 0 15 1 2 3 10 20 30 3\n"
                       "event 0 10 0 0 0 1 1 1 1 0 2\nevent 0 25 0 0 1 0 0 0 0 90 4\nevent 60 0\n";
    L3D_EFFECT_DATA* data = load(text);
    effects().GetRandom().Seed(1234);
    L3D_EFFECT_WORKROOT* r = play(data, 0);
    run(7); // frames 0..6: position draws at 0, 3, 6; colour at 0, 2, 4, 6; rotation at 0, 4

    noxl::DRandom g;
    g.Seed(1234);
    float t[3] = {}, c[4] = {}, angle = 0;
    for (int frame = 0; frame <= 6; ++frame) {
        // Modes draw in this order each frame: colour, position, rotation.
        if (frame % 2 == 0)
            for (int i = 0; i < 4; ++i) c[i] = (i == 3 ? 1.0f : 0.0f) + g.NextFloat() * (i == 3 ? 0.0f : 1.0f);
        if (frame % 3 == 0)
            for (int i = 0; i < 3; ++i) t[i] = static_cast<float>(i + 1) + g.NextFloat() * 10.0f * (i + 1);
        if (frame % 4 == 0) {
            for (int i = 0; i < 3; ++i) g.NextFloat();
            angle = 0.0f + g.NextFloat() * (90.0f * 0.017453292f);
        }
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r->part.translation[i], t[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r->part.colour[i], c[i]) << i;
    EXPECT_EQ(r->part.angle, angle);
    EXPECT_FLOAT_EQ(r->part.position[0], t[0]);
}

TEST_F(PlaybackTest, TrailSamplesAndTheirEnd) {
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -5 0\nevent 0 39 100 1\nevent 500 0\n");
    float a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
    L3D_EFFECT_WORKROOT* r = play(data, 0, this, a, b);
    for (int i = 0; i < 65; ++i) {
        a[0] = static_cast<float>(i);
        run(1);
    }
    const L3D_EFFECT_TRACKER* t = r->part.tracker;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 64);
    EXPECT_EQ(t->samples[0].a[0], 1.0f); // the 65th sample dropped the first
    EXPECT_EQ(t->samples[63].a[0], 64.0f);
    EXPECT_EQ(t->samples[63].life, 100);
    EXPECT_EQ(t->samples[62].life, 99);

    effects().StopKey(this);
    EXPECT_EQ(r->trailA, nullptr);
    run(1);
    EXPECT_EQ(t->count, 64); // nothing added, nothing expired yet
    run(40);
    EXPECT_LT(t->count, 64);
    const int32_t left = t->count;
    run(1);
    EXPECT_LT(t->count, left);
}

TEST_F(PlaybackTest, OwnerKeysShareAnEntryAndCompact) {
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 2\nevent 0 3 0 -1 0\nevent 100 0\n"
                                 "root 0\nevent 0 3 0 -1 0\nevent 0 2 0\nevent 100 0\npart 3\nevent 0 3 0 -1 0\nevent 90 0\n");
    int ownerA = 0, ownerB = 0;
    L3D_EFFECT_WORKROOT* a1 = play(data, 0, &ownerA);
    L3D_EFFECT_WORKROOT* a2 = play(data, 0, &ownerA);
    L3D_EFFECT_WORKROOT* b = play(data, 1, &ownerB);
    play(data, 0, nullptr); // no key: not registered
    L3DEffectManager& m = effects();
    ASSERT_EQ(m.GetKeyCount(), 2u);
    EXPECT_EQ(m.GetKey(0).first, a2);
    EXPECT_EQ(a1->key, 0);
    EXPECT_EQ(b->key, 1);
    run(1);
    ASSERT_NE(b->children, nullptr);

    // Stopping A frees both of its roots (stop flag); B's entry moves into slot 0.
    m.StopKey(&ownerA);
    EXPECT_EQ(m.GetLiveRootCount(), 2u);
    ASSERT_EQ(m.GetKeyCount(), 1u);
    EXPECT_EQ(m.GetKey(0).owner, &ownerB);
    EXPECT_EQ(b->key, 0);
    // B's root has no stop flag: only its stopping part goes.
    m.StopKey(&ownerB);
    EXPECT_EQ(m.GetLiveRootCount(), 2u);
    EXPECT_EQ(b->children, nullptr);
    m.FreeAllRoots();
    EXPECT_EQ(m.GetLiveRootCount(), 0u);
    EXPECT_EQ(m.GetKeyCount(), 0u);
}

TEST_F(PlaybackTest, PoolsKeepTheirBlocks) {
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 0 2 0\nevent 3 0\npart 1\nevent 0 3 0 -1 0\nevent 9 0\n");
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 300; ++i) play(data, 0);
        run(5);
        EXPECT_EQ(effects().GetLiveRootCount(), 0u);
    }
    EXPECT_EQ(effects().GetRootBlockCount(), 3u); // 300 roots: three blocks of 128, reused
    EXPECT_EQ(effects().GetPartBlockCount(), 2u);
}

TEST_F(PlaybackTest, FollowingRootTracksItsSource) {
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 1\nevent 0 3 0 -1 0\nevent 0 2 0\nevent 100 0\n"
                                 "part 0\nevent 0 3 0 -1 0\nevent 100 0\n"
                                 "root 0\nevent 0 3 0 -1 0\nevent 100 0\n");
    float source[13] = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const float zero[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1}, one[3] = {1, 1, 1};
    L3DEffectManager& m = effects();
    L3D_EFFECT_WORKROOT* follows = m.Play(data, 0, 0, -1, zero, q, one, nullptr, this, source, nullptr, nullptr);
    L3D_EFFECT_WORKROOT* stays = m.Play(data, 1, 0, -1, zero, q, one, nullptr, this, source, nullptr, nullptr);
    EXPECT_EQ(stays->follow, nullptr);
    run(1);
    source[0] = 11;
    run(1);
    EXPECT_EQ(follows->part.position[0], 11.0f);
    EXPECT_EQ(follows->part.change[0], 10.0f);
    EXPECT_EQ(follows->children->position[0], 1.0f); // emitted, not following
    EXPECT_EQ(stays->part.position[0], 1.0f);
}

} // namespace
} // namespace efftest
