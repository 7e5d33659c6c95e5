// The input engine's default mapping and checked indices, its input script and the owners its
// natives trust, and the controllers' flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/Controller.h"
#include "game/InputEngine.h"
#include "os/text/cp932.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"
#include "tests/game/game_env.h"

namespace {

// Each test sets these fields directly and reads polls afterwards. v has 24 places, so count can
// be raised to 24, eight more than a row of the engine holds.
struct FakeDevice {
    uint32_t count = 16;
    float v[24] = {};
    int polls = 0;
    // Bit i marks button i as analog in buttonFlag: 0x2 marks button 1 and leaves button 0
    // digital.
    uint32_t analogMask = 0;
    // What a poll reads from the device into v, when set.
    const float* polled = nullptr;
};

// The port keeps the bare pointer d, so the fake must outlive whatever uses the port. A null d
// gives the zeroed port, with null device and null functions, that stands for a device that is not
// there.
BRENK_INPUT_PORT portOver(FakeDevice* d) {
    BRENK_INPUT_PORT p{};
    if (!d) return p;
    p.device = d;
    p.poll = [](void* x) {
        auto* f = static_cast<FakeDevice*>(x);
        ++f->polls;
        // Values put in polled reach v at the poll and not before, so a test can tell whether a
        // reader came after it. With polled null, v stays as the test set it.
        if (f->polled) std::copy(f->polled, f->polled + 24, f->v);
    };
    p.buttonCount = [](void* x) { return static_cast<FakeDevice*>(x)->count; };
    p.buttonFlag = [](void* x, uint32_t i) { return (static_cast<FakeDevice*>(x)->analogMask >> i) & 1u; };
    p.buttonValue = [](void* x, uint32_t i) { return static_cast<FakeDevice*>(x)->v[i]; };
    return p;
}

// The fakes are declared before the engine, so they are built first and destroyed last: the
// engine's ports point at them.
struct Inputs {
    FakeDevice keyboard, pad0, pad1;
    tz::InputEngine engine;
    explicit Inputs(bool withKeyboard = true, ScriptHost* host = nullptr) : engine(host, nullptr, nullptr, 0) {
        BRENK_INPUT_PORT pads[4] = {portOver(&pad0), portOver(&pad1), {}, {}};
        // The pads have types 5 and 6 and the keyboard 3, so a type read back tells which device
        // answered. Slots 2 and 3 hold no pad.
        uint32_t types[4] = {5, 6, 0, 0};
        engine.setPorts(withKeyboard ? portOver(&keyboard) : BRENK_INPUT_PORT{}, 3, pads, types);
    }
};

TEST(InputEngine, KeyboardMergesIntoRowZeroAsTheLargerValue) {
    Inputs in;
    // Each source is the larger one once: button 0 merges 0.3 and 0.8 to 0.8, button 1 merges 0.9
    // and 0.2 to 0.9. A merge that let one device overwrite the other would fail one of the two.
    in.pad0.v[0] = 0.3f;
    in.keyboard.v[0] = 0.8f;
    in.pad0.v[1] = 0.9f;
    in.keyboard.v[1] = 0.2f;
    in.pad1.v[0] = 1.0f;
    in.keyboard.v[15] = 1.0f;
    in.engine.update();
    EXPECT_FLOAT_EQ(in.engine.value(0, 0), 0.8f);
    EXPECT_FLOAT_EQ(in.engine.value(0, 1), 0.9f);
    EXPECT_FLOAT_EQ(in.engine.value(0, 15), 1.0f);
    EXPECT_FLOAT_EQ(in.engine.value(1, 0), 1.0f) << "pad 1 fills row 1";
    EXPECT_FLOAT_EQ(in.engine.value(1, 15), 0.0f) << "the keyboard reaches row 0 only";
    EXPECT_EQ(in.pad0.polls, 1);
    EXPECT_EQ(in.keyboard.polls, 1);
    // Cleared every frame.
    in.keyboard.v[0] = 0.0f;
    in.pad0.v[0] = 0.0f;
    // A row that kept last frame's maximum would still read 0.8 after this.
    in.engine.update();
    EXPECT_FLOAT_EQ(in.engine.value(0, 0), 0.0f);
}

TEST(InputEngine, ADeviceWithMoreButtonsThanARowFillsSixteen) {
    Inputs in;
    in.pad1.count = 24;
    for (float& x : in.pad1.v) x = 1.0f;
    in.keyboard.count = 24;
    in.engine.update();  // under the sanitizers a write past the row would show
    for (uint32_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(in.engine.value(1, i), 1.0f);
    // Row 2 has no pad, so a value here could come from pad 1's extra buttons running over the end
    // of row 1.
    EXPECT_FLOAT_EQ(in.engine.value(2, 0), 0.0f);
}

TEST(InputEngine, DeviceNumbersAndPortRowsAreChecked) {
    Inputs in(false);
    EXPECT_FALSE(in.engine.hasKeyboard());
    EXPECT_TRUE(in.engine.hasPad(0));
    EXPECT_TRUE(in.engine.hasPad(1));
    EXPECT_FALSE(in.engine.hasPad(2));
    EXPECT_FALSE(in.engine.hasPad(4));
    // A missing pad (device 3) has an all-zero port; beyond 4 there is none.
    ASSERT_NE(in.engine.device(3), nullptr);
    // Device 0 is the keyboard and device n is pad n - 1, so device 3 is the empty pad slot 2.
    EXPECT_EQ(in.engine.device(3)->device, nullptr);
    EXPECT_EQ(in.engine.device(5), nullptr);
    // Number -1 gives the keyboard's type, even though this engine was handed an empty keyboard
    // port.
    EXPECT_EQ(in.engine.deviceType(-1), 3u);
    EXPECT_EQ(in.engine.deviceType(2), 6u);
    EXPECT_EQ(in.engine.deviceType(3), 0u);
    struct Row {
        int port, button;
        bool ok;
    } rows[] = {{0, 0, true}, {3, 15, true}, {4, 0, false}, {-1, 0, false}, {0, 16, false}, {0, -1, false}};
    // Ports 0 to 3 and buttons 0 to 15 are accepted; the refused pairs lie one step outside either
    // end of a range.
    for (const Row& r : rows) EXPECT_EQ(in.engine.setValue(r.port, r.button, 0.7f), r.ok) << r.port << "," << r.button;
    EXPECT_FLOAT_EQ(in.engine.value(3, 15), 0.7f);
    EXPECT_FLOAT_EQ(in.engine.value(4, 0), 0.0f);
    // The row port reads the row: 16 digital buttons.
    BRENK_INPUT_PORT row = in.engine.rowPort(3);
    EXPECT_EQ(row.buttonCount(row.device), 16u);
    EXPECT_EQ(row.buttonFlag(row.device, 15), 0u);
    EXPECT_FLOAT_EQ(row.buttonValue(row.device, 15), 0.7f);
    EXPECT_FLOAT_EQ(row.buttonValue(row.device, 99), 0.0f);
    EXPECT_EQ(in.engine.rowPort(4).device, nullptr);
}

// Input scripts from the executable folder's pack.
class InputScript : public gametest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        registerPack();
    }
    // A member of the fixture, so it outlives the engines and script machines that the test bodies
    // create over it.
    ScriptHost host;
};

