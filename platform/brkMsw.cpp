/*
 * Starts and stops the platform layer: settings, log file, message boxes, the input and graphics
 * libraries and the video lists. brkMswInit installs the log sink, loads the settings, opens the
 * log they ask for and then creates the libraries; brkMswExit undoes this and also runs at process
 * exit. Between the two, log messages from brkLog arrive in _brkMswLogSink, which writes the file
 * and shows boxes for serious levels. The file-level variables hold all of this state, and the log
 * lock guards the closing of the log file against a sink that is still writing.
 */
#include "platform/brkMsw.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "os/d3d9/d3d9_enum.h"
#include "os/dialog/dialog.h"
#include "os/dialog/gtk_dialog.h"
#include "os/file/file.h"
#include "os/input/dinput.h"
#include "os/ini/ini.h"
#include "os/msgbox/msgbox.h"
#include "os/text/cp932.h"
#include "platform/brkFile.h"
#include "platform/brkString.h"
#include "platform/brkStringOut.h"
#include "platform/brkVideo.h"

namespace {

// Makes repeated calls to brkMswInit and brkMswExit harmless, which matters because the exit
// handler may run after an explicit brkMswExit.
bool gStarted = false;
BRENK_LOG_LEVEL gThreshold = BRENK_LOG_MES;
BRENK_FILE* gLogFile = nullptr;
bool gFileFlush = false;
void* gOwner = nullptr;
std::unique_ptr<os::input::DirectInput> gDirectInput;
std::unique_ptr<os::d3d9::Direct3D9> gDirect3D;

os::ini::Profile gSettings;

constexpr const char16_t* kSettingsUnreadable =
    u"Warning: [%ls] 設定ファイルを読み込めません。ファイルは変更せずに残し、既定の設定を使用します。\r\n%ls\r\n(%ls)";
constexpr const char16_t* kSettingsNotSaved =
    u"Warning: [%ls] 設定を保存できませんでした。設定ファイルは元のまま残っています。\r\n%ls\r\n(%ls)";

// The executable's file name (the part after the last separator), its bytes kept.
std::u16string moduleFileName() {
    std::string path = os::executablePath();
    if (path.empty()) path = "game";
    // Without a separator rfind gives npos, and npos + 1 is 0, so the whole string is kept.
    return os::nativePathToUtf16(path.substr(path.rfind('/') + 1));
}

// Beside the executable, named like it with another extension; sized to the path, never cut.
std::u16string besideModule(const char16_t* ext) {
    using brk_detail::whole;
    std::u16string file = moduleFileName();
    std::u16string name = whole([&](char16_t* out, uint32_t n) { return brkPathReplaceExt(n, out, file.c_str(), ext); });
    std::u16string absolute = whole([&](char16_t* out, uint32_t n) { return brkPathAbsolute(nullptr, out, n, name.c_str()); });
    return whole([&](char16_t* out, uint32_t n) { return brkPathToNative(absolute.c_str(), n, out); });
}

void logFileProblem(BRENK_LOG_LEVEL level, const char16_t* format, const char16_t* where, const std::string& path, int error) {
    // Named locals keep both converted strings alive while brkLogf reads their pointers.
    std::u16string shown = os::utf8ToUtf16(path), reason = os::utf8ToUtf16(std::strerror(error));
    brkLogf(level, format, where, shown.c_str(), reason.c_str());
}

} // namespace

std::string _brkMswUtf8(const char16_t* text) { return text ? os::utf16ToUtf8(text) : std::string(); }
std::u16string _brkMswUtf16(const std::string& text) { return os::utf8ToUtf16(text); }

std::u16string _brkMswIniPath() { return besideModule(u"ini"); }

std::string _brkMswIniPathNative() { return os::utf16ToNativePath(_brkMswIniPath()); }

os::ini::Profile& _brkMswSettings() {
    // An empty path marks settings that are not loaded yet, so this also works before brkMswInit.
    if (gSettings.path().empty()) gSettings.load(_brkMswIniPathNative());
    return gSettings;
}

bool _brkMswSaveSettings(const char16_t* where) {
    int error = 0;
    if (gSettings.save(&error)) return true;
    // At WARN level the message also opens a message box while _brkMswLogSink is installed.
    logFileProblem(BRENK_LOG_WARN, kSettingsNotSaved, where, gSettings.path(), error);
    return false;
}

int _brkMswMessageBox(void* owner, const char16_t* text, const char16_t* caption, uint32_t style) {
    return os::messageBox(owner, _brkMswUtf8(text), _brkMswUtf8(caption), style);
}

