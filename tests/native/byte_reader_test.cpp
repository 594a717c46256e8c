#include "format/byte_reader.h"

#include <gtest/gtest.h>

using namespace varnel;

// A field that does not fit fails the reader for good: it stays at that field, and every later
// read gives nothing and does not move.
TEST(ByteReader, AFaultStopsTheReaderWhereItWas) {
    const uint8_t bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34};
    ByteReader r = ReaderOf(bytes, 0, sizeof bytes);
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.U32(), 0u);  // 3 bytes left
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pos, 3u);
    EXPECT_EQ(r.U8(), 0);
    EXPECT_EQ(r.Take(0), nullptr);
    EXPECT_FALSE(r.Seek(0));
    EXPECT_EQ(r.pos, 3u);
}

TEST(ByteReader, ReadsEndAtTheEndItIsGiven) {
    const uint8_t bytes[] = {'a', 0, 'b', 'c', 0, 'd', 7};
    ByteReader r = ReaderOf(bytes, 0, 6);  // the 7 lies outside
    EXPECT_STREQ(r.NulText(), "a");
    EXPECT_STREQ(r.NulText(), "bc");
    EXPECT_EQ(r.NulText(), nullptr);  // "d" has no NUL before the end
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pos, 5u);

    ByteReader s = ReaderOf(bytes, 2, 6);
    EXPECT_TRUE(s.Seek(6));  // the end itself is a place
    EXPECT_EQ(s.Left(), 0u);
    EXPECT_FALSE(ReaderOf(bytes, 2, 6).Seek(7));
    EXPECT_NE(ReaderOf(bytes, 2, 6).Take(4), nullptr);
    EXPECT_EQ(ReaderOf(bytes, 2, 6).Take(5), nullptr);
}
