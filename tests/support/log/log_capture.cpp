/*
 * Collects log lines and hook calls in file-wide variables that the log callbacks fill and the
 * LogCapture methods read. Since objects hold no state of their own, two living at once would
 * share their lines, and the end of either removes the callbacks for both.
 */
#include "tests/support/log/log_capture.h"

#include "os/text/cp932.h"

namespace testsupport {

namespace {
// The callbacks receive no context pointer, so their results have to live outside the object.
std::vector<LogLine> g_lines;
int g_hookCalls = 0;

void recordSink(BRENK_LOG_LEVEL level, const char16_t* text) {
    g_lines.push_back({level, text});
}
void countingHook(BRENK_LOG_LEVEL) {
    ++g_hookCalls;
}
} // namespace

LogCapture::LogCapture() {
    // Lines of an earlier capture outlast its destructor, so they are dropped before recording
    // starts.
    clear();
    brkLogSetSink(recordSink);
    brkLogSetHook(countingHook);
}

LogCapture::~LogCapture() {
    brkLogSetSink(nullptr);
    brkLogSetHook(nullptr);
}

const std::vector<LogLine>& LogCapture::lines() const {
    return g_lines;
}

std::vector<std::u16string> LogCapture::texts(BRENK_LOG_LEVEL level) const {
    std::vector<std::u16string> r;
    for (const LogLine& l : g_lines)
        if (l.level == level) r.push_back(l.text);
    return r;
}

bool LogCapture::has(const std::u16string& text) const {
    for (const LogLine& l : g_lines)
        if (l.text == text) return true;
    return false;
}

int LogCapture::hookCalls() const {
    return g_hookCalls;
}

void LogCapture::clear() {
    g_lines.clear();
    g_hookCalls = 0;
}

// Texts are converted to UTF-8 so that they can be joined into an ordinary string for test output.
std::string LogCapture::dump() const {
    std::string r;
    for (const LogLine& l : g_lines) r += std::to_string(l.level) + ": " + os::utf16ToUtf8(l.text) + "\n";
    return r;
}

} // namespace testsupport
