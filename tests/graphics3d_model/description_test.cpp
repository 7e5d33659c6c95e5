// The model writer's text description and the dgomake tool.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "graphics3d/L3DAnimData.h"
#include "graphics3d/L3DCollGroupData.h"
#include "graphics3d/L3DPartData.h"
#include "graphics3d/L3DPartGroupData.h"
#include "graphics3d/L3DShaderOption.h"
#include "model_env.h"
#include "tests/support/temp_dir.h"
#include "tools/dgomake/DgoDescription.h"

using noxl::rcptr;

namespace {

// Statements attach to the nearest part, material or motion above them. A vertex line gives
// position, normal, colour and uv by index, so "vertex 1 0 0 1" takes position 1 and uv 1. The
// first test and the tool test share this text, and the first one checks its names, counts and
// order.
const char kRobot[] = R"(# a two-part robot
version 9
model robot
part body
  color 0xFF808080
  uv 0 0
  uv 1 0
  material skin "skin.png"
    position 0 0 0
    position 1 0 0
    position 0 1 0
    normal 0 0 1
    vertex 0 0 0 0
    vertex 1 0 0 1
    vertex 2 0 0 0
    triangle 0 1 2
  bone spine weightmap wspine at 0 1 0
  bone head parent spine weightmap whead at 0 2 0
  weightmap wspine
    weight 0 0 1.0
  weightmap whead
    weight 0 1 0.5
    weight 0 2 1.0
  morphmap blink
    target 0 2 0 0.5 0 0 0 1
  shader texlight texture glow value 0.5 material skin
part hat
  color 0xFFFF0000
  uv 0 0
  material felt "felt.png"
    position 0 0 0
    normal 0 1 0
    vertex 0 0 0 0
group main
  entry body
  entry hat parent body bone head offset 0 0.5 0
collision hits 4 1
  sphere body bone head 0 0 0 0.5
anim start 60 0 group main
  motion body
  motion body bone spine
  motion body bone head
  key 0 0 0 0 0 0 0 1 1 1 1
  key 30 0 1 0 0 0 0 1 1 1 1 spline
  event goframe 59 0
  event se 10 3 group 2
  event effect2 20 1
  motion hat
)";

TEST_F(ModelTest, DescriptionBuildsAModel) {
    // Loading a dgo::Model writes it to file bytes and reads those back, so the checks below cover
    // the parser, the writer and the engine's loader together.
    rcptr<L3DObjectData> m = load(dgo::parseDescription(kRobot));
    EXPECT_EQ(m->version, 9);
    EXPECT_STREQ(m->name.c_str(), "robot");
    rcptr<L3DPartData> body = m->GetPartDataFromName("body");
    ASSERT_TRUE(body);
    EXPECT_STREQ(body->materials[0].texture, "skin.png");
    EXPECT_EQ(body->materials[0].primCount, 1);
    // Bone numbers start at 1 and follow the tree, parent first: spine is 1 and head is 2.
    EXPECT_STREQ(m->GetPartBoneDataFromNumber(body, 2)->name, "head");
    // The palette and vertex weights checked next come from this compile step, so it has to run
    // first.
    body->CompileRuntime();
    // Vertex 0 is weighted to spine, vertices 1 and 2 to head, which makes two palette bones.
    // Vertex slots count palette entries from 1, so the head bone of vertex 1 is slot 2.
    EXPECT_EQ(body->runtimes[0].paletteCount, 2);
    EXPECT_EQ(body->runtimes[0].vertices[1].bone[0], 2);
    rcptr<L3DPartInfoData> hat = m->partGroups.GetHead()->GetInfo(m->GetPartDataFromName("hat").get());
    EXPECT_STREQ(hat->parentBone->name, "head");
    EXPECT_FLOAT_EQ(hat->offset.y, 0.5f);
    rcptr<L3DCollGroupData> hits = m->collGroups.GetHead();
    EXPECT_EQ(hits->flags, 0x10001);
    rcptr<L3DAnimData> start = m->anims.GetHead();
    EXPECT_EQ(start->partGroup.get(), m->partGroups.GetHead().get());
    // boneList counts from 0, so index 1 is head, bone number 2. Both key lines follow "motion
    // body bone head" and belong to that motion alone.
    EXPECT_EQ(start->GetMotion(body.get(), body->boneList[1])->keys.GetCount(), 2);
    // Events keep the order of the text: goframe, then se, then effect2. The cast does not check
    // the type, so moving an event line in kRobot means changing the steps here.
    auto se = noxl::rcptr_static_cast<L3D_OBJDATA_EVENT_SE>(noxl::DList<L3D_OBJDATA_EVENT>::GetValue(
        noxl::DList<L3D_OBJDATA_EVENT>::GetNext(start->events.Begin())));
    EXPECT_EQ(se->group, 2);
    EXPECT_EQ(se->sound, 3);
    // effect2 draws from the model folder's own effect data.
    auto effect = noxl::rcptr_static_cast<L3D_OBJDATA_EVENT_EFFECT>(noxl::DList<L3D_OBJDATA_EVENT>::GetValue(
        noxl::DList<L3D_OBJDATA_EVENT>::GetNext(noxl::DList<L3D_OBJDATA_EVENT>::GetNext(start->events.Begin()))));
    // Checked before the effect number, because the cast above takes the kind on trust from the
    // position in the list.
    EXPECT_EQ(effect->kind, L3D_EVENT_EFFECT2);
    EXPECT_EQ(effect->effect, 1);
}

