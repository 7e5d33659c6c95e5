// Start-up of the desktop half of the platform: the log sink with its threshold and log file,
// the settings file beside the executable, message boxes, and the input and video interfaces
// loaded at start-up.
#pragma once
#include <cstdint>
#include <string>

#include "platform/brkLog.h"

namespace os::input { class DirectInput; }
namespace os::d3d9 { class Direct3D9; }
namespace os::ini { class Profile; }

void brkMswInit();
void brkMswExit();

// Messages at or below the threshold go to the log file (2, the message level, at start).
void brkMswLogSetThreshold(BRENK_LOG_LEVEL level);
BRENK_LOG_LEVEL brkMswLogGetThreshold();
// "[debug] fileFlush": every line written to the log file is flushed at once.
bool brkMswLogFlushEveryLine();
// The window that owns the log's message boxes (opaque; null for none).
void brkMswSetMessageBoxOwner(void* window);
void* brkMswGetMessageBoxOwner();

// The interfaces loaded by brkMswInit; null when not available.
os::input::DirectInput* brkMswDirectInput();
os::d3d9::Direct3D9* brkMswDirect3D();

void _brkMswLogSink(BRENK_LOG_LEVEL level, const char16_t* text);
// The settings file: the executable's name with the extension "ini", beside it (native path,
// as long as it is; the bytes of the executable's path are kept).
std::u16string _brkMswIniPath();
std::string _brkMswIniPathNative();
// The settings file as brkMswInit read it; changes are gathered there until a save.
os::ini::Profile& _brkMswSettings();
// Writes the gathered changes in one replacement of the file. A failure is logged as a
// warning (which shows a message box) naming where; the file is then left as it was.
bool _brkMswSaveSettings(const char16_t* where);
void _brkMswLoadLibraries();
void _brkMswFreeLibraries();

// Message box through the message-box layer; returns the button pressed (os/msgbox ids).
int _brkMswMessageBox(void* owner, const char16_t* text, const char16_t* caption, uint32_t style);
// UTF-16 <-> UTF-8 for the os layers.
std::string _brkMswUtf8(const char16_t* text);
std::u16string _brkMswUtf16(const std::string& text);
