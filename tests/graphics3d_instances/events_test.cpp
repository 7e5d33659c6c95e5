// Animation events on object instances: the firing pass with frame jumps, texture sets and
// texture animations started by events, collision switches, and the effects started under
// the instance's key.
#include <cmath>
#include <cstring>

#include "graphics3d/L3DInstance.h"
#include "tests/graphics3d_effects/effect_env.h"
#include "tests/graphics3d_instances/instance_env.h"
#include "tests/graphics3d_model/model_env.h"
#include "os/sound/stepped.h"
#include "tests/support/image_writers.h"
#include "tests/support/wave_writers.h"

using noxl::rcptr;
using insttest::describedModel;
using insttest::InstanceTest;
using insttest::onePart;

namespace {

// One collision group "c", off until a switch turns it on.
const char* kCollGroup = "collision c 0 0\n  sphere p 0 0 0 1\n";

dgo::Event jump(int32_t frame, int32_t target) {
    dgo::Event e;
    e.kind = 5;
    e.frame = frame;
    e.number = target;
    return e;
}

dgo::Event setColl(int32_t frame, int32_t on) {
    dgo::Event e;
    e.kind = 4;
    e.frame = frame;
    e.a = "c";
    e.number = on ? 1 : 2;
    return e;
}

dgo::Event scrollU(int32_t frame) {
    dgo::Event e;
    e.kind = 6;
    e.frame = frame;
    e.a = "p";
    e.b = "m";
    e.scrollOn = 1;
    e.scrollSpeed[0] = 0.25f;
    e.scrollLimit[0] = 1;
    return e;
}

class EventTest : public InstanceTest {
protected:
    // An instance with these model events; frames() the counter after each of n frames.
    void make(std::vector<dgo::Event> events, const std::string& rest = kCollGroup) {
        dgo::Model m = describedModel(onePart("", rest));
        m.events = std::move(events);
        instanceOf(m);
    }
    std::vector<int32_t> frames(int n) {
        std::vector<int32_t> out;
        for (int i = 0; i < n; ++i) {
            instance->ForwardAnimFrame();
            out.push_back(instance->modelEvents.frame);
        }
        return out;
    }
    bool collOn() { return instance->collGroups.GetHead()->flags & 1u; }
};

TEST_F(EventTest, EventSetsAreSortedAndResolved) {
    make({setColl(5, 1), jump(3, 1), setColl(-2, 0), scrollU(0)});
    const L3D_OBJINST_EVENTSET& set = instance->modelEvents;
    ASSERT_EQ(set.count, 4u);
    const int32_t order[] = {-2, 0, 3, 5};
    for (uint32_t i = 0; i < set.count; ++i) EXPECT_EQ(set.states[i].frame, order[i]);
    EXPECT_EQ(set.states[0].collGroup, instance->collGroups.GetHead().get());
    EXPECT_EQ(set.states[1].texAnim.material, &instance->parts.GetHead()->materials[0]);
    EXPECT_EQ(set.states[2].target, 1);
    // A texture animation of a part the model does not have is dropped.
    dgo::Event missing = scrollU(0);
    missing.a = "nothing";
    make({missing});
    EXPECT_EQ(instance->modelEvents.count, 0u);
}

TEST_F(EventTest, NamesThatMustResolve) {
    dgo::Event coll = setColl(0, 1);
    coll.a = "d";
    EXPECT_EQ(fatal([&] { make({coll}); }), "[L3DAnimInstance::__CreateEvents] setcollのnameが異常");
    // No effect data loaded: an effect event cannot be made.
    dgo::Event effect;
    effect.kind = 2;
    EXPECT_EQ(fatal([&] { make({effect}); }), "[L3DAnimInstance::__CreateEvents] エフェクトデータが存在しない");
}

TEST_F(EventTest, FrameJumpsReplayTheirSpan) {
    // Frame 10 switches on, 15 off, 20 jumps back to 10.
    make({setColl(10, 1), setColl(15, 0), jump(20, 10)});
    // Creation ran frame 0; a rewind starts again.
    instance->Rewind();
    std::vector<int32_t> got = frames(22);
    EXPECT_EQ(got[19], 19);
    EXPECT_EQ(got[20], 10); // the jump, then frame 10 in the same call
    EXPECT_TRUE(collOn());  // ... whose switch fired at once
    EXPECT_EQ(got[21], 11);
    frames(4);
    EXPECT_FALSE(collOn()); // frame 15
    EXPECT_EQ(frames(5).back(), 10);
    EXPECT_TRUE(collOn());
}

TEST_F(EventTest, JumpsCannotLoopWithinOneFrame) {
    struct Case {
        std::vector<dgo::Event> events;
        std::vector<int32_t> counters; // after frames 0, 1, 2, ...
    } cases[] = {
        // To its own frame: the jump fires once, the frame is replayed once.
        {{jump(2, 2)}, {0, 1, 2, 3, 4}},
        // 1 -> 3 -> 1 -> (3 spent): the pass ends at 1; 3 -> 1 -> 3 -> (1 spent) ends at 3.
        {{jump(1, 3), jump(3, 1)}, {0, 1, 2, 3, 4}},
        // Below the first event's frame: the counter shows the target.
        {{jump(2, -3), setColl(0, 1)}, {0, 1, -3, -2, -1, 0}},
    };
    for (const Case& c : cases) {
        make(c.events);
        instance->Rewind();
        EXPECT_EQ(frames(static_cast<int>(c.counters.size())), c.counters);
    }
}

TEST_F(EventTest, AnimationEventsRunBesideTheModelEvents) {
    dgo::Model m = describedModel(onePart("", std::string(kCollGroup) +
                                                  "anim a 30 0\n  motion p\n    key 0 0 0 0 0 0 0 1 1 1 1\n"
                                                  "  event setcoll 3 c 1\n  event goframe 4 2\n"));
    m.events = {jump(6, 0)};
    instanceOf(m);
    play(*instance, "a");
    ASSERT_EQ(instance->activeEventSetCount, 2);
    const L3D_OBJINST_EVENTSET& anim = *instance->activeEventSets[1];
    std::vector<int32_t> model, own;
    for (int i = 0; i < 8; ++i) {
        instance->ForwardAnimFrame();
        model.push_back(instance->modelEvents.frame);
        own.push_back(anim.frame);
    }
    EXPECT_EQ(model, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 0, 1}));
    EXPECT_EQ(own, (std::vector<int32_t>{0, 1, 2, 3, 2, 3, 2, 3}));
    EXPECT_TRUE(collOn());
    // A reset restores the initial switches.
    play(*instance, "a");
    EXPECT_FALSE(collOn());
}

