// Controller settings of the configuration window: the settings-file keys, the controller tab,
// the device dialog (one input layout per keyboard or pad entry) and the capture dialog that
// takes the next key, axis, hat or button the user moves.

#include "os/dialog/dialog.h"
#include "os/ini/ini.h"
#include "os/msgbox/msgbox.h"
#include "platform/brkConfig.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "platform/brkString.h"

using os::dialog::Control;
using os::dialog::Dialog;
using os::dialog::Event;
using os::dialog::Rect;
using os::input::JoyState;

namespace {

// Same values as Windows' IDOK and IDCANCEL. The capture and device dialogs both test for them.
constexpr int kIdOk = 1, kIdCancel = 2;
// Where a control exists once per pad or per button, the constant is a base and the row index is
// added to it, e.g. 330 + 2 for the third pad's button. The gap to the next base must stay at
// least as wide as the number of rows, or two controls would share an identifier.
constexpr int kTabKeyboardLabel = 300, kTabKeyboardSet = 301, kTabKeyboardNote = 302;
constexpr int kTabPadLabel = 310, kTabPadEdit = 320, kTabPadSet = 330;
// The row bases 500 and 520 leave room for 20 rows. A command identifier maps back to its button
// by subtracting kDevRow, so 503 is button 3.
constexpr int kDevLayoutLabel = 400, kDevLayout = 401, kDevNote = 402, kDevPadEdit = 403, kDevPadSet = 404,
              kDevButtonsLabel = 405, kDevRow = 500, kDevRowEdit = 520;
constexpr int kCapText = 600, kCapLabel = 601, kCapEdit = 602, kCapClear = 603;
constexpr int kCapTimer = 12345;

// Caps the caller's count at BRENK_INPUT_PADS, because the result is used as the loop bound over
// the per-pad arrays of the setting and as an offset for control identifiers.
uint32_t padRows(const BRENK_CONFIG_CONTEXT* ctx) {
    return ctx->info->padCount < BRENK_INPUT_PADS ? ctx->info->padCount : BRENK_INPUT_PADS;
}

uint32_t layoutCount(const BRENK_CONFIG_CONTEXT* ctx) {
    return ctx->info->layoutCount < BRENK_INPUT_LAYOUTS ? ctx->info->layoutCount : BRENK_INPUT_LAYOUTS;
}

// Null covers both a missing layout table and a type past the end, so a type number from the
// settings file or the caller can be passed in unchecked. Callers either test for null or go
// through buttonsOf, which turns null into 0 buttons.
const BRENK_INPUT_LAYOUT* layoutAt(const BRENK_CONFIG_CONTEXT* ctx, uint32_t type) {
    return ctx->info->layouts && type < layoutCount(ctx) ? &ctx->info->layouts[type] : nullptr;
}

// With a null layout the count is 0, so loops bounded by it never touch the layout. The cap keeps
// a layout with too many buttons inside the setting's key and pad arrays.
uint32_t buttonsOf(const BRENK_INPUT_LAYOUT* l) {
    return l ? (l->buttonCount < BRENK_INPUT_BUTTONS ? l->buttonCount : BRENK_INPUT_BUTTONS) : 0;
}

// Number of buttons without the optional flag. It is compared with a pad's usable count to decide
// whether the pad can serve the layout at all: 8 required buttons need at least 8 axis halves, hat
// directions and buttons together.
uint32_t requiredCount(const BRENK_INPUT_LAYOUT* l) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < buttonsOf(l); ++i) n += !(l->buttons[i].flags & BRENK_LAYOUT_OPTIONAL);
    return n;
}

// The null test matters because constructing a string from a null pointer is undefined.
std::u16string name16(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// Code 0 means no key and is never looked up. It and keys without a name both read "unknown".
std::u16string keyText(uint32_t code) {
    std::u16string n = code ? os::input::keyName(code) : std::u16string();
    return n.empty() ? u"unknown" : n;
}

// Clears codes and analog flags but leaves padFlags, padInstance and padType alone, so the pad
// stays assigned with empty buttons.
void padReset(BRENK_INPUT_SETTING* s, uint32_t p) {
    for (uint32_t i = 0; i < BRENK_INPUT_BUTTONS; ++i) s->padButton[p][i] = s->padButtonFlag[p][i] = 0;
}

// Fills all key slots, not just those of the layout: slots past its last button, or all of them
// when the type has no layout, become 0. This way no key of a previously chosen layout survives
// the change.
void keyboardLayoutDefaults(const BRENK_CONFIG_CONTEXT* ctx, BRENK_INPUT_SETTING* s, uint32_t type) {
    const BRENK_INPUT_LAYOUT* l = layoutAt(ctx, type);
    s->keyType = type;
    for (uint32_t i = 0; i < BRENK_INPUT_BUTTONS; ++i) {
        uint32_t k = l && i < buttonsOf(l) ? l->buttons[i].defaultKey : 0;
        // A default outside the keyboard state array could never be seen as pressed, so it becomes
        // 0, no key.
        s->key[i] = k < os::input::kKeyboardStateSize ? k : 0;
    }
}

} // namespace

// The result points into ctx->pads and is valid until that vector is filled again. Null means the
// pad is not among those found at the last enumeration, for instance because it is unplugged.
BRENK_CONFIG_PAD* _brkConfigFindPad(BRENK_CONFIG_CONTEXT* ctx, const BRENK_GUID& instance) {
    for (BRENK_CONFIG_PAD& p : ctx->pads)
        if (p.instance.instance == instance) return &p;
    return nullptr;
}

