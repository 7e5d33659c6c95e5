// The configuration window: tabs, the video tab's controls, and the start and cancel buttons.

#include "os/dialog/dialog.h"
#include "platform/brkConfig.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "platform/brkString.h"
#include "os/ini/ini.h"

using os::dialog::Control;
using os::dialog::Dialog;
using os::dialog::Event;
using namespace os::d3d9;

namespace {

constexpr int kIdStart = 1, kIdCancel = 2, kIdTab = 100, kIdReport = 110;
// The video ids must stay one unbroken run from kVidAdapterLabel to kVidCompatible, because
// showVideo loops over the range to show and enable the controls.
constexpr int kVidAdapterLabel = 200, kVidAdapter = 201, kVidModeLabel = 202, kVidMode = 203,
              kVidNoCompress = 204, kVidNoFlip = 205, kVidCompatible = 206;

enum Page { PageInfo, PageVideo, PageInput };

// Turns dialog events into changes of the settings in the context. The video controls write
// straight into info->video, so the setting is current when start() saves it. The context is only
// borrowed and must outlive the window.
struct Window {
    BRENK_CONFIG_CONTEXT* ctx;
    // Maps a tab's position to its page. Tabs for absent settings are left out, so positions
    // shift: without video, tab 1 is PageInput.
    std::vector<Page> pages;

    BRENK_VIDEO_SETTING* video() { return ctx->info->video; }

    // Rebuilds the list for the current adapter. Each entry carries its index in info->modes as
    // item data, since skipped modes make list positions differ from it. The first entry equal to
    // the setting is selected, or -1 is passed when none is.
    void fillModes(Dialog& d) {
        BRENK_VIDEO_SETTING* v = video();
        d.comboClear(kVidMode);
        int selected = -1;
        for (uint32_t n = 0;; ++n) {
            int m = _brkConfigUsableMode(ctx, v->adapter, n);
            if (m < 0) break;
            const BRENK_DISPLAY_MODE& dm = ctx->info->modes[m];
            std::u16string text = brkVideoKindWindowed(dm.colorKind)
                                      ? _brkConfigFormat(u"Window %dx%d", static_cast<int>(dm.width), static_cast<int>(dm.height))
                                      : _brkConfigFormat(u"Fullscreen %dbpp %dx%d", dm.colorKind == 0 ? 32 : 16,
                                               static_cast<int>(dm.width), static_cast<int>(dm.height));
            int index = d.comboAdd(kVidMode, text, m);
            if (dm.colorKind == v->colorKind && dm.width == v->width && dm.height == v->height && selected < 0)
                selected = index;
        }
        d.comboSelect(kVidMode, selected);
        updateCompress(d);
    }

    // Compression support is asked for the display format, which follows the adapter and the
    // colour kind. This has to run again after either of them changes.
    void updateCompress(Dialog& d) {
        BRENK_VIDEO_SETTING* v = video();
        Format display = _brkMswVideoDisplayFormat(ctx->d3d, v->adapter, v->colorKind);
        d.enable(kVidNoCompress, (v->flags & BRENK_VIDEO_VALID) && _brkMswVideoCompressSupported(ctx->d3d, v->adapter, display));
    }

    // Adds the controls and fills the adapter list once; values and visibility come later from
    // showVideo. Sizes multiply before dividing to keep the fraction: with u = 15, 3 * u / 2 is
    // 22, while 3 * (u / 2) would be 21.
    void createVideo(Dialog& d) {
        int u = ctx->unit;
        d.add(Control::Static, kVidAdapterLabel, u"使用するビデオカード", {3 * u / 2, 3 * u, 26 * u, u});
        d.add(Control::Combo, kVidAdapter, u"", {3 * u / 2, 4 * u + u / 4, 27 * u, 3 * u / 2});
        d.add(Control::Static, kVidModeLabel, u"使用する解像度", {3 * u / 2, 6 * u + u / 2, 26 * u, u});
        d.add(Control::Combo, kVidMode, u"", {3 * u / 2, 7 * u + 3 * u / 4, 27 * u, 3 * u / 2});
        d.add(Control::Check, kVidNoCompress, u"テクスチャの圧縮を行わない", {3 * u / 2, 10 * u, 26 * u, 3 * u / 2});
        d.add(Control::Check, kVidNoFlip, u"フリップを行わない", {3 * u / 2, 23 * u / 2, 26 * u, 3 * u / 2});
        d.add(Control::Check, kVidCompatible, u"互換モードでレンダリング", {3 * u / 2, 13 * u, 26 * u, 3 * u / 2});
        // The controls exist even without Direct3D, so later calls by id still have their targets.
        // The setting is then never marked valid, and showVideo greys them out.
        if (!ctx->d3d) return;
        uint32_t count = ctx->d3d->getAdapterCount();
        for (uint32_t a = 0; a < count; ++a) {
            AdapterIdentifier id;
            // An adapter is listed only if it has a usable mode, so choosing it can always fill
            // the mode list. The item data holds the adapter number: if 0 and 2 are listed,
            // position 1 carries 2.
            if (!_brkConfigAdapterUsable(ctx, a) || _brkConfigUsableMode(ctx, a, 0) < 0 ||
                !ctx->d3d->getAdapterIdentifier(a, &id))
                continue;
            d.comboAdd(kVidAdapter, _brkMswUtf16(id.description), static_cast<intptr_t>(a));
        }
    }