TEST_F(EventTest, TextureSetMapsTheFirstAreaOntoTheSecond) {
    dgo::Model m = describedModel(
        "model one\npart p\n  color 0xFFFFFFFF\n  uv 0 0\n  uv 1 0\n  uv 0 1\n  material m \"m.png\"\n"
        "    position 0 0 0\n    position 1 0 0\n    position 0 1 0\n    normal 0 0 1\n"
        "    vertex 0 0 0 0\n    vertex 1 0 0 1\n    vertex 2 0 0 2\n    triangle 0 1 2\n");
    dgo::TexArea a, b;
    a.name = "from";
    a.part = "p";
    a.material = "m";
    b.name = "\"to\""; // names are compared unquoted
    b.u = 0.5f;
    b.v = 0.25f;
    b.width = 2;
    m.texAreas = {a, b};
    dgo::Event e;
    e.kind = 0;
    e.frame = 1;
    e.a = "from";
    e.b = "to";
    m.events = {e};
    instanceOf(m);
    L3D_PARTINST_MAT& mat = instance->parts.GetHead()->materials[0];
    instance->ForwardAnimFrame();
    const float u[] = {0.5f, 2.5f, 0.5f}, v[] = {0.25f, 0.25f, 1.25f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(mat.vertices[i].uv[0], u[i]) << i;
        EXPECT_FLOAT_EQ(mat.vertices[i].uv[1], v[i]) << i;
    }
    EXPECT_TRUE(mat.flags & kL3DMatUvMoved);
    EXPECT_EQ(mat.currentBase.get(), mat.current->base.get());
}

TEST_F(EventTest, TextureAnimationsFromEventsKeepOneRecordPerEvent) {
    // Started at frame 1, replayed by a jump from 3 back to 1.
    make({scrollU(1), jump(3, 1)});
    L3D_PARTINST_MAT& mat = instance->parts.GetHead()->materials[0];
    instance->Rewind();
    instance->ForwardAnimFrame();
    EXPECT_EQ(instance->textureAnims.GetCount(), 0);
    const float expected[] = {0, 0.25f, 0, 0.25f, 0, 0.25f};
    for (float u : expected) {
        instance->ForwardAnimFrame(); // the first frame of a start shows offset 0
        EXPECT_FLOAT_EQ(mat.vertices[0].uv[0], u);
        EXPECT_EQ(instance->textureAnims.GetCount(), 1);
    }
    instance->Rewind();
    EXPECT_EQ(instance->textureAnims.GetCount(), 0);
}

