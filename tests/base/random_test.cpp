/*
 * Checks DRandom against fixed first values and against std::mt19937 loaded with the same seeded
 * state. The two must agree draw for draw, also across the refill after 624 values. Reseeding and
 * range limits are tested separately.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "base/DRandom.h"

namespace {
// The reference generator loaded with the 1998 seeding's state, drawing from a fresh batch.
std::mt19937 reference(uint32_t s) {
    std::ostringstream state;
    for (int i = 0; i < 624; ++i) {
        // Each word joins the upper halves of two successive states. For seed 1 these are 0 and,
        // from 69070 = 0x10DCE, 1, so the first word is 1.
        uint32_t w = s & 0xFFFF0000u;
        s = 69069u * s + 1u;
        w |= (s & 0xFFFF0000u) >> 16;
        s = 69069u * s + 1u;
        state << w << ' ';
    }
    // The index 624 marks the batch as used up, so the first draw generates a new one.
    state << 624;
    std::mt19937 mt;
    std::istringstream in(state.str());
    in >> mt;
    return mt;
}
} // namespace

TEST(DRandomTest, DefaultSeedFirstValues) {
    noxl::DRandom r;
    const uint32_t expected[] = {2867219139u, 1585203162u, 3113124129u, 2953900839u, 2463794868u};
    for (uint32_t e : expected) EXPECT_EQ(r.Next(), e);
}

TEST(DRandomTest, MatchesTheReferenceAcrossBatches) {
    const uint32_t seeds[] = {4357u, 1u, 0u, 0xFFFFFFFFu, 19650218u};
    for (uint32_t seed : seeds) {
        noxl::DRandom r;
        r.Seed(seed);
        std::mt19937 ref = reference(seed);
        for (int i = 0; i < 624; ++i) ASSERT_EQ(r.Next(), ref()) << seed << " #" << i;
        EXPECT_EQ(r.GetIndex(), 624);
        ASSERT_EQ(r.Next(), ref()) << "the 625th value comes from the second batch";
        EXPECT_EQ(r.GetIndex(), 1);
        for (int i = 0; i < 700; ++i) ASSERT_EQ(r.Next(), ref()) << seed;
    }
}

TEST(DRandomTest, ReseedRepeatsAndRangesHoldTheirBounds) {
    noxl::DRandom a, b;
    a.Seed(77);
    const uint32_t first = a.Next();
    a.Seed(77);
    EXPECT_EQ(a.Next(), first);
    for (int i = 0; i < 2000; ++i) {
        const float f = b.NextFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
        const int v = b.NextRange(-3, 5);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 5);
    }
}
