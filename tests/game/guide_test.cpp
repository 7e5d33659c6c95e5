// The guide VM: every sprite and guide native called by scripts with good and bad arguments,
// the results and the fatal texts; the registration order; the rate and screen-position rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/Camera.h"
#include "game/Guide.h"
#include "game/Match.h"
#include "game/Net.h"
#include "graphics3d/L3DMessages.h"
#include "os/text/cp932.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"
#include "tests/game/sprite_env.h"
#include "tests/support/image_writers.h"

namespace {

using gametest::SpriteTest;

// Every case starts with a renderer of four levels, a 32 x 16 image, a font and a rect.
const char kPreamble[] = R"(
local r = spriteCreateRenderer(640, 480, 4);
local i = spriteCreateDynamicImage(32, 16);
local f = spriteCreateFont(16);
local rc = spriteCreateRect(r, i, {});
function xy(t) { return t.x + "," + t.y; }
function wh(t) { return t.width + "x" + t.height; }
function xywh(t) { return t.x + "," + t.y + "," + t.width + "x" + t.height; }
function round(v) { return (v < 0 ? v - 0.5 : v + 0.5).tointeger(); }
)";

// Fixture that runs one script at a time in a guide of a real match and hands back what the script
// wrote and what ended it. The match lives for the whole test, while each call of run asks it for
// a new guide, so handles made by one script are not the ones the next script uses.
class GuideVM : public SpriteTest {
protected:
    // The base set-up comes first, because the system, the temporary folder and the script helpers
    // used here are inherited from it.
    void SetUp() override {
        SpriteTest::SetUp();
        createSystem();
        match = std::make_unique<tz::Engine>();
        // The match must be set up before the lines below, which use its script host and its
        // stage.
        static_cast<::Engine&>(*match).setup(system.get());
        // A player parameter definition {30, 0, 120} and the stage's folder.
        tz::growTable(match->playerParameterDefines, match->playerParameterDefineCount, 1);
        // The scripts read this entry back through playerGetParameterRange(0) as min 0 and max
        // 120. With a count of 1, index 1 is already outside the table and must read as null.
        match->playerParameterDefines[0] = {30, 0, 120, 0};
        match->stage().folder = match->scriptHost()->internFolder(u"tz/stage/clock");
        testsupport::PngSpec png;
        png.width = png.height = 2;
        // Twelve samples are 2 x 2 pixels of three channels each. The image lies in the stage
        // folder named above, so spriteCreateStageImage("dot") finds it and reports 2x2.
        png.samples.assign(12, 200);
        dir.write("tz/stage/clock/dot.png", testsupport::writePng(png));
    }
    void TearDown() override {
        // The match was set up with the base fixture's system, so it has to go before the base
        // takes its own things down.
        match.reset();
        SpriteTest::TearDown();
    }

    // Both fields can be filled at once: a script that sets ::out and then fails keeps its text.
    // The row that destroys an image twice expects "32x16" together with the stale handle report.
    struct Outcome {
        std::string out;    // the script's ::out, "" when unset
        std::string fatal;  // the text of the fatal report that ended it, "" when none
    };
    // A fresh guide of the match, made as the match makes it, runs the preamble and the body;
    // the guide is kept for inspection.
    Outcome run(const std::string& body) {
        // The guide belongs to the match, which ends it in destroyGuide; the pointer kept here is
        // only borrowed and is replaced by the next run.
        guide = match->newGuide(system.get(), pack);
        // The preamble and the body are joined into one source, because r, i, f and rc are locals
        // of the script and would not be visible from a second file.
        return runIn(*guide->vm, match.get(), guide, kPreamble + body);
    }
    // The script in a VM with the given owners.
    Outcome runIn(ScriptVM& vm, void* ownerA, void* ownerB, const std::string& script) {
        // The slot is created with <- first, since a plain assignment to a missing slot is an
        // error in Squirrel. Starting from an empty string also lets a body append: levels 0 and 3
        // added with += give "03".
        writeScript("tz/sys/case", "out <- \"\";\n" + script);
        Outcome o;
        // Reports of an earlier run are dropped, so that a fatal text found below belongs to this
        // script.
        clearReports();
        try {
            vm.runInFolder(u"tz/sys/", u"case", ownerA, ownerB);
        } catch (const LExceptGame&) {
            // The log hook throws this exception for a fatal report, which is how a failing native
            // stops the script. Other exceptions are not caught here and fail the test.
            o.fatal = lastFatal();
        }
        // The slot is read after a fatal end as well, so a row can check how far its script came.
        // A null result counts as empty text.
        const char16_t* out = vm.getRootTable().getSlotString(u"out");
        // The text is copied into a string of its own, so the outcome stays valid after the VM is
        // destroyed.
        o.out = os::utf16ToUtf8(out ? out : u"");
        return o;
    }