class EventEffectTest : public efftest::EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        createRenderer();
        testsupport::PngSpec png;
        png.samples = {255, 255, 255};
        dir.write("data/effdef0.png", testsupport::writePng(png));
        dir.write("data/effdef.dat", efftest::compiled(efftest::definitionText(1)));
        effects()._LoadProp(pack, "effdef");
    }
    void TearDown() override {
        instance.Release();
        EffectTest::TearDown();
    }
    rcptr<L3DObjectInstance> instance;
};

TEST_F(EventEffectTest, EffectsPlayUnderTheInstanceKeyAndStopOnResetAndRelease) {
    // Both roots follow their source; root 0 keeps running when let go, root 1 is marked to stop.
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 1\nevent 500 0\nroot 3\nevent 500 0\n");
    ASSERT_TRUE(data);
    rcptr<L3DObjectData> model = insttest::modelOf(
        onePart("", "anim a 30 0\n  motion p\n    key 0 0 0 0 0 0 0 1 1 1 1\n"
                    "  event effect 2 0 life 100\n  event effect 2 1\n"));
    instance = renderer->CreateObjectInstance(model, L3D_OBJINST_DESC());
    EXPECT_EQ(instance->commonEffectData, data);
    EXPECT_EQ(instance->ownEffectData, nullptr);
    L3D_OBJINST_DESC named;
    named.nnid = nnid(0);
    EXPECT_EQ(renderer->CreateObjectInstance(model, named)->ownEffectData, data);
    auto start = [&] {
        instance->SetAnim(instance->GetAnimInstance(instance->FindAnim("a")), 1);
        for (int i = 0; i < 3; ++i) instance->ForwardAnimFrame();
    };
    start();
    ASSERT_EQ(effects().GetLiveRootCount(), 2u);
    ASSERT_EQ(effects().GetKeyCount(), 1u);
    EXPECT_EQ(effects().GetKey(0).owner, instance.get());
    L3D_EFFECT_WORKROOT* kept = nullptr;
    for (L3D_EFFECT_WORKROOT* r = effects().GetLiveHead(); r; r = r->next) {
        EXPECT_EQ(r->follow, &instance->transform.position.x);
        if (r->definition == &data->roots[0]) {
            kept = r;
            EXPECT_EQ(r->life, 100);
        }
    }
    ASSERT_TRUE(kept);
    // A reset lets go of both and stops the marked one.
    instance->SetAnim(instance->GetAnimInstance(instance->FindAnim("a")), 1);
    EXPECT_EQ(effects().GetLiveRootCount(), 1u);
    EXPECT_EQ(kept->follow, nullptr);
    // So does the release: nothing follows a freed part afterwards.
    effects().FreeAllRoots();
    start();
    ASSERT_EQ(effects().GetLiveRootCount(), 2u);
    instance->Release();
    ASSERT_EQ(effects().GetLiveRootCount(), 1u);
    EXPECT_EQ(effects().GetLiveHead()->follow, nullptr);
}

// An effect event with the points of the description's "at" and "trail": the root follows the
// first bone and trails between the part and the second bone, which the part's turn carries.
TEST_F(EventEffectTest, EffectsFollowAndTrailThePointsOfTheirEvent) {
    L3D_EFFECT_DATA* data = load("efdt 4\nroot 1\nevent 500 0\n");
    ASSERT_TRUE(data);
    rcptr<L3DObjectData> model = insttest::modelOf(onePart(
        "  bone tip at 0 2 0\n  bone mid at 0 1 0\n",
        "anim a 30 0\n  motion p\n    key 0 0 0 0 0 0 0 1 1 1 1\n    key 30 0 0 0 0 0 0.7071068 0.7071068 1 1 1\n"
        "  motion p bone tip\n  motion p bone mid\n"
        "  event effect 0 0 at p bone tip offset 0 0.5 0 trail p bone mid p bone tip\n"));
    instance = renderer->CreateObjectInstance(model, L3D_OBJINST_DESC());
    instance->SetAnim(instance->GetAnimInstance(instance->FindAnim("a")), 1);
    for (int i = 0; i < 16; ++i) instance->ForwardAnimFrame();
    ASSERT_EQ(effects().GetLiveRootCount(), 1u);
    const L3D_EFFECT_WORKROOT* root = effects().GetLiveHead();
    rcptr<L3DPartData> part = model->GetPartDataFromNumber(1);
    L3DPartInstance* p = instance->GetPartInstance(part.get()).get();
    auto boneAt = [&](const char* name) {
        return &p->GetBone(part->GetBoneDataFromName(name, std::strlen(name)).get())->node.transform.position.x;
    };
    EXPECT_EQ(root->follow, boneAt("tip"));
    EXPECT_EQ(root->trailA, boneAt("mid"));
    EXPECT_EQ(root->trailB, boneAt("tip"));
    // Half way through a quarter turn about z the tip has left the y axis.
    EXPECT_LT(root->trailB[0], -0.5f);
    EXPECT_NEAR(std::hypot(root->trailB[0], root->trailB[1]), 2.0f, 1e-3f);
    // The offset is the play position, from the followed point.
    EXPECT_FLOAT_EQ(root->playMatrix._42, 0.5f);
}

