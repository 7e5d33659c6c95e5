/*
 * Sends message boxes and debugger text to an installed hook, or to stderr when there is none.
 * Both hooks live in one object behind one mutex. A call copies its hook under the lock and runs
 * it after release, so a hook may itself show a box or replace a hook without deadlock.
 */
#include "os/msgbox/msgbox.h"

#include <cstdio>
#include <mutex>

namespace os {

namespace {

struct Hooks {
    std::mutex m;
    MessageBoxHook box;
    DebugOutputHook debug;
};

Hooks& hooks() {
    static Hooks* h = new Hooks; // never destroyed: messages may come during exit
    return *h;
}

int headlessBox(const MessageBoxRequest& r) {
    // Captions such as "[Err] " or "Code:KX" already say what the box is; a colon separates an
    // untagged one from the text.
    const std::string& c = r.caption;
    bool tagged = !c.empty() && c.front() == '[';
    std::fprintf(stderr, "%s%s%s\n", c.c_str(), tagged || c.empty() ? "" : ": ", r.text.c_str());
    std::fflush(stderr);
    return defaultButton(r.style);
}

void headlessDebug(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace

int defaultButton(uint32_t style) {
    // Rows are box types, columns the default button; a type with fewer than three buttons repeats
    // its last one. Style 0x103 gives row 3, column 1: kIdNo.
    static const int buttons[6][3] = {
        {kIdOk, kIdOk, kIdOk},
        {kIdOk, kIdCancel, kIdCancel},
        {kIdAbort, kIdRetry, kIdIgnore},
        {kIdYes, kIdNo, kIdCancel},
        {kIdYes, kIdNo, kIdNo},
        {kIdRetry, kIdCancel, kIdCancel},
    };
    uint32_t type = style & kMbTypeMask;
    // Unknown types count as a plain OK box, and an unknown default position as the first button.
    if (type > 5) type = 0;
    uint32_t def = (style & kMbDefButtonMask) >> 8;
    if (def > 2) def = 0;
    return buttons[type][def];
}

int messageBox(void* owner, std::string_view text, std::string_view caption, uint32_t style) {
    MessageBoxRequest r{owner, std::string(text), std::string(caption), style};
    MessageBoxHook hook;
    {
        std::lock_guard<std::mutex> lk(hooks().m);
        hook = hooks().box;
    }
    return hook ? hook(r) : headlessBox(r);
}

void debugOutput(std::string_view text) {
    DebugOutputHook hook;
    {
        std::lock_guard<std::mutex> lk(hooks().m);
        hook = hooks().debug;
    }
    if (hook) hook(text);
    else headlessDebug(text);
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard<std::mutex> lk(hooks().m);
    MessageBoxHook prev = std::move(hooks().box);
    // Swapped under the lock, so no call can copy a half-moved hook.
    hooks().box = std::move(hook);
    return prev;
}

DebugOutputHook setDebugOutputHook(DebugOutputHook hook) {
    std::lock_guard<std::mutex> lk(hooks().m);
    DebugOutputHook prev = std::move(hooks().debug);
    hooks().debug = std::move(hook);
    return prev;
}

} // namespace os