    std::unique_ptr<tz::Engine> match;
    // Null until the first run, and to be set to null again by a test that destroys the guide
    // itself.
    tz::Guide* guide = nullptr;
};

// The number is the Squirrel stack position: 1 holds the environment object, so the first argument
// is at 2. The same text is expected for a destroyed handle, one of the wrong kind, null and a
// missing argument.
const std::string kStale = "[] Script Error: get user pointer from stack(2)";
// The same report for a bad second argument, as when the font given to spriteDrawImageText has
// been destroyed.
const std::string kStale3 = "[] Script Error: get user pointer from stack(3)";

// Several rows join values without separators. In "9x1022 4x164x16" the first rect draws 9x10 at
// level 2 with blend 2. The second takes its 4x16 map from its base and has no draw size of its
// own, so the draw size follows the map and 4x16 appears twice. Levels are clamped to the
// renderer's four: 99 gives 3, -2 gives 0, and 2.9 is cut to 2. A table's drawRotation is in
// radians, so 1.5708 reads back as 90, while spriteSetRectDrawRotation takes the 90 degrees
// directly.
TEST_F(GuideVM, NativesWithGoodAndBadArguments) {
    // The message is held in code page 932, while the recorded reports are compared as UTF-8.
    const std::string noTexture = os::cp932ToUtf8(l3d::msg::CannotCreateTexture());
    const std::string noFont = "Error: [fontCreate] フォントを作成できませんでした";
    struct Row {
        const char* body;
        const char* out;
        // A string rather than a literal pointer, because some expected texts are put together at
        // run time.
        std::string fatal;
    } rows[] = {
        // images, fonts, renderers
        {"::out = wh(spriteGetImageSize(i)) + " "wh(spriteGetRendererSize(r));", "32x16640x480", ""},
        {"::out = wh(spriteDrawImageText(i, f, \"\"));", "0x17", ""},
        {"spriteDestroyImage(i); spriteGetImageSize(i);", "", kStale},
        {"spriteDestroyImage(i); ::out = wh(spriteGetRectMapSize(rc)); spriteDestroyImage(i);", "32x16", kStale},
        {"spriteDestroyFont(f); spriteDrawImageText(i, f, \"a\");", "", kStale3},
        {"spriteDrawImageText(f, i, \"a\");", "", kStale3},
        {"spriteDrawImageText(i, f, 5);", "", "[] Script Error: get string from stack(4)"},
        {"spriteDestroyRenderer(r); spriteGetRectLevel(rc);", "", kStale},
        {"spriteDestroyRenderer(r); spriteGetRendererSize(r);", "", kStale},
        {"spriteGetRendererSize(rc);", "", kStale},
        {"spriteGetImageSize(null);", "", kStale},
        {"spriteGetImageSize();", "", kStale},
        // rect tables
        {"::out = xywh(spriteGetRectMapPosSize(rc)) + \" \" + xywh(spriteGetRectDrawPosSize(rc)) + \" \" + "
         "spriteGetRectLevel(rc) + spriteGetRectBlend(rc);",
         "0,0,32x16 0,0,32x16 00", ""},
        {"::out = wh(spriteGetRectDrawSize(spriteCreateRect(r, i, {mapWidth = 16}))) + \" \" + "
         "wh(spriteGetRectDrawSize(spriteCreateRect(r, i, {mapWidth = 16, drawWidth = 32})));",
         "16x16 32x16", ""},
        {"local a = spriteCreateRect(r, i, {level = 2, mapX = 1, mapY = 2, mapWidth = 3, mapHeight = 4, pivotX = 5,"
         " pivotY = 6, drawX = 7, drawY = 8, drawWidth = 9, drawHeight = 10, drawRotation = 1.5708, blend = 1});"
         "local b = spriteCreateRect(r, i, {base = a, level = 3});"
         "::out = spriteGetRectLevel(b) + \" \" + xywh(spriteGetRectMapPosSize(b)) + \" \" + xy(spriteGetRectPivotPos(b))"
         " + \" \" + xywh(spriteGetRectDrawPosSize(b)) + \" \" + round(spriteGetRectDrawRotation(b)) + \" \" +"
         " spriteGetRectBlend(b);",
         "3 1,2,3x4 5,6 7,8,9x10 90 1", ""},
        {"local a = spriteCreateRect(r, i, {drawWidth = 9, drawHeight = 10, level = 2, blend = 2});"
         "local b = spriteCreateRect(r, i, {baseDraw = a, mapWidth = 4, baseLevel = a, baseBlend = a});"
         "local c = spriteCreateRect(r, i, {baseMap = b, basePivot = a});"
         "::out = wh(spriteGetRectDrawSize(b)) + spriteGetRectLevel(b) + spriteGetRectBlend(b) + \" \" +"
         " wh(spriteGetRectMapSize(c)) + wh(spriteGetRectDrawSize(c));",
         "9x1022 4x164x16", ""},
        // A table's level is brought into the renderer's levels.
        {"::out = spriteGetRectLevel(spriteCreateRect(r, i, {level = 99})) + \",\" +"
         " spriteGetRectLevel(spriteCreateRect(r, i, {level = -2})) + \",\" +"
         " spriteGetRectLevel(spriteCreateRect(r, i, {level = 2.9}));",
         "3,0,2", ""},
        {"spriteCreateRect(r, i, {base = 5});", "", "[] Script Error: can't get user pointer"},
        {"spriteCreateRect(r, i, {baseDraw = i});", "", "[] Script Error: can't get user pointer"},
        {"local a = spriteCreateRect(r, i, {}); spriteDestroyRect(a); spriteCreateRect(r, i, {basePivot = a});", "",
         "[] Script Error: can't get user pointer"},
        {"::out = wh(spriteGetRectMapSize(spriteCreateRect(r, i, {base = null, mapWidth = \"x\"})));", "0x16", ""},
        {"spriteCreateRect(r, r, {});", "", kStale3},
        {"spriteCreateRect(rc, i, {});", "", kStale},
        // rects
        {"spriteSetRectLevel(rc, -5); ::out += spriteGetRectLevel(rc); spriteSetRectLevel(rc, 9);"
         " ::out += spriteGetRectLevel(rc);",
         "03", ""},
        {"spriteSetRectPivotX(rc, 1); spriteSetRectPivotY(rc, 2); spriteSetRectDrawX(rc, 3); spriteSetRectDrawY(rc, 4);"
         "spriteSetRectDrawWidth(rc, 5); spriteSetRectDrawHeight(rc, 6); spriteSetRectMapX(rc, 7);"
         "spriteSetRectMapY(rc, 8); spriteSetRectMapWidth(rc, 9); spriteSetRectMapHeight(rc, 10);"
         "::out = spriteGetRectPivotX(rc) + \",\" + spriteGetRectPivotY(rc) + \",\" + spriteGetRectDrawX(rc) + \",\" +"
         " spriteGetRectDrawY(rc) + \",\" + spriteGetRectDrawWidth(rc) + \",\" + spriteGetRectDrawHeight(rc) + \",\" +"
         " spriteGetRectMapX(rc) + \",\" + spriteGetRectMapY(rc) + \",\" + spriteGetRectMapWidth(rc) + \",\" +"
         " spriteGetRectMapHeight(rc);",
         "1,2,3,4,5,6,7,8,9,10", ""},
        {"spriteSetRectPivotPos(rc, 1, 2); spriteSetRectDrawPos(rc, 3, 4); spriteSetRectDrawSize(rc, 5, 6);"
         "spriteSetRectMapPos(rc, 7, 8); spriteSetRectMapSize(rc, 9, 10);"
         "::out = xy(spriteGetRectPivotPos(rc)) + \" \" + xy(spriteGetRectDrawPos(rc)) + \" \" +"
         " wh(spriteGetRectDrawSize(rc)) + \" \" + xy(spriteGetRectMapPos(rc)) + \" \" + wh(spriteGetRectMapSize(rc));"
         "spriteSetRectDrawPosSize(rc, 11, 12, 13, 14); spriteSetRectMapPosSize(rc, 15, 16, 17, 18);"
         "::out += \" \" + xywh(spriteGetRectDrawPosSize(rc)) + \" \" + xywh(spriteGetRectMapPosSize(rc));",
         "1,2 3,4 5x6 7,8 9x10 11,12,13x14 15,16,17x18", ""},
        {"spriteSetRectDrawRotation(rc, 90); ::out = \"\" + round(spriteGetRectDrawRotation(rc) * 1000);", "90000", ""},
        {"spriteSetRectBlend(rc, 2); spriteSetRectEnable(rc, false); spriteSetRectDrawReverseX(rc, true);"
         "spriteSetRectDrawReverseY(rc, false); spriteSetRectMapReverseX(rc, true); spriteSetRectMapReverseY(rc, true);"
         "spriteSetRectColor(rc, 0.5, 0, 1); spriteSetRectAlpha(rc, 0.25); ::out = \"\" + spriteGetRectBlend(rc);",
         "2", ""},
        {"spriteSetRectEnable(rc, 1);", "", "[] Script Error: get bool from stack(3)"},
        {"spriteSetRectColor(rc, 1, 1);", "", "[] Script Error: get float from stack(5)"},
        {"spriteSetRectDrawX(rc, \"1\");", "", "[] Script Error: get integer from stack(3)"},
        {"spriteDestroyRect(rc); spriteSetRectAlpha(rc, 1.0);", "", kStale},
        {"spriteDestroyRect(rc); spriteDestroyRect(rc);", "", kStale},
        {"spriteGetRectLevel(i);", "", kStale},
        {"spriteSetRectMapPosSize(f, 1, 2, 3, 4);", "", kStale},
        // the guide natives
        {"::out = guideGetDrawType() + \",\" + guideGetDrawTarget(0) + guideGetDrawTarget(1) +"
         " guideGetDrawTarget(-1) + guideGetDrawTarget(7);",
         "0,2222", ""},
        {"::out = (guideGetScreenPos(0, Vec3(0, 0, -5)) == null) + \",\" + (guideGetScreenPos(9, Vec3()) == null);",
         "true,true", ""},
        {"guideGetScreenPos(0, 5);", "", "[] Script Error: can't get instance up"},
        {"::out = systemGetCurrentFps() + \",\" + systemIsNetSync() + \",\" + systemGetNetSyncDelay();", "0,false,-1",
         ""},
        {"local range = playerGetParameterRange(0);"
         "::out = range.min + \",\" + range.max + \",\" + (playerGetParameterRange(1) == null) + \",\" +"
         " (playerGetParameterRange(-1) == null);",
         "0,120,true,true", ""},
        // No player exists in this match: every player index reads 0, 0.0 or null.
        {"::out = playerGetParameterValue(0, 0) + \",\" + playerGetParameterRate(0, 0) + \",\" +"
         " playerGetParameterValue(5, 99) + \",\" + (playerGetDamageTarget(0) == null) + \",\" +"
         " (playerGetDamageTarget(-3) == null);",
         "0,0,0,true,true", ""},
        {"::out = wh(spriteGetImageSize(spriteCreateStageImage(\"dot\")));", "2x2", ""},
        {"spriteGetImageSize(spriteCreatePlayerImage(0, \"dot\"));", "", kStale},
        {"spriteGetImageSize(spriteCreatePlayerImage(7, \"dot\"));", "", kStale},
        {"spriteCreateDynamicImage(-4, 16);", "", noTexture},
        {"spriteCreateDynamicImage(16, 0);", "", noTexture},
        {"::out = wh(spriteGetImageSize(spriteCreateDynamicImage(3, 5)));", "3x5", ""},
        {"spriteCreateFont(0);", "", noFont},
        {"spriteCreateFont(100000);", "", noFont},
        {"::out = wh(spriteDrawImageText(i, spriteCreateFont(-20), \"\"));", "0x17", ""},
        {"local z = spriteCreateRenderer(10, 10, 0); local a = spriteCreateRect(z, i, {level = 5});"
         " spriteSetRectLevel(a, 3); ::out = \"\" + spriteGetRectLevel(a);",
         "0", ""},
        {"spriteCreateRenderer(10, 10);", "", "[] Script Error: get integer from stack(4)"},
        // the common natives are there too
        {"::out = \"\" + commonGetRandomRange(5, 5);", "5", ""},
    };
    // Each row gets a guide of its own, so a row that destroys its image or renderer cannot
    // disturb the next one. The checks do not stop the loop, and the script's body names the
    // failing row.
    for (const Row& row : rows) {
        Outcome o = run(row.body);
        EXPECT_EQ(o.fatal, row.fatal) << row.body;
        EXPECT_EQ(o.out, row.out) << row.body;
    }
}

