// The state hash: FNV-1a 64 with its published values, and every value fed in its fixed
// little-endian form (the expected hashes were computed independently from the same bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "game/StateHash.h"

namespace {

uint64_t ofText(const std::string& s) { return tz::StateHash().addBytes(s.data(), s.size()).value(); }

TEST(StateHash, FixedValues) {
    // The published FNV-1a 64 vectors.
    EXPECT_EQ(tz::StateHash().value(), 0xcbf29ce484222325ull);
    EXPECT_EQ(ofText("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(ofText("foobar"), 0x85944171f73967e8ull);

    // int32 -2, uint32 0x01020304, uint64 0x1122334455667788, float -0, float 1, double 0.1,
    // bool true, int64 -1.
    tz::StateHash mixed;
    mixed.addInt32(-2)
        .addUint32(0x01020304u)
        .addUint64(0x1122334455667788ull)
        .addFloat(-0.0f)
        .addFloat(1.0f)
        .addDouble(0.1)
        .addBool(true)
        .addInt64(-1);
    EXPECT_EQ(mixed.value(), 0x6c58bdc1950adb33ull);

    // A record: a position with INT32_MIN, a rotation.
    const int32_t position[3] = {1024, -2048, std::numeric_limits<int32_t>::min()};
    const float rotation[4] = {0.0f, 0.5f, -0.25f, 1.5f};
    EXPECT_EQ(tz::StateHash().addInt32s(position, 3).addFloats(rotation, 4).value(), 0x07b883ecf0a2b109ull);
}

TEST(StateHash, ValuesByTheirBitsInLittleEndianOrder) {
    // The same bytes in any form give the same hash, whatever the machine's order.
    const unsigned char le[4] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(tz::StateHash().addUint32(0x01020304u).value(), tz::StateHash().addBytes(le, 4).value());
    EXPECT_EQ(tz::StateHash().addInt32(-1).value(), tz::StateHash().addUint32(0xFFFFFFFFu).value());
    EXPECT_EQ(tz::StateHash().addFloat(1.0f).value(), tz::StateHash().addUint32(0x3F800000u).value());
    // Zeros of both signs and NaN payloads are told apart: they are different states.
    EXPECT_EQ(tz::StateHash().addFloat(0.0f).value(), 0x4d25767f9dce13f5ull);
    EXPECT_EQ(tz::StateHash().addFloat(-0.0f).value(), 0x4d24f67f9dcd3a75ull);
    float nanA, nanB;
    const uint32_t a = 0x7FC00000u, b = 0x7FC00001u;
    std::memcpy(&nanA, &a, 4);
    std::memcpy(&nanB, &b, 4);
    EXPECT_NE(tz::StateHash().addFloat(nanA).value(), tz::StateHash().addFloat(nanB).value());
    // An array of words is the words one after another.
    const uint32_t words[3] = {0x01020304u, 0xFFFFFFFFu, 7u};
    EXPECT_EQ(tz::StateHash().addUint32s(words, 3).value(),
              tz::StateHash().addUint32(words[0]).addUint32(words[1]).addUint32(words[2]).value());
    // Order matters.
    EXPECT_NE(tz::StateHash().addInt32(1).addInt32(2).value(), tz::StateHash().addInt32(2).addInt32(1).value());
}

} // namespace
