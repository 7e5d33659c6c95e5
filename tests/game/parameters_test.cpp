// randomRange, the clamping rule and growing the parameter tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "game/Match.h"

namespace {

// The wanted values fit low + (r * span >> 32) with the bounds in either order: for 10 and 1 the
// span is 10, and the largest r gives 1 + 9 = 10. A modulo would fail the second row, as
// 0x80000000 % 2 is 0, not 1.
TEST(RandomRange, BoundsAndTheWideSpan) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    struct Row {
        int32_t a, b;
        uint32_t r;
        int32_t want;
    } rows[] = {
        {5, 5, 0xFFFFFFFFu, 5},     {0, 1, 0x80000000u, 1},  {0, 1, 0x7FFFFFFFu, 0},
        {10, 1, 0, 1},              {10, 1, 0xFFFFFFFFu, 10}, {-3, 3, 0x80000000u, 0},
        // |a - b| + 1 = 2^32 does not fit 32 bits: the whole range is reached.
        {kMin, kMax, 0, kMin},      {kMin, kMax, 0xFFFFFFFFu, kMax}, {kMax, kMin, 0x80000000u, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(tz::randomRange(r.a, r.b, r.r), r.want) << r.a << ".." << r.b << " r " << r.r;
}

TEST(Parameters, ClampingAndGrowing) {
    EXPECT_EQ(tz::clampParameter(150, 0, 100, 100.0f), 100);
    EXPECT_EQ(tz::clampParameter(-3, 0, 100, 100.0f), 0);
    // With equal bounds and a range of 0 there is no clamping: 42 passes though both bounds are 5.
    EXPECT_EQ(tz::clampParameter(42, 5, 5, 0.0f), 42);
    tz::SystemParameter* table = nullptr;
    int32_t count = 0;
    tz::growTable(table, count, 3);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) table[i] = {i + 1, 0, 9, 9.0f, 1};
    // Growing keeps the old entries and zeroes the new ones, here indexes 3 and 4.
    tz::growTable(table, count, 5);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(table[2].value, 3);
    EXPECT_EQ(table[4].value, 0);
    EXPECT_EQ(table[4].range, 0.0f);
    tz::SystemParameter* kept = table;
    // A smaller or negative size changes neither the count nor the pointer.
    tz::growTable(table, count, 2);
    tz::growTable(table, count, -1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(table, kept);
    // The caller owns the table and releases it with free, so growTable must allocate from the
    // malloc family.
    std::free(table);

    tz::Engine match;
    match.systemParameterCount = 0;
    EXPECT_EQ(match.systemParameter(0), nullptr);
    EXPECT_EQ(match.playerParameterDefine(-1), nullptr);
}

} // namespace