// The guide natives trust their VM's owners only when owner A is the match and owner B its own
// guide: a VM owned otherwise gets no objects (and no word of it is read as a guide).
TEST_F(GuideVM, OwnersOtherThanTheMatchAndItsGuideAreRefused) {
    // An empty body still runs the preamble and leaves a working guide of the match behind. The
    // rows below need that pointer, hence the assertion before it is used.
    Outcome mine = run("");
    ASSERT_EQ(mine.fatal, "");
    // Plain words that are no guide. The middle one is compared again after the loop, to show that
    // no native wrote to it as if it were a guide's field.
    uint64_t notAGuide[3] = {1, 2, 3};
    int notAMatch = 0;
    struct Row {
        void* ownerA;
        // The first two rows pair the right match with a wrong guide, the last two a wrong match
        // with the right guide, so each owner is shown to be checked separately.
        void* ownerB;
    } rows[] = {{match.get(), notAGuide}, {match.get(), nullptr}, {guide, guide}, {&notAMatch, guide}};
    // No player 7: the null handle, to compare the results with.
    const std::string body =
        "local none = spriteCreatePlayerImage(7, \"dot\");"
        "::out = (spriteCreateRenderer(640, 480, 4) == none) + \",\" + (spriteCreateDynamicImage(8, 8) == none) +"
        " \",\" + (spriteCreateFont(16) == none) + \",\" + (spriteCreateStageImage(\"dot\") == none);";
    for (const Row& row : rows) {
        // This VM is made by hand instead of by newGuide, so the test registers the natives itself
        // and has to end it with destroy at the bottom of the loop.
        ScriptVM* vm = new ScriptVM(match->scriptHost());
        {
            // The inner block lets go of the root table before the script runs, so this reference
            // does not outlive the VM.
            ScriptObject root = vm->getRootTable();
            tz::registerSpriteApi(root);
            tz::registerGuideApi(root);
        }
        // The preamble is left out, since it builds a rect from a renderer and an image that these
        // owners are refused.
        Outcome o = runIn(*vm, row.ownerA, row.ownerB, body);
        // A refusal is quiet: the creating natives return the null handle and the script runs to
        // its end. The pointer difference is the row's index, 0 to 3.
        EXPECT_EQ(o.fatal, "") << &row - rows;
        EXPECT_EQ(o.out, "true,true,true,true") << &row - rows;
        vm->destroy();
    }
    EXPECT_EQ(notAGuide[1], 2u);
    // The match's own guide still makes them.
    EXPECT_EQ(runIn(*guide->vm, match.get(), guide, body).out, "false,false,false,false");
}

