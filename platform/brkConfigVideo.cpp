// Video settings of the configuration window: which adapters and modes are usable, the
// defaults, the settings-file keys, and the report.
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdarg>
#include <cstdio>

#include "os/d3d9/d3d9_enum.h"
#include "os/ini/ini.h"
#include "platform/brkConfig.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "platform/brkString.h"

using namespace os::d3d9;

namespace {

// Takes a signed index so that a negative value, such as the -1 _brkConfigUsableMode gives for "no
// mode", is refused like one past modeCount. The pointer leads into the array of ctx->info and is
// not a copy.
const BRENK_DISPLAY_MODE* modeAt(BRENK_CONFIG_CONTEXT* ctx, int index) {
    if (index < 0 || static_cast<uint32_t>(index) >= ctx->info->modeCount) return nullptr;
    return &ctx->info->modes[index];
}

} // namespace

// The text is built in a stack buffer and returned as a string of its own. One call is meant for
// less than 2048 units, which is why long output such as the report is joined from several calls.
std::u16string _brkConfigFormat(const char16_t* f, ...) {
    char16_t buf[2048];
    va_list ap;
    va_start(ap, f);
    brkStrVPrintf(buf, 2048, f, ap);
    va_end(ap);
    return buf;
}

// Each word is written in lower-case hex without leading zeros, so {0x1A, 0, 0xFF, 0x10} becomes
// "1a_0_ff_10". _brkConfigParseGuid reads this form back, so the two must change together.
std::u16string _brkConfigGuidText(const uint32_t w[4]) {
    return _brkConfigFormat(u"%x_%x_%x_%x", w[0], w[1], w[2], w[3]);
}

// Accepts exactly four hex groups joined by single underscores, in either case, with nothing after
// the last one. On failure the leading words of out may already be overwritten, so the caller must
// use out only when the result is true.
bool _brkConfigParseGuid(const std::u16string& s, uint32_t out[4]) {
    size_t i = 0;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (i >= s.size() || s[i] != u'_') return false;
            ++i;
        }
        uint32_t v = 0;
        size_t start = i;
        // A ninth digit is read on purpose: eight digits fill the 32 bits, and the count of nine
        // is how the test below notices a group that is too long. Stopping at eight would leave
        // the extra digit to be mistaken for a missing underscore.
        while (i < s.size() && i - start < 9) {
            char16_t c = s[i];
            uint32_t d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
            if (d == 99) break;
            v = (v << 4) | d;
            ++i;
        }
        if (i == start || i - start > 8) return false;
        out[k] = v;
    }
    return i == s.size();
}

// Copies the mode's fields only. The adapter and the flags stay as they were, so a caller that
// moves to another adapter or makes the setting valid has to set those itself.
void _brkConfigTakeMode(BRENK_VIDEO_SETTING* v, const BRENK_DISPLAY_MODE& m) {
    v->colorKind = m.colorKind;
    v->width = m.width;
    v->height = m.height;
    v->extra = m.extra;
}

// The adapter must report each of the listed capability bits; having some of them is not enough. A
// null ctx->d3d or a failed caps query counts as unusable.
bool _brkConfigAdapterUsable(BRENK_CONFIG_CONTEXT* ctx, uint32_t a) {
    Caps caps;
    if (!ctx->d3d || !ctx->d3d->getDeviceCaps(a, &caps)) return false;
    const uint32_t dev = DEVCAPS_DRAWPRIMTLVERTEX | DEVCAPS_HWRASTERIZATION;
    const uint32_t misc = PMISCCAPS_MASKZ | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW | PMISCCAPS_CULLCCW;
    if ((caps.devCaps & dev) != dev || (caps.primitiveMiscCaps & misc) != misc) return false;
    // Zero turns the size test off; otherwise both the width and the height limit must reach the
    // minimum.
    uint32_t min = ctx->info->minTextureSize;
    return min == 0 || (caps.maxTextureWidth >= min && caps.maxTextureHeight >= min);
}

