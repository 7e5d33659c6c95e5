/*
 * Follows input from raw device state to button state. The first tables feed a hand-made JoyState
 * to _brkMswInputPadValue; the Buttons tests feed a list of values through a port to
 * brkButtonsUpdate and check the press, hold, release, double and snap bits. The InputDevices
 * tests create keyboards and pads from a BRENK_INPUT_SETTING, over in-memory devices or an SDL
 * virtual joystick. There the order matters: back end and initialisation first, then the device,
 * then a raw state change, brkMswInputUpdate and the reading.
 */
#include <SDL.h>

#include <cmath>

#include "platform/brkInput.h"
#include "platform/brkMsw.h"
#include "tests/platform_desktop/desktop_env.h"

namespace {

using desktoptest::DesktopTest;

int gWindow;  // any non-null window will do for the devices
void* window() { return &gWindow; }

// A pad device over one mapping with the range 0..65535 on every axis.
BRENK_INPUT_DEVICE padDevice(uint32_t kind, uint32_t index, uint32_t flag) {
    BRENK_INPUT_DEVICE d{};
    // Centre and half width are both 32767.5, so raw 0 becomes -1 and 65535 becomes +1.
    for (auto& r : d.axisRange) r = {32767.5f, 32767.5f};
    d.mapping[0] = {kind, index, flag};
    return d;
}

os::input::JoyState centred() {
    os::input::JoyState s{};
    // The true centre lies between two whole numbers; 32768 is half a step off, far inside the
    // dead zone.
    s.lX = s.lY = s.lZ = s.lRx = s.lRy = s.lRz = 32768;
    // The hats need this because a zeroed one would read as pressed up.
    for (auto& p : s.rgdwPOV) p = os::input::kPovCentred;
    return s;
}

TEST(Input, AxisHalfTable) {
    // Up to 0.2 of the half range reads 0 and from 0.9 on it reads 1, with a straight line
    // between: 0.55 gives (0.55 - 0.2) / 0.7 = 0.5. A deflection to the other side reads 0.
    const struct {
        float position;  // of the half range, signed
        uint32_t half;   // 1: positive half (odd index)
        float expected;
    } cases[] = {
        {0.1f, 1, 0.0f},  {0.2f, 1, 0.0f},  {0.55f, 1, 0.5f},  {0.9f, 1, 1.0f}, {0.95f, 1, 1.0f},
        {-0.55f, 0, 0.5f}, {-0.95f, 0, 1.0f}, {0.95f, 0, 0.0f}, {-0.95f, 1, 0.0f}, {-0.1f, 0, 0.0f},
    };
    for (const auto& c : cases) {
        // Index 2 is the negative half of Y and 3 the positive one; the last argument asks for the
        // analog value, without which the result would be 0 or 1.
        BRENK_INPUT_DEVICE d = padDevice(2, 2 + c.half, 1);  // Y axis
        os::input::JoyState s = centred();
        s.lY = static_cast<int32_t>(std::lround(32767.5 + c.position * 32767.5));
        SCOPED_TRACE(c.position);
        EXPECT_NEAR(_brkMswInputPadValue(&d, d.mapping[0], s), c.expected, 1e-3);
    }
}

TEST(Input, HatTable) {
    // Angles are hundredths of a degree, clockwise from up. A direction reaches 68 degrees to
    // either side, so 6800 is still up and right while 6801 is right alone. The last row lies far
    // beyond a full circle and presses nothing.
    const struct {
        uint32_t pov;
        bool up, down, left, right;
    } cases[] = {
        {0, true, false, false, false},        {4500, true, false, false, true},
        {9000, false, false, false, true},     {13500, false, true, false, true},
        {18000, false, true, false, false},    {27000, false, false, true, false},
        {31500, true, false, true, false},     {6800, true, false, false, true},
        {6801, false, false, false, true},     {os::input::kPovCentred, false, false, false, false},
        {0x0001FFFF, false, false, false, false},
    };
    for (const auto& c : cases) {
        os::input::JoyState s = centred();
        // The second hat is used and the others stay centred, so reading the wrong hat would show.
        // Its four indexes start at 4, in the order of want: up, down, left, right.
        s.rgdwPOV[1] = c.pov;
        const bool want[4] = {c.up, c.down, c.left, c.right};
        for (uint32_t dir = 0; dir < 4; ++dir) {
            BRENK_INPUT_DEVICE d = padDevice(3, 4 + dir, 0);  // hat 1
            SCOPED_TRACE(testing::Message() << c.pov << " dir " << dir);
            EXPECT_EQ(_brkMswInputPadValue(&d, d.mapping[0], s), want[dir] ? 1.0f : 0.0f);
        }
    }
}

// A port over a scripted sequence of values for button 0.
struct Sequence {
    std::vector<float> values;
    size_t at = 0;
    float current = 0;
    // A poll moves on by one value, and value() repeats that one until the next poll. After the
    // end of the list the button is at rest.
    static void poll(void* p) {
        auto* s = static_cast<Sequence*>(p);
        s->current = s->at < s->values.size() ? s->values[s->at++] : 0.0f;
    }
    static uint32_t count(void*) { return 1; }
    static uint32_t flag(void*, uint32_t) { return 0; }
    static float value(void* p, uint32_t i) { return i == 0 ? static_cast<Sequence*>(p)->current : 0.0f; }
};

std::vector<uint32_t> run(std::vector<float> values, uint32_t doubleFrames, uint32_t snapFrames) {
    // The port holds the address of seq, so seq has to live until the buttons are destroyed.
    Sequence seq{std::move(values)};
    BRENK_BUTTONS_INFO info{{&seq, Sequence::poll, Sequence::count, Sequence::flag, Sequence::value},
                            doubleFrames, snapFrames};
    BRENK_BUTTONS* b = brkButtonsCreate(&info);
    std::vector<uint32_t> states;
    // One update for each value, so states[i] is the outcome of values[i].
    for (size_t i = 0; i < seq.values.size(); ++i) {
        brkButtonsUpdate(b);
        states.push_back(b->state[0]);
    }
    brkButtonsDestroy(b);
    return states;
}

TEST(Buttons, HysteresisTable) {
    const uint32_t P = BRENK_BUTTON_PRESS, R = BRENK_BUTTON_RELEASE, H = BRENK_BUTTON_HOLD;
    // From rest 0.45 is too little and 0.6 presses. Once down, 0.45 and 0.4 still hold, and 0.35
    // releases. The same 0.45 then leaves the button up until 0.5 presses again.
    std::vector<uint32_t> s = run({0.0f, 0.45f, 0.6f, 0.45f, 0.4f, 0.35f, 0.45f, 0.5f}, 0, 0);
    std::vector<uint32_t> want = {0, 0, P | H, H, H, R, 0, P | H};
    EXPECT_EQ(s, want);
}

TEST(Buttons, DoublePressWindow) {
    // Press on frame 0 and again after a gap: the counter counts the frames between.
    auto pressAfter = [](uint32_t frames) {
        std::vector<float> v = {1.0f};
        for (uint32_t i = 0; i < frames; ++i) v.push_back(0.0f);
        v.push_back(1.0f);
        // The last state belongs to the second press: with 5 frames between, that is the seventh
        // update.
        return run(v, 20, 0).back();
    };
    EXPECT_TRUE(pressAfter(20) & BRENK_BUTTON_DOUBLE);   // sincePress reaches 20 <= 20
    EXPECT_FALSE(pressAfter(21) & BRENK_BUTTON_DOUBLE);  // 21 > 20
    EXPECT_TRUE(pressAfter(5) & BRENK_BUTTON_DOUBLE);
    // Counters start at 0: the very first press already counts as a second one.
    EXPECT_TRUE(run({1.0f}, 20, 0)[0] & BRENK_BUTTON_DOUBLE);
    // A window of 0 turns double presses off, for the first press too.
    EXPECT_FALSE(run({1.0f}, 0, 0)[0] & BRENK_BUTTON_DOUBLE);
}

TEST(Buttons, SnapTable) {
    // A snap is a move from rest to full within the 10 frames passed to run below; the half-way
    // frames count against it.
    const struct {
        std::vector<float> values;
        bool snap;  // on the last frame
    } cases[] = {
        {{0.0f, 1.0f}, true},
        {{0.0f, 0.5f, 0.5f, 0.5f, 1.0f}, true},
        {{0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f}, false},  // 10 between
        {{0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f}, true},         // 9 between
        {{0.0f, 1.0f, 0.5f, 1.0f}, false},  // no second snap before rest
        {{0.0f, 1.0f, 0.0f, 1.0f}, true},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> s = run(c.values, 0, 10);
        EXPECT_EQ((s.back() & BRENK_BUTTON_SNAP) != 0, c.snap) << c.values.size();
    }
}

class InputDevices : public DesktopTest {};

TEST_F(InputDevices, KeyboardCodesCountsAndLimits) {
    start();
    BRENK_INPUT_SETTING set{};
    set.key[0] = 30;
    set.key[2] = 44;
    set.key[3] = 300;  // from a bad settings file: maps nothing, reads nothing past the key state
    BRENK_INPUT_DEVICE* kb = brkMswInputCreateKeyboard(&set, window());
    ASSERT_NE(kb, nullptr);
    // The count is the highest usable button plus one: the unmapped button 1 is included as a gap,
    // while the code 300 on button 3 does not extend it.
    EXPECT_EQ(brkMswInputGetButtonCount(kb), 3u);
    // A pressed key has the high bit of its byte set.
    input.keys[30] = 0x80;
    input.keys[44] = 0x80;
    brkMswInputUpdate(kb);
    EXPECT_EQ(brkMswInputGetButtonValue(kb, 0), 1.0f);
    EXPECT_EQ(brkMswInputGetButtonValue(kb, 1), 0.0f);
    EXPECT_EQ(brkMswInputGetButtonValue(kb, 2), 1.0f);
    // Indexes past the mapping read 0, up to the largest value the type can hold.
    EXPECT_EQ(brkMswInputGetButtonValue(kb, 16), 0.0f);
    EXPECT_EQ(brkMswInputGetButtonValue(kb, 0xFFFFFFFF), 0.0f);
    EXPECT_EQ(brkMswInputGetButtonFlag(kb, 0), 0u);
    input.stateReadable = false;  // a lost device reads all zero
    brkMswInputUpdate(kb);
    // The key byte is still 0x80, so this 0 comes from the failed read and not from a released
    // key.
    EXPECT_EQ(brkMswInputGetButtonValue(kb, 0), 0.0f);
    brkMswInputDestroy(kb);
    EXPECT_EQ(brkMswInputCreateKeyboard(&set, nullptr), nullptr);
    EXPECT_EQ(brkMswInputCreateKeyboard(nullptr, window()), nullptr);
}

TEST_F(InputDevices, PadMappingThresholdAndUnreadableRange) {
    os::input::TestInput::Pad& pad = input.addPad(u"Pad", 2, 1, 8);
    pad.rangeReadable[1] = false;  // the Y range cannot be read
    start();
    BRENK_INPUT_SETTING set{};
    set.padFlags[1] = 1;
    set.padInstance[1] = pad.info.instance;
    // Codes start at 1 with the axis halves, negative before positive, so 2 is X+ and 4 is Y+. Hat
    // directions start at 13 and buttons at 29: 13 + 3 is hat right, 29 + 7 is button 7. Code 2
    // comes twice so that one axis is read both as a digital and as an analog button.
    const uint32_t codes[] = {2, 4, 29 + 7, 13 + 3, 61, 2};
    for (uint32_t i = 0; i < 6; ++i) set.padButton[1][i] = codes[i];
    set.padButtonFlag[1][5] = 1;  // analog
    EXPECT_EQ(brkMswInputCreatePad(&set, window(), 0), nullptr);  // entry 0 not valid
    EXPECT_EQ(brkMswInputCreatePad(&set, window(), 4), nullptr);
    BRENK_INPUT_DEVICE* d = brkMswInputCreatePad(&set, window(), 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(brkMswInputGetButtonCount(d), 6u);
    EXPECT_EQ(brkMswInputGetButtonFlag(d, 5), 1u);
    EXPECT_EQ(brkMswInputGetButtonFlag(d, 99), 0u);
    input.pads[0].state.lX = 32768 + static_cast<int32_t>(0.6 * 32767.5);  // 0.571 analog
    input.pads[0].state.lY = 65535;  // full on an axis without range
    input.pads[0].state.rgbButtons[7] = 0x80;
    input.pads[0].state.rgdwPOV[0] = 9000;
    brkMswInputUpdate(d);
    EXPECT_EQ(brkMswInputGetButtonValue(d, 0), 1.0f);  // digital: above 0.5
    EXPECT_EQ(brkMswInputGetButtonValue(d, 1), 0.0f);  // no range: not a press
    EXPECT_EQ(brkMswInputGetButtonValue(d, 2), 1.0f);
    EXPECT_EQ(brkMswInputGetButtonValue(d, 3), 1.0f);  // hat right
    EXPECT_EQ(brkMswInputGetButtonValue(d, 4), 0.0f);  // code above 60 maps nothing
    EXPECT_NEAR(brkMswInputGetButtonValue(d, 5), 0.571f, 1e-3);
    brkMswInputDestroy(d);
    // The settings still name this instance, but a pad that is no longer attached cannot be
    // created.
    pad.attached = false;
    EXPECT_EQ(brkMswInputCreatePad(&set, window(), 1), nullptr);
}

TEST_F(InputDevices, NoDirectInputGivesNoDevices) {
    // Cleared ahead of start(), which reads it. The key setting and the window would do for a
    // keyboard, so the missing DirectInput is what makes the creation fail.
    withInput = false;
    start();
    BRENK_INPUT_SETTING set{};
    set.key[0] = 30;
    EXPECT_EQ(brkMswDirectInput(), nullptr);
    EXPECT_EQ(brkMswInputCreateKeyboard(&set, window()), nullptr);
}

// The SDL back end over an SDL virtual joystick, read through the same pad device.
TEST_F(InputDevices, SdlVirtualJoystick) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // Six axes, ten buttons and one hat, attached before the back end lists the controllers so
    // that the list includes it.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    ASSERT_NE(j, nullptr);
    std::unique_ptr<os::input::DirectInput> di = os::input::createSdlBackend();
    ASSERT_NE(di, nullptr);
    std::vector<os::input::DeviceInstance> pads = di->enumGameControllers();
    ASSERT_FALSE(pads.empty());
    // start() is not used here because it would install the in-memory input in place of the SDL
    // back end.
    os::input::installBackend(di.get());
    os::d3d9::installBackend(&d3d);
    brkMswInit();
    BRENK_INPUT_SETTING set{};
    set.padFlags[0] = 1;
    // The last entry is taken because controllers plugged into the machine may be listed as well.
    set.padInstance[0] = pads.back().instance;
    set.padButton[0][0] = 1;       // X-
    set.padButton[0][1] = 4;       // Y+
    set.padButton[0][2] = 29 + 3;  // button 3
    set.padButton[0][3] = 13 + 2;  // hat left
    BRENK_INPUT_DEVICE* d = brkMswInputCreatePad(&set, window(), 0);
    ASSERT_NE(d, nullptr);
    SDL_JoystickSetVirtualAxis(j, 0, -32768);
    SDL_JoystickSetVirtualAxis(j, 1, 16000);  // about 0.49 of the half range: below the threshold
    SDL_JoystickSetVirtualButton(j, 3, 1);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFTUP);
    brkMswInputUpdate(d);
    EXPECT_EQ(brkMswInputGetButtonValue(d, 0), 1.0f);
    // (0.49 - 0.2) / 0.7 is about 0.41, under the 0.5 that a digital button needs.
    EXPECT_EQ(brkMswInputGetButtonValue(d, 1), 0.0f);
    EXPECT_EQ(brkMswInputGetButtonValue(d, 2), 1.0f);
    // The hat points left and up at once, and the diagonal counts as left.
    EXPECT_EQ(brkMswInputGetButtonValue(d, 3), 1.0f);
    SDL_JoystickSetVirtualAxis(j, 1, 32767);
    SDL_JoystickSetVirtualButton(j, 3, 0);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED);
    brkMswInputUpdate(d);
    EXPECT_EQ(brkMswInputGetButtonValue(d, 1), 1.0f);
    EXPECT_EQ(brkMswInputGetButtonValue(d, 2), 0.0f);
    EXPECT_EQ(brkMswInputGetButtonValue(d, 3), 0.0f);
    brkMswInputDestroy(d);
    // di is a local, gone before TearDown runs, so the platform is shut down and the back end
    // uninstalled here, while the object still exists. TearDown then calls brkMswExit a second
    // time.
    brkMswExit();
    os::input::installBackend(nullptr);
    di.reset();
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(index);
    // The joystick layer stays up: shutting it down unloads a helper library whose buffers the
    // leak checker would then report as lost.
}

} // namespace