// In a network match the guide reads the network object's sync delay.
TEST_F(GuideVM, NetworkStateFromTheNetworkObject) {
    // The base needs its global qualifier because the local type has the same name. A delay of 3
    // differs from the -1 that the guide reports without a network object.
    struct Net : ::Net {
        Net() : ::Net(nullptr, BRENK_INPUT_PORT{}) {}
        int getSyncDelay() override { return 3; }
    } net;
    // Set before the run, since the script asks during it. The object lives on this test's stack,
    // so the pointer is cleared again before the function ends and the fixture's TearDown runs.
    system->network = &net;
    Outcome o = run("::out = systemIsNetSync() + \",\" + systemGetNetSyncDelay();");
    system->network = nullptr;
    EXPECT_EQ(o.fatal, "");
    EXPECT_EQ(o.out, "true,3");
}

TEST_F(GuideVM, TokensAreLocalAndNeverAddresses) {
    // Taken before the guide exists, so that the later comparison covers the making of the guide
    // as well as its script.
    const uint64_t simulation = match->handles().issued(tz::HandleSequence::simulation);
    Outcome o = run("::out = (r != null) + \"\";");
    EXPECT_EQ(o.fatal, "");
    // Four objects in the local sequence; the simulation's tokens did not move.
    EXPECT_EQ(match->handles().issued(tz::HandleSequence::local), 4u);
    // Objects made by a guide must not advance the simulation's sequence, or the handles the
    // simulation gets next would depend on what the guide draws.
    EXPECT_EQ(match->handles().issued(tz::HandleSequence::simulation), simulation);
    // The four are the preamble's renderer, image, font and rect. Equal issued and live counts
    // mean that none of them has been ended yet.
    EXPECT_EQ(match->handles().liveCount(), 4u);
    // Tearing the guide down ends every token.
    match->destroyGuide();
    // The guide is gone, so the borrowed pointer is cleared too.
    guide = nullptr;
    EXPECT_EQ(match->handles().liveCount(), 0u);
}