// Rebuilds the pad list from scratch, so pointers from _brkConfigFindPad and indices into
// ctx->pads do not outlive this call. Without DirectInput the list stays empty, and stored pads
// then read as not found.
void _brkConfigEnumPads(BRENK_CONFIG_CONTEXT* ctx, void* window) {
    ctx->pads.clear();
    if (!ctx->input) return;
    for (const os::input::DeviceInstance& inst : ctx->input->enumGameControllers()) {
        BRENK_CONFIG_PAD p;
        p.instance = inst;
        p.device = ctx->input->createController(inst.instance);
        if (!p.device) continue;
        // Foreground access is tied to a window. The capture dialog moves the pads to its own
        // window while it is open and gives them back to the main one afterwards.
        p.device->setCooperativeLevel(window, os::input::Cooperative::ExclusiveForeground);
        os::input::DeviceObjects o = p.device->objects();
        for (uint32_t a = 0; a < os::input::AxisCount; ++a) {
            if (!o.axis[a]) continue;
            // One physical axis counts as two inputs: index a * 2 is its low half and a * 2 + 1
            // its high half. padActivity relies on this when it divides by 2 and tests the lowest
            // bit.
            p.axis[a * 2] = p.axis[a * 2 + 1] = true;
            int32_t lo = 0, hi = 0;
            if (p.device->getAxisRange(static_cast<os::input::Axis>(a), &lo, &hi)) {
                // An axis half counts as pushed once it is within a quarter of the range from its
                // end. With -1000 to 1000, q is 500 and the thresholds are -500 and 500. The
                // subtraction is done in 64 bits because a range covering all of int32_t would
                // overflow.
                int64_t q = (static_cast<int64_t>(hi) - lo) / 4;
                p.low[a * 2] = p.low[a * 2 + 1] = static_cast<int32_t>(lo + q);
                p.high[a * 2] = p.high[a * 2 + 1] = static_cast<int32_t>(hi - q);
            } else {
                // Without a range the axis cannot be told from rest: it is not offered.
                p.axis[a * 2] = p.axis[a * 2 + 1] = false;
            }
        }
        // Four hats and 32 buttons are what JoyState is read for and what the arrays hold.
        // Anything a device has beyond that is ignored.
        for (uint32_t h = 0; h < o.hatCount && h < 4; ++h)
            for (uint32_t d = 0; d < 4; ++d) p.hat[h * 4 + d] = true;
        for (uint32_t b = 0; b < o.buttonCount && b < 32; ++b) p.button[b] = true;
        // An example: a stick with two ranged axes, one hat and 10 buttons gives 4 + 4 + 10 = 18
        // usable inputs.
        for (bool f : p.axis) p.usable += f;
        for (bool f : p.hat) p.usable += f;
        for (bool f : p.button) p.usable += f;
        // The entry owns its device through a unique_ptr, so it has to be moved into the list.
        ctx->pads.push_back(std::move(p));
    }
}

// Keyboard gets layout 0 with its default keys, and all pads are unassigned. A pad's layout type
// is kept if it is still in range. padInstance is left as it is, since it is read only where bit 0
// of padFlags is set.
void _inputDefaults(BRENK_CONFIG_CONTEXT* ctx) {
    BRENK_INPUT_SETTING* s = ctx->info->input;
    if (!s) return;
    keyboardLayoutDefaults(ctx, s, 0);
    for (uint32_t p = 0; p < BRENK_INPUT_PADS; ++p) {
        s->padFlags[p] = 0;
        if (s->padType[p] >= layoutCount(ctx)) s->padType[p] = 0;
        padReset(s, p);
    }
}

void _inputLoadSetting(const os::ini::Profile& ini, BRENK_CONFIG_CONTEXT* ctx) {
    BRENK_INPUT_SETTING* s = ctx->info->input;
    if (!s) return;
    // Defaults go in first, so every way out below, and every value that is rejected, leaves a
    // complete setting behind.
    _inputDefaults(ctx);
    if (!ctx->input) {
        _brkMswMessageBox(nullptr, u"使用可能なDirectInput8が見つかりません。\r\n最新のDirectXをインストールしてください。",
                          u"Controller setting", os::kMbOk | os::kMbIconInformation);
        return;
    }
    uint32_t layouts = layoutCount(ctx);
    // The layout count serves as the fallback value because it fails the range test below. A
    // negative number in the file turns into a huge unsigned one and fails it too. In both cases
    // the defaults of layout 0 stay.
    uint32_t type = static_cast<uint32_t>(ini.getInt(u"config", u"inputKeyType", static_cast<int>(layouts)));
    if (type < layouts) {
        // The layout's own defaults come before the stored keys, so a missing or out-of-range key
        // falls back to the default for that button in that layout.
        keyboardLayoutDefaults(ctx, s, type);
        const BRENK_INPUT_LAYOUT* l = layoutAt(ctx, type);
        for (uint32_t i = 0; i < buttonsOf(l); ++i) {
            uint32_t def = s->key[i];
            uint32_t v = static_cast<uint32_t>(ini.getInt(u"config", _brkConfigFormat(u"inputKey%u", i), static_cast<int>(def)));
            s->key[i] = v <= 255 ? v : def;
        }
    }
    bool missing = false;
    for (uint32_t p = 0; p < padRows(ctx); ++p) {
        std::u16string text = ini.getString(u"config", _brkConfigFormat(u"inputPad%uInstance", p));
        // An empty instance is how _inputWriteSetting stores an unassigned row, so it is skipped
        // without a warning.
        if (text.empty()) continue;
        BRENK_GUID g{};
        uint32_t t = static_cast<uint32_t>(
            ini.getInt(u"config", _brkConfigFormat(u"inputPad%uType", p), static_cast<int>(layouts)));
        // An unreadable identifier, a pad that is not connected and an unknown layout are treated
        // alike: the row stays unassigned from _inputDefaults. The flag gathers them so that the
        // user sees one message after the loop and not one per pad.
        if (!_brkConfigParseGuid(text, g.w) || !_brkConfigFindPad(ctx, g) || t >= layouts) {
            missing = true;
            continue;
        }
        s->padFlags[p] = 1;
        s->padInstance[p] = g;
        s->padType[p] = t;
        for (uint32_t i = 0; i < BRENK_INPUT_BUTTONS; ++i) {
            uint32_t code = static_cast<uint32_t>(ini.getInt(u"config", _brkConfigFormat(u"inputPad%uButton%u", p, i), 0));
            // Also catches negative numbers, which are huge after the cast.
            if (code > BRENK_PAD_CODE_LAST) code = 0;
            s->padButton[p][i] = code;
            // The analog flag is read only for a button that has a code, so a leftover flag in the
            // file cannot attach itself to an empty button.
            s->padButtonFlag[p][i] =
                code ? static_cast<uint32_t>(ini.getInt(u"config", _brkConfigFormat(u"inputPad%uButton%uFlag", p, i), 0)) : 0;
        }
    }
    if (missing)
        _brkMswMessageBox(nullptr, u"前回使用したコントローラが見つかりませんでした。", u"Controller setting",
                          os::kMbOk | os::kMbIconInformation);
}

