// Records what the platform log receives, for suites that check reported texts. The sink
// records every line; the after-hook only counts and returns, so fatal reports fall through
// to the code's fallbacks instead of ending the test.
#pragma once
#include <string>
#include <vector>

#include "platform/brkLog.h"

namespace testsupport {

struct LogLine {
    BRENK_LOG_LEVEL level;
    std::u16string text;
};

// Installs the recording sink and the counting hook for the life of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const;
    std::vector<std::u16string> texts(BRENK_LOG_LEVEL level) const;
    // Level-0 lines: the fatal reports.
    std::vector<std::u16string> errors() const { return texts(BRENK_LOG_ERR); }
    bool has(const std::u16string& text) const;
    int hookCalls() const;
    void clear();
    // Every line, for failure messages.
    std::string dump() const;
};

} // namespace testsupport
