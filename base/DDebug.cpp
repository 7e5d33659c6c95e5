#include "base/DDebug.h"

#include <cstring>

#include "base/DString.h"
#include "os/msgbox/msgbox.h"
#include "os/text/cp932.h"

namespace noxl {

DDebug& DDebug::Instance() {
    static DDebug* d = new DDebug; // never destroyed: static destructors may still log
    return *d;
}

DData& DDebug::RouteStream() {
    static DData* s = new DData;
    return *s;
}

DDebug::~DDebug() {
    stream_.Close();
    logOpen_ = false;
}

void DDebug::Write(const char* text) { Instance().write(text); }

void DDebug::write(const char* text) {
    if (!text) return;
    os::debugOutput(os::cp932ToUtf8(text));
    if (!logOpen_) return;
    // Staged in pieces of under 256 bytes; a two-byte character is never split between
    // two writes.
    // Write errors of the log are ignored, whatever the stream's throw flag says.
    try {
        writeStaged(text);
    } catch (const DExceptFile&) {
    }
}

void DDebug::writeStaged(const char* text) {
    char stage[256];
    size_t n = 0;
    for (size_t i = 0; text[i];) {
        if (n >= 254) {
            stream_.Write(static_cast<int64_t>(n), stage);
            n = 0;
        }
        if (DStrIsPair(text + i)) {
            stage[n++] = text[i];
            stage[n++] = text[i + 1];
            i += 2;
        } else {
            const char c = text[i++];
            if (c == '\r') continue;
            if (c == '\n') stage[n++] = '\r';
            stage[n++] = c;
        }
    }
    if (n) stream_.Write(static_cast<int64_t>(n), stage);
    stream_.Flush();
}

} // namespace noxl