// Fills the profile without saving it. All button slots are written, including the zeros past the
// layout's end, so that values of an earlier, larger layout do not linger in the file.
void _inputWriteSetting(os::ini::Profile& ini, BRENK_CONFIG_CONTEXT* ctx) {
    BRENK_INPUT_SETTING* s = ctx->info->input;
    if (!s) return;
    ini.set(u"Config", u"inputKeyType", _brkConfigFormat(u"%u", s->keyType));
    for (uint32_t i = 0; i < BRENK_INPUT_BUTTONS; ++i)
        ini.set(u"Config", _brkConfigFormat(u"inputKey%u", i), _brkConfigFormat(u"%u", s->key[i]));
    for (uint32_t p = 0; p < padRows(ctx); ++p) {
        // Bit 0 of padFlags marks an assigned row. Without it the identifier is written empty,
        // even though padInstance may still hold an earlier pad, and the loader then skips the
        // row.
        bool valid = s->padFlags[p] & 1;
        ini.set(u"Config", _brkConfigFormat(u"inputPad%uInstance", p), valid ? _brkConfigGuidText(s->padInstance[p].w) : u"");
        ini.set(u"Config", _brkConfigFormat(u"inputPad%uType", p), _brkConfigFormat(u"%u", s->padType[p]));
        for (uint32_t i = 0; i < BRENK_INPUT_BUTTONS; ++i) {
            ini.set(u"Config", _brkConfigFormat(u"inputPad%uButton%u", p, i), _brkConfigFormat(u"%u", s->padButton[p][i]));
            ini.set(u"Config", _brkConfigFormat(u"inputPad%uButton%uFlag", p, i),
                                 _brkConfigFormat(u"%u", s->padButtonFlag[p][i]));
        }
    }
}

// Pad codes are one number line: 1 to 12 are axis halves, 13 to 28 are four directions for each of
// four hats, 29 to 60 are buttons. Each group is shown counting from 1, so code 14 reads 視点2 and
// code 30 reads ボタン2. Code 0 and anything past 60 read なし.
std::u16string _brkConfigPadCodeText(uint32_t code, uint32_t flag) {
    std::u16string t;
    if (code >= 1 && code <= 12) t = _brkConfigFormat(u"方向%u", code);
    else if (code >= 13 && code <= 28) t = _brkConfigFormat(u"視点%u", code - 12);
    else if (code >= 29 && code <= 60) t = _brkConfigFormat(u"ボタン%u", code - 28);
    else t = u"なし";
    // Bit 0 of the flag is the analog answer given in the capture dialog.
    if (flag & 1) t += u"(アナログ)";
    return t;
}

// Needs info->input to be set, since the setting is read without a null test.
std::u16string _brkConfigInputReport(BRENK_CONFIG_CONTEXT* ctx) {
    BRENK_INPUT_SETTING* s = ctx->info->input;
    std::u16string r = u"-----\r\nController Setting\r\n  Keyboard: \r\n";
    if (const BRENK_INPUT_LAYOUT* l = layoutAt(ctx, s->keyType)) {
        r += u"    Type: " + name16(l->name) + u"\r\n";
        for (uint32_t i = 0; i < buttonsOf(l); ++i)
            r += u"    " + name16(l->buttons[i].name) + u": " + keyText(s->key[i]) + u"\r\n";
    } else {
        r += u"    Type: Invalid\r\n";
    }
    for (uint32_t p = 0; p < padRows(ctx); ++p) {
        r += _brkConfigFormat(u"  Controller%u: \r\n", p + 1);
        BRENK_CONFIG_PAD* dev = (s->padFlags[p] & 1) ? _brkConfigFindPad(ctx, s->padInstance[p]) : nullptr;
        // Unassigned rows and assigned pads that are not connected end up here alike.
        if (!dev) {
            r += u"    Invalid.\r\n";
            continue;
        }
        const BRENK_INPUT_LAYOUT* l = layoutAt(ctx, s->padType[p]);
        r += l ? u"    Type: " + name16(l->name) + u"\r\n" : std::u16string(u"    Type: Invalid\r\n");
        r += u"    Device: " + dev->instance.productName + u"\r\n";
        for (uint32_t i = 0; i < buttonsOf(l); ++i)
            r += u"    " + name16(l->buttons[i].name) + u": " +
                 _brkConfigPadCodeText(s->padButton[p][i], s->padButtonFlag[p][i]) + u"\r\n";
    }
    // Cut on a character boundary: never between the halves of a surrogate pair.
    if (r.size() > 4096) r.resize(r[4095] >= 0xD800 && r[4095] <= 0xDBFF ? 4095 : 4096);
    return r;
}

// Keeps a key from serving two buttons by swapping. If button 0 has key 44 and button 1 has 45,
// giving 45 to button 0 leaves button 1 with 44. The old key is remembered before the loop, and
// the button itself is set last.
void _brkConfigSwapKey(BRENK_INPUT_SETTING* s, uint32_t button, uint32_t code) {
    if (button >= BRENK_INPUT_BUTTONS) return;
    uint32_t old = s->key[button];
    for (uint32_t i = 0; i < BRENK_INPUT_BUTTONS; ++i)
        if (i != button && s->key[i] == code) s->key[i] = old;
    s->key[button] = code;
}

void _brkConfigSwapPadCode(BRENK_INPUT_SETTING* s, uint32_t p, uint32_t button, uint32_t code) {
    if (p >= BRENK_INPUT_PADS || button >= BRENK_INPUT_BUTTONS) return;
    uint32_t old = s->padButton[p][button];
    // Code 0 takes no part in the swap: many buttons can be empty at once, and clearing one must
    // not hand its old code to the others.
    for (uint32_t i = 0; i < BRENK_INPUT_BUTTONS; ++i)
        if (i != button && code != 0 && s->padButton[p][i] == code) s->padButton[p][i] = old;
    s->padButton[p][button] = code;
}