    void showVideo(Dialog& d, bool show) {
        for (int id = kVidAdapterLabel; id <= kVidCompatible; ++id) d.show(id, show);
        if (!show) return;
        BRENK_VIDEO_SETTING* v = video();
        bool valid = v->flags & BRENK_VIDEO_VALID;
        // Enabling comes before fillModes, because that ends in updateCompress, which may disable
        // the compression box again. The other order would undo it.
        for (int id = kVidAdapterLabel; id <= kVidCompatible; ++id) d.enable(id, valid);
        if (!valid) return;
        for (int i = 0; i < d.comboCount(kVidAdapter); ++i)
            if (static_cast<uint32_t>(d.comboData(kVidAdapter, i)) == v->adapter) d.comboSelect(kVidAdapter, i);
        fillModes(d);
        d.check(kVidNoCompress, v->flags & BRENK_VIDEO_NO_COMPRESS);
        d.check(kVidNoFlip, v->flags & BRENK_VIDEO_NO_FLIP);
        d.check(kVidCompatible, v->flags & BRENK_VIDEO_COMPATIBLE);
    }

    // Returns true when the id belongs to the video controls, even if nothing changed. On false,
    // handle() offers the command to the input tab.
    bool videoCommand(Dialog& d, int id) {
        BRENK_VIDEO_SETTING* v = video();
        if (!v) return false;
        if (id == kVidAdapter) {
            int sel = d.comboSelection(kVidAdapter);
            if (sel < 0) return true;
            uint32_t a = static_cast<uint32_t>(d.comboData(kVidAdapter, sel));
            // Choosing the same adapter again keeps the mode. A new adapter starts with its first
            // usable mode, as the old one may not work there, and if it has none the setting stays
            // as it was.
            if (a != v->adapter) {
                int m = _brkConfigUsableMode(ctx, a, 0);
                if (m >= 0) {
                    v->adapter = a;
                    _brkConfigTakeMode(v, ctx->info->modes[m]);
                }
            }
            fillModes(d);
            return true;
        }
        if (id == kVidMode) {
            int sel = d.comboSelection(kVidMode);
            if (sel >= 0) _brkConfigTakeMode(v, ctx->info->modes[d.comboData(kVidMode, sel)]);
            updateCompress(d);
            return true;
        }
        const struct {
            int id;
            uint32_t bit;
        } checks[] = {{kVidNoCompress, BRENK_VIDEO_NO_COMPRESS}, {kVidNoFlip, BRENK_VIDEO_NO_FLIP},
                      {kVidCompatible, BRENK_VIDEO_COMPATIBLE}};
        for (auto c : checks)
            if (id == c.id) {
                // The bit is flipped instead of read from the box. Box and flag agree because
                // showVideo sets the boxes from the flags, and this relies on one command for each
                // change.
                v->flags ^= c.bit;
                return true;
            }
        return false;
    }

    // An index outside the list, such as -1 for no selection, falls back to the information page.
    // The report is built anew each time that page is shown, so it reflects choices made on the
    // other tabs.
    void selectPage(Dialog& d, int index) {
        Page p = index >= 0 && static_cast<size_t>(index) < pages.size() ? pages[static_cast<size_t>(index)] : PageInfo;
        d.show(kIdReport, p == PageInfo);
        if (video()) showVideo(d, p == PageVideo);
        if (ctx->info->input) _brkConfigInputTabShow(ctx, p == PageInput);
        if (p == PageInfo) d.setText(kIdReport, _brkConfigReport(ctx, false));
    }

