// Registry and INI entries: the install data blocks the builder writes, the log records the
// engine writes, damaged bytes refused, and the folder macros.
#include "format/registry_entries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/byte_order.h"
#include "format/registry_entries_writer.h"

using namespace varnel;

namespace {

// A LogText carries its own length, and in a block the next field follows without a NUL, so the
// copy goes by length.
std::string Str(const LogText& t) { return std::string(t.text, t.length); }

// Three entries that differ in what they leave at its default. The first sets neither type nor
// flags and reads back with 1 and 1; the other two set no root and read back with 2. The first
// one's data are the nine characters of Hello.Doc without a NUL, the last one's are two strings,
// each with its NUL, and the NUL that closes the list.
std::vector<RegistryEntryFields> Association() {
    RegistryEntryFields ext;
    ext.root = RootClassesRoot;
    ext.key = ".hello";
    ext.data = {'H', 'e', 'l', 'l', 'o', '.', 'D', 'o', 'c'};
    RegistryEntryFields count;
    count.key = "Software\\Hello";
    count.name = "Runs";
    count.type = ValueDword;
    count.flags = 0;
    count.data = {1, 0, 0, 0};
    RegistryEntryFields list;
    list.key = "Software\\Hello";
    list.name = "Paths";
    list.type = ValueMultiSz;
    list.flags = EntryRemoveAtUninstall | EntryDeleteKey | EntryView64;
    list.data = {'a', 0, 'b', 0, 0};
    return {ext, count, list};
}

}  // namespace

TEST(RegistryEntries, BlocksReadBackAsWritten) {
    Bytes block = MakeRegistryEntries(Association());
    char why[120] = "";
    ASSERT_TRUE(ValidateRegistryEntries(block.data(), static_cast<uint32_t>(block.size()), why, sizeof why)) << why;
    EntryCursor c;
    RegistryEntry e;
    // The third argument tells the two layouts apart: false for an install block, true for a log,
    // whose entries also carry what was there before.
    BeginRegistryEntries(block.data(), static_cast<uint32_t>(block.size()), false, &c);
    std::vector<std::string> seen;
    while (NextRegistryEntry(&c, &e))
        seen.push_back(std::to_string(e.root) + " " + std::to_string(e.type) + " " + std::to_string(e.flags) + " " + Str(e.key) +
                       " [" + Str(e.name) + "] " + std::to_string(e.size));
    EXPECT_EQ(seen, (std::vector<std::string>{"0 1 1 .hello [] 9", "2 4 0 Software\\Hello [Runs] 4", "2 7 35 Software\\Hello [Paths] 5"}));

    IniEntryFields ini;
    ini.file = "hello.ini";
    ini.section = "Paths";
    ini.key = "Home";
    ini.value = "#Install#";
    Bytes iniBlock = MakeIniEntries({ini});
    ASSERT_TRUE(ValidateIniEntries(iniBlock.data(), static_cast<uint32_t>(iniBlock.size()), why, sizeof why)) << why;
    IniEntry ie;
    BeginIniEntries(iniBlock.data(), static_cast<uint32_t>(iniBlock.size()), false, &c);
    ASSERT_TRUE(NextIniEntry(&c, &ie));
    // The macro comes back as text: writing and reading a block expand nothing.
    EXPECT_EQ(Str(ie.file) + "|" + Str(ie.section) + "|" + Str(ie.key) + "|" + Str(ie.value), "hello.ini|Paths|Home|#Install#");
    EXPECT_FALSE(NextIniEntry(&c, &ie));
}

TEST(RegistryEntries, DamagedBlocksAreRefused) {
    Bytes good = MakeRegistryEntries(Association());
    // Offsets in the first entry: 2 root, 3 type, 4 flags, 5 key length.
    struct {
        // Each case changes one byte of a valid block. The block holds three entries, so a count
        // of 4 asks for one that is not there; 0xFF at offset 5 turns the key length of 6, for
        // .hello, into 255.
        const char* what;
        size_t offset;
        uint8_t value;
    } cases[] = {
        {"unknown root", 2, 3}, {"unknown type", 3, 3}, {"unknown flag", 4, 0x80}, {"key longer than the block", 5, 0xFF},
        {"count above the entries", 0, 4},
    };
    char why[120];
    for (auto& c : cases) {
        Bytes b = good;
        b[c.offset] = c.value;
        EXPECT_FALSE(ValidateRegistryEntries(b.data(), static_cast<uint32_t>(b.size()), why, sizeof why)) << c.what;
    }
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(ValidateRegistryEntries(good.data(), static_cast<uint32_t>(cut), why, sizeof why)) << cut;
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_FALSE(ValidateRegistryEntries(longer.data(), static_cast<uint32_t>(longer.size()), why, sizeof why));

    // Keys that are no key path: the engine would write one key and the uninstaller judge another.
    for (const char* key : {"\\Software\\X", "Software\\\\X", "Software\\X\\", "\\"}) {
        // Only the key is set and everything else keeps its default, so that the key alone can be
        // the reason.
        RegistryEntryFields f;
        f.key = key;
        Bytes b = MakeRegistryEntries({f});
        // Emptied in each round, so the check number searched for below cannot be left over from
        // the key before.
        why[0] = 0;
        EXPECT_FALSE(ValidateRegistryEntries(b.data(), static_cast<uint32_t>(b.size()), why, sizeof why)) << key;
        EXPECT_NE(std::string(why).find("check 6.19"), std::string::npos) << key << ": " << why;
    }

    // Data that does not fit its type.
    for (auto [type, data] : {std::pair<uint8_t, Bytes>{ValueDword, {1, 2, 3}}, {ValueSz, {'a', 0, 'b'}}, {ValueMultiSz, {'a', 0}}}) {
        // The number has three bytes in place of four, the string goes on after its NUL, and the
        // list ends with one NUL where it needs two.
        RegistryEntryFields f;
        f.key = "Software\\X";
        f.type = type;
        f.data = data;
        Bytes b = MakeRegistryEntries({f});
        EXPECT_FALSE(ValidateRegistryEntries(b.data(), static_cast<uint32_t>(b.size()), why, sizeof why)) << int(type);
    }
}