TEST_F(InputScript, RowsFromTheScriptOverDevicesPolledFirst) {
    // suspend() hands control back with the loop still open, so one update makes one pass. The two
    // calls with a bad port or button must not stop the script, or seen would not be set.
    writeScript("tz/sys/input", R"(
function work() {
    while (true) {
        local pad = inputGetDevicePad(1);
        inputSetButtonState(2, 3, inputGetDeviceButtonState(pad, 4));
        inputSetButtonState(0, 15, inputGetDeviceButtonState(inputGetDeviceKeyboard(), 0));
        inputSetButtonState(4, 0, 1.0);  // no such port: nothing
        inputSetButtonState(0, 16, 1.0);  // no such button
        ::seen <- inputGetDeviceButtonCount(pad) + "," + inputGetDeviceType(pad) + "," + inputGetDevicePad(2) + "," +
                  inputGetDevicePad(4) + "," + inputGetDevicePad(-1);
        suspend();
    }
})");
    Inputs in(true, &host);
    float padNow[24] = {}, keysNow[24] = {};
    padNow[4] = 0.75f;
    keysNow[0] = 1.0f;
    in.pad1.polled = padNow;
    in.keyboard.polled = keysNow;
    // The default mapping would carry this to row 0, button 0.
    in.pad0.v[0] = 1.0f;
    in.engine.customise(u"tz/sys/input");
    ASSERT_NE(in.engine.inputVM(), nullptr);
    in.engine.update();
    EXPECT_EQ(fatalCount(), 0);
    EXPECT_FLOAT_EQ(in.engine.value(2, 3), 0.75f) << "the pad was polled before the script read it";
    EXPECT_FLOAT_EQ(in.engine.value(0, 15), 1.0f) << "the keyboard too";
    EXPECT_FLOAT_EQ(in.engine.value(0, 0), 0.0f) << "no default mapping under a script";
    EXPECT_EQ(in.pad0.polls, 1);
    const char16_t* seen = in.engine.inputVM()->getRootTable().getSlotString(u"seen");
    // Pad 1 is device 2, with 16 buttons and type 6. Pad 2 is an empty slot, 4 and -1 are out of
    // range, and all three give -1.
    EXPECT_EQ(os::utf16ToUtf8(seen ? seen : u""), "16,6,-1,-1,-1");
    in.engine.customise(nullptr);
    EXPECT_EQ(in.engine.inputVM(), nullptr);
}