// Fills buttons whose code is still 0 and skips the rest, so the caller clears the entry first if
// it wants a fresh assignment. Each input is handed out at most once. Inputs that run out give
// code 0.
void _brkConfigAutoAssign(const BRENK_CONFIG_PAD& dev, const BRENK_INPUT_LAYOUT& l, BRENK_INPUT_SETTING* s,
                          uint32_t p) {
    bool usedAxis[12] = {}, usedHat[16] = {}, usedButton[32] = {};
    // Takes the first input that exists and is not used yet, marks it, and returns its pad code.
    // With first = 29 and button 0 already used, the next free one is button 1, code 30. 0 can
    // mean "none left" because pad codes start at 1.
    auto take = [](const bool* present, bool* used, uint32_t n, uint32_t first) -> uint32_t {
        for (uint32_t i = 0; i < n; ++i)
            if (present[i] && !used[i]) {
                used[i] = true;
                return first + i;
            }
        return 0;
    };
    auto axis = [&] { return take(dev.axis, usedAxis, 12, BRENK_PAD_CODE_AXIS_FIRST); };
    auto hat = [&] { return take(dev.hat, usedHat, 16, BRENK_PAD_CODE_HAT_FIRST); };
    auto button = [&] { return take(dev.button, usedButton, 32, BRENK_PAD_CODE_BUTTON_FIRST); };
    uint32_t n = buttonsOf(&l);
    enum Order { AxisFirst, ButtonFirst };
    // One sweep over the layout for the buttons whose flags, limited to mask, equal need. The
    // order sets which kind of input is tried first. The other kinds are fallbacks, so a pad
    // without axes still gets its directions from a hat or from buttons.
    auto pass = [&](uint32_t need, uint32_t mask, Order order) {
        for (uint32_t i = 0; i < n; ++i) {
            if (s->padButton[p][i] != 0 || (l.buttons[i].flags & mask) != need) continue;
            uint32_t c = 0;
            if (order == AxisFirst) {
                c = axis();
                if (!c) c = hat();
                if (!c) c = button();
            } else {
                c = button();
                if (!c) c = hat();
                if (!c) c = axis();
            }
            s->padButton[p][i] = c;
        }
    };
    // Required buttons are served before optional ones, so a small pad runs short on the optional
    // side. The passes are: required directions, the other required buttons, optional directions,
    // then whatever is left. Later masks are wider on purpose, since buttons already served are
    // skipped. A pad with at least as many usable inputs as required buttons covers all of them in
    // the first two passes.
    pass(BRENK_LAYOUT_DIRECTION, BRENK_LAYOUT_DIRECTION | BRENK_LAYOUT_OPTIONAL, AxisFirst);
    pass(0, BRENK_LAYOUT_OPTIONAL, ButtonFirst);
    pass(BRENK_LAYOUT_DIRECTION, BRENK_LAYOUT_DIRECTION, AxisFirst);
    pass(0, 0, ButtonFirst);
}

// Moves codes from optional buttons to required ones that have none. Example: required A has 29,
// optional B has none, optional C has 31. Capturing 29 for B empties A through the swap, and this
// gives A the 31 and leaves C empty. justSet protects B, the button the user has just chosen. A
// value past the last button protects none.
void _brkConfigFillRequired(const BRENK_INPUT_LAYOUT& l, BRENK_INPUT_SETTING* s, uint32_t p, uint32_t justSet) {
    uint32_t n = buttonsOf(&l);
    for (;;) {
        int req = -1, opt = -1;
        for (uint32_t i = 0; i < n; ++i) {
            bool optional = l.buttons[i].flags & BRENK_LAYOUT_OPTIONAL;
            if (!optional && s->padButton[p][i] == 0) req = static_cast<int>(i);
            if (optional && i != justSet && s->padButton[p][i] != 0) opt = static_cast<int>(i);
        }
        // Each round fills one empty required button, so the loop ends when none is empty or no
        // optional button can give up a code. In the second case some required buttons stay empty.
        if (req < 0 || opt < 0) return;
        s->padButton[p][req] = s->padButton[p][opt];
        s->padButtonFlag[p][req] = s->padButtonFlag[p][opt];
        s->padButton[p][opt] = 0;
        s->padButtonFlag[p][opt] = 0;
    }
}

namespace {

// One capture dialog: keyboard key for a button, pad object for a button, or a whole pad.
struct Capture {
    BRENK_CONFIG_CONTEXT* ctx = nullptr;
    BRENK_INPUT_SETTING* s = nullptr;  // the device dialog's copy
    // pad and button together select the mode: a negative pad means a keyboard key, a pad with a
    // button means one input of that pad, and a pad without a button means choosing the device
    // itself.
    int pad = -1;                      // -1: keyboard
    int button = -1;                   // -1: device mode
    uint32_t layout = 0;
    uint32_t code = 0;       // keyboard or pad choice
    uint32_t analog = 0;
    int device = -1;         // device mode: index into ctx->pads, -1 none
    std::unique_ptr<os::input::Device> keyboard;
    uint8_t prevKeys[os::input::kKeyboardStateSize] = {};

    const BRENK_INPUT_LAYOUT* lay() const { return layoutAt(ctx, layout); }
    // Null in keyboard mode, for an unassigned entry and for a pad that is not connected. poll
    // then has nothing to read.
    BRENK_CONFIG_PAD* entryDevice() const {
        return pad >= 0 && (s->padFlags[pad] & 1) ? _brkConfigFindPad(ctx, s->padInstance[pad]) : nullptr;
    }
    bool optionalButton() const {
        const BRENK_INPUT_LAYOUT* l = lay();
        return l && button >= 0 && static_cast<uint32_t>(button) < buttonsOf(l) &&
               (l->buttons[button].flags & BRENK_LAYOUT_OPTIONAL);
    }
    std::u16string buttonName() const {
        const BRENK_INPUT_LAYOUT* l = lay();
        return l && button >= 0 && static_cast<uint32_t>(button) < buttonsOf(l) ? name16(l->buttons[button].name) : u"";
    }

