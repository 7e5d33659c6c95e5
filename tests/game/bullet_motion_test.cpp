// Bullet motions: the number reader and the scanner of the step texts, the compiler's case
// tables (every step kind, defaults, words, fallbacks, order), the motion table as a script
// writes it, and the motions the manager refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/BulletManager.h"
#include "game/BulletMotion.h"
#include "game/BulletTables.h"
#include "game/Match.h"
#include "game/MotionMath.h"
#include "game/StepText.h"
#include "script/ScriptHost.h"
#include "script/ScriptVM.h"
#include "tests/game/game_env.h"

namespace {

using tz::EventDefinition;
using tz::MotionStep;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Multiplies in double and narrows to float once at the end. The tests compare against this with
// EXPECT_EQ, so the order of operations matters: a product taken in float could differ in its last
// bit and fail rows whose angle is right.
float rad(float degrees) { return static_cast<float>(static_cast<double>(degrees) * 0.017453292); }

// The reader skips leading white space and takes the longest decimal prefix, so trailing text does
// no harm: "7deg" gives 7. An exponent without digits is dropped, so "1e+" gives 1, and "0x10"
// gives 0 because reading stops at the x.
TEST(StepText, DecimalNumbersInTheCLocale) {
    struct Row {
        const char16_t* text;
        double want;
    } rows[] = {
        {u"0.5", 0.5},          {u"  -2.25e1", -22.5}, {u"\t+7", 7.0},     {u".5", 0.5},
        {u"5.", 5.0},           {u"0.1", 0.1},         {u"1e", 1.0},       {u"1e+", 1.0},
        {u"2E-2x", 0.02},       {u"7deg", 7.0},        {u"1,5", 1.0},      {u"12 34", 12.0},
        // Not numbers here: no digits, hexadecimal, the C library's words, full-width digits.
        {u".", 0.0},            {u"-", 0.0},           {u"", 0.0},         {u"abc", 0.0},
        {u"0x10", 0.0},         {u"inf", 0.0},         {u"nan", 0.0},      {u"\uFF13", 0.0},
        // Beyond the range of a double, and below it.
        {u"1e400", kInf},       {u"-1e400", -kInf},    {u"1e-400", 0.0},   {u"4.9e-324", 4.9e-324},
    };
    for (const Row& r : rows) {
        // Infinities compare equal to themselves, so the overflow rows work with EXPECT_EQ. Zero
        // and minus zero compare equal too, so this loop cannot notice a lost sign; the signbit
        // checks after it do.
        const double got = tz::readDecimal(r.text);
        EXPECT_EQ(got, r.want) << std::u16string(r.text).size() << " units";
    }
    // The sign of an underflow stays.
    EXPECT_TRUE(std::signbit(tz::readDecimal(u"-1e-400")));
    EXPECT_TRUE(std::signbit(tz::readDecimal(u"-0")));
}

// The prefix picks the base: 0x for sixteen, a leading 0 for eight, otherwise ten. The value is
// formed in 64 bits and its low half is kept. So 4294967295, which is 0xFFFFFFFF, becomes -1, and
// -2147483649, whose low half is 0x7FFFFFFF, becomes the largest int32_t.
TEST(StepText, IntegersInBaseZeroCutTo32Bits) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    struct Row {
        const char16_t* text;
        int32_t want;
    } rows[] = {
        {u"10", 10},
        {u"  42", 42},
        {u"+7", 7},
        {u"-3", -3},
        {u"0x1F", 31},
        {u"0X1f", 31},
        {u"-0x10", -16},
        {u"010", 8},
        {u"08", 0},  // octal stops at the 8
        {u"0x", 0},
        {u"0xg", 0},
        {u"1.9", 1},
        {u"", 0},
        {u"x", 0},
        {u"-", 0},
        {u"\uFF11", 0},
        // The low 32 bits of the 64-bit value.
        {u"2147483648", kMin},
        {u"4294967295", -1},
        {u"4294967296", 0},
        {u"0x100000001", 1},
        {u"-2147483649", kMax},
        // Beyond 64 bits the value is the limit of its sign: INT64_MAX ends in 32 one bits,
        // INT64_MIN in 32 zero bits.
        {u"9223372036854775807", -1},
        {u"9223372036854775808", -1},
        {u"99999999999999999999999", -1},
        {u"0x8000000000000000", -1},
        {u"-9223372036854775808", 0},
        {u"-9223372036854775809", 0},
        {u"-0x8000000000000001", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(tz::readInteger(r.text), r.want) << std::u16string(r.text).size() << " units";
}

// One scanner walks one text, and each next call consumes an item whether or not it could be read
// as asked. The checks therefore depend on their order: 5, key=value, 7, -10, a full-width 1, an
// empty quoted word, tail. digitNext only looks ahead and consumes nothing.
TEST(StepText, ScannerItemsDigitsAndWords) {
    // The ideographic space U+3000 counts as white space like the blanks around it, and so does
    // the tab after key=value. That is why digitNext already sees the 5 before anything has been
    // read.
    tz::StepScanner s(u" \u3000 5 key=value\t7 -10 \uFF11 \"\" tail");
    EXPECT_FALSE(s.atEnd());
    EXPECT_TRUE(s.digitNext());
    EXPECT_EQ(s.nextFloat(), 5.0f);
    EXPECT_FALSE(s.digitNext());
    EXPECT_EQ(s.nextFloat(), 0.0f);  // "key=value" is one item
    EXPECT_EQ(s.nextInteger(), 7);
    EXPECT_FALSE(s.digitNext());  // a sign is not a digit
    // Room for three characters and the terminator. "-10" just fits, while "tail" is cut to "tai";
    // the cut-off letter is consumed with its word, since the scanner is at its end right
    // afterwards.
    char16_t word[4];
    ASSERT_TRUE(s.nextWord(word, 4));
    EXPECT_EQ(std::u16string(word), u"-10");
    EXPECT_TRUE(s.digitNext());  // full-width digits are digits
    EXPECT_EQ(s.nextFloat(), 0.0f);  // but not numbers
    // A false result has two meanings: an empty quoted word, as here, or the end of the text, as
    // in the last check. The empty word is still consumed, because the next call goes on to read
    // "tail".
    EXPECT_FALSE(s.nextWord(word, 4));  // "" is an empty word
    ASSERT_TRUE(s.nextWord(word, 4));
    EXPECT_EQ(std::u16string(word), u"tai");  // cut to the buffer
    EXPECT_TRUE(s.atEnd());
    EXPECT_EQ(s.nextFloat(), 0.0f);
    EXPECT_FALSE(s.nextWord(word, 4));
}

// One event with the given step texts, and two binds unless bindless.
EventDefinition event(int32_t frame, bool withBinds = true) {
    EventDefinition e;
    e.frame = frame;
    if (withBinds) {
        // The motion numbers 11 and 12 belong to no real motion. compileSteps works without a
        // manager and copies the binds unresolved, so they serve as marks that show whether the
        // binds arrived in order.
        e.binds.resize(2);
        e.binds[0].motion = 11;
        e.binds[1].motion = 12;
    }
    return e;
}

// Uses EXPECT because a fatal ASSERT cannot stand in a function that returns a value. If the
// compiler made no step, a default one is returned, so the caller's checks can go on without
// indexing an empty vector.
MotionStep onlyStep(const EventDefinition& e) {
    std::vector<MotionStep> steps = tz::compileSteps({e});
    EXPECT_EQ(steps.size(), 1u);
    return steps.empty() ? MotionStep{} : steps[0];
}

// Speeds become fixed point with 1024 to the unit: 0.125 gives 128. A missing target takes the
// starting speed and a missing acceleration is 0. Values too large stop at the int32_t limit, and
// the numbers are decimal only, so "0x10" as a target reads as 0.
TEST(MotionCompiler, MoveTexts) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Row {
        const char16_t* text;
        int32_t speed, target, acceleration;
    } rows[] = {
        {u"0.5", 512, 512, 0},       {u"0 2 0.125", 0, 2048, 128}, {u"1 -1.5", 1024, -1536, 0},
        {u"  3  ", 3072, 3072, 0},   {u"-0.0004", 0, 0, 0},        {u"1e10 0x10", kMax, 0, 0},
        {u"abc 1", 0, 1024, 0},
    };
    for (const Row& r : rows) {
        EventDefinition e = event(0);
        e.move = r.text;
        const MotionStep s = onlyStep(e);
        EXPECT_EQ(s.kind, tz::kStepMove);
        EXPECT_EQ(s.move.speed, r.speed) << std::u16string(r.text).size();
        EXPECT_EQ(s.move.targetSpeed, r.target);
        EXPECT_EQ(s.move.acceleration, r.acceleration);
        // The event does carry two binds; a move step must not take them over, as only spawn steps
        // use them.
        EXPECT_TRUE(s.binds.empty());
    }
}

// The first item is read as a number whatever it is. Up to two more numbers follow, each only if
// its item begins with a digit, and the rest are words, matched without regard to case and skipped
// when unknown. A missing end takes the start: "5 -10" gives 5 for both, since -10 is taken as a
// word.
TEST(MotionCompiler, LockOnTexts) {
    struct Row {
        const char16_t* text;
        float start, end, step;
        int32_t flags;
    } rows[] = {
        {u"5 10 0.5 continue", 5, 10, 0.5f, tz::kLockContinue},
        {u"5 -10", 5, 5, 0, 0},  // a sign makes a word
        {u"5 .5", 5, 5, 0, 0},   // so does a leading point
        {u"5 xz CONTINUE", 5, 5, 0, tz::kLockContinue | tz::kLockHorizontal},
        {u"5 10 XZ", 5, 10, 0, tz::kLockHorizontal},
        {u"5 10 0.5 1 continue", 5, 10, 0.5f, tz::kLockContinue},  // a fourth number is a word
        {u"5 10 other xz", 5, 10, 0, tz::kLockHorizontal},
        {u"5 10 \"\" continue", 5, 10, 0, 0},  // scanning stops at an empty word
        {u"continue", 0, 0, 0, 0},  // the first item is always the turn start
        {u"5 10 continuexxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 5, 10, 0, 0},
    };
    for (const Row& r : rows) {
        EventDefinition e = event(3);
        e.lockon = r.text;
        const MotionStep s = onlyStep(e);
        SCOPED_TRACE(std::u16string(r.text).size());
        EXPECT_EQ(s.kind, tz::kStepLockOn);
        EXPECT_EQ(s.frame, 3u);
        EXPECT_EQ(s.lockOn.turnStart, rad(r.start));
        EXPECT_EQ(s.lockOn.turnEnd, rad(r.end));
        EXPECT_EQ(s.lockOn.turnStep, rad(r.step));
        EXPECT_EQ(s.lockOn.lockFlags, r.flags);
    }
}

// A text holds an axis and angle, then a second axis and an angle range. The second axis is stored
// as its difference from the first: "0 0 1 10 1 1 1" gives 1, 1, 0. The angle range is kept as
// written, so 30 and 60 stay 30 and 60. Without a second axis the ranges are 0, not the negated
// first axis.
TEST(MotionCompiler, RotTextsWithRanges) {
    struct Row {
        const char16_t* text;
        float axis[3], range[3], angle, angleRange;
    } rows[] = {
        {u"0 1 0 30 0 1 0 60", {0, 1, 0}, {0, 0, 0}, 30, 60},
        {u"1 0 0 45", {1, 0, 0}, {0, 0, 0}, 45, 0},
        {u"0 0 1 10 1 1 1", {0, 0, 1}, {1, 1, 0}, 10, 0},
        {u"1 2 3", {1, 2, 3}, {0, 0, 0}, 0, 0},
        {u"0 1 0 720 0 1 0 -30", {0, 1, 0}, {0, 0, 0}, 720, -30},  // no wrap until the draw
    };
    for (const Row& r : rows) {
        // Fixed and spinning turns share one text format, so each row runs through both lists and
        // only the kind of the step may differ.
        for (bool spin : {false, true}) {
            EventDefinition e = event(0);
            (spin ? e.spins : e.rotations).push_back(r.text);
            const MotionStep s = onlyStep(e);
            SCOPED_TRACE(std::u16string(r.text).size());
            EXPECT_EQ(s.kind, spin ? tz::kStepDrot : tz::kStepRot);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(s.rotation.axisBase[i], r.axis[i]);
                EXPECT_EQ(s.rotation.axisRange[i], r.range[i]);
            }
            EXPECT_EQ(s.rotation.angleBase, rad(r.angle));
            EXPECT_EQ(s.rotation.angleRange, rad(r.angleRange));
        }
    }
}

// Transforms as a direction: only the rotation part of the matrix counts and a translation would
// be ignored. The vector is a row on the left of the matrix.
D3DXVECTOR3 turned(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

// An array of texts is folded into a single axis and angle, the last text acting first. The result
// is judged by what it does to sample vectors, because one turn has several descriptions: 90
// degrees about an axis equals 270 about the opposite one.
TEST(MotionCompiler, RotsArraysComposeIntoOneTurn) {
    struct Row {
        std::vector<std::u16string> texts;
        // The same turn as successive matrix rotations (row vectors: first one applied first).
        std::vector<std::pair<D3DXVECTOR3, float>> applied;
    } rows[] = {
        {{u"0 1 0 90", u"1 0 0 90"}, {{{1, 0, 0}, 90}, {{0, 1, 0}, 90}}},
        {{u"0 0 2 30", u"0 3 0 45", u"1 0 0 60"}, {{{1, 0, 0}, 60}, {{0, 1, 0}, 45}, {{0, 0, 1}, 30}}},
        // Angles outside 0 to 360 degrees come into range before they are combined.
        {{u"0 1 0 370", u"1 0 0 -350"}, {{{1, 0, 0}, 10}, {{0, 1, 0}, 10}}},
    };
    const D3DXVECTOR3 probes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3f, -0.5f, 0.8f}};
    for (const Row& r : rows) {
        for (bool spin : {false, true}) {
            EventDefinition e = event(0);
            (spin ? e.spins : e.rotations) = r.texts;
            const MotionStep s = onlyStep(e);
            // The folded form has no random part, so the ranges must be zero; anything else would
            // make the combined turn vary when it is drawn.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(s.rotation.axisRange[i], 0.0f);
            EXPECT_EQ(s.rotation.angleRange, 0.0f);
            D3DXQUATERNION q;
            const D3DXVECTOR3 axis{s.rotation.axisBase[0], s.rotation.axisBase[1], s.rotation.axisBase[2]};
            D3DXQuaternionRotationAxis(&q, &axis, s.rotation.angleBase);
            D3DXMATRIX got, want, step;
            D3DXMatrixRotationQuaternion(&got, &q);
            D3DXMatrixIdentity(&want);
            for (const auto& [a, degrees] : r.applied) {
                D3DXQUATERNION qs;
                // D3DX normalizes the axis it is given, so axes of length 2 or 3 in the texts
                // match the unit axes listed here. The slightly different degree factor, and the
                // rounding of the composition, are covered by the tolerance of the comparisons
                // below.
                D3DXQuaternionRotationAxis(&qs, &a, degrees * 3.14159265f / 180.0f);
                D3DXMatrixRotationQuaternion(&step, &qs);
                D3DXMatrixMultiply(&want, &want, &step);
            }
            for (const D3DXVECTOR3& p : probes) {
                const D3DXVECTOR3 g = turned(p, got), w = turned(p, want);
                EXPECT_NEAR(g.x, w.x, 2e-5f);
                EXPECT_NEAR(g.y, w.y, 2e-5f);
                EXPECT_NEAR(g.z, w.z, 2e-5f);
            }
        }
    }
}

