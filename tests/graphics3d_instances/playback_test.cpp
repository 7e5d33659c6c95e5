// Playback: frames walking the keys with loops, rewinds and switches, the transform history,
// morphs, part groups, and the collision spheres.
#include <cmath>
#include <sstream>

#include "tests/graphics3d_instances/instance_env.h"

using noxl::rcptr;
using insttest::InstanceTest;
using insttest::onePart;

namespace {

const char kThreeKeys[] = "anim a 20 0\n  motion p\n"
                          "  key 0 0 0 0 0 0 0 1 1 1 1\n"
                          "  key 10 10 0 0 0 0 0 1 1 1 1\n"
                          "  key 20 20 0 0 0 0 0 1 1 1 1\n"
                          "anim b 10 0\n  motion p\n"
                          "  key 0 100 0 0 0 0 0 1 1 1 1\n";

// x of the part at frame f of kThreeKeys: 0..30 once, then frames 10..30 again and again.
float expectedX(int f) {
    if (f >= 30) f = 10 + (f - 30) % 20;
    return f < 20 ? static_cast<float>(f) : 20.0f - static_cast<float>(f - 20);
}

using PlaybackTest = InstanceTest;

TEST_F(PlaybackTest, FramesWalkTheKeysAndLoopFromTheLoopKey) {
    instanceOf(onePart("", kThreeKeys));
    L3DPartInstance& p = *instance->parts.GetHead();
    // Created without an animation: the rest pose.
    EXPECT_FLOAT_EQ(p.matrices[0]._41, 0);
    play(*instance, "a");
    for (int f = 0; f < 75; ++f) {
        instance->ForwardAnimFrame();
        ASSERT_FLOAT_EQ(p.matrices[0]._41, expectedX(f)) << "frame " << f;
    }
    // Frame 74 is frame 14 of the loop: key 1 again.
    EXPECT_EQ(p.node.keyIndex, 1u);
    instance->Rewind();
    instance->ForwardAnimFrame();
    EXPECT_FLOAT_EQ(p.matrices[0]._41, 0);
    instance->ForwardAnimFrame();
    EXPECT_FLOAT_EQ(p.matrices[0]._41, 1);
}

TEST_F(PlaybackTest, SwitchingAnimations) {
    instanceOf(onePart("", kThreeKeys));
    L3DPartInstance& p = *instance->parts.GetHead();
    play(*instance, "a");
    for (int f = 0; f < 5; ++f) instance->ForwardAnimFrame();
    // The same animation again without reset: the pose goes on, the events restart.
    play(*instance, "a", false);
    EXPECT_EQ(instance->modelEvents.frame, 4);
    instance->ForwardAnimFrame();
    EXPECT_FLOAT_EQ(p.matrices[0]._41, 5);
    // A one-key animation poses once, at its key.
    play(*instance, "b");
    instance->ForwardAnimFrame();
    EXPECT_FLOAT_EQ(p.matrices[0]._41, 100);
    // Asking twice gives the same animation instance.
    EXPECT_EQ(instance->GetAnimInstance(instance->FindAnim("b")).get(),
              instance->GetAnimInstance(instance->FindAnim("b")).get());
    // No animation: rest pose, only the model events.
    instance->SetAnim(nullptr, 0);
    instance->ForwardAnimFrame();
    EXPECT_FLOAT_EQ(p.matrices[0]._41, 0);
    EXPECT_EQ(instance->activeEventSetCount, 1);
}

TEST_F(PlaybackTest, TransformHistory) {
    instanceOf(onePart("", kThreeKeys));
    L3DPartInstance& p = *instance->parts.GetHead();
    play(*instance, "a");
    instance->transform.position = {0, 5, 0};
    instance->ForwardAnimFrame();
    const L3D_TRANSFORM& t = p.node.transform;
    EXPECT_FLOAT_EQ(t.position.y, 5);
    EXPECT_FLOAT_EQ(t.movement.x, 0); // fresh after the rewind
    instance->ForwardAnimFrame();
    EXPECT_FLOAT_EQ(t.position.x, 1);
    EXPECT_FLOAT_EQ(t.previousPosition.x, 0);
    EXPECT_FLOAT_EQ(t.movement.x, 1);
    EXPECT_FLOAT_EQ(t.scale.x, 1);
    EXPECT_FLOAT_EQ(t.previousScale.x, 1);
    instance->Rewind();
    instance->ForwardAnimFrame();
    EXPECT_FLOAT_EQ(t.movement.x, 0);
}

TEST_F(PlaybackTest, HiddenKeysHideOnlyThroughThePartNode) {
    instanceOf(onePart("  bone b at 0 0 0",
                       "anim a 10 0\n  motion p\n  key 0 0 0 0 0 0 0 1 1 1 1 hidden\n  key 5 0 0 0 0 0 0 1 1 1 1\n"
                       "  motion p bone b\n  key 0 0 0 0 0 0 0 1 1 1 1 hidden\n  key 5 0 0 0 0 0 0 1 1 1 1\n"));
    L3DPartInstance& p = *instance->parts.GetHead();
    play(*instance, "a");
    instance->ForwardAnimFrame();
    EXPECT_TRUE(p.IsHidden());
    EXPECT_EQ(p.rootBones[0].node.keyFlags & L3D_ANIMKEY_HIDDEN, 0);
    for (int i = 0; i < 5; ++i) instance->ForwardAnimFrame();
    EXPECT_FALSE(p.IsHidden());
}

TEST_F(PlaybackTest, MorphsApproachInEqualStepsAndKeepTheBufferForALaterFrame) {
    // Morph at frame 4 towards x = 4 of vertex 1: frames 3 + 1 steps.
    dgo::Model d = insttest::describedModel(
        onePart("  morphmap up\n    target 0 1 5 0 0 0 0 1", "anim a 10 10\n  motion p\n"));
    d.anims[0].motions[0].morphGroups.push_back({"g", {{4, 1}}});
    instanceOf(d);
    L3DPartInstance& p = *instance->parts.GetHead();
    L3D_PARTINST_MAT& m = p.materials[0];
    play(*instance, "a");
    const float start = m.vertices[1].pos[0];
    EXPECT_FLOAT_EQ(start, 1);
    float seen[5];
    for (float& s : seen) {
        instance->ForwardAnimFrame();
        s = m.vertices[1].pos[0];
    }
    EXPECT_FLOAT_EQ(seen[1], 2);
    EXPECT_FLOAT_EQ(seen[2], 3);
    EXPECT_FLOAT_EQ(seen[3], 4);
    EXPECT_FLOAT_EQ(seen[4], 5);
    EXPECT_TRUE(m.flags & kL3DMatRefill); // changed in this frame: the upload waits
    // The group stops on its target (loop index = count), and the next frame uploads.
    instance->ForwardAnimFrame();
    EXPECT_FALSE(m.flags & kL3DMatRefill);
    // Another instance of the model keeps its own vertices.
    rcptr<L3DObjectInstance> other = renderer->CreateObjectInstance(model, L3D_OBJINST_DESC());
    EXPECT_FLOAT_EQ(other->parts.GetHead()->materials[0].vertices[1].pos[0], 1);
    // A reset switch restores the shape.
    play(*instance, "a");
    EXPECT_FLOAT_EQ(m.vertices[1].pos[0], 1);
}

TEST_F(PlaybackTest, PartGroupTreeCarriesChildren) {
    const std::string desc = onePart("  bone tip at 0 2 0",
                                     "part q\n  color 0xFFFFFFFF\n  uv 0 0\n"
                                     "part r\n  color 0xFFFFFFFF\n  uv 0 0\n"
                                     "group chain\n  entry p\n  entry q parent p bone tip offset 0 2 0\n"
                                     "  entry r parent q offset 1 0 0\n"
                                     "anim a 10 0 group chain\n"
                                     "  motion p\n  key 0 5 0 0 0 0 0 1 1 1 1\n"
                                     "  motion p bone tip\n  key 0 0 2 0 0 0 0 1 1 1 1\n"
                                     "  motion q\n  key 0 0 2 0 0 0 0 1 1 1 1\n"
                                     "  motion r\n  key 0 0 0 0 0 0 0 1 1 1 1\n");
    instanceOf(desc);
    rcptr<L3DPartGroupInstance> g = instance->partGroups.GetHead();
    ASSERT_EQ(g->levels.GetCount(), 3);
    play(*instance, "a");
    EXPECT_EQ(instance->currentPartGroup.get(), g.get());
    instance->ForwardAnimFrame();
    auto it = instance->parts.Begin();
    L3DPartInstance& p = *instance->parts.GetValue(it);
    L3DPartInstance& q = *instance->parts.GetValue(it = instance->parts.GetNext(it));
    L3DPartInstance& r = *instance->parts.GetValue(instance->parts.GetNext(it));
    EXPECT_FLOAT_EQ(p.matrices[0]._41, 5);
    // q hangs from the tip (at rest offset, moved with p) and r from q.
    EXPECT_FLOAT_EQ(q.matrices[0]._41, 5);
    EXPECT_FLOAT_EQ(r.matrices[0]._41, 5);
    EXPECT_FLOAT_EQ(r.node.transform.position.x, 6);
}

TEST_F(PlaybackTest, CollisionSwitchesAndClassSpheres) {
    instanceOf(onePart("  bone b at 0 0 0",
                       "collision body 0 1\n  sphere p 0 0 0 1\n  sphere p 4 0 0 1\n"
                       "collision off 1 0\n  sphere p 0 0 0 2\n"
                       "collision hand 3 1\n  sphere p bone b 1 0 0 0.5\n"
                       "anim a 10 0\n  motion p\n  key 0 10 0 0 0 0 0 1 1 1 1\n"
                       "  motion p bone b\n  key 0 0 0 0 0 0 0 1 1 1 1\n"));
    // Riding groups stay out of the sphere table.
    EXPECT_EQ(instance->sphereCount, 3u);
    L3D_CLASS_SPHERE body = instance->classSpheres[0];
    EXPECT_FLOAT_EQ(body.x, 2);
    EXPECT_FLOAT_EQ(body.radius, 3);
    EXPECT_FLOAT_EQ(instance->classSpheres[1].radius, 0); // disabled at creation
    EXPECT_FLOAT_EQ(instance->classSpheres[6].radius, 0);
    play(*instance, "a");
    instance->transform.position = {0, 1, 0};
    instance->ForwardAnimFrame();
    // Table spheres follow the instance only; riding ones follow their node.
    EXPECT_FLOAT_EQ(instance->classSpheres[0].x, 2);
    EXPECT_FLOAT_EQ(instance->classSpheres[0].y, 1);
    EXPECT_FLOAT_EQ(instance->classSpheres[3].x, 11);
    EXPECT_FLOAT_EQ(instance->classSpheres[3].radius, 0.5f);
    // Switching a group off zeroes its kind on the next frame; a rewind switches it back.
    instance->collGroups.GetHead()->flags = 0;
    instance->ForwardAnimFrame();
    EXPECT_FLOAT_EQ(instance->classSpheres[0].radius, 0);
    instance->Rewind();
    instance->ForwardAnimFrame();
    EXPECT_FLOAT_EQ(instance->classSpheres[0].radius, 3);
}

TEST_F(PlaybackTest, LookUps) {
    instanceOf(onePart("  bone b at 0 0 0", ""));
    L3DPartInstance& p = *instance->parts.GetHead();
    EXPECT_EQ(p.matrixCount, 2);
    EXPECT_EQ(p.GetMat("M"), &p.materials[0]);
    EXPECT_EQ(fatal([&] { p.GetMat("m2"); }), "[L3DPartInstance::GetMat] 指定されたマテリアルは見つかりません(m2)");
    EXPECT_EQ(instance->_GetPartMat("P", "m"), &p.materials[0]);
    EXPECT_EQ(instance->_GetPartMat("none", "m"), nullptr);
    EXPECT_EQ(fatal([&] { instance->CreateAnim(); }),
              "[L3DObjectInstance::CreateAnim] 指定されたアニメーション\"start\"が見つかりません");
}

} // namespace

