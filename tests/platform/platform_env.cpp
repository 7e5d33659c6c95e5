#include "tests/platform/platform_env.h"

#include <gtest/gtest.h>

#include "platform/brkCore.h"

namespace platformtest {

namespace {
std::vector<LogLine> g_lines;
int g_hookCalls = 0;

void recordSink(BRENK_LOG_LEVEL level, const char16_t* text) {
    g_lines.push_back({level, text});
}
void countHook(BRENK_LOG_LEVEL) {
    ++g_hookCalls;
}

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override { brkCoreInit(); }
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);
} // namespace

LogCapture::LogCapture() {
    g_lines.clear();
    g_hookCalls = 0;
    brkLogSetSink(recordSink);
    brkLogSetHook(countHook);
}

LogCapture::~LogCapture() {
    brkLogSetSink(nullptr);
    brkLogSetHook(nullptr);
}

const std::vector<LogLine>& LogCapture::lines() const {
    return g_lines;
}

int LogCapture::hookCalls() const {
    return g_hookCalls;
}

std::u16string u16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace platformtest