class EventSoundTest : public efftest::EffectTest {
protected:
    void SetUp() override {
        os::sound::SteppedOutput::install();
        EffectTest::SetUp();
        ASSERT_TRUE(sound->Create(nullptr));
        createRenderer(rendertest::archivePath(), sound);
        ASSERT_TRUE(renderer->seManager);
        renderer->seManager->SetPack(pack);
        dir.write("data/se/a.wav", testsupport::wave16(1, 22050, {1000, 1000, 1000, 1000}));
        dir.write("data/se/g.prp", "@se0 name=a flags=stop\n@se1 name=a count=2\n");
    }
    void TearDown() override {
        instance.Release();
        EffectTest::TearDown();
        sound->Release();
        os::sound::SteppedOutput::uninstall();
    }
    uint32_t playing() const {
        uint32_t n = 0;
        for (auto* v = renderer->seManager->GetActiveHead(); v; v = v->activeNext) ++n;
        return n;
    }
    rcptr<noxl::DsndManager> sound = rcptr<noxl::DsndManager>::Make();
    rcptr<L3DObjectInstance> instance;
};

TEST_F(EventSoundTest, SoundsPlayFromTheGroupsUnderTheInstanceKey) {
    LSeManager& se = *renderer->seManager;
    LSeManager::_GROUPINFO* group = se.LoadGroup("se/g");
    ASSERT_TRUE(group);
    ASSERT_EQ(group->references, 1u);
    // A model sound at frame 0 (not played while the instance is made), an animation's sound
    // of a stopping slot and one of a group the instance does not have.
    dgo::Model m = describedModel(onePart("", "anim a 30 0\n  motion p\n    key 0 0 0 0 0 0 0 1 1 1 1\n"
                                              "  event se 1 0\n  event se 2 1 group 5\n"));
    dgo::Event first;
    first.kind = 1;
    first.frame = 0;
    first.sound = 1;
    m.events = {first};
    instance = renderer->CreateObjectInstance(loadModelBytes(dgo::writeModel(m)), L3D_OBJINST_DESC());
    EXPECT_EQ(playing(), 0u);
    LSeManager::_GROUPLIST groups;
    groups.count = 1;
    groups.groups.Allocate(1);
    groups.groups[0] = group;
    instance->SetSeGroups(groups);
    EXPECT_EQ(group->references, 2u);
    instance->Rewind();
    instance->ForwardAnimFrame(); // the model's sound, now the instance is made
    EXPECT_EQ(playing(), 1u);
    EXPECT_EQ(se.GetKeyCount(), 0u); // its slot neither stops nor follows a key
    instance->SetAnim(instance->GetAnimInstance(instance->FindAnim("a")), 0);
    for (int i = 0; i < 3; ++i) instance->ForwardAnimFrame();
    ASSERT_EQ(playing(), 2u);
    ASSERT_EQ(se.GetKeyCount(), 1u);
    EXPECT_EQ(se.GetKey(0).owner, instance.get());
    ASSERT_TRUE(se.GetKey(0).first);
    EXPECT_EQ(se.GetKey(0).first->emitter, &instance->transform.position.x);
    // A reset stops the stopping slot's voice.
    instance->SetAnim(instance->GetAnimInstance(instance->FindAnim("a")), 1);
    EXPECT_EQ(playing(), 1u);
    // The release gives the instance's reference back (a playing voice holds one of its own).
    const uint32_t held = group->references;
    instance->Release();
    EXPECT_EQ(group->references, held - 1);
}

} // namespace
