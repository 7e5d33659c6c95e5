/*
 * Checks that a default-constructed rcptr tests as false.
 */
#include <gtest/gtest.h>

#include "base/rcptr.h"

TEST(Smoke, NullHandle) {
    noxl::rcptr<int> h;
    EXPECT_FALSE(h);
}