// A mode needs a display format for its colour kind, plus an opaque and an alpha texture format
// that go with that display format. The display format is looked up first because the texture
// checks and the mode enumeration depend on it.
bool _brkConfigModeUsable(BRENK_CONFIG_CONTEXT* ctx, uint32_t a, uint32_t index) {
    const BRENK_DISPLAY_MODE* m = modeAt(ctx, static_cast<int>(index));
    if (!m) return false;
    Format display = _brkMswVideoDisplayFormat(ctx->d3d, a, m->colorKind);
    if (display == FMT_UNKNOWN) return false;
    if (_brkMswVideoTextureFormat(ctx->d3d, a, display) == FMT_UNKNOWN ||
        _brkMswVideoAlphaTextureFormat(ctx->d3d, a, display) == FMT_UNKNOWN)
        return false;
    // A windowed mode is accepted without comparing its size with the adapter's modes. A
    // fullscreen one must match an enumerated mode in both width and height.
    if (brkVideoKindWindowed(m->colorKind)) return true;
    uint32_t n = ctx->d3d->getAdapterModeCount(a, display);
    for (uint32_t i = 0; i < n; ++i) {
        DisplayMode dm;
        if (ctx->d3d->enumAdapterModes(a, display, i, &dm) && dm.width == m->width && dm.height == m->height)
            return true;
    }
    return false;
}

// Returns the index in info->modes of the n-th usable mode, counted from zero, or -1 when there
// are not that many. n goes down only on usable modes, because && skips the right side otherwise.
// With modes 1 and 3 usable, n = 0 gives 1, n = 1 gives 3 and n = 2 gives -1.
int _brkConfigUsableMode(BRENK_CONFIG_CONTEXT* ctx, uint32_t a, uint32_t n) {
    for (uint32_t i = 0; i < ctx->info->modeCount; ++i)
        if (_brkConfigModeUsable(ctx, a, i) && n-- == 0) return static_cast<int>(i);
    return -1;
}

// Picks the first adapter that is usable and has a usable mode, together with that mode. The flags
// are cleared first and set last, so when nothing fits the setting stays without BRENK_VIDEO_VALID
// and its other fields must not be relied on.
void _videoDefaults(BRENK_CONFIG_CONTEXT* ctx) {
    BRENK_VIDEO_SETTING* v = ctx->info->video;
    if (!v) return;
    v->flags = 0;
    if (!ctx->d3d) return;
    uint32_t count = ctx->d3d->getAdapterCount();
    for (uint32_t a = 0; a < count; ++a) {
        if (!_brkConfigAdapterUsable(ctx, a)) continue;
        int m = _brkConfigUsableMode(ctx, a, 0);
        if (m < 0) continue;
        v->adapter = a;
        _brkConfigTakeMode(v, ctx->info->modes[m]);
        v->flags = BRENK_VIDEO_VALID;
        return;
    }
}

// Restores the saved choice in three steps: the adapter by its identifier, then its number among
// equal identifiers, then the mode among those usable now. If a step fails, the function warns and
// takes the defaults. Without Direct3D it only warns and leaves the setting invalid.
void _videoLoadSetting(const os::ini::Profile& ini, BRENK_CONFIG_CONTEXT* ctx) {
    static const char16_t* const kName = u"_videoLoadSetting";
    BRENK_VIDEO_SETTING* v = ctx->info->video;
    if (!v) return;
    v->flags = 0;
    if (!ctx->d3d) {
        brkLogf(BRENK_LOG_WARN,
                u"Warning: [%ls] 使用可能なDirect3D9が見つかりません。\r\n最新のDirectXをインストールしてください。", kName);
        return;
    }
    char16_t guid[128];
    ini.getString(u"config", u"videoGuid", u"", guid, 128);
    uint32_t want[4];
    if (guid[0] && _brkConfigParseGuid(guid, want)) {
        int no = ini.getInt(u"config", u"videoNo", 0);
        uint32_t count = ctx->d3d->getAdapterCount();
        int seen = 0;
        for (uint32_t a = 0; a < count; ++a) {
            AdapterIdentifier id;
            if (!ctx->d3d->getAdapterIdentifier(a, &id)) continue;
            if (id.deviceIdentifier[0] != want[0] || id.deviceIdentifier[1] != want[1] ||
                id.deviceIdentifier[2] != want[2] || id.deviceIdentifier[3] != want[3])
                continue;
            // Identical cards share an identifier, so videoNo tells them apart. With videoNo 1 the
            // first match has seen 0 and is passed over, and the second is taken.
            if (seen++ != no) continue;
            // An adapter the list would not offer (too small textures) is as good as gone.
            if (!_brkConfigAdapterUsable(ctx, a)) break;
            // A missing key reads as 12345, so it fails the comparison below unless a mode really
            // has that value, and the defaults are used instead.
            int kind = ini.getInt(u"config", u"videoColor", 12345);
            int width = ini.getInt(u"config", u"videoWidth", 12345);
            int height = ini.getInt(u"config", u"videoHeight", 12345);
            // Goes through the usable modes only, so a saved mode that is still in the table but
            // no longer works on this adapter is not restored.
            for (uint32_t n = 0;; ++n) {
                int m = _brkConfigUsableMode(ctx, a, n);
                if (m < 0) break;
                const BRENK_DISPLAY_MODE& dm = ctx->info->modes[m];
                if (dm.colorKind != kind || static_cast<int>(dm.width) != width || static_cast<int>(dm.height) != height)
                    continue;
                v->adapter = a;
                _brkConfigTakeMode(v, dm);
                // The option flags are read only after the mode has matched. A fall back to the
                // defaults therefore drops the saved options as well.
                v->flags = BRENK_VIDEO_VALID;
                if (ini.getInt(u"config", u"videoNoCompress", 0)) v->flags |= BRENK_VIDEO_NO_COMPRESS;
                if (ini.getInt(u"config", u"videoNoFlip", 0)) v->flags |= BRENK_VIDEO_NO_FLIP;
                if (ini.getInt(u"config", u"videoCompatible", 0)) v->flags |= BRENK_VIDEO_COMPATIBLE;
                return;
            }
            // The adapter was found but its saved mode was not. Leaving the loop leads to the
            // defaults, which may settle on a different adapter.
            break;
        }
    }
    brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] 有効なビデオの設定が見つかりません。\r\nデフォルトの設定を使用します。", kName);
    _videoDefaults(ctx);
}