namespace {

struct MorphCase {
    const char* name;
    int length;
    std::vector<int> frames;             // morphs of the group, each to map 1
    std::vector<std::pair<bool, uint32_t>> entries; // has a map, frames
    uint32_t loopIndex;
};

TEST_F(PlaybackTest, MorphEntriesAndLoopIndex) {
    const MorphCase cases[] = {
        {"from a shape at frame 0", 30, {0, 10, 20}, {{true, 0}, {true, 9}, {true, 9}, {true, 19}}, 2},
        {"from the unmorphed shape", 20, {5, 15}, {{false, 0}, {true, 4}, {true, 9}, {true, 9}}, 2},
    };
    for (const MorphCase& c : cases) {
        SCOPED_TRACE(c.name);
        dgo::Model d = insttest::describedModel(onePart("  morphmap up\n    target 0 1 5 0 0 0 0 1",
                                                        "anim a " + std::to_string(c.length) + " 0\n  motion p\n"));
        dgo::MorphGroup g{"g", {}};
        for (int f : c.frames) g.morphs.push_back({f, 1});
        d.anims[0].motions[0].morphGroups.push_back(g);
        instanceOf(d);
        rcptr<L3DAnimInstance> a = instance->GetAnimInstance(instance->FindAnim("a"));
        ASSERT_EQ(a->tracks[0].morphGroupCount, 1u);
        const L3D_ANIMINST_MORPHGROUP& m = a->tracks[0].morphGroups[0];
        ASSERT_EQ(m.count, c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(static_cast<bool>(m.entries[i].map), c.entries[i].first) << i;
            EXPECT_EQ(m.entries[i].frames, c.entries[i].second) << i;
        }
        EXPECT_EQ(m.loopIndex, c.loopIndex);
        EXPECT_EQ(a->tracks[0].morphMatCount, 1u);
        instance.Release();
    }
}

} // namespace
