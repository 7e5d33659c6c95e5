/*
 * Carries a model from its description to a loaded engine object and records the messages shown on
 * the way. A dgo::Model is written to bytes, the bytes go into a memory stream, and a new
 * L3DObjectData loads from it. The recorder made in SetUp has to exist before anything is loaded
 * through the fixture, since fatalOf and boxTexts read their results from it. The two builders at
 * the end supply valid models, which tests then change in one place to provoke a fault.
 */
#include "model_env.h"

#include <cstring>

#include "base/DData.h"
#include "base/LMessage.h"

using noxl::rcptr;

// The message mode is global and a test may switch it to queueing, so it is set again before each
// test.
void ModelTest::SetUp() {
    rec = std::make_unique<os::RecordingMessageBox>();
    lSetMessageMode(kLMessageBox);
}

void ModelTest::TearDown() {
    rec.reset();
}

rcptr<L3DObjectData> loadModelBytes(const std::vector<uint8_t>& bytes) {
    rcptr<unsigned char> block;
    // An empty input still gets a block of one byte, while the stream is told the true size of 0.
    // The prefix sweep starts with such an empty file.
    block.Allocate(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    noxl::DData stream;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(stream.OpenMemory("test.dgo", block, static_cast<int64_t>(bytes.size()), noxl::DData::kMemRead));
    rcptr<L3DObjectData> model;
    model.Create();
    model->Load(stream);
    return model;
}

rcptr<L3DObjectData> ModelTest::load(const std::vector<uint8_t>& bytes) {
    return loadModelBytes(bytes);
}

std::string ModelTest::fatalOf(const std::function<void()>& fn) {
    // Drops earlier messages, so that the last box below can only come from fn.
    rec->clear();
    try {
        fn();
    } catch (const LExceptGame&) {
        const auto boxes = rec->boxes();
        if (boxes.empty()) {
            ADD_FAILURE() << "ended without a message";
            return "";
        }
        // Warnings may be shown before the fatal message, so the last box is the one that counts.
        return boxes.back().text;
    }
    ADD_FAILURE() << "did not end with a fatal error";
    return "";
}

std::vector<std::string> ModelTest::boxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : rec->boxes()) out.push_back(b.text);
    return out;
}

