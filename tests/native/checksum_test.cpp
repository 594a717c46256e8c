/*
 * Pins ChecksumBlock to fixed results and to its chaining, where the third argument is the sum so
 * far.
 */
#include "format/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using varnel::ChecksumBlock;

// Leftover bytes are added singly, each after a one-bit left rotation: "abc" gives 0x61, 0x124,
// 0x2AB. "abcde" rotates the little-endian word 0x64636261 to 0xC8C6C4C2, then adds 0x65.
TEST(Checksum, KnownVectors) {
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"", 0},
        {"abc", 0x000002AB},
        {"abcde", 0xC8C6C527},
        {"abcdefgh", 0x312E2B27},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChecksumBlock(c.text, static_cast<uint32_t>(std::strlen(c.text)), 0), c.expected) << c.text;
}

TEST(Checksum, EmptyRangeReturnsSeed) { EXPECT_EQ(ChecksumBlock("", 0, 0xDEADBEEF), 0xDEADBEEFu); }

TEST(Checksum, RotatesTheTopBitIntoBitZero) {
    const uint8_t words[8] = {0, 0, 0, 0x80, 0, 0, 0, 0};  // 0x80000000, then 0
    EXPECT_EQ(ChecksumBlock(words, 8, 0), 1u);               // a shift would give 0
}

// The cut must fall on a multiple of 4, as 16384 does; elsewhere, bytes of a split word would be
// summed singly and change the result.
TEST(Checksum, PiecesOfWholeWordsContinueTheSum) {
    std::vector<uint8_t> data(16385);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    uint32_t whole = ChecksumBlock(data.data(), 16385, 0);
    uint32_t pieces = ChecksumBlock(data.data(), 16384, 0);
    pieces = ChecksumBlock(data.data() + 16384, 1, pieces);
    EXPECT_EQ(whole, pieces);
}
