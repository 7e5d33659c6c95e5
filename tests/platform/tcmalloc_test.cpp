// Built only where tcmalloc can be linked (not in sanitizer builds): the start-up check of the
// allocator must find tcmalloc's numeric property and pass.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/brkCore.h"
#include "tests/platform/platform_env.h"

TEST(PlatformTcmalloc, CheckPassesWithTcmalloc) {
    ASSERT_NE(dlsym(RTLD_DEFAULT, "MallocExtension_GetNumericProperty"), nullptr);
    platformtest::LogCapture capture;
    _brkTcmallocCheck();
    EXPECT_TRUE(capture.lines().empty()) << (capture.lines().empty() ? "" : "reported an allocator failure");
}