// The identifier is blanked before anything can fail, so an invalid setting is stored with an
// empty videoGuid and the loader goes to the defaults. The other keys then keep their earlier
// values.
void _videoWriteSetting(os::ini::Profile& ini, BRENK_CONFIG_CONTEXT* ctx) {
    BRENK_VIDEO_SETTING* v = ctx->info->video;
    if (!v) return;
    ini.set(u"Config", u"videoGuid", u"");
    AdapterIdentifier id;
    if (!(v->flags & BRENK_VIDEO_VALID) || !ctx->d3d || !ctx->d3d->getAdapterIdentifier(v->adapter, &id)) return;
    // Counts the earlier adapters with the same identifier, which is the order the loader counts
    // in. For adapters A, B, A with the third one chosen, no becomes 1.
    int no = 0;
    for (uint32_t a = 0; a < v->adapter; ++a) {
        AdapterIdentifier other;
        if (ctx->d3d->getAdapterIdentifier(a, &other) &&
            std::equal(other.deviceIdentifier, other.deviceIdentifier + 4, id.deviceIdentifier))
            ++no;
    }
    ini.set(u"Config", u"videoGuid", _brkConfigGuidText(id.deviceIdentifier));
    ini.set(u"Config", u"videoNo", _brkConfigFormat(u"%d", no));
    ini.set(u"Config", u"videoColor", _brkConfigFormat(u"%d", v->colorKind));
    ini.set(u"Config", u"videoWidth", _brkConfigFormat(u"%d", static_cast<int>(v->width)));
    ini.set(u"Config", u"videoHeight", _brkConfigFormat(u"%d", static_cast<int>(v->height)));
    ini.set(u"Config", u"videoNoCompress", _brkConfigFormat(u"%d", (v->flags & BRENK_VIDEO_NO_COMPRESS) ? 1 : 0));
    ini.set(u"Config", u"videoNoFlip", _brkConfigFormat(u"%d", (v->flags & BRENK_VIDEO_NO_FLIP) ? 1 : 0));
    ini.set(u"Config", u"videoCompatible", _brkConfigFormat(u"%d", (v->flags & BRENK_VIDEO_COMPATIBLE) ? 1 : 0));
}