TEST(RegistryEntries, LogEntriesKeepWhatWasWrittenAndWhatWasThere) {
    // The terminating NUL is part of a string value's data and is counted, hence sizes of 4 for
    // three letters.
    const uint8_t written[] = {'n', 'e', 'w', 0}, before[] = {'o', 'l', 'd', 0};
    RegistryEntry e = {};
    e.root = RootCurrentUser;
    e.flags = EntryRemoveAtUninstall | EntryHadValue | EntryView64;
    e.type = ValueSz;
    e.key = {"Software\\Hello\\Sub", 18};
    e.createdKey = {"Software\\Hello\\Sub", 18};
    e.name = {"Mode", 4};
    e.data = written;
    e.size = 4;
    e.previousType = ValueExpandSz;
    e.previous = before;
    e.previousSize = 4;
    IniEntry ini = {};
    ini.flags = EntryRemoveAtUninstall | EntryHadValue | EntrySectionCreated;
    ini.file = {"C:\\windows\\hello.ini", 20};
    ini.section = {"Paths", 5};
    ini.key = {"Home", 4};
    ini.value = {"C:\\Hello", 8};
    ini.previous = {"D:\\Old", 6};

    uint8_t buffer[512];
    LogWriter w;
    LogWriterInit(&w, buffer, sizeof buffer);
    // A log payload starts with its entry count in four bytes; PutRegistryLogEntry adds only the
    // entry, which is why the lengths below are 4 plus its size.
    PutU32(&w, 1);
    PutRegistryLogEntry(&w, e);
    ASSERT_FALSE(w.failed);
    ASSERT_EQ(w.length, 4 + RegistryLogEntrySize(e));
    char why[120] = "";
    ASSERT_TRUE(ValidateRegistryLog(buffer, static_cast<uint32_t>(w.length), why, sizeof why)) << why;
    EntryCursor c;
    RegistryEntry r;
    BeginRegistryEntries(buffer, static_cast<uint32_t>(w.length), true, &c);
    ASSERT_TRUE(NextRegistryEntry(&c, &r));
    EXPECT_EQ(r.flags, e.flags);
    EXPECT_EQ(Str(r.createdKey), "Software\\Hello\\Sub");
    EXPECT_EQ(r.previousType, uint32_t{ValueExpandSz});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.previous), r.previousSize), std::string("old", 4));
    // A created key that is not a part of the key would let a log delete some other key.
    buffer[4 + 2 + 2 + 18 + 2] = 'X';
    // Byte 28 is the first letter of the created key: 4 for the count, 2 for root and flags, 2 +
    // 18 for the key and 2 for the created key's length. Xoftware\Hello\Sub no longer matches the
    // key.
    EXPECT_FALSE(ValidateRegistryLog(buffer, static_cast<uint32_t>(w.length), why, sizeof why));

    LogWriterInit(&w, buffer, sizeof buffer);
    PutU32(&w, 1);
    PutIniLogEntry(&w, ini);
    ASSERT_EQ(w.length, 4 + IniLogEntrySize(ini));
    ASSERT_TRUE(ValidateIniLog(buffer, static_cast<uint32_t>(w.length), why, sizeof why)) << why;
    IniEntry ri;
    BeginIniEntries(buffer, static_cast<uint32_t>(w.length), true, &c);
    ASSERT_TRUE(NextIniEntry(&c, &ri));
    EXPECT_EQ(Str(ri.previous), "D:\\Old");
    EXPECT_FALSE(ValidateIniLog(buffer, static_cast<uint32_t>(w.length - 1), why, sizeof why));
}