    // Reads one pad's state and reports the last newly moved object (0 when none).
    static uint32_t padActivity(BRENK_CONFIG_PAD& d, bool* any) {
        JoyState now;
        // On a failed read the previous state is kept, so the next good read is still compared
        // with the last known one.
        if (!_brkMswDInputGetState(d.device.get(), sizeof now, &now)) return 0;
        const int32_t nowAxis[6] = {now.lX, now.lY, now.lZ, now.lRx, now.lRy, now.lRz};
        const int32_t prevAxis[6] = {d.previous.lX, d.previous.lY, d.previous.lZ, d.previous.lRx, d.previous.lRy, d.previous.lRz};
        uint32_t found = 0;
        for (uint32_t h = 0; h < 12; ++h) {
            if (!d.axis[h]) continue;
            int32_t v = nowAxis[h / 2], pv = prevAxis[h / 2];
            // A hit is the crossing of the threshold, not being beyond it, so a stick held over or
            // an axis resting at its end is not reported again and again. With a high threshold of
            // 500, going from 100 to 600 counts, and 600 to 700 does not.
            bool hit = (h & 1) ? (v >= d.high[h] && pv < d.high[h]) : (v <= d.low[h] && pv > d.low[h]);
            if (hit) found = BRENK_PAD_CODE_AXIS_FIRST + h;
        }
        for (uint32_t hat = 0; hat < 4; ++hat) {
            uint32_t pov = now.rgdwPOV[hat], prev = d.previous.rgdwPOV[hat];
            // A low word of 0xFFFF is a centred hat. Only the move out of the centre counts, so
            // rolling from one direction to the next is ignored until the hat has been released.
            if ((prev & 0xFFFF) != 0xFFFF || (pov & 0xFFFF) == 0xFFFF) continue;
            // Angles are in hundredths of a degree clockwise from up, and the entries are up,
            // down, left, right. The ranges overlap at the diagonals, where the later entry wins:
            // 4500 matches up and right and yields right.
            const bool dir[4] = {pov < 6801 || pov > 29299, pov >= 11300 && pov <= 24800, pov >= 20300 && pov <= 33800,
                                 pov >= 2300 && pov <= 15800};
            for (uint32_t k = 0; k < 4; ++k)
                if (dir[k] && d.hat[hat * 4 + k]) found = BRENK_PAD_CODE_HAT_FIRST + hat * 4 + k;
        }
        for (uint32_t b = 0; b < 32; ++b)
            if (d.button[b] && (now.rgbButtons[b] & 0x80) && !(d.previous.rgbButtons[b] & 0x80))
                found = BRENK_PAD_CODE_BUTTON_FIRST + b;
        // The new state becomes the baseline, so something held down is reported once, in the poll
        // that first sees it.
        d.previous = now;
        if (found) *any = true;
        return found;
    }

    void start(Dialog& dlg) {
        void* win = dlg.nativeHandle();
        if (pad < 0) {
            keyboard = ctx->input ? ctx->input->createKeyboard() : nullptr;
            if (keyboard) {
                keyboard->setCooperativeLevel(win, os::input::Cooperative::NonExclusiveForeground);
                // Keys already down when the dialog opens are taken as the baseline and are not
                // captured. If the read fails, an all-up baseline is used.
                if (!_brkMswDInputGetState(keyboard.get(), sizeof prevKeys, prevKeys))
                    std::fill(std::begin(prevKeys), std::end(prevKeys), 0);
            }
        } else {
            for (BRENK_CONFIG_PAD& d : ctx->pads) {
                d.device->setCooperativeLevel(win, os::input::Cooperative::ExclusiveForeground);
                // What is held as the dialog opens counts as rest, so it is not captured.
                if (!_brkMswDInputGetState(d.device.get(), sizeof d.previous, &d.previous)) d.previous = JoyState{};
            }
        }
        // The dialog polls every 100 milliseconds. Only differences between two polls are seen, so
        // a press must still be held at the next tick to be noticed.
        dlg.setTimer(kCapTimer, 100);
    }

    // Runs on every way out of the dialog: OK, cancel and close. The pads go back to the main
    // window because the one they were tied to is about to disappear.
    void stop(Dialog& dlg) {
        dlg.killTimer(kCapTimer);
        void* win = ctx->dialog ? ctx->dialog->nativeHandle() : nullptr;
        for (BRENK_CONFIG_PAD& d : ctx->pads)
            d.device->setCooperativeLevel(win, os::input::Cooperative::ExclusiveForeground);
        keyboard.reset();
    }

    void poll() {
        if (pad < 0) {
            uint8_t keys[os::input::kKeyboardStateSize];
            if (!keyboard || !_brkMswDInputGetState(keyboard.get(), sizeof keys, keys)) return;
            // Starts at 1 because code 0 stands for no key. If several keys go down between two
            // polls, the highest code wins.
            for (uint32_t k = 1; k < os::input::kKeyboardStateSize; ++k)
                if ((keys[k] & 0x80) && !(prevKeys[k] & 0x80)) code = k;
            std::copy(std::begin(keys), std::end(keys), prevKeys);
        } else if (button < 0) {
            // All pads are read without stopping at the first hit, so each baseline stays current.
            // If two pads are moved in the same tick, the later one in the list is chosen.
            for (size_t i = 0; i < ctx->pads.size(); ++i) {
                bool any = false;
                padActivity(ctx->pads[i], &any);
                if (any) device = static_cast<int>(i);
            }
        } else if (BRENK_CONFIG_PAD* d = entryDevice()) {
            bool any = false;
            uint32_t c = padActivity(*d, &any);
            if (c) {
                code = c;
                // The analog answer belonged to the former input, so a new capture drops it.
                // accept asks again where it applies.
                analog = 0;
            }
            // The other pads' states stay current too.
            for (BRENK_CONFIG_PAD& other : ctx->pads)
                if (&other != d) padActivity(other, &any);
        }
    }

    void show(Dialog& dlg) {
        if (pad < 0) {
            dlg.setText(kCapEdit, code ? keyText(code) : u"なし");
        } else if (button >= 0) {
            dlg.setText(kCapEdit, _brkConfigPadCodeText(code, analog));
        } else {
            const BRENK_CONFIG_PAD* d = device >= 0 ? &ctx->pads[static_cast<size_t>(device)] : nullptr;
            // A pad with too few inputs is shown with a note and OK is disabled. No pad at all is
            // acceptable, because that is how the row is switched off.
            bool enough = !d || d->usable >= requiredCount(lay());
            dlg.setText(kCapLabel, enough ? u"現在設定されているコントローラ" : u"現在設定されているコントローラ(ボタンが足りません)");
            dlg.setText(kCapEdit, d ? d->instance.productName : u"なし");
            dlg.enable(kIdOk, enough);
        }
    }