std::u16string _brkConfigReport(BRENK_CONFIG_CONTEXT* ctx, bool header) {
    std::u16string r = header ? u"Configuration Lists.\r\n" : u"";
    // The platform section names this system in the report's Windows-shaped fields.
    struct utsname un {};
    // Both system structures start zeroed, so a failed call shows up as empty text or zeros in the
    // report.
    uname(&un);
    unsigned major = 0, minor = 0, build = 0;
    // A release such as "5.15.0-91-generic" gives 5, 15 and 0. Numbers that cannot be read keep
    // their zero.
    std::sscanf(un.release, "%u.%u.%u", &major, &minor, &build);
    struct sysinfo si {};
    sysinfo(&si);
    // The kernel counts memory in units of mem_unit bytes. The cast widens the count before
    // multiplying, so a 32-bit long does not overflow.
    unsigned long long freeMem = static_cast<unsigned long long>(si.freeram) * si.mem_unit;
    unsigned long long totalMem = static_cast<unsigned long long>(si.totalram) * si.mem_unit;
    std::u16string os = _brkMswUtf16(std::string(un.sysname) + " " + un.release);
    std::u16string service = _brkMswUtf16(un.version);
    r += _brkConfigFormat(u"-----\r\nPlatform\r\n  OS: %ls\r\n  RawVer: %lu/%lu/%lu/%lu/[%ls]/%u/%u/%u/%u\r\n"
                u"  Memory: Free %llu, Total %llu\r\n  Processor Count: %u\r\n  Processor Features: %ls\r\n\r\n",
                os.c_str(), static_cast<unsigned long>(major), static_cast<unsigned long>(minor),
                static_cast<unsigned long>(build), 0ul, service.c_str(), 0u, 0u, 0u, 0u, freeMem, totalMem,
                brkSystemProcessorCount(), (brkSystemFeatures() & 1) ? u"SSE2" : u"");
    BRENK_VIDEO_SETTING* v = ctx->info->video;
    if (v) {
        AdapterIdentifier id;
        Caps caps;
        // The tests are ordered so that the last branch is reached only when both queries have
        // filled id and caps.
        if (!ctx->d3d) {
            r += u"-----\r\nVideo Setting\r\n  Direct3D9が見つかりません。\r\n\r\n";
        } else if (!(v->flags & BRENK_VIDEO_VALID) || !ctx->d3d->getAdapterIdentifier(v->adapter, &id) ||
                   !ctx->d3d->getDeviceCaps(v->adapter, &caps)) {
            r += u"-----\r\nVideo Setting\r\n  有効なグラフィックチップが見つかりません。\r\n\r\n";
        } else {
            Format display = _brkMswVideoDisplayFormat(ctx->d3d, v->adapter, v->colorKind);
            // Kind 0 is shown as 32 bits and kind 1 as 16; other kinds are shown as 0.
            int depth = v->colorKind == 0 ? 32 : v->colorKind == 1 ? 16 : 0;
            bool compress = _brkMswVideoCompressSupported(ctx->d3d, v->adapter, display);
            auto yes = [](bool b) { return b ? u"Yes" : u"No"; };
            auto avail = [](bool b) { return b ? u"Available" : u"Not available"; };
            std::u16string desc = _brkMswUtf16(id.description);
            // The driver version packs four 16-bit numbers with the highest first, so
            // 0x0001000200030004 prints as 1.2.3.4.
            r += _brkConfigFormat(u"-----\r\nVideo Setting\r\n  Adaptor: %ls(%d.%d.%d.%d)\r\n  Color: %d(%ls)\r\n  Res: %d x %d\r\n"
                        u"  NoCompress: %ls(%ls)\r\n  NoFlip: %ls\r\n  Vshader: %ls\r\n  Pshader: %ls\r\n"
                        u"  Compatible: %ls\r\n\r\n",
                        desc.c_str(), static_cast<int>(id.driverVersion >> 48),
                        static_cast<int>((id.driverVersion >> 32) & 0xFFFF),
                        static_cast<int>((id.driverVersion >> 16) & 0xFFFF), static_cast<int>(id.driverVersion & 0xFFFF),
                        depth, brkVideoKindWindowed(v->colorKind) ? u"Windowed" : u"Fullscreen",
                        static_cast<int>(v->width), static_cast<int>(v->height),
                        yes(v->flags & BRENK_VIDEO_NO_COMPRESS), avail(compress), yes(v->flags & BRENK_VIDEO_NO_FLIP),
                        avail(_brkMswVideoVertexShaderSupported(caps)), avail(_brkMswVideoPixelShaderSupported(caps)),
                        yes(v->flags & BRENK_VIDEO_COMPATIBLE));
        }
    }
    if (ctx->info->input) r += _brkConfigInputReport(ctx);
    return r;
}