TEST(RegistryEntries, MacrosExpandAnywhereInAText) {
    FolderMacros f = {"C:\\Program Files\\Hello", "C:\\Program Files", "C:\\windows\\system32", "C:\\",
                      "C:\\Program Files (x86)",  "C:\\windows\\SysWOW64"};
    struct {
        // Names match without regard to case: #program files# and #SYSTEM# both expand. An unknown
        // name, or a # without its partner, stays as it was written.
        const char* text;
        const char* expanded;
    } cases[] = {
        {"\"#Install#\\hello.exe\" \"%1\"", "\"C:\\Program Files\\Hello\\hello.exe\" \"%1\""},
        {"#program files#;#SYSTEM#", "C:\\Program Files;C:\\windows\\system32"},
        {"#Windows#\\win.ini", "C:\\win.ini"},  // a folder ending in a backslash takes no second one
        {"C# and #Unknown#", "C# and #Unknown#"},
        {"#Install", "#Install"},
        {"#Program Files (x86)#\\a;#syswow64#", "C:\\Program Files (x86)\\a;C:\\windows\\SysWOW64"},
    };
    for (auto& c : cases) {
        char out[200];
        uint32_t n = ExpandMacros(c.text, static_cast<uint32_t>(std::strlen(c.text)), f, out, sizeof out);
        // The returned length must leave room in the buffer before it is used to build the string.
        ASSERT_LT(n, sizeof out);
        EXPECT_EQ(std::string(out, n), c.expanded) << c.text;
        // Without a buffer the same length comes back, so a caller can measure first and allocate
        // then.
        EXPECT_EQ(ExpandMacros(c.text, static_cast<uint32_t>(std::strlen(c.text)), f, nullptr, 0), n);
    }
}

TEST(RegistryEntries, OnlyAProductsOwnKeyMayBeDeletedWhole) {
    struct {
        uint8_t root;
        const char* key;
        // Software and CLSID hold other products' keys, and so do Software\Microsoft and
        // Software\Classes although they lie one level down like Software\Hello. The lower-case
        // spelling is refused as well, and a doubled or trailing backslash disqualifies a key that
        // would otherwise pass.
        bool ok;
    } cases[] = {
        {RootLocalMachine, "Software\\Example\\Hello", true}, {RootCurrentUser, "Software\\Hello", true},
        {RootClassesRoot, ".hello", true},                    {RootClassesRoot, "Hello.Document\\shell", true},
        {RootLocalMachine, "Software", false},                {RootLocalMachine, "software\\microsoft", false},
        {RootCurrentUser, "Software\\Classes", false},        {RootClassesRoot, "CLSID", false},
        {RootClassesRoot, "*", false},                        {RootLocalMachine, "Software\\\\Hello", false},
        {RootLocalMachine, "Software\\Hello\\", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(KeyMayBeDeleted(c.root, c.key, static_cast<uint32_t>(std::strlen(c.key))), c.ok) << c.key;
}

TEST(RegistryEntries, TheLogRecordsTakeTheirPlaceInTheChain) {
    auto record = [](uint16_t tag, const Bytes& payload) {
        Bytes out(RecordHeaderSize);
        EncodeRecordHeader(out.data(), tag, static_cast<uint32_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    };
    // data is a counted text of four characters, U.EX; none is an entry count of 0, the shortest
    // payload a list record can have.
    const Bytes data = {4, 0, 'U', '.', 'E', 'X'}, none = {0, 0, 0, 0};
    // One INI log entry: flags, file, section, key, value.
    const Bytes ini = {1, 0, 0, 0, 1, 1, 0, 'f', 1, 0, 's', 1, 0, 'k', 0, 0};
    auto chain = [&](std::vector<Bytes> records) {
        Bytes out;
        for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
        return out;
    };
    const Bytes head = chain({record(UninstallDataTag, data), record(FileListTag, none), record(GroupShortcutTag, none)});
    UninstallChain c;
    FormatError error = {};
    Bytes good = chain({head, record(RegistryLogTag, none), record(IniLogTag, ini), record(EndTag, {})});
    ASSERT_TRUE(ParseUninstallChain(good.data(), good.size(), 100, &c, &error)) << error.message;
    // The length covers the whole payload, entry count included: 4 + 1 + 3 + 3 + 3 + 2 = 16 bytes
    // for count, flags, file, section, key and empty value.
    EXPECT_EQ(c.iniLength, ini.size());
    EXPECT_EQ(c.registryLength, none.size());
    struct {
        const char* what;
        Bytes bytes;
    } bad[] = {
        {"INI before registry", chain({head, record(IniLogTag, ini), record(RegistryLogTag, none), record(EndTag, {})})},
        {"twice", chain({head, record(IniLogTag, ini), record(IniLogTag, ini), record(EndTag, {})})},
        {"damaged entry", chain({head, record(IniLogTag, Bytes(ini.begin(), ini.end() - 1)), record(EndTag, {})})},
        {"before the shortcuts", chain({record(UninstallDataTag, data), record(FileListTag, none), record(IniLogTag, ini),
                                        record(GroupShortcutTag, none), record(EndTag, {})})},
    };
    for (auto& b : bad) EXPECT_FALSE(ParseUninstallChain(b.bytes.data(), b.bytes.size(), 100, &c, &error)) << b.what;
}