// Interval and repeat are read as base-zero integers, so "0x10 010" gives 16 and 8, and negative
// values pass through unchanged. Pattern words are stored counted from zero: r2 becomes 1 and R4
// becomes 3. Contact texts have no numbers, and their interval and repeat stay 0.
TEST(MotionCompiler, SpawnTextsPatternsAndAxes) {
    struct Row {
        int32_t kind;
        const char16_t* text;
        int32_t interval, repeat, pattern, axis, collFlags;
    } rows[] = {
        {tz::kStepGenRand, u"3 2", 3, 2, 0, 0, 0},
        {tz::kStepGenSet, u"-1 -5", -1, -5, 0, 0, 0},
        {tz::kStepGenSet, u"0x10 010", 16, 8, 0, 0, 0},
        {tz::kStepGenRand, u"7", 7, 0, 0, 0, 0},
        {tz::kStepGenPat, u"10 3 R4", 10, 3, 3, 0, 0},
        {tz::kStepGenPat, u"10 3 r5", 10, 3, 4, 0, 0},
        {tz::kStepGenPat, u"1 1 r2 extra", 1, 1, 1, 0, 0},
        // Words outside the table fall back to r1 and x.
        {tz::kStepGenPat, u"10 3 r9", 10, 3, 0, 0, 0},
        {tz::kStepGenPat, u"10 3", 10, 3, 0, 0, 0},
        {tz::kStepGenPat, u"10 3 r1111111111", 10, 3, 0, 0, 0},
        {tz::kStepGenColl, u"xz exit", 0, 0, 0, tz::kContactXZ, tz::kContactExit},
        {tz::kStepGenColl, u"Y", 0, 0, 0, tz::kContactY, 0},
        {tz::kStepGenColl, u"z other EXIT", 0, 0, 0, tz::kContactZ, tz::kContactExit},
        {tz::kStepGenColl, u"w exit", 0, 0, 0, tz::kContactX, tz::kContactExit},
        {tz::kStepGenColl, u"exit", 0, 0, 0, tz::kContactX, 0},  // the first word is the axis
    };
    for (const Row& r : rows) {
        EventDefinition e = event(9);
        // Must list the texts in the order of the step kinds, because the row's kind minus
        // kStepGenRand is the index. This also needs the four spawn kinds to have consecutive
        // values.
        std::u16string* texts[] = {&e.genRand, &e.genSet, &e.genPat, &e.genColl};
        *texts[r.kind - tz::kStepGenRand] = r.text;
        const MotionStep s = onlyStep(e);
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << ", " << std::u16string(r.text).size() << " units");
        EXPECT_EQ(s.kind, r.kind);
        EXPECT_EQ(s.frame, 9u);
        EXPECT_EQ(s.spawn.interval, r.interval);
        EXPECT_EQ(s.spawn.repeat, r.repeat);
        EXPECT_EQ(s.spawn.pattern, r.pattern);
        EXPECT_EQ(s.spawn.axis, r.axis);
        EXPECT_EQ(s.spawn.collFlags, r.collFlags);
        ASSERT_EQ(s.binds.size(), 2u);
        EXPECT_EQ(s.binds[1].motion, 12);
    }
}

