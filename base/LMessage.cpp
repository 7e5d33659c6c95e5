/*
 * Formats printf-style calls into a fixed buffer and passes the text to the debug log, a message
 * box or a queue. lWarning and the fatal calls meet in _lOutputMessage, which logs first and then
 * follows the mode bits, while lLog goes straight to _lWriteLog. Settings, queue and lock live in
 * one shared state. Queued texts wait for lShowPendingMessages, which has to run before
 * lTermMessage drops them.
 */
#include "base/LMessage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/DDebug.h"
#include "base/DList.h"
#include "base/DPath.h"
#include "base/DSection.h"
#include "base/l3dStatic.h"
#include "base/lfm.h"
#include "os/msgbox/msgbox.h"
#include "os/text/c_format.h"
#include "os/text/cp932.h"

namespace {

constexpr size_t kMessageBuffer = 2072;
constexpr const char* kCaption = "Code:KX";

struct LState {
    int mode = kLMessageBox;
    uint32_t threshold = 2;
    noxl::DSection lock;
    noxl::DList<char> pending;
    void* owner = nullptr;
};

LState& st() {
    static LState* s = new LState; // never destroyed: messages may come from static teardown
    return *s;
}

// A text cut to the buffer may end in the first byte of a two-byte character: drop it.
void cutAtCharacter(char* text) {
    // The scan starts at the front because a byte alone does not tell whether it is the first or
    // second of a character.
    size_t i = 0;
    while (text[i]) {
        if (os::isCp932LeadByte(static_cast<uint8_t>(text[i]))) {
            if (!text[i + 1]) {
                text[i] = 0;
                return;
            }
            i += 2;
        } else {
            ++i;
        }
    }
}

void formatV(char (&out)[kMessageBuffer], const char* format, va_list ap) {
    if (!format) {
        out[0] = 0;
        return;
    }
    int n;
    {
        os::CLocaleScope c;  // numbers in the C locale whatever locale the process runs in
        n = std::vsnprintf(out, sizeof(out), format, ap);
    }
    // vsnprintf returns the length it wanted: 2071 fits with its terminator, 2072 means one byte
    // was cut.
    if (n >= static_cast<int>(sizeof(out))) cutAtCharacter(out);
}

void showBox(const char* text) {
    os::messageBox(st().owner, os::cp932ToUtf8(text), kCaption, os::kMbOk | os::kMbIconWarning);
}

} // namespace

void lLog(uint32_t level, const char* format, ...) {
    char text[kMessageBuffer];
    va_list ap;
    va_start(ap, format);
    formatV(text, format, ap);
    va_end(ap);
    _lWriteLog(text, level);
}

void lWarning(const char* format, ...) {
    char text[kMessageBuffer];
    va_list ap;
    va_start(ap, format);
    formatV(text, format, ap);
    va_end(ap);
    _lOutputMessage(text);
}

void lFatalError(const char* format, ...) {
    char text[kMessageBuffer];
    va_list ap;
    va_start(ap, format);
    formatV(text, format, ap);
    va_end(ap);
    _lOutputMessage(text);
    // Comes after the message is logged and shown or queued; code further up must let this
    // exception pass for the run to end.
    throw LExceptGame();
}

void lFatalErrorPack(const char* name, const char* format, int pack) {
    char full[noxl::kPathBufferSize];
    lfmGetPackFileName(pack, full, name ? name : "");
    lFatalError(format, full);
}

void lThrowExceptGame() { throw LExceptGame(); }

void _lWriteLog(const char* text, uint32_t level) {
    LState& s = st();
    noxl::DSectionLock lk(s.lock);
    // Level 0 passes any threshold; with the initial 2, level 3 is dropped.
    if (level > s.threshold) return;
    if (text) noxl::DDebug::Write(text);
    noxl::DDebug::Write("\n");
}

void _lOutputMessage(const char* text) {
    LState& s = st();
    noxl::DSectionLock lk(s.lock);
    // Takes the same lock again, which a recursive section allows.
    _lWriteLog(text, 0);
    if (s.mode & kLMessageBox) showBox(text ? text : "");
    if (s.mode & kLMessageQueue) {
        const size_t n = text ? std::strlen(text) : 0;
        // The queue needs its own copy, since the callers format into a stack buffer that is gone
        // after they return.
        noxl::rcptr<char> copy;
        copy.Allocate(n + 1);
        if (n) std::memcpy(copy.get(), text, n);
        copy[n] = 0;
        s.pending.AddTail(copy);
    }
}

void lShowPendingMessages() {
    LState& s = st();
    // Take the texts out first: a box back end may itself report something.
    std::vector<noxl::rcptr<char>> texts;
    {
        noxl::DSectionLock lk(s.lock);
        for (auto it = s.pending.Begin(); !s.pending.IsEnd(it); it = noxl::DList<char>::GetNext(it))
            texts.push_back(noxl::DList<char>::GetValue(it));
        s.pending.Clear();
    }
    // The section is free again here, so texts queued while these boxes are open stay for the next
    // call.
    for (const auto& t : texts) showBox(t.get());
}

void lTermMessage() {
    LState& s = st();
    {
        noxl::DSectionLock lk(s.lock);
        s.pending.Reset();
    }
    noxl::l3dSortBuffer(0).Free();
    noxl::l3dSortBuffer(1).Free();
}

void lSetMessageMode(int mode) { st().mode = mode; }
int lGetMessageMode() { return st().mode; }
void lSetLogLevel(uint32_t threshold) { st().threshold = threshold; }
uint32_t lGetLogLevel() { return st().threshold; }
void lSetMessageOwner(void* window) { st().owner = window; }
void* lGetMessageOwner() { return st().owner; }

int lGetPendingCount() {
    // Counted under the lock, as another thread may be adding a text.
    noxl::DSectionLock lk(st().lock);
    return st().pending.GetCount();
}