    // Writes the choice into the device dialog's copy, so cancelling that dialog still undoes it.
    // The caller runs stop first: the question box below then opens with the timer off, and the
    // code cannot change while it is up.
    void accept(Dialog& dlg) {
        const BRENK_INPUT_LAYOUT* l = lay();
        if (pad < 0) {
            if (button >= 0) _brkConfigSwapKey(s, static_cast<uint32_t>(button), code);
        } else if (button >= 0) {
            uint32_t b = static_cast<uint32_t>(button);
            // The question is asked only for an axis half (codes 1 to 12) on a button whose layout
            // entry is marked analog-capable.
            if (code >= 1 && code <= 12 && l && b < buttonsOf(l) && (l->buttons[b].flags & BRENK_LAYOUT_ANALOG)) {
                int answer = _brkMswMessageBox(
                    dlg.nativeHandle(),
                    u"選んだボタンはアナログ対応ですか？\r\n\r\n(アナログ非対応のコントローラで「アナログ対応」を選択した場合、\r\n"
                    u" 移動が常にダッシュになってしまうなどの不具合が発生するので注意してください)",
                    u"ボタンの種類選択", os::kMbYesNo | os::kMbIconQuestion);
                if (answer == os::kIdYes) analog = 1;
            }
            uint32_t p = static_cast<uint32_t>(pad);
            _brkConfigSwapPadCode(s, p, b, code);
            // An empty button never keeps an analog flag.
            s->padButtonFlag[p][b] = code ? analog : 0;
            // Needed after the swap, which may have left a required button with the empty code of
            // the one just set.
            if (l) _brkConfigFillRequired(*l, s, p, b);
        } else {
            uint32_t p = static_cast<uint32_t>(pad);
            const BRENK_CONFIG_PAD* d = device >= 0 ? &ctx->pads[static_cast<size_t>(device)] : nullptr;
            if (!d || d->usable < requiredCount(l)) {
                s->padFlags[p] = 0;
            } else {
                // A pad can serve one row only: taking it here unassigns any other row of the copy
                // that uses it.
                for (uint32_t q = 0; q < BRENK_INPUT_PADS; ++q)
                    if (q != p && (s->padFlags[q] & 1) && s->padInstance[q] == d->instance.instance) s->padFlags[q] = 0;
                s->padFlags[p] = 1;
                s->padInstance[p] = d->instance.instance;
                s->padType[p] = layout;
                // Must come before the automatic assignment, which skips buttons that already have
                // a code.
                padReset(s, p);
                if (l) {
                    _brkConfigAutoAssign(*d, *l, s, p);
                    // BRENK_INPUT_BUTTONS lies past every button index, so no optional button is
                    // protected here.
                    _brkConfigFillRequired(*l, s, p, BRENK_INPUT_BUTTONS);
                }
            }
        }
    }
};

// Builds the texts for the three modes and runs the dialog on cap. The handler refers to cap and
// to locals of this function, which works because the dialog is modal and finished before the
// function returns.
int runCapture(Capture& cap, Dialog* parent) {
    BRENK_CONFIG_CONTEXT* ctx = cap.ctx;
    int u = ctx->unit;
    std::u16string text, label;
    bool hasClear = false;
    std::u16string clearText;
    if (cap.pad < 0) {
        text = _brkConfigFormat(u"「%ls」として使用するキーボードのキーを押してください。\r\n", cap.buttonName().c_str());
        label = u"現在設定されているキー";
    } else if (cap.button >= 0) {
        std::u16string n = cap.buttonName();
        text = cap.optionalButton()
                   ? _brkConfigFormat(u"「%ls」として使用するコントローラのボタンを押してください。\r\n「%ls」を使用しない場合、「このボタンを使わない」を押してください。\r\n",
                            n.c_str(), n.c_str())
                   : _brkConfigFormat(u"「%ls」として使用するコントローラのボタンを押してください。\r\n", n.c_str());
        label = u"現在設定されているボタン";
        // A required button offers no clear button, so here it can be replaced but not emptied.
        hasClear = cap.optionalButton();
        clearText = u"このボタンを使わない";
    } else {
        text = _brkConfigFormat(u"コントローラ%uとして使用するコントローラのボタンを押してください。\r\nコントローラ%uを使用しない場合、「コントローラを使わない」を押してください。\r\n(ボタン数が足りないコントローラなどは使用できません)\r\n",
                      cap.pad + 1, cap.pad + 1);
        label = u"現在設定されているコントローラ";
        hasClear = true;
        clearText = u"コントローラを使わない";
    }
    os::dialog::Template t;
    t.caption = cap.button >= 0 || cap.pad < 0 ? u"ボタンの設定" : u"コントローラの設定";
    t.width = 26 * u;
    t.height = 11 * u;
    t.parent = parent;
    // Set for keyboard capture alone, where the key presses are the input itself.
    t.captureKeys = cap.pad < 0;
    int result = os::dialog::run(t, [&](Dialog& d, Event e, int id, int) {
        switch (e) {
        case Event::Init: {
            d.add(Control::Static, kCapText, text, {u / 2, u / 2, 25 * u, 4 * u});
            d.add(Control::Static, kCapLabel, label, {u / 2, 5 * u, 25 * u, u});
            d.add(Control::Edit, kCapEdit, u"", {u / 2, 6 * u + u / 4, 25 * u, 3 * u / 2});
            // Buttons are placed from the right and bottom edges. With u = 16 the window is 416 by
            // 176, bw is 108 and by is 136: OK spans 184 to 292, cancel 300 to 408, and the clear
            // button ends at 168, left of OK.
            int bw = 54 * u / 8, by = 11 * u - 5 * u / 2;
            if (hasClear) d.add(Control::Button, kCapClear, clearText, {u / 2, by, 10 * u, 2 * u});
            d.add(Control::Button, kIdOk, u"OK", {26 * u - u - 2 * bw, by, bw, 2 * u});
            d.add(Control::Button, kIdCancel, u"キャンセル", {26 * u - u / 2 - bw, by, bw, 2 * u});
            // The baseline is taken before the first show, and the timer starts with it.
            cap.start(d);
            cap.show(d);
            break;
        }
        case Event::Timer:
            if (id == kCapTimer) {
                cap.poll();
                cap.show(d);
            }
            break;
        case Event::Command:
            // Clears the choice for either pad mode, as the unused members do no harm. Nothing is
            // stored until OK.
            if (id == kCapClear) {
                cap.code = 0;
                cap.analog = 0;
                cap.device = -1;
                cap.show(d);
            } else if (id == kIdOk) {
                // The order matters: accept may open a message box and needs the polling stopped
                // by then, and the dialog must still exist as the box's parent.
                cap.stop(d);
                cap.accept(d);
                d.end(1);
            } else if (id == kIdCancel) {
                cap.stop(d);
                d.end(0);
            }
            break;
        case Event::Close:
            cap.stop(d);
            d.end(0);
            break;
        }
    });
    return result;
}

// The device dialog of the keyboard (pad -1) or of one pad entry, on a copy of the setting.
struct DeviceDialog {
    BRENK_CONFIG_CONTEXT* ctx;
    int pad;
    // Everything is edited here and written back on OK. It is the whole setting, not just one
    // entry, because choosing a pad can unassign another row.
    BRENK_INPUT_SETTING copy;