// Each text must make the parser throw a DescriptionError with exactly the given message. Lines
// count from 1. Faults in how records refer to each other, such as a triangle naming a vertex that
// does not exist, name the part and the material or map instead of a line.
TEST_F(ModelTest, DescriptionFaultsNameTheLine) {
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        {"version 13", "line 1: version must be 0 to 12"},
        {"colour 1", "line 1: unknown statement 'colour'"},
        {"part a\n  bone b parent c", "line 2: unknown parent bone 'c'"},
        {"part a\n  position 1 2", "line 2: 'position' before any 'material'"},
        {"part a\n  uv 1 x", "line 2: 'x' is not a number"},
        {"group g\n  entry nothing", "line 2: unknown part 'nothing'"},
        {"uv 0 0", "line 1: 'uv' before any 'part'"},
        {"model \"open", "line 1: unclosed quote"},
        {"part a\nanim x 1 0\n  key 0 0 0 0 0 0 0 1 1 1 1", "line 3: 'key' before any 'motion'"},
        {"part a\n  color 1 2", "line 2: unexpected '2'"},
        {"part a\n  material m t\n  position 0 0 0\n  vertex 1 0 0 0",
         "part 'a' material 'm': vertex 0 names position 1 of 1"},
        {"part a\n  uv 0 0\n  color 1\n  material m t\n  position 0 0 0\n  normal 0 0 1\n  vertex 0 0 0 0\n"
         "  triangle 0 0 1",
         "part 'a' material 'm': triangle names vertex 1 of 1"},
        {"part a\n  weightmap w\n  weight 0 0 1", "part 'a' map 'w': no vertex 0 in material 0"},
        {"version 3\npart a\ncollision c 0 1", "collision groups are stored from version 4 on (this is version 3)"},
        // The engine finds parts and animations by name without ASCII case.
        {"part a\npart A", "line 2: part 'A' defined twice"},
        {"part a\nanim x 1 0\n  motion a\nanim X 1 0\n  motion a", "line 4: anim 'X' defined twice"},
        {"part a\nanim x 10 11", "line 2: loop frame 11 past the length 10"},
        {"part a\nanim x 10 -1", "line 2: a loop frame of -1"},
        {"part a\nanim x -1 0", "line 2: a length of -1 frames"},
        // What the engine refuses when the animation is first played.
        {"part a\n  bone b\n  bone c parent b\nanim x 1 0\n  motion a\n  motion a bone b",
         "line 4: anim 'x': no motion of bone 'c' of part 'a'"},
        {"part a\npart c\nanim x 1 0\n  motion a", "line 3: anim 'x': no motion of part 'c'"},
        {"part a\npart c\ngroup g\n  entry a\nanim x 1 0 group g\n  motion a\n  motion c",
         "line 5: anim 'x': group 'g' does not place part 'c'"},
        {"part a\nanim x 1 0\n  morphgroup g", "line 3: 'morphgroup' before any 'motion'"},
        {"part a\n  morphmap m\nanim x 1 0\n  motion a\n  morph 0 m", "line 5: 'morph' before any 'morphgroup'"},
        {"part a\n  bone b\nanim x 1 0\n  motion a bone b\n  morphgroup g",
         "line 5: 'morphgroup' in the motion of a bone (morphs move the part's own vertices)"},
        {"part a\nanim x 1 0\n  motion a\n  morphgroup g\n  morph 0 nothing",
         "line 5: unknown morphmap 'nothing' of part 'a'"},
        {"part a\n  morphmap m\nanim x 10 0\n  motion a\n  morphgroup g\n  morph 5 m\n  morph 5 -",
         "line 7: morph frame 5 does not follow the frame before"},
        {"part a\n  shader normal edgecolor 0 0 0", "line 2: 'shader' needs more values"},
    };
    // Names stored in fixed fields hold at most 262 bytes.
    const std::string longName(263, 'n');
    // These rows own their text as std::string because it is put together at run time, while Row
    // above only points at literals.
    const std::string longRows[][2] = {
        {"part a\n  material " + longName + " t", "line 2: a name of 263 bytes (at most 262 are stored)"},
        {"part a\n  material m " + longName, "line 2: a name of 263 bytes (at most 262 are stored)"},
        {"part a\n  bone " + longName, "line 2: a name of 263 bytes (at most 262 are stored)"},
        {"part a\n  bone b weightmap " + longName, "line 2: a name of 263 bytes (at most 262 are stored)"},
        {"part a\n  morphmap " + longName, "line 2: a name of 263 bytes (at most 262 are stored)"},
    };
    for (const auto& r : longRows) {
        try {
            dgo::parseDescription(r[0]);
            // Reached only when the parser accepts the text. The failure is recorded without
            // leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << r[0];
        } catch (const dgo::DescriptionError& e) {
            // One side is a std::string, so this compares the characters and not the pointers.
            EXPECT_EQ(e.what(), r[1]) << r[0];
        }
    }
    // The other side of the limit: 262 bytes are accepted and kept in full.
    EXPECT_EQ(dgo::parseDescription("part a\n  material " + std::string(262, 'n') + " t").parts[0].materials[0].name.size(),
              262u);
    for (const Row& r : rows) {
        try {
            dgo::parseDescription(r.text);
            ADD_FAILURE() << r.text;
        } catch (const dgo::DescriptionError& e) {
            // Both sides are C strings here, so EXPECT_STREQ is needed; EXPECT_EQ would compare
            // addresses.
            EXPECT_STREQ(e.what(), r.error) << r.text;
        }
    }
}