// Comparing whole vectors checks order and length together: a native that is moved, added, dropped
// or renamed fails the test. Such a change has to be made in these lists as well.
TEST(GuideApi, RegistrationOrder) {
    const std::vector<std::u16string> sprite = {
        u"spriteDestroyImage", u"spriteGetImageSize", u"spriteDrawImageText", u"spriteDestroyFont",
        u"spriteDestroyRenderer", u"spriteGetRendererSize", u"spriteCreateRect", u"spriteDestroyRect",
        u"spriteGetRectLevel", u"spriteSetRectLevel", u"spriteSetRectEnable", u"spriteGetRectPivotX",
        u"spriteSetRectPivotX", u"spriteGetRectPivotY", u"spriteSetRectPivotY", u"spriteGetRectPivotPos",
        u"spriteSetRectPivotPos", u"spriteSetRectDrawReverseX", u"spriteSetRectDrawReverseY", u"spriteGetRectDrawX",
        u"spriteSetRectDrawX", u"spriteGetRectDrawY", u"spriteSetRectDrawY", u"spriteGetRectDrawPos",
        u"spriteSetRectDrawPos", u"spriteGetRectDrawWidth", u"spriteSetRectDrawWidth", u"spriteGetRectDrawHeight",
        u"spriteSetRectDrawHeight", u"spriteGetRectDrawSize", u"spriteSetRectDrawSize", u"spriteGetRectDrawPosSize",
        u"spriteSetRectDrawPosSize", u"spriteGetRectDrawRotation", u"spriteSetRectDrawRotation",
        u"spriteSetRectMapReverseX", u"spriteSetRectMapReverseY", u"spriteGetRectMapX", u"spriteSetRectMapX",
        u"spriteGetRectMapY", u"spriteSetRectMapY", u"spriteGetRectMapPos", u"spriteSetRectMapPos",
        u"spriteGetRectMapWidth", u"spriteSetRectMapWidth", u"spriteGetRectMapHeight", u"spriteSetRectMapHeight",
        u"spriteGetRectMapSize", u"spriteSetRectMapSize", u"spriteGetRectMapPosSize", u"spriteSetRectMapPosSize",
        u"spriteSetRectColor", u"spriteSetRectAlpha", u"spriteGetRectBlend", u"spriteSetRectBlend",
    };
    // Checks the expected list itself, so that a name lost while editing it shows up as a wrong
    // count.
    EXPECT_EQ(sprite.size(), 55u);
    EXPECT_EQ(tz::spriteApiNames(), sprite);
    // The natives that create images, fonts and renderers are in this list, while spriteCreateRect
    // is in the sprite list, as it works from handles the script already has.
    const std::vector<std::u16string> guide = {
        u"guideGetDrawType",        u"guideGetDrawTarget",      u"guideGetScreenPos",     u"systemGetCurrentFps",
        u"systemIsNetSync",         u"systemGetNetSyncDelay",   u"playerGetParameterValue", u"playerGetParameterRate",
        u"playerGetParameterRange", u"playerGetDamageTarget",   u"spriteCreateSystemImage", u"spriteCreateStageImage",
        u"spriteCreatePlayerImage", u"spriteCreateDynamicImage", u"spriteCreateFont",     u"spriteCreateRenderer",
    };
    EXPECT_EQ(tz::guideApiNames(), guide);
}