// Steps come out in a fixed order within an event, whatever order the fields were filled in; the
// first event is filled backwards to show it. Events themselves keep the order of the list. Here
// the late event gives eight steps, the early one gives one, and the other two give none.
TEST(MotionCompiler, StepOrderFramesAndMissingSteps) {
    EventDefinition late = event(10);
    late.genColl = u"x exit";
    late.genPat = u"1 1 r2";
    late.genSet = u"1 1";
    late.genRand = u"1 1";
    late.spins = {u"0 1 0 1"};
    late.rotations = {u"0 1 0 1"};
    late.lockon = u"1";
    late.move = u"1";
    EventDefinition early = event(-3);  // counts as 0
    early.move = u"2";
    EventDefinition bindless = event(4, false);
    bindless.genRand = u"3 2";  // no binds: no spawn step
    bindless.genColl = u"x exit";
    bindless.lockon = u"";      // empty: no step
    EventDefinition nothing = event(6);
    nothing.rotations.clear();

    const std::vector<MotionStep> steps = tz::compileSteps({late, early, bindless, nothing});
    const int32_t kinds[] = {tz::kStepMove,   tz::kStepLockOn, tz::kStepRot,    tz::kStepDrot,  tz::kStepGenRand,
                             tz::kStepGenSet, tz::kStepGenPat, tz::kStepGenColl, tz::kStepMove};
    // Stops the test on a wrong count, since the loop indexes kinds by the position of the step.
    ASSERT_EQ(steps.size(), std::size(kinds));
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, kinds[i]) << i;
        // Not sorted: the event of frame 10 stays first.
        EXPECT_EQ(steps[i].frame, i < 8 ? 10u : 0u) << i;
        // Relies on the spawn kinds being numbered after the movement kinds, so a single
        // comparison separates the steps that carry binds from those that do not.
        EXPECT_EQ(steps[i].binds.size(), steps[i].kind >= tz::kStepGenRand ? 2u : 0u) << i;
    }
    EXPECT_TRUE(tz::compileSteps({}).empty());
}

