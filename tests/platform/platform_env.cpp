/*
 * Registers a global gtest environment during static initialisation, so brkCoreInit runs before
 * the tests do, and widens ASCII text to UTF-16 unit by unit.
 */
#include "tests/platform/platform_env.h"

#include <gtest/gtest.h>

#include "platform/brkCore.h"

namespace platformtest {

namespace {
class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override { brkCoreInit(); }
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);
} // namespace

std::u16string u16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace platformtest