// The rate is the value's distance from min divided by the range: (30 - 0) / 120 is 0.25. A range
// of zero gives 0 instead of a division.
TEST(GuideApi, ParameterRateAndScreenPosition) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    struct Row {
        int32_t value, min;
        // The range is passed in ready made as max minus min, and is negative when the two are
        // reversed. In the last row both distance and range are negative, so the rate is still 1.
        float range, want;
    } rows[] = {
        {30, 0, 120.0f, 0.25f},
        {42, 5, 0.0f, 0.0f},   // min equal to max: no range
        {kMax, kMin, static_cast<float>(4294967295.0), 1.0f},  // value - min needs 33 bits
        {kMin, kMax, static_cast<float>(-4294967295.0), 1.0f},
    };
    // The comparison allows for float rounding, which matters in the wide rows: 4294967295 has no
    // exact float and is stored as 4294967296.
    for (const Row& r : rows) EXPECT_FLOAT_EQ(tz::parameterRate(r.value, r.min, r.range), r.want) << r.value;

    // The camera is used here without a match. Its setup has to run first, because the view and
    // projection passed on below are read straight from it.
    tz::CameraPlayer camera(nullptr, 0);
    camera.setup();
    // The default camera looks from (1, 2, 5) at the origin: the origin is the screen's centre.
    const D3DXVECTOR3 s = tz::screenPosition(camera.view, camera.projection, {0, 0, 0});
    // The centre is 0, 0 here, so these coordinates are measured from the middle of the screen and
    // not in pixels from a corner.
    EXPECT_NEAR(s.x, 0.0f, 1e-5);
    EXPECT_NEAR(s.y, 0.0f, 1e-5);
    // A depth strictly between 0 and 1 places the point between the near and far planes, in front
    // of the camera.
    EXPECT_GT(s.z, 0.0f);
    EXPECT_LT(s.z, 1.0f);
    camera.release();
}

} // namespace