// Numbers that refer to other records count from 1, with 0 for none: part 1 is body, part 2 is
// arm. Many tests rely on these names, counts and positions, so a change here reaches all of them.
dgo::Model richModel(int32_t version) {
    using namespace dgo;
    Model m;
    m.version = version;
    m.name = "robot";
    m.pool = "junk";
    // Covers kinds 0 to 5; the loader refuses 6 as unknown. Odd kinds name a part and even ones
    // leave it empty, so both forms of reference are stored.
    for (int32_t kind = 0; kind < 6; ++kind) {
        ShaderOpt s;
        s.kind = kind;
        s.colorA = {0.1f * kind, 0.2f, 0.3f, 0.4f};
        s.texture1 = Ref("tex" + std::to_string(kind));
        s.texture2 = Ref("second");
        s.value1 = 1.5f;
        s.value2 = 2.5f;
        s.direction = {0, 0, 1};
        s.part = kind % 2 ? Ref("body") : Ref();
        s.material = Ref("skin");
        s.blend = kind == 1 ? 5 : 0;
        s.edgeWidth = 0.25f;
        m.shaders.push_back(s);
    }
    m.texAreas = {TexArea{"faceA", "body", "skin", "skin.png", 0, 0, 0.5f, 0.5f},
                  TexArea{"faceB", Ref(), Ref(), "alt.png", 0.5f, 0.5f, 0.5f, 0.5f}};
    // Kinds 0 to 6 at frames 10 to 16; kind 7 is refused.
    for (int32_t kind = 0; kind < 7; ++kind) {
        Event e;
        e.kind = kind;
        e.frame = 10 + kind;
        e.a = Ref("body");
        e.b = kind == 4 || kind == 5 ? Ref() : Ref("A1");
        e.number = 3 + kind;
        e.sound = 42;
        e.tag = Ref("spark");
        e.trailPartA = Ref("body");
        e.trailBoneA = Ref("A");
        e.trailPartB = Ref("arm");
        e.trailBoneB = Ref("B");
        e.life = 90;
        e.waveOn = 1;
        e.wavePeriod[0] = 30;
        e.scrollLimit[1] = 0.75f;
        m.events.push_back(e);
    }

    Part body;
    body.name = "body";
    body.pool = "bodypool";
    body.colors = {0xFF112233, 0xFF445566};
    body.uvs = {{0, 0}, {1, 0}, {0, 1}};
    Material skin;
    skin.name = "skin";
    skin.flags = 0x10;
    skin.texture = "skin.png";
    skin.positions = {{0, 0, 0}, {2, 0, 0}, {0, 4, -2}};
    skin.normals = {{0, 0, 1}, {0, 1, 0}};
    skin.vertices = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 0, 1, 2}};
    skin.indices = {0, 1, 2};
    // Deliberately different from the centre of the positions, (1, 2, -1), so a stored pivot can
    // be told from a computed one.
    skin.pivot = {9, 9, 9};
    body.materials = {skin};
    body.weightMaps = {Map{"wmA", {MapElement{0, 0, {0.6f}}, MapElement{0, 1, {1.0f}}}},
                       Map{"wmB", {MapElement{0, 0, {0.2f}}}}};
    body.morphMaps = {Map{"smile", {MapElement{0, 2, {1, 2, 3, 0, 0, 1}}}}};
    Bone a{"A", "wmA", {1, 0, 0}, {0, 0, 0}, {}};
    a.children = {Bone{"A1", "wmB", {1, 1, 0}, {}, {}}, Bone{"A2", "", {1, 2, 0}, {}, {}}};
    body.bones = {a, Bone{"B", "", {-1, 0, 0}, {}, {}}};
    ShaderOpt partShader;
    partShader.kind = 3;
    partShader.texture1 = Ref("glow");
    body.shaders = {partShader};
    Runtime r;
    r.material = 0;
    Vertex v0;
    v0.position = {0, 0, 0};
    // Matches the weight maps above: vertex 0 has 0.6 for bone A and 0.2 for A1, and scaled to a
    // sum of 1 these are 0.75 and 0.25.
    v0.weight = {0.75f, 0.25f, 0, 0};
    v0.bone = {1, 2, 0, 0};
    Vertex v1;
    v1.bone = {1, 0, 0, 0};
    r.vertices = {v0, v1, Vertex{}};
    r.maxWeights = 2;
    r.indices = {0, 1, 2};
    r.palette = {1, 2};
    body.runtimes = {r};

    Part arm;
    arm.name = "arm";
    arm.colors = {0xFFFFFFFF};
    arm.uvs = {{0.5f, 0.5f}};
    Material metal;
    metal.name = "metal";
    metal.texture = "metal.png";
    metal.positions = {{-1, -1, -1}, {3, 1, 5}};
    metal.normals = {{1, 0, 0}};
    metal.vertices = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
    metal.indices = {0, 1, 2};
    metal.pivot = {1, 1, 1};
    arm.materials = {metal};
    m.parts = {body, arm};

    GroupEntry root{1, 0, 0, "", {0, 0, 0}, {}};
    // Places arm (2) under body (1) at bone A1 (2).
    GroupEntry child{2, 1, 2, "entrypool", {0, 1, 0}, {}};
    ShaderOpt entryShader;
    entryShader.kind = 0;
    entryShader.part = Ref("arm");
    child.shaders = {entryShader};
    m.partGroups = {PartGroup{"main", {root, child}}};

    // The second sphere uses bone 0 because arm has no bones; any other number there would be
    // fatal.
    m.collGroups = {CollGroup{"hit", "second", 4, 0x10001, {Sphere{1, 1, {0, 1, 0}, 0.5f}}},
                    CollGroup{"core", "", 6, 0x10001, {Sphere{2, 0, {1, 0, 0}, 2.0f}}}};
    m.legacy = Legacy{2, {0, 1, 2, 3, 4}, 2, 3};

    Anim start;
    start.name = "start";
    start.pool = "animpool";
    start.flags = 3;
    start.length = 60;
    start.loopFrame = 10;
    start.group = 1;
    start.shaders = {partShader};
    start.texAreas = {TexArea{"faceA", "body", "skin", "skin.png", 0, 0, 1, 1}};
    Event go;
    go.kind = 5;
    go.frame = 59;
    go.number = 10;
    start.events = {go};
    // Bone 0 makes this the motion of body itself. The morph at frame 5 has map 0, which means no
    // map.
    Motion own{1, 0, {Key{0, 0, {1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}}, Key{30, 3, {4, 5, 6}, {0, 1, 0, 0}, {2, 2, 2}}},
               {MorphGroup{"face", {Morph{0, 1}, Morph{5, 0}}}}};
    Motion bone{1, 3, {}, {}};
    start.motions = {own, bone};
    Anim idle;
    idle.name = "idle";
    idle.length = 1;
    m.anims = {start, idle};
    return m;
}

dgo::Model materialModel(int32_t version, int32_t vertices) {
    using namespace dgo;
    Model m;
    m.version = version;
    Part p;
    p.name = "big";
    p.colors = {0xFF000000};
    p.uvs = {{0, 0}};
    Material mat;
    mat.name = "mat";
    mat.primType = 1;
    mat.positions = {{0, 0, 0}};
    mat.normals = {{0, 0, 1}};
    mat.vertices.assign(static_cast<size_t>(vertices), {0, 0, 0, 0});
    for (int32_t i = 0; i < vertices; ++i) mat.indices.push_back(static_cast<uint32_t>(i));
    // A point list draws one primitive for each index.
    mat.primCount = vertices;
    p.materials = {mat};
    m.parts = {p};
    return m;
}