// ---- the table as a script writes it ----

class MotionTable : public gametest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        static_cast<::Engine&>(match).setup(nullptr);
        vm = new ScriptVM(match.scriptHost());
    }
    // Undoes the setup from the inside out: the held script object lets go of its table before the
    // script host is cleared, and the base fixture is taken down last.
    void TearDown() override {
        result.release();
        match.scriptHost()->clear();
        GameTest::TearDown();
    }
    // Runs a script whose init function returns the given table literal, so the readers see a
    // genuine script value. The returned reference is to the fixture's one result object: the next
    // call replaces its content, so read one table before making another.
    const ScriptObject& table(const std::string& source) {
        writeScript("table", "function init() { return " + source + "; }");
        result = vm->runInFolder(nullptr, u"table", &match, nullptr);
        EXPECT_EQ(result.type(), OT_TABLE);
        return result;
    }
    tz::MotionDefinition read(const std::string& source) { return tz::readMotionTable(table(source)); }

    // Declared before result, so it is destroyed after it; the object produced by a script does
    // not outlive the engine it ran in.
    tz::Engine match;
    ScriptVM* vm = nullptr;
    ScriptObject result;
};

// Covers the reader's leniency in one table: fractions are cut (60.9 gives 60), values of the
// wrong type count as absent, and an events element that is not a table is dropped without leaving
// an empty event, so four elements give three events.
TEST_F(MotionTable, KeysEventsAndBinds) {
    const tz::MotionDefinition d = read(R"({
        type = 7, flags = 3, timeout = 60.9,
        events = [
            { frame = -4, move = "1", rot = "0 1 0 30", rots = ["1 0 0 10", "0 1 0 5"],
              drots = ["0 1 0 90", "1 0 0 90"],
              binds = [5, Vec3(1, 2, 3), Vec3(0, 2, 0), 90, Vec3(0, 0, 0.5),
                       6, null, null, 45.0, null,
                       8, Vec3(0, 0, 1), Vec3(1, 0, 0), 0.00005, null,
                       9, null],
              genRand = "3 2" },
            "not a table",
            { lockon = "5", rots = "0 0 1 15", genPat = "1 1 r2" },
            { frame = 7.9, drot = 5, move = 2, rots = [] }
        ]
    })");
    EXPECT_EQ(d.type, 7);
    EXPECT_EQ(d.flags, 3);
    EXPECT_EQ(d.timeout, 60);
    EXPECT_FALSE(d.pairs.has_value());  // the pair reader's, not this reader's
    ASSERT_EQ(d.events.size(), 3u);

    const EventDefinition& e = d.events[0];
    // The reader keeps a negative frame as written; it is compileSteps that turns it into 0.
    EXPECT_EQ(e.frame, -4);
    EXPECT_EQ(e.move, u"1");
    ASSERT_EQ(e.rotations.size(), 1u);  // "rot" wins over "rots"
    EXPECT_EQ(e.rotations[0], u"0 1 0 30");
    ASSERT_EQ(e.spins.size(), 2u);
    EXPECT_EQ(e.spins[1], u"1 0 0 90");
    EXPECT_EQ(e.genRand, u"3 2");
    // Seventeen elements: three binds, the last two elements ignored.
    ASSERT_EQ(e.binds.size(), 3u);
    // A bind is five elements in a row: motion, offset, turn axis, angle in degrees, target
    // offset. Seventeen elements make three binds with two left over. Vectors become fixed point,
    // so an offset of 1, 2, 3 is stored as 1024, 2048, 3072.
    const tz::SpawnBind& b0 = e.binds[0];
    EXPECT_EQ(b0.motion, 5);
    EXPECT_EQ(b0.offset[0], 1024);
    EXPECT_EQ(b0.offset[1], 2048);
    EXPECT_EQ(b0.offset[2], 3072);
    D3DXQUATERNION want;
    const D3DXVECTOR3 up{0, 1, 0};
    D3DXQuaternionRotationAxis(&want, &up, 90.0f * 0.017453292f);
    EXPECT_EQ(b0.rotation.x, want.x);
    EXPECT_EQ(b0.rotation.y, want.y);
    EXPECT_EQ(b0.rotation.z, want.z);
    EXPECT_EQ(b0.rotation.w, want.w);
    EXPECT_EQ(b0.targetOffset[2], 512);
    for (int i = 1; i < 3; ++i) {
        // No axis, or an angle below 0.0001 degree: no turn.
        const tz::SpawnBind& b = e.binds[i];
        EXPECT_EQ(b.rotation.x, 0.0f);
        EXPECT_EQ(b.rotation.y, 0.0f);
        EXPECT_EQ(b.rotation.z, 0.0f);
        EXPECT_EQ(b.rotation.w, 1.0f);
        EXPECT_EQ(b.targetOffset[0], 0);
    }
    EXPECT_EQ(e.binds[1].offset[0], 0);
    EXPECT_EQ(e.binds[2].offset[2], 1024);

    const EventDefinition& pat = d.events[1];
    EXPECT_EQ(pat.frame, 0);
    EXPECT_EQ(pat.lockon, u"5");
    ASSERT_EQ(pat.rotations.size(), 1u);  // a string under "rots" is one text
    EXPECT_TRUE(pat.binds.empty());

    const EventDefinition& odd = d.events[2];
    EXPECT_EQ(odd.frame, 7);
    EXPECT_TRUE(odd.spins.empty());  // not a string
    EXPECT_TRUE(odd.move.empty());
    EXPECT_TRUE(odd.rotations.empty());

    // Compiled: move, rot, drot and genRand from the first event, lockon and rot from the
    // second (its genPat has no binds), nothing from the third.
    const std::vector<MotionStep> steps = tz::compileSteps(d.events);
    const int32_t kinds[] = {tz::kStepMove, tz::kStepRot, tz::kStepDrot, tz::kStepGenRand, tz::kStepLockOn, tz::kStepRot};
    ASSERT_EQ(steps.size(), std::size(kinds));
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].kind, kinds[i]) << i;
    EXPECT_EQ(steps[3].binds.size(), 3u);
}