// Names are told apart as the engine tells them: a double-byte character is compared whole,
// so "ア" (0x83 0x41) and "ヂ" (0x83 0x61) in CP932 are two names, though their second bytes
// differ only as 'A' and 'a' do.
TEST_F(ModelTest, DescriptionNamesDifferAsTheEngineFindsThem) {
    // Written as byte escapes so that the CP932 bytes do not depend on the encoding of the source
    // file.
    const std::string a = "\x83\x41", di = "\x83\x61";
    // Both animations move both parts, because an animation without a group is refused when a part
    // has no motion. The anim names are the same two characters, so the duplicate check is tried
    // on parts and on animations.
    const dgo::Model described = dgo::parseDescription("part " + a + "\npart " + di + "\nanim " + a + " 1 0\n  motion " +
                                                       a + "\n  motion " + di + "\nanim " + di + " 1 0\n  motion " + a +
                                                       "\n  motion " + di + "\n");
    ASSERT_EQ(described.parts.size(), 2u);
    ASSERT_EQ(described.anims.size(), 2u);
    rcptr<L3DObjectData> m = load(described);
    // Parts are numbered from 1 in the order of the text. A look-up that folded the second byte
    // would find part 1 for both names, and the next check would fail.
    EXPECT_EQ(m->GetPartDataFromName(a.c_str()), m->GetPartDataFromNumber(1));
    EXPECT_EQ(m->GetPartDataFromName(di.c_str()), m->GetPartDataFromNumber(2));
}

