// Shared helpers of the platform suite: the core started once, a sink that records messages.
#pragma once
#include <string>
#include <vector>

#include "platform/brkLog.h"

namespace platformtest {

struct LogLine {
    BRENK_LOG_LEVEL level;
    std::u16string text;
};

// Installs a recording sink and a hook that only counts, for the life of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<LogLine>& lines() const;
    int hookCalls() const;
};

std::u16string u16(const std::string& ascii);

} // namespace platformtest