    // The dialog is stored first because the input functions receive only the context. Controls
    // are created before the settings are read, and selectPage comes last since it copies the
    // finished settings into them.
    void init(Dialog& d) {
        ctx->dialog = &d;
        int u = ctx->unit;
        std::u16string tabs = u"情報";
        pages = {PageInfo};
        // The tab text and the page list must grow together and in the same order, or a tab would
        // open the wrong page.
        if (video()) tabs += u"\nビデオ", pages.push_back(PageVideo);
        if (ctx->info->input) tabs += u"\nコントローラ", pages.push_back(PageInput);
        d.add(Control::Tab, kIdTab, tabs, {u / 2, u / 2, 29 * u, 26 * u});
        // With u = 16 the window is 480 wide, bw is 108 and by is 440. The start button covers 248
        // to 356 and the cancel button 364 to 472, which leaves half a unit between them and at
        // the right edge.
        int bw = 54 * u / 8, by = 30 * u - 5 * u / 2;
        d.add(Control::Button, kIdStart, u"ゲーム開始", {30 * u - u - 2 * bw, by, bw, 2 * u});
        d.add(Control::Button, kIdCancel, u"キャンセル", {30 * u - u / 2 - bw, by, bw, 2 * u});
        d.add(Control::MultiEdit, kIdReport, u"", {u, 3 * u, 28 * u, 23 * u});
        if (ctx->info->input) _brkConfigEnumPads(ctx, d.nativeHandle());
        if (video()) createVideo(d);
        if (ctx->info->input) _brkConfigInputTabCreate(ctx);
        if (ctx->settings->getInt(u"config", u"default", 0) != 0) {
            _videoLoadSetting(*ctx->settings, ctx);
            _inputLoadSetting(*ctx->settings, ctx);
        } else {
            _videoDefaults(ctx);
            _inputDefaults(ctx);
        }
        if (ctx->info->input) _brkConfigInputTabRefresh(ctx);
        selectPage(d, 0);
    }

    // Saves, logs the report with its header, and marks the run as successful before ending the
    // dialog. brkMswConfigRun returns ctx.result, not the code given to end().
    void start(Dialog& d) {
        ctx->settings->set(u"Config", u"default", u"1");
        _videoWriteSetting(*ctx->settings, ctx);
        _inputWriteSetting(*ctx->settings, ctx);
        // A failed save is reported (box and log); the game still starts with the choices made.
        _brkMswSaveSettings(u"brkMswConfigRun");
        brkLog(BRENK_LOG_INFO, _brkConfigReport(ctx, true).c_str());
        ctx->result = BRENK_OK;
        d.end(1);
    }

    void handle(Dialog& d, Event e, int id, int) {
        switch (e) {
        case Event::Init: init(d); break;
        case Event::Command:
            if (id == kIdStart) start(d);
            else if (id == kIdCancel) d.end(0);
            else if (id == kIdTab) selectPage(d, d.tabSelection(kIdTab));
            else if (!videoCommand(d, id) && ctx->info->input) _brkConfigInputCommand(ctx, id);
            break;
        case Event::Close: d.end(0); break;
        default: break;
        }
    }
};

} // namespace

BRENK_RESULT brkMswConfigRun(const BRENK_CONFIG_INFO* info) {
    if (!info) return BRENK_E_ARGUMENT;
    BRENK_CONFIG_CONTEXT ctx;
    ctx.info = info;
    ctx.d3d = brkMswDirect3D();
    ctx.input = brkMswDirectInput();
    ctx.settings = &_brkMswSettings();
    ctx.unit = os::dialog::fontUnit();
    // Only start() replaces this value, so cancelling or closing the window makes the function
    // return BRENK_E_IO.
    ctx.result = BRENK_E_IO;
    Window w{&ctx, {}};
    os::dialog::Template t;
    t.caption = info->title ? info->title : u"";
    t.width = 30 * ctx.unit;
    t.height = 30 * ctx.unit;
    int r = os::dialog::run(t, [&](Dialog& d, Event e, int id, int code) { w.handle(d, e, id, code); });
    ctx.pads.clear();  // the enumerated pads are released with the window
    ctx.dialog = nullptr;
    // A dialog that could not run gives BRENK_E_CREATE when there is no backend and BRENK_E_IO
    // otherwise. A result already set by start() is kept.
    if (r < 0 && ctx.result != BRENK_OK) return os::dialog::backend() ? BRENK_E_IO : BRENK_E_CREATE;
    return ctx.result;
}
