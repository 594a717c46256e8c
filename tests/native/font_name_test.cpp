/*
 * Builds small font images in memory and checks which name the reader takes out of them. CraftFont
 * lays out a table directory, a "name" table and its strings, with Put16 and Put32 writing the
 * numbers. FullName then runs the reader on the bytes and returns what it left in the buffer. The
 * damage tests patch single fields at offsets worked out from CraftFont's layout, so a change to
 * that layout must be carried into them.
 */
#include "format/font_name.h"
#include "tests/support/whole_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace varnel;

namespace {
using Bytes = std::vector<uint8_t>;

// Under Wine the Unix root is drive Z:.
std::string SystemFile(const char* unixPath) {
#ifdef _WIN32
    return std::string("Z:") + unixPath;
#else
    return unixPath;
#endif
}

// Big-endian, as TrueType stores numbers: 0x1234 becomes 12 34. Higher bits of v are dropped, and
// both bytes must already exist in b.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v >> 16);
    Put16(b, at + 2, v & 0xFFFF);
}

struct NameRecord {
    uint16_t platform;
    uint16_t nameId;
    std::string text;
};

// A small font: `tablesBefore` other tables, then the "name" table with these records; the
// string storage follows the records.
Bytes CraftFont(const std::vector<NameRecord>& records, uint32_t tablesBefore = 2) {
    // With the default two other tables, the naming table starts at 12 + 16 * 3 = 60; one record
    // then makes 78 bytes before the strings are appended.
    uint32_t numTables = tablesBefore + 1;
    uint32_t tableOffset = 12 + 16 * numTables;
    Bytes b(tableOffset + 6 + 12 * records.size());
    Put16(b, 4, numTables);
    for (uint32_t i = 0; i < tablesBefore; i++) std::memcpy(&b[12 + 16 * i], "glyf", 4);
    size_t nameRecord = 12 + 16 * tablesBefore;
    std::memcpy(&b[nameRecord], "name", 4);
    // Only the offset is filled in. The length beside it stays 0, so the expected names need a
    // reader that does not go by it.
    Put32(b, nameRecord + 8, tableOffset);
    Put16(b, tableOffset + 2, static_cast<uint32_t>(records.size()));
    // Counted from the start of the naming table: two records put the strings at 6 + 24 = 30.
    Put16(b, tableOffset + 4, static_cast<uint32_t>(6 + 12 * records.size()));
    uint32_t storage = 0;
    for (size_t i = 0; i < records.size(); i++) {
        size_t at = tableOffset + 6 + 12 * i;
        Put16(b, at, records[i].platform);
        Put16(b, at + 2, records[i].platform == 3 ? 1 : 0);
        Put16(b, at + 6, records[i].nameId);
        Put16(b, at + 8, static_cast<uint32_t>(records[i].text.size()));
        Put16(b, at + 10, storage);
        // This grows b, so the code above addresses it by index and keeps no pointers. `storage`
        // advances by the same amount, which keeps the next record's offset in step.
        b.insert(b.end(), records[i].text.begin(), records[i].text.end());
        storage += static_cast<uint32_t>(records[i].text.size());
    }
    return b;
}

// Offset of name record i in a CraftFont with the default tables.
size_t RecordAt(size_t i) { return 12 + 16 * 3 + 6 + 12 * i; }

std::string FullName(const Bytes& font) {
    // Filled beforehand so that a failing reader has to clear the buffer: if it returned false and
    // left "junk", the check below would fail.
    char name[FontValueNameSize] = "junk";
    bool ok = FontFullNameFromBytes(font.data(), font.size(), name, sizeof name);
    EXPECT_EQ(ok, name[0] != 0);
    return name;
}

// The length is spelled out because the first byte is NUL; without it the string would be empty.
const std::string kWide("\0A\0b\0c", 6);  // "Abc" as the Windows platform stores it
}  // namespace

TEST(FontName, RealTrueTypeFont) {
    std::optional<Bytes> font = vtest::TryReadWholeFile(SystemFile(VARNEL_DEJAVU_FONT));
    if (!font)
        GTEST_SKIP() << "DejaVuSans.ttf (fonts-dejavu-core) is not installed";
    char value[FontValueNameSize];
    ASSERT_TRUE(FontValueNameFromBytes(font->data(), font->size(), value, sizeof value));
    EXPECT_STREQ(value, "DejaVu Sans (TrueType)");
}

