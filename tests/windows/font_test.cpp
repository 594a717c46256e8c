// Fonts: added to the running system and registered under the Fonts key of the platform.
#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "install/fonts.h"
#include "install_fixture.h"

using namespace varnel;
using namespace vtest;

namespace {

// A TrueType file holding only a name table with the given (platform, text) full-name records.
std::string CraftedFont(const std::vector<std::pair<uint16_t, std::string>>& names) {
    // TrueType stores its numbers with the high byte first, so u16 emits that one first and u32 is
    // two u16 calls, high half first.
    auto u16 = [](std::string& s, uint16_t v) { s += char(v >> 8), s += char(v & 0xFF); };
    auto u32 = [&](std::string& s, uint32_t v) { u16(s, uint16_t(v >> 16)), u16(s, uint16_t(v)); };
    std::string f;
    // The font header takes 12 bytes: the version, a table count of 1, and the three search fields
    // that go with a single table.
    u32(f, 0x00010000);
    u16(f, 1), u16(f, 16), u16(f, 0), u16(f, 0);
    f += "name";
    // Checksum, offset and length of the table. The offset 28 is the 12 header bytes plus this
    // 16-byte record. Checksum and length stay 0, so these fonts work only with a reader that goes
    // by the offset.
    u32(f, 0), u32(f, 28), u32(f, 0);
    std::string storage;
    // Format, record count and the start of the texts, counted from the start of the name table: 6
    // header bytes plus 12 for each record, so 42 for three names.
    u16(f, 0), u16(f, uint16_t(names.size())), u16(f, uint16_t(6 + 12 * names.size()));
    for (auto& [platform, text] : names) {
        u16(f, platform), u16(f, 0), u16(f, 0), u16(f, 4);
        // The offset is the storage size before this text is appended. "Varnel First", "Ignored"
        // and "Varnel Second" thus start at 0, 12 and 19; appending first would point each record
        // past its own text.
        u16(f, uint16_t(text.size())), u16(f, uint16_t(storage.size()));
        storage += text;
    }
    return f + storage;
}

// The tests write to the machine's real Fonts key. Names looked up through Value are remembered,
// and TearDown deletes them, also after a failed check.
struct Fonts : ::testing::Test {
    ScratchFolder scratch;
    std::vector<std::string> values;
    void TearDown() override {
        for (auto& v : values) DeleteValue(HKEY_LOCAL_MACHINE, FontsKeyPath(), v.c_str());
    }
    bool Value(const std::string& name, std::string* data) {
        // Remembered before the read, so a name that is expected to be missing is still removed if
        // it turns up.
        values.push_back(name);
        return ReadString(HKEY_LOCAL_MACHINE, FontsKeyPath(), name.c_str(), data);
    }
};

TEST_F(Fonts, KeyOfTheRunningPlatform) {
    OSVERSIONINFOA info = {};
    // GetVersionExA fails unless the structure's size is filled in first.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_STREQ(FontsKeyPath(), info.dwPlatformId == VER_PLATFORM_WIN32_NT
                                     ? "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"
                                     : "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts");
}

TEST_F(Fonts, RealFontIsAddedAndRegisteredUnderItsFullName) {
    const std::string source = HostPath(VARNEL_DEJAVU_FONT);
    if (!Exists(source)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::string font = scratch / "DejaVuSans.ttf";
    ASSERT_TRUE(CopyFileA(source.c_str(), font.c_str(), FALSE));
    InstallFont(font.c_str());
    std::string data;
    EXPECT_TRUE(Value("DejaVu Sans (TrueType)", &data));
    EXPECT_EQ(data, "DejaVuSans.ttf");
    // TearDown only deletes registry values, so the font added to the running system is taken out
    // here, by the path it was added with.
    RemoveFontResourceA(font.c_str());
}

// Of several platform 1 records the last one names the font, and platform 3 records are passed
// over. A font with only platform 3 names gets no value at all.
TEST_F(Fonts, CraftedNameTables) {
    const std::string two = scratch / "two.ttf", windowsOnly = scratch / "win.ttf";
    WriteBytes(two, CraftedFont({{1, "Varnel First"}, {3, "Ignored"}, {1, "Varnel Second"}}));
    WriteBytes(windowsOnly, CraftedFont({{3, "Varnel Windows Only"}}));
    InstallFont(two.c_str());
    InstallFont(windowsOnly.c_str());
    InstallFont((scratch / "absent.ttf").c_str());  // nothing to read: no value, no crash
    std::string data;
    EXPECT_TRUE(Value("Varnel Second (TrueType)", &data));
    EXPECT_EQ(data, "two.ttf");
    EXPECT_FALSE(Value("Varnel First (TrueType)", &data));
    EXPECT_FALSE(Value("Varnel Windows Only (TrueType)", &data));
}

}  // namespace
