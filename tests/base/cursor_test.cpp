/*
 * Checks a byte reader on small hand-built buffers: how numbers decode, how a failed read sticks,
 * and how keyed bytes are undone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "os/bytes/byte_cursor.h"
#include "tests/support/byte_writer.h"

TEST(ByteCursorTest, ReadsLittleEndianAndFailsStickily) {
    testsupport::ByteWriter w;
    w.u32(0xA1B2C3D4).f32(-2.5f).u8(9);
    os::ByteCursor c(w.data().data(), w.size());
    EXPECT_EQ(c.U32(), 0xA1B2C3D4u);
    EXPECT_EQ(c.F32(), -2.5f);
    EXPECT_EQ(c.remaining(), 1u);
    EXPECT_EQ(c.U32(), 0u); // does not fit: nothing read
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.U8(), 0u); // the byte that is there stays unread once failed
    // One byte was left unread, yet a failed cursor reports nothing remaining.
    EXPECT_EQ(c.remaining(), 0u);
}

TEST(ByteCursorTest, ArraysAndPositionKey) {
    std::vector<uint8_t> data(16, 0);
    os::ByteCursor c(data.data(), data.size());
    EXPECT_EQ(c.TakeArray(SIZE_MAX / 2, 4), nullptr); // the size itself overflows
    EXPECT_FALSE(c.ok());
    os::ByteCursor d(data.data(), data.size());
    EXPECT_NE(d.TakeArray(4, 4), nullptr);
    EXPECT_TRUE(d.ok());
    const auto keyed = testsupport::positionKeyed({1, 2, 3, 4, 5}, 0xFE);
    os::ByteCursor k(keyed.data(), keyed.size());
    k.SetPositionKey(0xFE);
    EXPECT_EQ(k.U8(), 1);
    // Bytes 2, 3, 4, 5 decode correctly only if the key position continues from the one-byte read
    // before.
    EXPECT_EQ(k.U32(), 0x05040302u);
}
