#include "format/narrow_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "format/file_entry.h"
#include "format/install_data_writer.h"
#include "format/registry_entries.h"
#include "format/registry_entries_writer.h"
#include "format/string_list.h"

using namespace varnel;

namespace {

// A code page of the two kinds: Latin-1 (U+0080-U+00FF one byte each) and two double-byte
// characters, one of them with a backslash as its second byte, as U+8868 has in code page 932.
size_t TestCodePage(uint16_t c, char* out) {
    if (c < 0x100) return out[0] = static_cast<char>(c), 1;
    if (c == 0x8868) return out[0] = '\x95', out[1] = '\\', 2;
    if (c == 0x4E00) return out[0] = '\x88', out[1] = '\xEA', 2;
    return 0;
}

// Latin-1 as a code page to widen from: every byte is the character of its number.
size_t WidenLatin1(const char* text, size_t length, char* out, size_t room) {
    size_t put = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (put + 1 + (b >= 0x80) > room) return 0;
        if (b < 0x80) {
            out[put++] = static_cast<char>(b);
        } else {
            out[put++] = static_cast<char>(0xC0 | b >> 6);
            out[put++] = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return put;
}

struct Narrowed {
    std::string text;
    bool refused = false;
    std::string first;  // the first refused text as kept
};

Narrowed Narrow(const std::string& utf8, bool name) {
    char first[8] = "x";
    Narrowing n{TestCodePage, first, sizeof first};
    Narrowed r;
    std::string out = utf8;
    out.resize(NarrowText(n, utf8.data(), utf8.size(), out.data(), name, &r.refused));
    r.text = out;
    if (r.refused) r.first = first;
    return r;
}

}  // namespace

TEST(NarrowTexts, CharactersByTheCodePage) {
    const struct {
        const char* utf8;
        bool name;
        const char* narrowed;
        bool refused;
    } cases[] = {
        {"plain", true, "plain", false},
        {"caf\xC3\xA9", true, "caf\xE9", false},                  // two bytes become one
        {"\xE4\xB8\x80\\a", true, "\x88\xEA\\a", false},          // U+4E00: two bytes, no backslash
        {"\xE8\xA1\xA8", false, "\x95\\", false},                 // U+8868 in a text: shown as it is
        {"\xE8\xA1\xA8", true, "?", true},                        // in a name: a false separator
        {"\xD0\x96" "ar", true, "?ar", true},                    // U+0416 is not in the code page
        {"\xF0\x9F\x98\x80", false, "?", true},                   // nor U+1F600: none holds one above U+FFFF
        {"a\xC3", false, "a?", true},                             // a sequence cut off
        {"\xC0\xAF", false, "??", true},                          // an overlong '/'
    };
    for (const auto& c : cases) {
        Narrowed r = Narrow(c.utf8, c.name);
        EXPECT_EQ(r.text, c.narrowed) << c.utf8;
        EXPECT_EQ(r.refused, c.refused) << c.utf8;
        if (c.refused) {
            EXPECT_EQ(r.first, std::string(c.narrowed).substr(0, 7)) << c.utf8;
        }
    }
    // The first refused text is kept cut to its buffer.
    EXPECT_EQ(Narrow("\xD0\x96" "abcdefghij", false).first, "?abcdef");
}

TEST(NarrowTexts, StringListsMoveTogether) {
    Bytes list = MakeStringList({"caf\xC3\xA9", "", "\xC3\xA9t\xC3\xA9"});
    char first[16] = "";
    Narrowing n{TestCodePage, first, sizeof first};
    ASSERT_TRUE(NarrowStringList(n, list.data(), list.size(), false));
    EXPECT_STREQ(StringListText(list.data(), 0), "caf\xE9");
    EXPECT_STREQ(StringListText(list.data(), 1), "");
    EXPECT_STREQ(StringListText(list.data(), 2), "\xE9t\xE9");

    Bytes refused = MakeStringList({"ok", "\xD0\x96"});
    EXPECT_FALSE(NarrowStringList(n, refused.data(), refused.size(), false));
    EXPECT_STREQ(first, "?");
    Bytes cut = MakeStringList({"ok", "\xD0\x96"});
    EXPECT_FALSE(NarrowStringList(n, cut.data(), cut.size() - 1, false));  // its NUL cut off
    EXPECT_STREQ(first, "");
}

TEST(NarrowTexts, FileListRecordsKeepTheirSize) {
    Bytes list;
    FileEntryFields a;
    a.strings[StringRelativeName] = "d\xC3\xA9j\xC3\xA0\\caf\xC3\xA9.txt";
    a.strings[StringShortcutName] = "Caf\xC3\xA9";
    a.strings[StringShortcutArguments] = "\xE8\xA1\xA8";  // arguments are no path
    a.flags = EntryHasFileTimes;
    FileEntryFields b;
    b.strings[StringRelativeName] = "b.txt";
    AppendFileEntry(list, a, 0);
    AppendFileEntry(list, b, 0);
    const Bytes before = list;
    char first[16] = "";
    Narrowing n{TestCodePage, first, sizeof first};
    ASSERT_TRUE(NarrowFileList(n, list.data(), list.size(), 2));
    const auto* e = reinterpret_cast<const FileEntry*>(list.data());
    EXPECT_EQ(EntryRecordSize(e), EntryRecordSize(reinterpret_cast<const FileEntry*>(before.data())));
    EXPECT_STREQ(EntryString(e, StringRelativeName), "d\xE9j\xE0\\caf\xE9.txt");
    EXPECT_STREQ(EntryString(e, StringShortcutName), "Caf\xE9");
    EXPECT_STREQ(EntryString(e, StringShortcutArguments), "\x95\\");
    EXPECT_STREQ(EntryString(NextEntry(e), StringRelativeName), "b.txt");

    a.strings[StringGroupName] = "\xE8\xA1\xA8";  // a group is a path
    Bytes refused;
    AppendFileEntry(refused, a, 0);
    EXPECT_FALSE(NarrowFileList(n, refused.data(), refused.size(), 1));
    EXPECT_FALSE(NarrowFileList(n, refused.data(), refused.size(), 2));  // a record more than the block holds
}

TEST(NarrowTexts, RegistryAndIniBlocksShrink) {
    const std::string value = "caf\xC3\xA9";
    Bytes multi = {0xC3, 0xA9, 0, 'b', 0, 0};
    uint8_t dword[4] = {0xC3, 0xA9, 0xC3, 0xA9};  // data of a dword is no text
    Bytes reg = MakeRegistryEntries({
        {RootLocalMachine, ValueSz, EntryRemoveAtUninstall, "Software\\Caf\xC3\xA9", "N\xC3\xA9", Bytes(value.begin(), value.end())},
        {RootCurrentUser, ValueMultiSz, 0, "Software\\A", "", multi},
        {RootCurrentUser, ValueDword, 0, "Software\\A", "d", Bytes(dword, dword + 4)},
    });
    char first[16] = "";
    Narrowing n{TestCodePage, first, sizeof first};
    uint32_t length = static_cast<uint32_t>(reg.size());
    ASSERT_TRUE(NarrowRegistryEntries(n, reg.data(), &length));
    EXPECT_EQ(length, reg.size() - 4);
    char why[200] = "";
    ASSERT_TRUE(ValidateRegistryEntries(reg.data(), length, why, sizeof why)) << why;
    EntryCursor cursor;
    RegistryEntry e;
    BeginRegistryEntries(reg.data(), length, false, &cursor);
    ASSERT_TRUE(NextRegistryEntry(&cursor, &e));
    EXPECT_EQ(std::string(e.key.text, e.key.length), "Software\\Caf\xE9");
    EXPECT_EQ(std::string(e.name.text, e.name.length), "N\xE9");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), e.size), "caf\xE9");
    ASSERT_TRUE(NextRegistryEntry(&cursor, &e));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), e.size), std::string("\xE9\0b\0\0", 5));
    ASSERT_TRUE(NextRegistryEntry(&cursor, &e));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), e.size), std::string(dword, dword + 4));

    Bytes ini = MakeIniEntries({{EntryRemoveAtUninstall, "caf\xC3\xA9.ini", "S\xC3\xA9", "k", "\xE8\xA1\xA8"}});
    length = static_cast<uint32_t>(ini.size());
    ASSERT_TRUE(NarrowIniEntries(n, ini.data(), &length));
    EXPECT_EQ(length, ini.size() - 3);
    ASSERT_TRUE(ValidateIniEntries(ini.data(), length, why, sizeof why)) << why;

    Bytes bad = MakeIniEntries({{EntryRemoveAtUninstall, "\xE8\xA1\xA8.ini", "s", "k", "v"}});
    length = static_cast<uint32_t>(bad.size());
    EXPECT_FALSE(NarrowIniEntries(n, bad.data(), &length));
    EXPECT_STREQ(first, "?.ini");
}