// Absent keys read as 0 or empty, and so does an events value of the wrong shape. A null script
// object is accepted as an empty table, and none of this may be reported as a fatal error.
TEST_F(MotionTable, MissingKeysAndAnEmptyTable) {
    const tz::MotionDefinition d = read("{ events = { frame = 2 } }");  // not an array
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.timeout, 0);
    EXPECT_TRUE(d.events.empty());
    EXPECT_TRUE(tz::readMotionTable(ScriptObject(nullptr)).events.empty());
    EXPECT_EQ(fatalCount(), 0);
}

// The side and the folder come from the caller, the rest from the table. The reader cuts fractions
// but does not limit ranges, so a negative level reaches the definition unchanged. A name that is
// not a string reads as empty.
TEST_F(MotionTable, TypeTables) {
    const tz::BulletTypeDefinition d = tz::readTypeTable(
        table(R"({ geometryName = "shot", victimLevel = -2, victimCost = 4, erosionLevel = 3.7,
                   erosionCost = 2147483647, count = 40, notifyPlayers = [3, -10] })"),
        1, u"tz/player/miral");
    EXPECT_EQ(d.side, 1);
    EXPECT_EQ(std::u16string(d.folder), u"tz/player/miral");
    EXPECT_EQ(d.geometryName, u"shot");
    EXPECT_EQ(d.victimLevel, -2);  // the manager reads it as 0
    EXPECT_EQ(d.victimCost, 4);
    EXPECT_EQ(d.erosionLevel, 3);
    EXPECT_EQ(d.erosionCost, 2147483647);
    EXPECT_EQ(d.count, 40);
    EXPECT_TRUE(d.pairs.empty());  // the pair reader's
    const tz::BulletTypeDefinition empty = tz::readTypeTable(table("{ geometryName = 5 }"), 0, nullptr);
    EXPECT_TRUE(empty.geometryName.empty());
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(fatalCount(), 0);
}

