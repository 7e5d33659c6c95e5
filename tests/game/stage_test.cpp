/*
 * Checks how a stage gets its values and its model, from unit conversion, fog and sound group
 * names up to scripts and loaded models. The first tests work on plain values. StageFolder then
 * adds files written to a test folder and read through a registered pack, and StageOnRenderer adds
 * a fake device and a sound manager, so that model instances hold sound groups. Scripts and models
 * are written first, rig.setUp then runs the stage's main script, and the results are read from
 * rig.stage. A test that sets up a rig tears its stage down at the end.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "audio/DsndManager.h"
#include "audio/LSeManager.h"
#include "base/LMessage.h"
#include "game/Fixed.h"
#include "game/GameModel.h"
#include "game/SeGroupNames.h"
#include "game/Stage.h"
#include "game/SystemRenderer.h"
#include "graphics3d/L3DAdapter.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DInstance.h"
#include "graphics3d/L3DObjectData.h"
#include "graphics3d/L3DRenderer.h"
#include "os/sound/stepped.h"
#include "os/window/window.h"
#include "platform/brkFile.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"
#include "tests/game/game_env.h"
#include "tests/game/run_content.h"

namespace {

using gametest::GameTest;

// Both conversions scale by 1024 and round to the nearest integer: -0.0005 * 1024 is -0.512 and
// gives -1, while 0.00048 * 1024 is about 0.49 and gives 0. Values outside the int32 range stop at
// its ends and NaN becomes 0, where a plain cast from float would be undefined.
TEST(StageRounding, UnitsAndDegreesRoundHalfAwayFromZero) {
    struct Row {
        float units;
        int32_t fixed;
    } rows[] = {
        {0.5f, 512},      {0.0f, 0},         {-0.5f, -512},   {-0.0005f, -1}, {0.0005f, 1},
        {0.00048f, 0},    {-0.00048f, 0},    {5.0f, 5120},    {-5.0f, -5120}, {1e10f, INT32_MAX},
        {-1e10f, INT32_MIN}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Row& r : rows) EXPECT_EQ(tz::toFixed(r.units), r.fixed) << r.units;

    // Angles are radians times 1024: 180 degrees is pi * 1024 = 3216.99, so 3217, and 90 degrees
    // is 1608.495, so 1608. Each angle is rounded by itself, so two quarter turns add up to 3216,
    // one less than a half turn.
    struct Angle {
        float degrees;
        int32_t angle;
    } angles[] = {{180.0f, 3217}, {0.0f, 0}, {90.0f, 1608}, {-90.0f, -1608}, {360.0f, 6434}};
    for (const Angle& a : angles) EXPECT_EQ(tz::angleFromDegrees(a.degrees), a.angle) << a.degrees;
}

TEST(StageFog, AppliedToTheRenderer) {
    tz::Stage stage;
    stage.setDefaults();
    L3DRenderer renderer;
    stage.fogEnabled = true;
    stage.fogStart = 10.0f;
    stage.fogEnd = 30.0f;
    stage.fogColour[0] = 1.0f;
    stage.applyFog(renderer);
    EXPECT_TRUE(renderer.fogOn);
    // With a range of 30 - 10 = 20, the scale is -1/20 and the offset 30/20. Offset plus scale
    // times distance is then 1 at distance 10 (no fog) and 0 at distance 30 (full fog).
    EXPECT_FLOAT_EQ(renderer.fogScale, -0.05f);
    EXPECT_FLOAT_EQ(renderer.fogOffset, 1.5f);
    // The red 1.0 set above becomes 0xFF. The two 0x66 bytes are green and blue as setDefaults
    // left them.
    EXPECT_EQ(renderer.fogColour, 0xFF6666u);
    // Start and end are now equal, so the range is zero and would be the divisor of both factors.
    // Fog goes off instead, although fogEnabled is still true.
    stage.fogEnd = 10.0f;
    stage.applyFog(renderer);
    EXPECT_FALSE(renderer.fogOn);
}

TEST(SeGroupNames, ListsInOrderAndCutsToTheBuffer) {
    // Splits the packed list: each name ends with a zero and an empty name ends the list. The step
    // is the name's length plus one, to get past its zero.
    auto names = [](const char16_t* buffer) {
        std::vector<std::u16string> out;
        for (const char16_t* n = buffer; *n; n += std::u16string(n).size() + 1) out.emplace_back(n);
        return out;
    };
    char16_t buf[tz::kSeNamesStage];
    // Without a player folder the list has just the two system groups, and the last argument,
    // false, leaves out the stage's own group.
    tz::seGroupNames(buf, 256, u"tz/se/", u"tz/stage/clock", nullptr, false);
    EXPECT_EQ(names(buf), (std::vector<std::u16string>{u"tz/se/systemCommon", u"tz/se/systemclock"}));

    // The trailing slashes make no difference: the last folder name is still "clock" or "miral".
    // The player adds a common group and one for this stage, and true puts the stage's group at
    // the end.
    tz::seGroupNames(buf, tz::kSeNamesStage, u"tz/se/", u"tz/stage/clock/", u"tz/player/miral/", true);
    EXPECT_EQ(names(buf), (std::vector<std::u16string>{u"tz/se/systemCommon", u"tz/se/systemclock",
                                                        u"tz/se/playermiralCommon", u"tz/se/playermiralclock",
                                                        u"tz/se/stageclock"}));

    // 24 units: the first name (18 + zero) fits, the second is cut, the list still ends.
    std::fill(std::begin(buf), std::end(buf), u'#');
    // The first name takes 19 of the 24 units. The 5 left must hold the start of the second name,
    // its zero and the zero that ends the list, so at most 3 characters of it remain.
    const size_t used = tz::seGroupNames(buf, 24, u"tz/se/", u"tz/stage/clock", nullptr, true);
    EXPECT_LE(used, 24u);
    EXPECT_EQ(buf[used - 1], 0);
    EXPECT_EQ(buf[used - 2], 0);
    EXPECT_EQ(names(buf).front(), u"tz/se/systemCommon");
    // The fill character just past the given size is still there, so nothing was written beyond
    // it, though the array itself goes on.
    EXPECT_EQ(buf[24], u'#');
}

// A stage folder on disk, read through the registry as the game sets it up.
class StageFolder : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // The number of the pack is kept because model loads and texture searches take it to find
        // files by their game path.
        pack = registerPack();
    }
    void writeModel(const std::string& path) { gametest::writeModel(dir, path); }
    int pack = 0;
};

TEST_F(StageFolder, ScriptSetsTheStageThroughItsNatives) {
    writeScript("tz/stage/clock/main",
                "stageSetPlayerStartPos(0, 0.5, 0, -0.5);"
                "stageSetPlayerStartPos(1, -0.0005, 2, 3);"
                "stageSetPlayerStartPos(2, 9, 9, 9);"  // no such player: nothing written
                "stageSetPlayerStartRot(0, 180.0);"
                "stageSetPlayerStartRot(-1, 90.0);"
                "stageSetCollMove(Vec3(-4, 0, -4), Vec3(4, 3, 4));"
                "stageSetCollBullet(Vec3(-6, -1, -6), Vec3(6, 8, 6));"
                "stageSetLightPos(1, 2, 3);"
                "stageSetLightColor(0.5, 0.25, 1);"
                "stageSetLightAmbient(0.1, 0.2, 0.3);"
                "stageSetFogLinear(5, 25);"
                "stageSetFogColor(0.2, 0.4, 0.6);");
    gametest::StageRig rig;
    // Runs the script above with the match and this stage as owners, so its natives write into
    // rig.stage.
    rig.setUp(u"tz/stage/clock");
    tz::Stage& stage = rig.stage;
    ASSERT_EQ(fatalCount(), 0);
    // Positions are stored in 1/1024 units: 0.5 gives 512 and -0.5 gives -512. The next check has
    // -0.0005 rounding to -1, then 2 and 3 giving 2048 and 3072.
    EXPECT_EQ(std::vector<int32_t>(stage.startPositions[0], stage.startPositions[0] + 3),
              (std::vector<int32_t>{512, 0, -512}));
    EXPECT_EQ(std::vector<int32_t>(stage.startPositions[1], stage.startPositions[1] + 3),
              (std::vector<int32_t>{-1, 2048, 3072}));
    EXPECT_EQ(stage.startRotations[0], 3217);
    // The call for player -1 was dropped. Had it reached this entry, 90 degrees would show as
    // 1608.
    EXPECT_EQ(stage.startRotations[1], 0);
    // stageSetCollMove fills the players' box and stageSetCollBullet the bullets' box, both scaled
    // by 1024: -4 gives -4096 here and the bullets' 6 gives 6144.
    EXPECT_EQ(stage.playerBox.minX, -4096);
    EXPECT_EQ(stage.playerBox.maxY, 3072);
    EXPECT_EQ(stage.bulletBox.minY, -1024);
    EXPECT_EQ(stage.bulletBox.maxZ, 6144);
    EXPECT_FLOAT_EQ(stage.lightPosition[2], 3.0f);
    EXPECT_FLOAT_EQ(stage.lightColour[1], 0.25f);
    EXPECT_FLOAT_EQ(stage.lightColour[3], 0.0f);  // the light colour's fourth component is 0
    EXPECT_FLOAT_EQ(stage.ambientColour[3], 1.0f);
    // The script has no separate call to switch fog on: stageSetFogLinear does it while setting
    // the range.
    EXPECT_TRUE(stage.fogEnabled);
    EXPECT_FLOAT_EQ(stage.fogEnd, 25.0f);
    EXPECT_FLOAT_EQ(stage.fogColour[2], 0.6f);
    EXPECT_FLOAT_EQ(stage.fogColour[3], 1.0f);
    stage.teardown();
    EXPECT_EQ(stage.stageVM, nullptr);
}

// The stage natives trust their VM's owners only when owner A is the match and owner B its own
// stage: a VM owned otherwise changes nothing (and no word of it is read as a stage).
TEST_F(StageFolder, OwnersOtherThanTheMatchAndItsStageAreRefused) {
    writeScript("tz/stage/empty/main", "");
    writeScript("tz/stage/other/main",
                "stageSetPlayerStartPos(0, 9, 9, 9); stageSetPlayerStartRot(1, 90); stageSetLightPos(7, 7, 7);"
                "stageSetCollMove(Vec3(-1, -1, -1), Vec3(1, 1, 1)); stageSetFogLinear(1, 2); bgmStop();");
    gametest::StageRig rig;
    // The empty script leaves the stage at its defaults, so any change seen below must come from
    // the VMs made in the loop.
    rig.setUp(u"tz/stage/empty");
    int32_t notAStage[256];
    // A fixed pattern in every word makes a write through this wrong owner visible afterwards.
    std::fill(std::begin(notAStage), std::end(notAStage), 0x5A5A5A5A);
    struct Row {
        void* ownerA;
        void* ownerB;
    } rows[] = {{&rig.match, notAStage}, {&rig.match, nullptr}, {notAStage, &rig.stage}, {&rig.stage, &rig.stage}};
    for (const Row& row : rows) {
        ScriptVM* vm = new ScriptVM(&rig.host);
        {
            // The inner scope ends this handle to the root table before the VM is destroyed, so it
            // does not outlive its VM.
            ScriptObject root = vm->getRootTable();
            tz::registerStageApi(root);
        }
        vm->runInFolder(u"tz/stage/other/", u"main", row.ownerA, row.ownerB);
        vm->destroy();
        // A refused native does nothing and raises no fatal error, so the script runs to its end.
        // The pointer difference prints the index of the failing row.
        EXPECT_EQ(fatalCount(), 0) << &row - rows;
    }
    for (int32_t w : notAStage) ASSERT_EQ(w, 0x5A5A5A5A);
    const tz::Stage& stage = rig.stage;
    EXPECT_EQ(stage.startPositions[0][0], 0);
    EXPECT_EQ(stage.startRotations[1], 0);
    EXPECT_FLOAT_EQ(stage.lightPosition[0], 0.0f);
    // The default edge is 5 * 1024. If the script's box had been taken, this would be 1024.
    EXPECT_EQ(stage.playerBox.maxX, 5120);
    EXPECT_FALSE(stage.fogEnabled);
    // The match's own stage takes them.
    ScriptVM* vm = new ScriptVM(&rig.host);
    {
        ScriptObject root = vm->getRootTable();
        tz::registerStageApi(root);
    }
    // The same script with the right owners does take effect, which shows that the owners, and not
    // a broken script, stopped the earlier runs.
    vm->runInFolder(u"tz/stage/other/", u"main", &rig.match, &rig.stage);
    vm->destroy();
    EXPECT_EQ(stage.startPositions[0][0], 9 * 1024);
    EXPECT_TRUE(stage.fogEnabled);
    rig.stage.teardown();
}

TEST_F(StageFolder, DefaultsHoldWithoutScriptCalls) {
    writeScript("tz/stage/empty/main", "");
    gametest::StageRig rig;
    rig.setUp(u"tz/stage/empty");
    tz::Stage& stage = rig.stage;
    // By default the players start one unit either side of the origin along z, and the first is
    // turned by half a turn (3217).
    EXPECT_EQ(stage.startPositions[0][2], 1024);
    EXPECT_EQ(stage.startPositions[1][2], -1024);
    EXPECT_EQ(stage.startRotations[0], 3217);
    EXPECT_EQ(stage.playerBox.maxX, 5120);
    EXPECT_EQ(stage.bulletBox.minZ, -5120);
    // The default fourth component is 1, unlike the 0 that stageSetLightColor writes.
    EXPECT_FLOAT_EQ(stage.lightColour[3], 1.0f);
    EXPECT_FALSE(stage.fogEnabled);
    stage.teardown();
}

TEST_F(StageFolder, ModelsOfOneFolderShareTheirNameId) {
    writeModel("tz/stage/clock/main.dgo");
    writeModel("tz/stage/clock/other.dgo");
    L3DRenderer renderer;
    // Set before the first load, because loading the first model of a folder also puts the
    // folder's effect data into this manager.
    renderer.effectManager = noxl::rcptr<L3DEffectManager>::Make();
    tz::GameModel a, b;
    tz::Dy3dObject::load(u"tz/stage/clock/main", a, renderer, pack);
    // Backslashes are used on purpose: the folder is brought to one spelling before its name is
    // looked up, so both models get the same id.
    tz::Dy3dObject::load(u"tz\\stage\\clock\\other", b, renderer, pack);
    ASSERT_TRUE(a.data && b.data);
    EXPECT_EQ(a.nnid, b.nnid);
    EXPECT_TRUE(a.newFolder);
    EXPECT_FALSE(b.newFolder);
    EXPECT_STREQ(renderer.names.GetNnidName(a.nnid), "tz/stage/clock/");
    EXPECT_EQ(renderer.names.GetNnidCount(), 1);
    // The folder's effect data came with its first model (a second load would be fatal).
    EXPECT_NE(renderer.effectManager->GetData(a.nnid), nullptr);
    EXPECT_EQ(fatalCount(), 0);
}

TEST_F(StageFolder, MissingModelIsFatal) {
    L3DRenderer renderer;
    tz::GameModel a;
    // The fatal error is counted and then thrown as an exception, so a caller gets no half-loaded
    // model to go on with.
    EXPECT_THROW(tz::Dy3dObject::load(u"tz/stage/none/main", a, renderer, pack), LExceptGame);
    EXPECT_EQ(fatalCount(), 1);
}

TEST_F(StageFolder, TextureSearchTriesExtensionsInOrder) {
    L3DRenderer renderer;
    NNID folder = renderer.names.AddNnid("tz/stage/clock/");
    char found[264];
    EXPECT_FALSE(tz::gameModelFindTexture(renderer, pack, folder, "", found));
    EXPECT_FALSE(tz::gameModelFindTexture(renderer, pack, folder, "face", found));  // logged, not fatal
    EXPECT_EQ(fatalCount(), 0);
    struct Step {
        const char* write;
        const char* expect;
    } steps[] = {{"face.bmp", "face.bmp"}, {"face.jpeg", "face.jpeg"}, {"face.png", "face.png"},
                 {"face.dgi", "face.dgi"}, {"face.dgt", "face.dgt"}};
    // The files are written from the lowest rank to the highest and the earlier ones stay on disk,
    // so each new file must win over those before it. Read backwards, the steps give the search
    // order: dgt, dgi, png, jpeg, bmp.
    for (const Step& s : steps) {
        dir.write(std::string("tz/stage/clock/") + s.write, std::string("x"));
        ASSERT_TRUE(tz::gameModelFindTexture(renderer, pack, folder, "face", found)) << s.write;
        EXPECT_EQ(std::string(found), std::string("tz/stage/clock/") + s.expect);
    }
    dir.write("tz/stage/clock/face", std::string("x"));  // the name itself comes first
    ASSERT_TRUE(tz::gameModelFindTexture(renderer, pack, folder, "face", found));
    EXPECT_STREQ(found, "tz/stage/clock/face");
}

// The stage over a renderer as the System makes it (fake device, sound manager on the
// stepped output), so instances exist and sound-effect groups load.
class StageOnRenderer : public StageFolder {
protected:
    void SetUp() override {
        StageFolder::SetUp();
        installDevices();
        // The stepped output goes in before the sound manager is created, so that the manager
        // opens on it.
        os::sound::SteppedOutput::install();
        os::window::CreateInfo info;
        info.opengl = false;
        window = os::window::create(info);
        ASSERT_NE(window, nullptr);
        // The engine is initialised over the fake Direct3D object before the device is created,
        // and the device needs the window made above.
        l3dInit(&d3d);
        device.Create(window, 0, 0, 0, 0, kL3DWantWindow | kL3DWantMipmap);
        ASSERT_TRUE(sound.Create(nullptr));
        gametest::writeRunContent(dir);
        tz::systemCreateRenderer(renderer, device, &sound, pack);
        ASSERT_TRUE(renderer && renderer->seManager);
    }
    void TearDown() override {
        // Teardown runs against the order of setup: the renderer goes first because it was built
        // on the device and the sound manager, and the window outlives the device that was created
        // on it.
        renderer.Release();
        sound.Release();
        device.Destroy();
        l3dTerm();
        os::window::destroy(window);
        os::sound::SteppedOutput::uninstall();
        StageFolder::TearDown();
    }
    // Gives the names in slot order, so a comparison also checks the order in which the groups
    // were attached.
    static std::vector<std::string> groupNames(const L3DObjectInstance& instance) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < instance.seGroups.count; ++i) names.emplace_back(instance.seGroups.groups[i]->name);
        return names;
    }

    os::window::Window* window = nullptr;
    L3DDevice device;
    noxl::DsndManager sound;
    noxl::rcptr<L3DRenderer> renderer;
};

TEST_F(StageOnRenderer, TheStageModelHoldsTheSystemAndStageSoundGroupsInOrder) {
    dir.write("tz/se/stageclock.prp", std::string("@se0 name=tick\n"));
    writeScript("tz/stage/clock/main", "");
    gametest::StageRig rig;
    // The context must be complete before rig.setUp, which loads the stage model and its sound
    // groups from these values.
    rig.context.seFolder = rig.host.internFolder(u"tz/se");
    rig.context.renderer = renderer.get();
    rig.context.pack = pack;
    rig.setUp(u"tz/stage/clock");
    tz::Stage& stage = rig.stage;
    ASSERT_EQ(fatalCount(), 0);
    ASSERT_TRUE(stage.model.instance);
    EXPECT_EQ(groupNames(*stage.model.instance),
              (std::vector<std::string>{"tz/se/systemCommon", "tz/se/systemclock", "tz/se/stageclock"}));
    // The stage's own group was read: its one slot is there for the model's sound events.
    EXPECT_EQ(stage.model.instance->seGroups.groups[2]->slotCount, 1u);
    // The instance holds the only references: the loading list gave its own back.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(stage.model.instance->seGroups.groups[i]->references, 1u) << i;
    stage.teardown();
    // Teardown drops the last reference to each group, and the manager keeps no group without
    // references.
    EXPECT_EQ(renderer->seManager->GetGroupCount(), 0u) << "the groups go with the stage";
}

TEST_F(StageOnRenderer, ACopySharesTheModelWithItsOwnInstanceTexturesAndSoundGroups) {
    writeModel("tz/player/miral/body.dgo");
    tz::GameModel source, copy;
    // The extra zeros in the literal give the empty name that ends the list of groups.
    tz::Dy3dObject::load(u"tz/player/miral/body", source, *renderer, pack, u"tz/se/systemCommon\0\0");
    ASSERT_TRUE(source.instance);
    // The copy reads no files: it takes the source's model data and name id, and gets a new
    // instance with the same texture loader.
    tz::Dy3dObject::copy(source, copy);
    ASSERT_TRUE(copy.instance);
    EXPECT_NE(copy.instance.get(), source.instance.get());
    EXPECT_EQ(copy.data.get(), source.data.get());
    EXPECT_EQ(copy.instance->data.get(), source.data.get());
    EXPECT_EQ(copy.nnid, source.nnid);
    EXPECT_EQ(copy.instance->desc.nnid, source.instance->desc.nnid);
    EXPECT_EQ(copy.instance->desc.textureLoader, source.instance->desc.textureLoader);
    EXPECT_EQ(groupNames(*copy.instance), std::vector<std::string>{"tz/se/systemCommon"});
    // This compares pointers: both instances hold one group object, which is why its count is 2.
    EXPECT_EQ(copy.instance->seGroups.groups[0], source.instance->seGroups.groups[0]);
    EXPECT_EQ(source.instance->seGroups.groups[0]->references, 2u) << "one reference per instance";
    // Each instance gives its own reference back.
    copy.release();
    EXPECT_EQ(source.instance->seGroups.groups[0]->references, 1u);
    EXPECT_TRUE(source.data);
    source.release();
    EXPECT_EQ(renderer->seManager->GetGroupCount(), 0u);
}

} // namespace