// Each block of a code page's texts widens to exactly the block a builder makes of the same
// texts in UTF-8 (data that is no text kept as it is); a block cut short, or an output buffer
// too small, is refused.
TEST(WidenTexts, BlocksBecomeTheirUtf8Form) {
    auto files = [](const std::string& name, const std::string& shortcut) {
        Bytes list;
        FileEntryFields a;
        a.strings[StringRelativeName] = name;
        a.strings[StringShortcutName] = shortcut;
        a.flags = EntryHasFileTimes;
        FileEntryFields b;
        b.strings[StringRelativeName] = "b.txt";
        AppendFileEntry(list, a, 0);
        AppendFileEntry(list, b, 0);
        return list;
    };
    auto registry = [](const std::string& key, const std::string& value) {
        return MakeRegistryEntries({{RootLocalMachine, ValueSz, EntryRemoveAtUninstall, key, "N", Bytes(value.begin(), value.end())},
                                    {RootCurrentUser, ValueDword, 0, "Software\\A", "d", Bytes{0xE9, 0, 0, 0}}});
    };
    auto ini = [](const std::string& file, const std::string& value) {
        return MakeIniEntries({{EntryRemoveAtUninstall, file, "S", "k", value}});
    };
    const struct {
        Bytes codePage, utf8;
        const char* layout;  // null: the file list
    } cases[] = {
        {Bytes{'C', 0xE9, 0}, Bytes{'C', 0xC3, 0xA9, 0}, "=x"},
        {MakeStringList({"caf\xE9", "", "x"}), MakeStringList({"caf\xC3\xA9", "", "x"}), "n"},
        {registry("Software\\Caf\xE9", "\xE9t\xE9"), registry("Software\\Caf\xC3\xA9", "\xC3\xA9t\xC3\xA9"), "3ssd"},
        {ini("caf\xE9.ini", "\xE9"), ini("caf\xC3\xA9.ini", "\xC3\xA9"), "1sttt"},
        {files("d\xE9j\xE0\\caf\xE9.txt", "Caf\xE9"), files("d\xC3\xA9j\xC3\xA0\\caf\xC3\xA9.txt", "Caf\xC3\xA9"),
         nullptr},
    };
    for (const auto& c : cases) {
        const std::string what = c.layout ? c.layout : "file list";
        auto widen = [&](uint32_t length, size_t room, Bytes* out) {
            out->assign(room, 0xCC);
            const bool ok = WidenTexts(WidenLatin1, c.codePage.data(), &length, c.layout, 2, out->data(), room);
            if (ok) out->resize(length);
            return ok;
        };
        const uint32_t size = static_cast<uint32_t>(c.codePage.size());
        Bytes out;
        ASSERT_TRUE(widen(size, 3 * size, &out)) << what;
        EXPECT_EQ(out, c.utf8) << what;
        EXPECT_FALSE(widen(size - 1, 3 * size, &out)) << what;
        EXPECT_FALSE(widen(size, c.utf8.size() - 1, &out)) << what;
    }
}