// The option fields the outline pass and the lit styles read, and morph groups, as the
// engine loads them.
TEST_F(ModelTest, DescriptionShaderFieldsAndMorphGroups) {
    // The two shader lines and the three morph lines are read back below in this order.
    const rcptr<L3DObjectData> m = load(dgo::parseDescription(R"(part a
  color 0xFFFFFFFF
  uv 0 0
  material skin "skin.png"
    position 0 0 0
    position 1 0 0
    position 0 1 0
    normal 0 0 1
    vertex 0 0 0 0
    vertex 1 0 0 0
    vertex 2 0 0 0
    triangle 0 1 2
  morphmap wide
    target 0 1 2 0 0 0 0 1
  morphmap tall
    target 0 2 0 2 0 0 0 1
  shader furlight texture fur colora 0.1 0.2 0.3 0.4 colorb 0.5 0.6 0.7 0.8 value 0.25 direction 0 -1 0 edgewidth 0.05 edgecolor 1 0 0 1
  shader texfurlight texture t1 texture2 t2 direction 1 0 0
anim grow 30 0
  motion a
  morphgroup shape
  morph 0 -
  morph 10 wide
  morph 20 tall
)"));
    rcptr<L3DPartData> part = m->GetPartDataFromNumber(1);
    auto fur = noxl::rcptr_static_cast<L3D_RENDERER_SHADEROPT_FURLIGHT>(part->shaders.GetHead());
    // The cast above is unchecked, so a wrong kind has to stop the test before fields of another
    // type are read.
    ASSERT_EQ(fur->kind, L3D_SHADEROPT_FURLIGHT);
    // Copying the four floats into vectors compares them in one step and exactly, where
    // EXPECT_FLOAT_EQ allows a small rounding difference.
    EXPECT_EQ(std::vector<float>(fur->colorA, fur->colorA + 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(std::vector<float>(fur->colorB, fur->colorB + 4), (std::vector<float>{0.5f, 0.6f, 0.7f, 0.8f}));
    // The "value" of a furlight line arrives in the highlight field.
    EXPECT_FLOAT_EQ(fur->highlight, 0.25f);
    EXPECT_FLOAT_EQ(fur->direction.y, -1.0f);
    EXPECT_FLOAT_EQ(fur->edgeWidth, 0.05f);
    EXPECT_EQ(std::vector<float>(fur->edgeColor, fur->edgeColor + 4), (std::vector<float>{1, 0, 0, 1}));
    auto texFur = noxl::rcptr_static_cast<L3D_RENDERER_SHADEROPT_TEXFURLIGHT>(
        noxl::DList<L3D_RENDERER_SHADEROPT>::GetValue(noxl::DList<L3D_RENDERER_SHADEROPT>::GetNext(part->shaders.Begin())));
    ASSERT_EQ(texFur->kind, L3D_SHADEROPT_TEXFURLIGHT);
    EXPECT_FLOAT_EQ(texFur->direction.x, 1.0f);

    // A null bone asks for the motion of the part itself, which is the one that carries morph
    // groups.
    rcptr<L3D_ANIMDATA_MOT> motion = m->anims.GetHead()->GetMotion(part.get(), nullptr);
    ASSERT_EQ(motion->morphGroups.GetCount(), 1);
    rcptr<L3D_ANIMDATA_MORPHGROUP> group = motion->morphGroups.GetHead();
    EXPECT_STREQ(group->name.c_str(), "shape");
    std::vector<std::pair<int32_t, std::string>> morphs;
    for (auto it = group->morphs.Begin(); !group->morphs.IsEnd(it); it = noxl::DList<L3D_ANIMDATA_MORPH>::GetNext(it)) {
        const auto& morph = noxl::DList<L3D_ANIMDATA_MORPH>::GetValue(it);
        // "morph 0 -" loads with a null map. It is turned back into "-" so that the whole list can
        // be compared at once.
        morphs.emplace_back(morph->frame, morph->map ? morph->map->name : "-");
    }
    EXPECT_EQ(morphs, (std::vector<std::pair<int32_t, std::string>>{{0, "-"}, {10, "wide"}, {20, "tall"}}));
}

// Numbers are decimal unless written 0x...
TEST_F(ModelTest, DescriptionNumbersAreDecimal) {
    // Read as octal, 010 would be 8. Here it must give 10, for the version and for the second
    // colour, while 0x10 gives 16.
    const dgo::Model m = dgo::parseDescription("version 010\npart a\n  color 0x10\n  color 010\n");
    EXPECT_EQ(m.version, 10);
    EXPECT_EQ(m.parts[0].colors, (std::vector<uint32_t>{16, 10}));
}

// A material without a pivot line stores the centre of its positions, as the engine computes
// it for files that carry none.
TEST_F(ModelTest, DescriptionPivotIsTheMaterialCentre) {
    // The centre is the middle of the extents, not the average of the points. Material m spans x 0
    // to 2, y 0 to 4 and z -2 to 0, which gives (1, 2, -1); the average would have y = 4/3.
    const dgo::Model m = dgo::parseDescription(
        "part a\n"
        "  material m t\n    position 0 0 0\n    position 2 0 -2\n    position 1 4 0\n"
        "  material given t\n    position 5 5 5\n    pivot 1 1 1\n"
        "  material none t\n");
    EXPECT_EQ(m.parts[0].materials[0].pivot, (dgo::Vec3{1, 2, -1}));
    // A pivot line wins over the computed centre, which would be (5, 5, 5).
    EXPECT_EQ(m.parts[0].materials[1].pivot, (dgo::Vec3{1, 1, 1}));
    // Without positions there are no extents, and the pivot stays at the origin.
    EXPECT_EQ(m.parts[0].materials[2].pivot, (dgo::Vec3{0, 0, 0}));
    rcptr<L3DObjectData> d = load(m);
    const L3D_PARTDATA_MAT& mat = d->GetPartDataFromNumber(1)->materials[0];
    EXPECT_FLOAT_EQ(mat.pivot.y, 2.0f);
    EXPECT_EQ(mat.flags, 0) << "a stored pivot";
}

// Runs the tool through the shell, which is why callers can append redirections to args.
// std::system returns a wait status, so the exit code has to be unpacked; a tool ended by a signal
// gives -1, which matches no expected status.
int run(const std::string& args) {
    const int status = std::system((std::string(DGOMAKE_EXE) + " " + args).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ModelTest, ToolWritesTheFileAndRefusesWithStatus1) {
    testsupport::TempDir dir;
    const std::string desc = dir.path() + "/robot.txt", out = dir.path() + "/robot.dgo";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool starts.
    std::ofstream(desc) << kRobot;
    ASSERT_EQ(run(desc + " " + out), 0);
    std::ifstream in(out, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The tool must write the same bytes as the library calls, so the output may not vary between
    // runs.
    EXPECT_EQ(bytes, dgo::writeModel(dgo::parseDescription(kRobot)));
    EXPECT_EQ(load(bytes)->parts.GetCount(), 2);

    // Opening the file again truncates it, so the tool now sees only the faulty text.
    std::ofstream(desc) << "part a\n  wobble 1\n";
    EXPECT_EQ(run(desc + " " + dir.path() + "/bad.dgo 2>/dev/null"), 1);
    // bad.dgo is a name not used before, so finding it would mean the refused run had created it.
    EXPECT_FALSE(std::ifstream(dir.path() + "/bad.dgo").good()) << "nothing is written on refusal";
    EXPECT_EQ(run(dir.path() + "/missing.txt " + out + " 2>/dev/null"), 1);
    EXPECT_EQ(run("only-one-argument 2>/dev/null"), 1);
    EXPECT_EQ(run("--help >/dev/null"), 0);
}

// The example that ships beside the tool stays a model the engine loads and compiles.
TEST_F(ModelTest, ShippedExampleLoads) {
    std::ifstream in(DGOMAKE_EXAMPLE);
    // Stops here when the example cannot be opened; an empty text would otherwise fail later with
    // a less clear message.
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rcptr<L3DObjectData> m = load(dgo::parseDescription(text));
    rcptr<L3DPartData> tail = m->GetPartDataFromName("tail");
    tail->CompileRuntime();
    // Two palette bones with up to two weights on a vertex mean that the example blends bones
    // within a single vertex.
    EXPECT_EQ(tail->runtimes[0].paletteCount, 2);
    EXPECT_EQ(tail->runtimes[0].maxWeights, 2);
    // Nothing has cleared the recorder since SetUp, so this covers warnings from loading as well
    // as from compiling.
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_EQ(m->anims.GetHead()->partGroup.get(), m->partGroups.GetHead().get());
}

} // namespace