    uint32_t type() const { return pad < 0 ? copy.keyType : copy.padType[pad]; }
    BRENK_CONFIG_PAD* device() {
        return pad >= 0 && (copy.padFlags[pad] & 1) ? _brkConfigFindPad(ctx, copy.padInstance[pad]) : nullptr;
    }

    void refresh(Dialog& d) {
        const BRENK_INPUT_LAYOUT* l = layoutAt(ctx, type());
        uint32_t n = buttonsOf(l);
        uint32_t required = requiredCount(l);
        BRENK_CONFIG_PAD* dev = device();
        if (pad >= 0) d.setText(kDevPadEdit, dev ? dev->instance.productName : u"なし");
        if (layoutCount(ctx) >= 2) d.comboSelect(kDevLayout, static_cast<int>(type()));
        for (uint32_t i = 0; i < BRENK_INPUT_BUTTONS; ++i) {
            bool shown = i < n;
            d.show(kDevRow + static_cast<int>(i), shown);
            d.show(kDevRowEdit + static_cast<int>(i), shown);
            if (!shown) continue;
            bool optional = l->buttons[i].flags & BRENK_LAYOUT_OPTIONAL;
            d.setText(kDevRow + static_cast<int>(i),
                      optional ? name16(l->buttons[i].name) : name16(l->buttons[i].name) + u"*");
            if (pad < 0) {
                d.setText(kDevRowEdit + static_cast<int>(i), keyText(copy.key[i]));
                d.enable(kDevRow + static_cast<int>(i), true);
            } else {
                d.setText(kDevRowEdit + static_cast<int>(i),
                          _brkConfigPadCodeText(copy.padButton[pad][i], copy.padButtonFlag[pad][i]));
                // Optional rows open up only when the pad has inputs to spare: with 8 required
                // buttons, a pad with 8 usable inputs keeps them disabled and one with 9 enables
                // them. Without a connected pad all rows are disabled.
                bool on = dev && (!optional || dev->usable > required);
                d.enable(kDevRow + static_cast<int>(i), on);
            }
        }
    }

    void changeLayout(uint32_t t) {
        // Selecting the current layout again must not throw away the user's assignments.
        if (t == type()) return;
        if (pad < 0) {
            keyboardLayoutDefaults(ctx, &copy, t);
        } else {
            copy.padType[pad] = t;
            // Codes belong to the buttons of one layout, so they are dropped with it. The keyboard
            // gets the new layout's defaults instead, as a pad has no defaults to fall back on.
            padReset(&copy, static_cast<uint32_t>(pad));
        }
    }