// The natives trust their VM's owner A only when it is an input engine alive now: a VM owned
// otherwise reads no device and writes no row (and no word of it is read as an engine).
TEST_F(InputScript, OwnersOtherThanALiveInputEngineAreRefused) {
    // The last term reads the keyboard's own button 0, which rests at 0, and not the row that the
    // first call has just set to 0.25. It is therefore true for the live engine as well.
    writeScript("tz/sys/foreign",
                "inputSetButtonState(0, 0, 0.25);"
                "::out <- inputGetDeviceKeyboard() + \",\" + inputGetDevicePad(0) + \",\" + inputGetDeviceButtonCount(0) +"
                " \",\" + inputGetDeviceType(0) + \",\" + (inputGetDeviceButtonState(0, 0) == 0.0);");
    Inputs in(true, &host);
    // Readable memory with a known pattern: a write made through it as if it were an engine would
    // show when the pattern is compared at the end.
    float notAnEngine[128];
    std::fill(std::begin(notAnEngine), std::end(notAnEngine), 3.0f);
    // This engine is ended before the loop, so that its address is one that used to be valid.
    auto ended = std::make_unique<tz::InputEngine>(&host, nullptr, nullptr, 0);
    void* gone = ended.get();
    ended.reset();
    struct Row {
        void* owner;
        const char* out;
    } rows[] = {{notAnEngine, "-1,-1,0,0,true"}, {nullptr, "-1,-1,0,0,true"}, {gone, "-1,-1,0,0,true"},
                {&in.engine, "0,1,16,3,true"}};
    for (const Row& row : rows) {
        ScriptVM* vm = new ScriptVM(&host);
        {
            // The handle to the root table ends with this block, before the script runs and before
            // its machine is destroyed.
            ScriptObject root = vm->getRootTable();
            tz::bindInputNatives(root);
        }
        vm->run(u"tz/sys/foreign", row.owner, row.owner);
        const char16_t* out = vm->getRootTable().getSlotString(u"out");
        // A script that stopped early leaves no out slot; the null then becomes an empty string,
        // which fails the comparison instead of crashing. The pointer difference is the row's
        // index.
        EXPECT_EQ(os::utf16ToUtf8(out ? out : u""), row.out) << &row - rows;
        vm->destroy();
    }
    EXPECT_EQ(fatalCount(), 0);
    for (float f : notAnEngine) ASSERT_EQ(f, 3.0f);
    EXPECT_FLOAT_EQ(in.engine.value(0, 0), 0.25f) << "only the live engine took the value";
}