// The default target is -1, meaning none, and only 0 and 1 are accepted after the fraction is cut:
// 1.5 gives 1, while 2 falls back to -1. A turn needs both an axis and an angle; the axis may have
// any length, as the row with length 3 shows.
TEST_F(MotionTable, SpawnTables) {
    struct Row {
        const char* source;
        int32_t position[3];
        float turnedX[3];  // (1, 0, 0) turned by the rotation
        int32_t target;
        int32_t targetOffset[3];
    } rows[] = {
        {"{}", {0, 0, 0}, {1, 0, 0}, -1, {0, 0, 0}},
        {"{ pos = Vec3(1, 2, -0.5), target = 0, targetOffset = Vec3(0, 1, 0) }", {1024, 2048, -512}, {1, 0, 0}, 0,
         {0, 1024, 0}},
        {"{ rotAxis = Vec3(0, 3, 0), rotAngle = 90, target = 1 }", {0, 0, 0}, {0, 0, -1}, 1, {0, 0, 0}},
        {"{ rotAngle = 90 }", {0, 0, 0}, {1, 0, 0}, -1, {0, 0, 0}},  // an angle without an axis: no turn
        {"{ rotAxis = Vec3(0, 0, 1) }", {0, 0, 0}, {1, 0, 0}, -1, {0, 0, 0}},
        {"{ target = 2 }", {0, 0, 0}, {1, 0, 0}, -1, {0, 0, 0}},  // no such player: no target
        {"{ target = -1 }", {0, 0, 0}, {1, 0, 0}, -1, {0, 0, 0}},
        {"{ target = 1.5 }", {0, 0, 0}, {1, 0, 0}, 1, {0, 0, 0}},
        {"{ pos = null, target = null }", {0, 0, 0}, {1, 0, 0}, -1, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.source);
        const tz::SpawnTable s = tz::readSpawnTable(table(r.source));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.position[i], r.position[i]);
            EXPECT_EQ(s.targetOffset[i], r.targetOffset[i]);
        }
        EXPECT_EQ(s.target, r.target);
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &s.rotation);
        // Checks the effect of the rotation instead of its four components, since a quaternion and
        // its negation are the same turn. With row vectors, 90 degrees about +y carry +x to -z.
        // The tolerance is needed because the cosine of a float right angle is not exactly 0.
        const D3DXVECTOR3 x = turned({1, 0, 0}, m);
        EXPECT_NEAR(x.x, r.turnedX[0], 1e-6f);
        EXPECT_NEAR(x.y, r.turnedX[1], 1e-6f);
        EXPECT_NEAR(x.z, r.turnedX[2], 1e-6f);
    }
    EXPECT_EQ(fatalCount(), 0);
}

