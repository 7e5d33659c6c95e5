#include "platform/brkMsw.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "os/d3d9/d3d9_enum.h"
#include "os/dialog/dialog.h"
#include "os/dialog/gtk_dialog.h"
#include "os/input/dinput.h"
#include "os/ini/ini.h"
#include "os/msgbox/msgbox.h"
#include "os/text/cp932.h"
#include "platform/brkFile.h"
#include "platform/brkString.h"
#include "platform/brkVideo.h"

namespace {

bool gStarted = false;
BRENK_LOG_LEVEL gThreshold = BRENK_LOG_MES;
BRENK_FILE* gLogFile = nullptr;
bool gFileFlush = false;
void* gOwner = nullptr;
std::unique_ptr<os::input::DirectInput> gDirectInput;
std::unique_ptr<os::d3d9::Direct3D9> gDirect3D;

// The executable's file name (the part after the last separator).
std::u16string moduleFileName() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("game");
    size_t slash = path.rfind('/');
    return os::utf8ToUtf16(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Beside the executable, named like it with another extension; 260-unit buffers throughout.
void besideModule(const char16_t* ext, char16_t* out) {
    char16_t name[260], absolute[260];
    brkPathReplaceExt(260, name, moduleFileName().c_str(), ext);
    brkPathAbsolute(nullptr, absolute, 260, name);
    brkPathToNative(absolute, 260, out);
}

} // namespace

std::string _brkMswUtf8(const char16_t* text) { return text ? os::utf16ToUtf8(text) : std::string(); }
std::u16string _brkMswUtf16(const std::string& text) { return os::utf8ToUtf16(text); }

void _brkMswIniPath(char16_t* out) { besideModule(u"ini", out); }

std::string _brkMswIniPathNative() {
    char16_t path[260];
    _brkMswIniPath(path);
    return _brkMswUtf8(path);
}

int _brkMswMessageBox(void* owner, const char16_t* text, const char16_t* caption, uint32_t style) {
    return os::messageBox(owner, _brkMswUtf8(text), _brkMswUtf8(caption), style);
}

void brkMswLogSetThreshold(BRENK_LOG_LEVEL level) { gThreshold = level; }
BRENK_LOG_LEVEL brkMswLogGetThreshold() { return gThreshold; }
void brkMswSetMessageBoxOwner(void* window) { gOwner = window; }
void* brkMswGetMessageBoxOwner() { return gOwner; }
os::input::DirectInput* brkMswDirectInput() { return gDirectInput.get(); }
os::d3d9::Direct3D9* brkMswDirect3D() { return gDirect3D.get(); }

void _brkMswLogSink(BRENK_LOG_LEVEL level, const char16_t* text) {
    static const char16_t* const kTags[] = {u"[Err] ", u"[Warn] ", u"[Mes] ", u"[Info] ", u"[Debug] "};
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
    brkLogSetSink(_brkMswLogSink);
    std::string ini = _brkMswIniPathNative();
    char16_t level[32];
    os::ini::getString(ini, u"debug", u"level", u"", level, 32);
    static const char16_t* const kLevels[] = {u"error", u"warning", u"message", u"information", u"debug"};
    for (uint32_t i = 0; i < 5; ++i)
        if (brkStrEqualNoCase(level, kLevels[i])) gThreshold = i;
    if (os::ini::getInt(ini, u"debug", u"file", 1) != 0) {
        char16_t path[260];
        besideModule(u"log", path);
        gLogFile = brkFileOpen(BRENK_FILE_WRITE_LOG, path, BRENK_FILE_CREATE | BRENK_FILE_TEXT);
        if (gLogFile) brkFileSetLogFile(gLogFile);
        gFileFlush = os::ini::getInt(ini, u"debug", u"fileFlush", 0) != 0;
    }
    _brkMswLoadLibraries();
    // The desktop's message boxes, unless a test put its own dialog back end in place.
    if (os::dialog::usingRealBackend()) os::dialog::installGtkMessageBox();
    _brkMswVideoListsInit();
    if (std::atexit(brkMswExit) != 0) brkLog(BRENK_LOG_ERR, u"Error: Can't initialized.");
}

void brkMswExit() {
    if (!gStarted) return;
    gStarted = false;
    brkLogSetSink(nullptr);
    brkLockEnter(brkLogLock());
    if (gLogFile) {
        brkFileSetLogFile(nullptr);
        brkFileClose(gLogFile);
        gLogFile = nullptr;
    }
    brkLockLeave(brkLogLock());
    gOwner = nullptr;
    gFileFlush = false;
    _brkMswVideoListsRelease();
    _brkMswFreeLibraries();
}
