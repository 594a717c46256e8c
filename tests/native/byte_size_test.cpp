// Sizes written as Explorer writes them: the unit changes at 1024 bytes and at 1000 of each
// unit, three significant digits are kept and the rest is dropped, never rounded up.
#include <gtest/gtest.h>

#include <cstring>

#include "format/byte_size.h"

using namespace varnel;

TEST(ByteSize, ThreeDigitsRoundedDownInTheUnitBelowAThousand) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {10239, "9.99 KB"},     // 9.999 KB is not rounded up to 10.0
        {10240, "10.0 KB"},
        {102399, "99.9 KB"},
        {102400, "100 KB"},
        {438272, "428 KB"},
        {1023999, "999 KB"},
        {1024000, "0.97 MB"},   // 1000 KB: the next unit, below 1 of it
        {1048575, "0.99 MB"},
        {1048576, "1.00 MB"},
        {uint64_t{25} << 30 | uint64_t{110} << 20, "25.1 GB"},
        {(uint64_t{1} << 40) - 1, "0.99 TB"},
        {uint64_t{1} << 40, "1.00 TB"},
        {uint64_t{1000} << 40, "0.97 PB"},
        {uint64_t{1} << 60, "1.00 EB"},
        {~uint64_t{0}, "15.9 EB"},
    };
    for (const auto& c : cases) {
        char text[ByteSizeTextSize + 4];
        std::memset(text, 'x', sizeof text);
        FormatByteSize(c.bytes, text);
        EXPECT_STREQ(text, c.text) << c.bytes;
        EXPECT_EQ(text[ByteSizeTextSize], 'x') << c.bytes;  // nothing written past the size given
    }
}