TEST(ControllerBrain, FlagsFollowTheValues) {
    struct Step {
        float value;
        bool held, pressed, special;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"exactly 0.5 holds, 0.49 releases", {{0.5f, true, true, false}, {0.49f, false, false, false}}},
        {"rest to full is pressed and special", {{0.0f, false, false, false}, {1.0f, true, true, true}}},
        {"half to full is neither", {{0.5f, true, true, false}, {1.0f, true, false, false}}},
        {"held stays without a new press", {{1.0f, true, true, true}, {1.0f, true, false, false}, {0.0f, false, false, false}, {0.6f, true, true, false}}},
    };
    for (const Case& c : cases) {
        // A fresh brain for each case starts from rest, which is why a first step of 0.5 already
        // counts as a press.
        tz::ControllerBrain brain(nullptr, u"", 0, 1);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            ASSERT_TRUE(brain.setValue(4, s.value));
            // The value goes in first and settle then works out the flags, so one pass of the loop
            // stands for one frame.
            brain.settle();
            EXPECT_EQ(brain.held(4), s.held) << c.name << " step " << i;
            EXPECT_EQ(brain.pressed(4), s.pressed) << c.name << " step " << i;
            EXPECT_EQ(brain.special(4), s.special) << c.name << " step " << i;
            EXPECT_FALSE(brain.held(5));
        }
    }
    tz::ControllerBrain brain(nullptr, u"", 0, 1);
    // Button numbers outside 0 to 15 are refused when written and read as not held or 0.
    EXPECT_FALSE(brain.setValue(16, 1.0f));
    EXPECT_FALSE(brain.setValue(-1, 1.0f));
    EXPECT_FALSE(brain.held(16));
    EXPECT_FLOAT_EQ(brain.value(-1), 0.0f);
    EXPECT_EQ(brain.getKind(), tz::Controller::kBrain);
}

TEST(ControllerInput, ReadsItsButtonSetAndSurvivesAnEmptySlot) {
    FakeDevice pad;
    pad.analogMask = 0x2;
    BRENK_BUTTONS_INFO info{portOver(&pad), 20, 10};
    BRENK_BUTTONS* set = brkButtonsCreate(&info);
    ASSERT_NE(set, nullptr);
    // The controller takes the address of the slot, not the set itself, so the slot may also hold
    // null, as none does below.
    tz::ControllerInput input(&set);
    EXPECT_EQ(input.getKind(), tz::Controller::kInput);
    pad.v[0] = 1.0f;
    input.update();
    EXPECT_TRUE(input.pressed(0));
    EXPECT_TRUE(input.held(0));
    EXPECT_FLOAT_EQ(input.value(0), 1.0f);
    // The device still reads 1.0, so this second update ends the press but not the hold.
    input.update();
    EXPECT_FALSE(input.pressed(0));
    EXPECT_TRUE(input.held(0));
    // input still points at this slot, so it is not updated again once the set is gone.
    brkButtonsDestroy(set);
    BRENK_BUTTONS* none = nullptr;
    tz::ControllerInput empty(&none);
    empty.update();
    EXPECT_FALSE(empty.held(0));
    tz::ControllerNone nothing;
    nothing.update();
    EXPECT_EQ(nothing.getKind(), tz::Controller::kNone);
}

} // namespace