void brkMswLogSetThreshold(BRENK_LOG_LEVEL level) { gThreshold = level; }
BRENK_LOG_LEVEL brkMswLogGetThreshold() { return gThreshold; }
bool brkMswLogFlushEveryLine() { return gFileFlush; }
void brkMswSetMessageBoxOwner(void* window) { gOwner = window; }
void* brkMswGetMessageBoxOwner() { return gOwner; }
// Owned here and null when creation failed or outside init and exit, so callers must test it, as
// the input create functions do.
os::input::DirectInput* brkMswDirectInput() { return gDirectInput.get(); }
os::d3d9::Direct3D9* brkMswDirect3D() { return gDirect3D.get(); }

// Runs under the log lock, so brkMswExit cannot close gLogFile during a write. The threshold
// limits the file only: at threshold 2 an INFO message (3) is not written, while errors and
// warnings show a box at any threshold.
void _brkMswLogSink(BRENK_LOG_LEVEL level, const char16_t* text) {
    static const char16_t* const kTags[] = {u"[Err] ", u"[Warn] ", u"[Mes] ", u"[Info] ", u"[Debug] "};
    // A level past the table gets no tag instead of reading beyond the array.
    const char16_t* tag = level < 5 ? kTags[level] : u"";
    const char16_t* body = text ? text : u"";
    if (gLogFile && level <= gThreshold) {
        std::u16string line = std::u16string(tag) + body + u"\r\n";
        uint32_t consumed = 0;
        brkFileWriteText(line.c_str(), gLogFile, &consumed, static_cast<uint32_t>(line.size()));
        if (gFileFlush) _brkFileFlushLog();
    }
    if (level <= BRENK_LOG_WARN) _brkMswMessageBox(gOwner, body, tag, os::kMbOk);
}

void _brkMswLoadLibraries() {
    gDirect3D = os::d3d9::direct3DCreate9();
    gDirectInput = os::input::directInput8Create();
}

void _brkMswFreeLibraries() {
    gDirectInput.reset();
    gDirect3D.reset();
}

void brkMswInit() {
    if (gStarted) return;
    gStarted = true;
    // Installed before the settings load, so later messages already take this route; until
    // gLogFile is set they can only appear as boxes.
    brkLogSetSink(_brkMswLogSink);
    gSettings.load(_brkMswIniPathNative());
    const os::ini::Profile& ini = gSettings;
    char16_t level[32];
    ini.getString(u"debug", u"level", u"", level, 32);
    static const char16_t* const kLevels[] = {u"error", u"warning", u"message", u"information", u"debug"};
    for (uint32_t i = 0; i < 5; ++i)
        if (brkStrEqualNoCase(level, kLevels[i])) gThreshold = i;
    if (ini.getInt(u"debug", u"file", 1) != 0) {
        gLogFile = brkFileOpen(BRENK_FILE_WRITE_LOG, besideModule(u"log").c_str(), BRENK_FILE_CREATE | BRENK_FILE_TEXT);
        if (gLogFile) brkFileSetLogFile(gLogFile);
        gFileFlush = ini.getInt(u"debug", u"fileFlush", 0) != 0;
    }
    // Said once, where the log can hold it; the file itself is left alone.
    if (ini.readResult() == os::ReadResult::Failed)
        logFileProblem(BRENK_LOG_MES, kSettingsUnreadable, u"brkMswInit", ini.path(), ini.readError());
    _brkMswLoadLibraries();
    // The desktop's message boxes, unless a test put its own dialog back end in place.
    if (os::dialog::usingRealBackend()) os::dialog::installGtkMessageBox();
    // Must follow _brkMswLoadLibraries; brkMswExit releases the lists before the libraries in
    // turn.
    _brkMswVideoListsInit();
    // Handlers run in reverse order of registration, so when init is called from main, brkMswExit
    // runs before the static objects above are destroyed.
    if (std::atexit(brkMswExit) != 0) brkLog(BRENK_LOG_ERR, u"Error: Can't initialized.");
}

void brkMswExit() {
    if (!gStarted) return;
    gStarted = false;
    // Restores the default sink before the file closes, so no later message reaches
    // _brkMswLogSink. It takes the log lock itself and therefore stands before the explicit lock.
    brkLogSetSink(nullptr);
    brkLockEnter(brkLogLock());
    if (gLogFile) {
        // The file module must forget the pointer before the file it points to is closed.
        brkFileSetLogFile(nullptr);
        brkFileClose(gLogFile);
        gLogFile = nullptr;
    }
    brkLockLeave(brkLogLock());
    gOwner = nullptr;
    gFileFlush = false;
    // Drops changes that were not saved; a later _brkMswSettings call loads the file again.
    gSettings = os::ini::Profile();
    _brkMswVideoListsRelease();
    _brkMswFreeLibraries();
}
