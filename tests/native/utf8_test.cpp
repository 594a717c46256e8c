// The UTF-8 decoder shared by the builder and the engine: what it accepts is exactly RFC 3629,
// and lengths come out in the UTF-16 units by which Windows measures names.
#include "format/utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnel;

TEST(Utf8, DecodesWellFormedAndRefusesEverythingElse) {
    struct {
        std::string bytes;
        size_t taken;  // 0: refused
        uint32_t character;
    } cases[] = {
        {"A", 1, 'A'},
        {"\xC2\x80", 2, 0x80},
        {"\xD0\x96", 2, 0x416},             // Ж
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xE4\xB8\xAD", 3, 0x4E2D},        // 中
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\x80", 0, 0},                     // a continuation byte alone
        {"\xC0\xAF", 0, 0},                 // overlong "/"
        {"\xC1\xBF", 0, 0},
        {"\xE0\x9F\xBF", 0, 0},             // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", 0, 0},         // overlong four-byte form
        {"\xED\xA0\x80", 0, 0},             // a surrogate
        {"\xED\xBF\xBF", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},         // above U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
        {"\xE4\xB8", 0, 0},                 // cut off
        {"\xE4\x41\xAD", 0, 0},             // a non-continuation inside
    };
    for (const auto& c : cases) {
        uint32_t character = 0xDEAD;
        EXPECT_EQ(Utf8Decode(c.bytes.data(), c.bytes.size(), &character), c.taken) << testing::PrintToString(c.bytes);
        EXPECT_EQ(character, c.character) << testing::PrintToString(c.bytes);
        if (!c.taken) continue;
        char out[4];
        ASSERT_EQ(Utf8Encode(c.character, out), c.taken);
        EXPECT_EQ(std::string(out, c.taken), c.bytes);
    }
    char out[4];
    EXPECT_EQ(Utf8Encode(0xD800, out), 0u);
    EXPECT_EQ(Utf8Encode(0x110000, out), 0u);
}

TEST(Utf8, CountsUtf16UnitsOfWholeTexts) {
    EXPECT_EQ(Utf16Units(""), 0u);
    EXPECT_EQ(Utf16Units("caf\xC3\xA9"), 4u);
    EXPECT_EQ(Utf16Units("\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8"), 8u);  // Загрузки
    EXPECT_EQ(Utf16Units("\xF0\x9F\x98\x80!"), 3u);  // a character above U+FFFF takes two units
    EXPECT_EQ(Utf16Units("ok\xE9"), Utf8Invalid);    // Windows-1252 é is no UTF-8
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(Utf16Units(withNul.data(), withNul.size()), 3u);
    EXPECT_TRUE(Utf8Valid("\xCE\xB1\xCE\xB2", 4));
    EXPECT_FALSE(Utf8Valid("\xCE\xB1\xCE", 3));
}

TEST(Utf8, LimitsCountUnitsAndEarlierAnsiTextsByteForByte) {
    std::string cjk;
    for (int i = 0; i < 259; ++i) cjk += "\xE4\xB8\xAD";
    EXPECT_TRUE(TextFits(cjk.data(), cjk.size(), 259));  // 777 bytes, 259 units
    EXPECT_FALSE(TextFits((cjk + "a").data(), cjk.size() + 1, 259));
    // Windows-1252 of an earlier log is no UTF-8: a unit a byte.
    const std::string ansi(259, '\xE9');
    EXPECT_EQ(TextUnits(ansi.data(), ansi.size()), 259u);
    EXPECT_TRUE(TextFits(ansi.data(), ansi.size(), 259));
    EXPECT_FALSE(TextFits((ansi + "\xE9").data(), ansi.size() + 1, 259));
}