    int run(Dialog* parent) {
        int u = ctx->unit;
        os::dialog::Template t;
        t.caption = pad < 0 ? std::u16string(u"キーボードの設定") : _brkConfigFormat(u"コントローラ%uの設定", pad + 1);
        t.width = 30 * u;
        t.height = 27 * u;
        t.parent = parent;
        return os::dialog::run(t, [&](Dialog& d, Event e, int id, int code) {
            switch (e) {
            case Event::Init: {
                int y = u / 2;
                // With fewer than two layouts there is nothing to choose, so the combo box is not
                // created. refresh makes the same test before it selects an entry.
                if (layoutCount(ctx) >= 2) {
                    d.add(Control::Static, kDevLayoutLabel, u"入力方法の種類", {u / 2, y, 8 * u, u});
                    d.add(Control::Combo, kDevLayout, u"", {9 * u, y - u / 4, 20 * u, 3 * u / 2});
                    // The layout index is stored as the entry's data and read back on a selection
                    // change, so the choice does not depend on the entry's position in the list.
                    for (uint32_t i = 0; i < layoutCount(ctx); ++i)
                        d.comboAdd(kDevLayout, name16(ctx->info->layouts[i].name), static_cast<intptr_t>(i));
                    y += 2 * u;
                }
                if (pad < 0) {
                    d.add(Control::Static, kDevNote, u"キーボードはコントローラ1として機能します。", {u / 2, y, 29 * u, u});
                } else {
                    d.add(Control::Static, kDevNote, u"使用するコントローラ", {u / 2, y, 8 * u, u});
                    d.add(Control::Edit, kDevPadEdit, u"", {9 * u, y - u / 4, 14 * u, 3 * u / 2});
                    d.add(Control::Button, kDevPadSet, u"設定", {24 * u, y - u / 2, 5 * u, 2 * u});
                }
                y += 2 * u;
                d.add(Control::Static, kDevButtonsLabel, u"使用するボタン\r\n(*印は必須ボタンです)", {u / 2, y, 29 * u, 2 * u});
                y += 5 * u / 2;
                // All rows are created once, in two columns of eight, and refresh shows as many as
                // the layout has. With u = 16 and the layout box present, rows start at 112 and
                // the last ends at 364, above the OK button at 392.
                for (int i = 0; i < static_cast<int>(BRENK_INPUT_BUTTONS); ++i) {
                    int col = i / 8, row = i % 8;
                    int x = u / 2 + col * 15 * u, ry = y + row * 2 * u;
                    d.add(Control::Button, kDevRow + i, u"", {x, ry, 6 * u, 7 * u / 4});
                    d.add(Control::Edit, kDevRowEdit + i, u"", {x + 6 * u + u / 4, ry + u / 8, 7 * u + u / 2, 3 * u / 2});
                }
                int bw = 54 * u / 8, by = 27 * u - 5 * u / 2;
                d.add(Control::Button, kIdOk, u"OK", {30 * u - u - 2 * bw, by, bw, 2 * u});
                d.add(Control::Button, kIdCancel, u"キャンセル", {30 * u - u / 2 - bw, by, bw, 2 * u});
                refresh(d);
                break;
            }
            case Event::Command:
                if (id == kDevLayout && code == os::dialog::kSelChange) {
                    int sel = d.comboSelection(kDevLayout);
                    if (sel >= 0) changeLayout(static_cast<uint32_t>(d.comboData(kDevLayout, sel)));
                    refresh(d);
                } else if (id == kDevPadSet && pad >= 0) {
                    Capture cap;
                    cap.ctx = ctx, cap.s = &copy, cap.pad = pad, cap.button = -1, cap.layout = type();
                    BRENK_CONFIG_PAD* cur = device();
                    // Turns the pointer into an index into ctx->pads, which is how Capture refers
                    // to a device.
                    cap.device = cur ? static_cast<int>(cur - ctx->pads.data()) : -1;
                    runCapture(cap, &d);
                    refresh(d);
                } else if (id >= kDevRow && id < kDevRow + static_cast<int>(BRENK_INPUT_BUTTONS)) {
                    Capture cap;
                    cap.ctx = ctx, cap.s = &copy, cap.pad = pad, cap.button = id - kDevRow, cap.layout = type();
                    // Starts from the present assignment, so pressing OK without touching anything
                    // keeps the code.
                    cap.code = pad < 0 ? copy.key[id - kDevRow] : copy.padButton[pad][id - kDevRow];
                    cap.analog = pad < 0 ? 0 : copy.padButtonFlag[pad][id - kDevRow];
                    runCapture(cap, &d);
                    refresh(d);
                } else if (id == kIdOk) {
                    uint32_t n = buttonsOf(layoutAt(ctx, type()));
                    // Slots past the layout's last button are zeroed before the copy is stored.
                    // For a layout of 10 buttons these are slots 10 to 15.
                    for (uint32_t i = n; i < BRENK_INPUT_BUTTONS; ++i) {
                        if (pad < 0) copy.key[i] = 0;
                        else copy.padButton[pad][i] = copy.padButtonFlag[pad][i] = 0;
                    }
                    *ctx->info->input = copy;
                    d.end(1);
                } else if (id == kIdCancel) {
                    d.end(0);
                }
                break;
            case Event::Close:
                d.end(0);
                break;
            default:
                break;
            }
        });
    }
};

} // namespace

// Needs ctx->dialog and info->input to be set. Controls are laid out in multiples of the unit:
// with u = 16 the pad rows sit at 112, 152, 192 and 232.
void _brkConfigInputTabCreate(BRENK_CONFIG_CONTEXT* ctx) {
    Dialog& d = *ctx->dialog;
    int u = ctx->unit;
    int y = 3 * u;
    d.add(Control::Static, kTabKeyboardLabel, u"キーボード", {3 * u / 2, y, 7 * u, u});
    d.add(Control::Button, kTabKeyboardSet, u"設定", {23 * u, y - u / 2, 5 * u, 2 * u});
    d.add(Control::Static, kTabKeyboardNote, u"（コントローラ1として機能します）", {3 * u / 2, y + 3 * u / 2, 20 * u, u});
    for (uint32_t p = 0; p < padRows(ctx); ++p) {
        int ry = y + 4 * u + static_cast<int>(p) * 5 * u / 2;
        int i = static_cast<int>(p);
        d.add(Control::Static, kTabPadLabel + i, _brkConfigFormat(u"コントローラ%u", p + 1), {3 * u / 2, ry, 7 * u, u});
        d.add(Control::Edit, kTabPadEdit + i, u"", {9 * u, ry - u / 4, 13 * u, 3 * u / 2});
        d.add(Control::Button, kTabPadSet + i, u"設定", {23 * u, ry - u / 2, 5 * u, 2 * u});
    }
    _brkConfigInputTabRefresh(ctx);
}

// Reads the stored setting, not a dialog's copy, so it is right after OK as well as after cancel.
// An assigned pad that is not connected shows なし.
void _brkConfigInputTabRefresh(BRENK_CONFIG_CONTEXT* ctx) {
    BRENK_INPUT_SETTING* s = ctx->info->input;
    for (uint32_t p = 0; p < padRows(ctx); ++p) {
        BRENK_CONFIG_PAD* dev = (s->padFlags[p] & 1) ? _brkConfigFindPad(ctx, s->padInstance[p]) : nullptr;
        ctx->dialog->setText(kTabPadEdit + static_cast<int>(p), dev ? dev->instance.productName : u"なし");
    }
}

void _brkConfigInputTabShow(BRENK_CONFIG_CONTEXT* ctx, bool show) {
    Dialog& d = *ctx->dialog;
    // Hides or shows the same controls that _brkConfigInputTabCreate adds; a control added there
    // must be listed here too, or it would stay visible on the other tabs.
    for (int id : {kTabKeyboardLabel, kTabKeyboardSet, kTabKeyboardNote}) d.show(id, show);
    for (int p = 0; p < static_cast<int>(padRows(ctx)); ++p) {
        d.show(kTabPadLabel + p, show);
        d.show(kTabPadEdit + p, show);
        d.show(kTabPadSet + p, show);
    }
}

// Returns false for identifiers that do not belong to this tab, so the caller can go on to test
// its own.
bool _brkConfigInputCommand(BRENK_CONFIG_CONTEXT* ctx, int id) {
    int pad;
    if (id == kTabKeyboardSet) pad = -1;
    else if (id >= kTabPadSet && id < kTabPadSet + static_cast<int>(padRows(ctx))) pad = id - kTabPadSet;
    else return false;
    DeviceDialog dd{ctx, pad, *ctx->info->input};
    dd.run(ctx->dialog);
    // Refreshes all rows, not just the edited one, because a pad taken for one row may have been
    // removed from another.
    _brkConfigInputTabRefresh(ctx);
    return true;
}
