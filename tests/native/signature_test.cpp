/*
 * Checks a signature search at the edges of a buffer, over an overlapping start and with two
 * matches. The buffers are zeros with the six record bytes copied in. The expected result is
 * therefore an address inside the same buffer, or null.
 */
#include "format/signature.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varnel;

namespace {
const uint8_t kRecord[6] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};  // DataLocationRecord's start
// The record has to lie inside the buffer, at + 6 <= length, because the copy overwrites zeros and
// does not lengthen the vector.
std::vector<uint8_t> BufferWithRecordAt(size_t length, size_t at) {
    std::vector<uint8_t> b(length, 0);
    std::copy(kRecord, kRecord + 6, b.begin() + static_cast<ptrdiff_t>(at));
    return b;
}
}  // namespace

TEST(FindSignature, Boundaries) {
    struct Case {
        size_t length, at;
        bool found;
    } cases[] = {
        {7, 0, true},    // smallest buffer that is searched
        {6, 0, false},   // six bytes alone are not searched
        {20, 14, false}, // record ending at the last byte is not found
        {20, 13, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = BufferWithRecordAt(c.length, c.at);
        const uint8_t* hit = FindSignature(b.data(), c.length, DataLocationId);
        if (c.found)
            EXPECT_EQ(hit, b.data() + c.at) << c.length << "@" << c.at;
        else
            EXPECT_EQ(hit, nullptr) << c.length << "@" << c.at;
    }
    EXPECT_EQ(FindSignature(static_cast<const uint8_t*>(nullptr), 0, DataLocationId), nullptr);
}

TEST(FindSignature, OddPositionsAndFirstMatch) {
    // The record starts at 1, inside a run of three 0x77 bytes, so a search that jumped past the
    // failed try at 0 would miss it.
    std::vector<uint8_t> b = {0x77, 0x77, 0x77, 0x67, 0x54, 0x29, 0x48, 0x00};
    EXPECT_EQ(FindSignature(b.data(), b.size(), DataLocationId), b.data() + 1);

    std::vector<uint8_t> two = BufferWithRecordAt(40, 5);
    std::copy(kRecord, kRecord + 6, two.begin() + 20);
    EXPECT_EQ(FindSignature(two.data(), two.size(), DataLocationId), two.data() + 5);
    EXPECT_EQ(CountSignatures(two.data(), two.size(), DataLocationId), 2u);
    EXPECT_EQ(FindSignature(two.data(), two.size(), AuxiliaryId), nullptr);
}