// ---- motions the manager makes and refuses ----

TEST(MotionCompiler, AMotionNeedsALiveTypeOfEitherSide) {
    // Declared before the manager, which is given its address, so the engine is still there when
    // the manager is destroyed.
    tz::Engine match;
    tz::BulletManager m;
    m.setup(&match);
    tz::BulletTypeDefinition t0, t1;
    t0.side = 0;
    t1.side = 1;
    tz::BulletType* type0 = m.defineType(t0);
    tz::BulletType* type1 = m.defineType(t1);
    ASSERT_TRUE(type0 && type1);

    tz::MotionDefinition d;
    d.events.push_back(event(0));
    d.events[0].move = u"1";
    // A definition names its type by the token's number, not by pointer; compileMotion looks the
    // number up and yields null when no live type has it.
    d.type = static_cast<int32_t>(type1->token.value());
    d.flags = 2;
    d.timeout = 30;
    d.pairs = std::vector<tz::ParameterPair>{{3, -10}, {tz::kPairsEnd, 0}};
    tz::BulletMotion* motion = m.compileMotion(d);  // another side's type is valid
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->type, type1);
    EXPECT_EQ(motion->flags, 2);
    EXPECT_EQ(motion->timeout, 30);
    ASSERT_TRUE(motion->pairs.has_value());
    EXPECT_EQ(motion->pairs->size(), 2u);
    ASSERT_EQ(motion->steps.size(), 1u);
    EXPECT_EQ(motion->steps[0].move.speed, 1024);
    EXPECT_GT(motion->token.value(), type1->token.value());
    EXPECT_EQ(m.findMotion(static_cast<int32_t>(motion->token.value())), motion);

    // Both numbers are copied before removeSide takes away the type and the motion built on it;
    // after that call the pointers type1 and motion must not be followed.
    const int32_t motionHandle = static_cast<int32_t>(motion->token.value());
    const int32_t staleType = static_cast<int32_t>(type1->token.value());
    m.removeSide(1);
    // In turn: zero, a negative number, a type that has been removed, the handle of a motion
    // instead of a type, and a number that no type here was given.
    for (int32_t refused : {0, -1, staleType, motionHandle, 999}) {
        d.type = refused;
        EXPECT_EQ(m.compileMotion(d), nullptr) << refused;
    }
    // Shows two things: the refused definitions left nothing behind, and the earlier motion went
    // away together with its type's side.
    EXPECT_EQ(m.motions().size(), 0u);
    d.type = static_cast<int32_t>(type0->token.value());
    // Having no pairs differs from having an empty list: a motion without its own must stay
    // without a value, as hits then fall back to the pairs of its type.
    d.pairs.reset();
    tz::BulletMotion* own = m.compileMotion(d);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->pairs.has_value());
}

} // namespace