TEST(FontName, WhichRecordNamesTheFont) {
    struct Case {
        const char* what;
        Bytes font;
        std::string name;
    } cases[] = {
        {"Macintosh full name", CraftFont({{1, 1, "Abc"}, {1, 4, "Abc Regular"}}), "Abc Regular"},
        {"Windows record only", CraftFont({{3, 4, kWide}}), ""},
        {"Windows record beside the Macintosh one", CraftFont({{1, 4, "Mac"}, {3, 4, kWide}}), "Mac"},
        {"the later of two Macintosh records", CraftFont({{1, 4, "First"}, {3, 4, kWide}, {1, 4, "Second"}}),
         "Second"},
        {"other name ids only", CraftFont({{1, 1, "Family"}, {1, 6, "PostScript"}}), ""},
        {"name table as table record 40", CraftFont({{1, 4, "Forty"}}, 39), "Forty"},
        {"name table as table record 41", CraftFont({{1, 4, "Late"}}, 40), ""},
        {"no records", CraftFont({}), ""},
        {"longest name that fits", CraftFont({{1, 4, std::string(MaxFontFullName, 'x')}}),
         std::string(MaxFontFullName, 'x')},
        // Too long to register with its suffix: passed over, not cut, and the earlier name stays.
        {"name too long", CraftFont({{1, 4, "Short"}, {1, 4, std::string(MaxFontFullName + 1, 'x')}}), "Short"},
        // Mac Roman, not Windows-1252: 0x8E is é, 0xAA ™, 0xDB €, 0xF0 the Apple logo (U+F8FF).
        {"Mac Roman letters", CraftFont({{1, 4, "Caf\x8E Pro\xAA \xDB\xF0"}}),
         "Caf\xC3\xA9 Pro\xE2\x84\xA2 \xE2\x82\xAC\xEF\xA3\xBF"},
        // The longest name in three-byte characters still fits the buffer with its suffix.
        {"longest name of three-byte characters", CraftFont({{1, 4, std::string(MaxFontFullName, '\xAA')}}),
         [] {
             std::string tm;
             for (uint32_t i = 0; i < MaxFontFullName; ++i) tm += "\xE2\x84\xA2";
             return tm;
         }()},
    };
    for (const Case& c : cases) EXPECT_EQ(FullName(c.font), c.name) << c.what;
}

TEST(FontName, DamagedFontsReadNothingOutside) {
    Bytes base = CraftFont({{1, 4, "Good"}, {1, 4, "Also"}});
    struct Case {
        const char* what;
        Bytes font;
        // The cases below fill the array exactly, so another one needs a larger bound.
        const char* name;
    } cases[10];
    int n = 0;
    cases[n++] = {"cut inside the offset table", Bytes(base.begin(), base.begin() + 11), ""};
    Bytes b = base;
    Put16(b, 4, 0);
    cases[n++] = {"no tables", b, ""};
    b = base;
    Put16(b, 4, 3000);  // more table records than the file holds, "name" not among the first
    // Renames the third table record, the real "name", so that the search has to run on. 3000
    // records would take 48012 bytes, far more than this file has.
    std::memcpy(&b[12 + 32], "cmap", 4);
    cases[n++] = {"table records past the end", b, ""};
    b = base;
    // Close enough to the top of 32 bits that adding the 6-byte table header wraps round to 2,
    // which would look like a valid offset.
    Put32(b, 12 + 32 + 8, 0xFFFFFFFC);
    cases[n++] = {"naming table outside the file", b, ""};
    b = base;
    Put16(b, RecordAt(1) + 10, 0xFFF0);
    cases[n++] = {"later string outside the file", b, "Good"};
    b = base;
    // The strings start at 60 + 30 = 90 and hold 8 bytes. The first record is passed over and the
    // second still counts.
    Put16(b, RecordAt(0) + 8, 2000);
    cases[n++] = {"string length past the end", b, "Also"};
    b = base;
    Put16(b, 12 + 48 + 4, 0xFFFF);  // stringOffset far beyond the file
    cases[n++] = {"string storage outside the file", b, ""};
    b = CraftFont({{1, 4, "Good"}});
    // The file ends at byte 82 while a second record would need bytes 78 to 90, so the walk has to
    // stop by file size and keep what it found.
    Put16(b, 12 + 48 + 2, 0xFFFF);  // count far above the records present
    cases[n++] = {"count above the records", b, "Good"};
    b = CraftFont({{1, 4, std::string("Ab\0c", 4)}});
    cases[n++] = {"NUL inside the name", b, "Ab"};
    cases[n++] = {"empty file", Bytes(), ""};
    for (int i = 0; i < n; i++) EXPECT_EQ(FullName(cases[i].font), cases[i].name) << cases[i].what;
}

TEST(FontName, ValueNameAndFileName) {
    char value[FontValueNameSize];
    EXPECT_TRUE(MakeFontValueName("Abc Regular", value, sizeof value));
    EXPECT_STREQ(value, "Abc Regular (TrueType)");
    EXPECT_TRUE(MakeFontValueName("Abc", value, 15));  // 3 + 11 + NUL
    // One byte short: the call fails and also wipes the name that the call before had left.
    EXPECT_FALSE(MakeFontValueName("Abc", value, 14));
    EXPECT_STREQ(value, "");
    EXPECT_FALSE(MakeFontValueName("", value, sizeof value));

    EXPECT_STREQ(FontFileName("C:\\Windows\\Fonts\\abc.ttf"), "abc.ttf");
    EXPECT_STREQ(FontFileName("abc.ttf"), "abc.ttf");
}
