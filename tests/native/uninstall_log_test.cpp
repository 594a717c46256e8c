/*
 * Builds uninstall logs byte by byte and checks that the reader accepts the valid ones and refuses
 * the damaged ones with the expected message and offset. Small helpers turn texts, numbers and
 * payloads into records and join them into a chain, which Parse reads as if it stood at offset
 * 5000 of a file; cursors then walk its entries. Other tests drive the writer, which stays failed
 * after its first failure, and the path rules. The last test sends a whole log through the writer,
 * the widening and the reader. The order of the records matters throughout.
 */
#include "format/uninstall_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/registry_entries.h"

using namespace varnel;

namespace {
using Bytes = std::vector<uint8_t>;
// Errors report offsets in the file, not in the chain. A start other than 0 makes an offset that
// forgot to add it visible.
const uint32_t kChainOffset = 5000;

// For a refused path (ok false) folder and name are both empty, because SplitLogPath clears its
// outputs when it fails.
struct SplitCase {
    const char* path;
    const char* installDir;
    bool ok;
    const char* folder;
    const char* name;
};

// Chains are put together from whole records, so that a damaged chain reads like what it is.
Bytes Record(uint16_t tag, const Bytes& payload, uint32_t length) {
    Bytes out(RecordHeaderSize);
    // The length goes in as given, even if the payload is shorter or longer: Record(FileListTag,
    // U32(0), 5) claims five bytes and brings four.
    EncodeRecordHeader(out.data(), tag, length);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
Bytes Record(uint16_t tag, const Bytes& payload = {}) {
    return Record(tag, payload, static_cast<uint32_t>(payload.size()));
}
// A 16-bit length and then the characters, without a NUL. The length comes from the std::string,
// so a NUL inside the text is kept and counted; a text beyond 65535 characters would have its
// length cut by the cast.
Bytes Str(const std::string& s) {
    Bytes out(2);
    WriteU16(out.data(), static_cast<uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}
Bytes U32(uint32_t v) {
    Bytes out(4);
    WriteU32(out.data(), v);
    return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The size is 2 + folder + 2 + name + 1: "." and "a" make 7 bytes, with the name's length at 3 and
// the flags at 6. The expected error offsets below are counted this way.
Bytes FileItem(const std::string& folder, const std::string& name, uint8_t flags) {
    return Cat({Str(folder), Str(name), Bytes{flags}});
}

const std::string kKey = std::string(UninstallKeyPrefix) + "Hello";

// 12 bytes of payload behind an 8-byte header: the next record begins 20 bytes into the chain.
Bytes DataRecord() { return Record(UninstallDataTag, Str("uninst.exe")); }
// Two entries, one inside the installation folder (".") and one outside it with an absolute
// folder. The flags 5 are SharedCountFlag | SelfRegisterFlag.
Bytes FilesRecord() {
    return Record(FileListTag, Cat({U32(2), FileItem(".", "hello.exe", 0), FileItem("C:\\Windows\\System", "x.dll", 5)}));
}
Bytes ShortcutsRecord() {
    return Record(GroupShortcutTag, Cat({U32(1), Str("C:\\Start Menu\\Programs\\Hello"), Str("Hello.lnk")}));
}
Bytes KeyRecord() { return Record(UninstallKeyTag, Cat({U32(UninstallKeyRoot), Str(kKey)})); }
Bytes EndRecord() { return Record(EndTag); }
// A complete log without a checksum, a form the reader still accepts. Tests for the later records
// insert them between the key record and the end record.
Bytes FullChain() { return Cat({DataRecord(), FilesRecord(), ShortcutsRecord(), KeyRecord(), EndRecord()}); }

bool Parse(const Bytes& b, UninstallChain* chain, FormatError* err) {
    return ParseUninstallChain(b.data(), b.size(), kChainOffset, chain, err);
}
std::string Text(const LogText& t) { return std::string(t.text, t.length); }
}  // namespace

TEST(UninstallLog, FolderRule) {
    const SplitCase cases[] = {
        {"C:\\App\\readme.txt", "C:\\App\\", true, ".", "readme.txt"},
        {"C:\\App\\Data\\Sub\\a.dat", "C:\\App\\", true, ".\\Data\\Sub", "a.dat"},
        {"C:\\APP\\X.DLL", "c:\\app\\", true, ".", "X.DLL"},
        {"C:\\Windows\\System\\x.dll", "C:\\App\\", true, "C:\\Windows\\System", "x.dll"},
        // A sibling whose name begins like the directory is outside, with or without the backslash.
        {"C:\\Application\\x.exe", "C:\\App\\", true, "C:\\Application", "x.exe"},
        {"C:\\Application\\x.exe", "C:\\App", true, "C:\\Application", "x.exe"},
        {"C:\\App\\x.exe", "C:\\App", true, ".", "x.exe"},
        {"C:\\x.txt", "", true, "C:", "x.txt"},
        // Letters beyond ASCII are compared as they are (0xC4 and 0xE4 are two letters).
        {"C:\\\xC4pp\\x", "C:\\\xE4pp\\", true, "C:\\\xC4pp", "x"},
        {"x.txt", "C:\\App\\", false, "", ""},
        {"C:\\App\\Sub\\", "C:\\App\\", false, "", ""},
        {"C:\\App\\", "C:\\App\\", false, "", ""},
        {"\\x.txt", "C:\\App\\", false, "", ""},
    };
    for (const SplitCase& c : cases) {
        // Filled beforehand, so that a refusal which leaves the outputs alone fails the comparison
        // with empty strings.
        char folder[MaxLogPathText + 1] = "junk", name[MaxLogPathText + 1] = "junk";
        EXPECT_EQ(SplitLogPath(c.path, c.installDir, folder, sizeof folder, name, sizeof name), c.ok) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

TEST(UninstallLog, FolderRuleRefusesWhatDoesNotFit) {
    // ".\Data\Sub" is 10 characters: 11 bytes fit it, 10 do not; "a.dat" needs 6.
    const char* path = "C:\\App\\Data\\Sub\\a.dat";
    char folder[16], name[16];
    // Each size is the exact need including the NUL; the calls below take one byte from one buffer
    // at a time.
    EXPECT_TRUE(SplitLogPath(path, "C:\\App\\", folder, 11, name, 6));
    EXPECT_FALSE(SplitLogPath(path, "C:\\App\\", folder, 10, name, 6));
    EXPECT_STREQ(folder, "");
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(SplitLogPath(path, "C:\\App\\", folder, 11, name, 5));
    // The folder alone would have fitted, yet it is cleared too: a refusal leaves no half result.
    EXPECT_STREQ(folder, "");
    EXPECT_FALSE(SplitLogPath("C:\\App\\a", "C:\\App\\", folder, 1, name, 2));  // "." needs 2
    EXPECT_FALSE(SplitLogPath("C:\\Other\\a", "C:\\App\\", folder, 8, name, 2));  // "C:\Other" needs 9
}

// Compared with literal bytes and not through the reader, since a mistake shared by writer and
// reader would cancel out there.
TEST(UninstallLog, WriterProducesTheDocumentedBytes) {
    uint8_t buffer[256];
    LogWriter w;
    LogWriterInit(&w, buffer, sizeof buffer);
    PutRecordHeader(&w, FileListTag, 4 + 12);
    PutU32(&w, 1);
    PutFileLogEntry(&w, ".", "a.txt", SharedCountFlag | FontFlag);
    PutRecordHeader(&w, GroupShortcutTag, 4);
    PutU32(&w, 0);
    PutUninstallKeyRecord(&w, "Software\\X");
    PutEndRecord(&w);
    ASSERT_FALSE(w.failed);
    const uint8_t expected[] = {
        0x35, 0x12, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0,      // FileListRecord, count 1
        1, 0, '.', 5, 0, 'a', '.', 't', 'x', 't', 0x03,  // ".", "a.txt", flags
        0x36, 0x12, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,        // GroupShortcutRecord, count 0
        0x38, 0x12, 0, 0, 16, 0, 0, 0,                   // UninstallKeyRecord: path length 10 + 6
        0x02, 0, 0, 0x80, 10, 0, 'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', '\\', 'X',
        0x7F, 0x7F, 0, 0, 0, 0, 0, 0,                    // EndRecord
    };
    ASSERT_EQ(w.length, sizeof expected);
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
}

TEST(UninstallLog, WriterRefusesWhatDoesNotFit) {
    uint8_t buffer[16];
    LogWriter w;
    // The limit is 11 although the array has 16 bytes: 2 + 1 for the folder, 2 + 5 for the name
    // and 1 for the flags fill it to the last byte.
    LogWriterInit(&w, buffer, 11);
    PutFileLogEntry(&w, ".", "a.txt", 0);  // 11 bytes: fits exactly
    EXPECT_FALSE(w.failed);
    PutU8(&w, 0);
    EXPECT_TRUE(w.failed);
    EXPECT_EQ(w.length, 11u);
    PutU8(&w, 0);  // nothing after a failure, even what would fit
    EXPECT_EQ(w.length, 11u);

    std::vector<uint8_t> big(1000);
    // One character over the limit. The buffer has room to spare, so the refusal comes from the
    // text's length.
    std::string longName(MaxLogPathText + 1, 'n');
    LogWriterInit(&w, big.data(), big.size());
    PutFileLogEntry(&w, ".", longName.c_str(), 0);
    EXPECT_TRUE(w.failed);
    std::string longKey(MaxUninstallKeyPath + 1, 'k');
    LogWriterInit(&w, big.data(), big.size());
    PutUninstallKeyRecord(&w, longKey.c_str());
    EXPECT_TRUE(w.failed);
    // Nothing is written at all: the key is judged before the record's header goes out.
    EXPECT_EQ(w.length, 0u);
}

// A writer without a buffer counts what the puts need, so that a caller can size the buffer;
// its limit still holds.
TEST(UninstallLog, WriterWithoutBufferCounts) {
    LogWriter w;
    LogWriterInit(&w, nullptr, SIZE_MAX);
    PutFileLogEntry(&w, ".", "a.txt", 0);
    PutUninstallKeyRecord(&w, "Software\\X");
    PutLogChecksumRecord(&w);
    EXPECT_FALSE(w.failed);
    // The file entry takes 11 bytes, the key record 8 + 4 + 2 + 10 = 24 and the checksum record 8
    // + 4 = 12.
    EXPECT_EQ(w.length, 11u + 24 + 12);
    LogWriterInit(&w, nullptr, 10);
    PutFileLogEntry(&w, ".", "a.txt", 0);
    EXPECT_TRUE(w.failed);
}

TEST(UninstallLog, UninstallKeyPath) {
    char key[UninstallKeyPathSize];
    ASSERT_TRUE(MakeUninstallKeyPath("Hello", key, sizeof key));
    EXPECT_STREQ(key, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello");
    // The longest name that fits: the buffer's size less the NUL and the prefix. One character
    // more is refused and the buffer emptied.
    std::string fits(UninstallKeyPathSize - 1 - UninstallKeyPrefixLength, 'x');
    EXPECT_TRUE(MakeUninstallKeyPath(fits.c_str(), key, sizeof key));
    EXPECT_FALSE(MakeUninstallKeyPath((fits + "x").c_str(), key, sizeof key));
    EXPECT_STREQ(key, "");
    // An empty name would give the Uninstall key itself, under which other programs have their
    // keys too.
    EXPECT_FALSE(MakeUninstallKeyPath("", key, sizeof key));
}

TEST(UninstallLog, ReadsAnInstalledChain) {
    Bytes b = FullChain();
    UninstallChain chain;
    FormatError err{};
    ASSERT_TRUE(Parse(b, &chain, &err)) << err.message;
    EXPECT_EQ(Text(chain.programName), "uninst.exe");
    EXPECT_TRUE(chain.logWritten);
    ASSERT_TRUE(chain.hasUninstallKey);
    EXPECT_EQ(chain.uninstallKeyRoot, UninstallKeyRoot);
    EXPECT_EQ(Text(chain.uninstallKeyPath), kKey);

    LogCursor c;
    LogFileEntry f;
    BeginLogFiles(&chain, &c);
    // The cursor is set up from the chain, but the entries are read out of b, so each step must
    // get the same bytes that were parsed.
    ASSERT_TRUE(NextLogFile(b.data(), &c, &f));
    EXPECT_EQ(Text(f.folder), ".");
    EXPECT_EQ(Text(f.name), "hello.exe");
    EXPECT_EQ(f.flags, 0);
    ASSERT_TRUE(NextLogFile(b.data(), &c, &f));
    EXPECT_EQ(Text(f.folder), "C:\\Windows\\System");
    EXPECT_EQ(f.flags, SharedCountFlag | SelfRegisterFlag);
    EXPECT_FALSE(NextLogFile(b.data(), &c, &f));

    LogShortcutEntry s;
    BeginLogShortcuts(&chain, &c);
    ASSERT_TRUE(NextLogShortcut(b.data(), &c, &s));
    EXPECT_EQ(Text(s.folder), "C:\\Start Menu\\Programs\\Hello");
    EXPECT_EQ(Text(s.linkName), "Hello.lnk");
    EXPECT_FALSE(NextLogShortcut(b.data(), &c, &s));

    char name[10];
    // f still holds the last file: the NextLogFile that returned false left it alone.
    EXPECT_FALSE(CopyLogText(f.name, name, 5));  // "x.dll" needs 6
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(CopyLogText(f.name, name, 6));
    EXPECT_STREQ(name, "x.dll");
}

TEST(UninstallLog, ReadsTheOtherValidForms) {
    UninstallChain chain;
    FormatError err{};
    // As the builder leaves it: the slot stands where the log goes.
    Bytes slot = Cat({DataRecord(), Record(SlotTag)});
    ASSERT_TRUE(Parse(slot, &chain, &err)) << err.message;
    // The slot is a lone header in place of the log, so the chain is valid yet has no log:
    // logWritten is what tells this from a log with nothing in it.
    EXPECT_FALSE(chain.logWritten);
    EXPECT_EQ(chain.fileCount, 0u);

    // Nothing logged and no uninstall name: counts 0 with length 4, no key record.
    Bytes bare = Cat({DataRecord(), Record(FileListTag, U32(0)), Record(GroupShortcutTag, U32(0)), EndRecord()});
    ASSERT_TRUE(Parse(bare, &chain, &err)) << err.message;
    EXPECT_TRUE(chain.logWritten);
    EXPECT_FALSE(chain.hasUninstallKey);
    LogCursor c;
    LogFileEntry f;
    BeginLogFiles(&chain, &c);
    EXPECT_FALSE(NextLogFile(bare.data(), &c, &f));
    EXPECT_FALSE(chain.codePageTexts);

    // A log of texts in the system's code page says so in its file list's reserved field, and
    // only there and only with that value.
    for (uint16_t reserved : {1, 2}) {
        // The data record is 8 + 12 = 20 bytes and the empty file list 8 + 4 = 12, so the two
        // records start at 20 and 32. The reserved field lies 2 bytes in, behind the tag.
        for (size_t record : {RecordHeaderSize + 12, 2 * RecordHeaderSize + 16}) {  // file list, shortcuts
            Bytes flagged = bare;
            WriteU16(flagged.data() + record + 2, reserved);
            const bool ok = reserved == LogCodePageTexts && record == RecordHeaderSize + 12;
            EXPECT_EQ(Parse(flagged, &chain, &err), ok) << reserved << " at " << record;
            EXPECT_TRUE(!ok || chain.codePageTexts);
        }
    }
}

// The folders made above the installation folder come after the INI record, before the
// checksum; each is a non-empty text, and a cut chain is refused as any other.
TEST(UninstallLog, CreatedFolderRecord) {
    const Bytes head = Cat({DataRecord(), FilesRecord(), ShortcutsRecord(), KeyRecord()});
    const Bytes folders =
        Record(CreatedFolderTag, Cat({U32(2), Str("C:\\Program Files\\Pub\\Sub"), Str("C:\\Program Files\\Pub")}));
    Bytes b = Cat({head, folders, EndRecord()});
    UninstallChain chain;
    FormatError err{};
    ASSERT_TRUE(Parse(b, &chain, &err)) << err.message;
    ASSERT_EQ(chain.folderCount, 2u);
    LogCursor c;
    LogText folder;
    BeginLogFolders(&chain, &c);
    // Folders come back in the order written, here the deeper Sub before Pub, so whoever removes
    // them in that order meets a folder after the one inside it.
    ASSERT_TRUE(NextLogFolder(b.data(), &c, &folder));
    EXPECT_EQ(Text(folder), "C:\\Program Files\\Pub\\Sub");
    ASSERT_TRUE(NextLogFolder(b.data(), &c, &folder));
    EXPECT_EQ(Text(folder), "C:\\Program Files\\Pub");
    EXPECT_FALSE(NextLogFolder(b.data(), &c, &folder));
    // A chain without the record walks no folders.
    ASSERT_TRUE(Parse(FullChain(), &chain, &err)) << err.message;
    BeginLogFolders(&chain, &c);
    // b belongs to the earlier parse, but with a folder count of 0 nothing is read from it.
    EXPECT_FALSE(NextLogFolder(b.data(), &c, &folder));

    // The file offset at which the record under test starts: its count lies 8 bytes further and
    // its first entry 12.
    const uint32_t at = kChainOffset + static_cast<uint32_t>(head.size());
    const Bytes ini = Record(IniLogTag, U32(0));
    struct Case {
        const char* what;
        Bytes chain;
        const char* message;
        // The empty and the NUL case point to the text at fault, the count case to the count.
        // Misplaced records are blamed at the start of the second of the two, hence the added
        // folders.size().
        uint32_t offset;
    } cases[] = {
        {"empty folder", Cat({head, Record(CreatedFolderTag, Cat({U32(2), Str(""), Str("C:\\A")})), EndRecord()}),
         "empty folder",
         at + 12},
        {"count above payload", Cat({head, Record(CreatedFolderTag, Cat({U32(3), Str("C:\\A")})), EndRecord()}),
         "3 entries cannot fit", at + 8},
        {"NUL in a folder", Cat({head, Record(CreatedFolderTag, Cat({U32(1), Str(std::string("C:\\\0", 4))})), EndRecord()}),
         "holds a NUL byte", at + 12},
        {"before the INI record", Cat({head, folders, ini, EndRecord()}), "out of order",
         at + static_cast<uint32_t>(folders.size())},
        {"repeated", Cat({head, folders, folders, EndRecord()}), "out of order",
         at + static_cast<uint32_t>(folders.size())},
    };
    for (const Case& k : cases) {
        FormatError e{};
        EXPECT_FALSE(Parse(k.chain, &chain, &e)) << k.what;
        EXPECT_NE(std::strstr(e.message, k.message), nullptr) << k.what << ": " << e.message;
        EXPECT_EQ(e.offset, k.offset) << k.what << ": " << e.message;
    }
    for (size_t n = 0; n < b.size(); n++) EXPECT_FALSE(ParseUninstallChain(b.data(), n, kChainOffset, &chain, &err)) << n;
}

// The user's choices come after the created folders, before the checksum: one byte of known
// bits. A log without the record (an earlier version's) reads with none.
TEST(UninstallLog, ChoicesRecord) {
    const Bytes head = Cat({DataRecord(), FilesRecord(), ShortcutsRecord(), KeyRecord()});
    const Bytes folders = Record(CreatedFolderTag, Cat({U32(1), Str("C:\\Pub")}));
    // A choices record is 8 + 1 bytes. An error in its byte therefore lies 8 past this offset, a
    // surplus byte 9 past it, and so does a record that follows; after a checksum record of 8 + 4
    // bytes the next one starts 12 past it.
    const uint32_t at = kChainOffset + static_cast<uint32_t>(head.size());
    struct Case {
        const char* what;
        Bytes chain;
        // A log may hold the record with no choice made, which is not the same as lacking it: the
        // choices are 0 in both, and hasChoices tells them apart.
        bool has;
        uint8_t choices;
        const char* message;  // null: accepted
        uint32_t offset;
    } cases[] = {
        {"desktop shortcuts made", Cat({head, Record(ChoicesTag, Bytes{DesktopChoice}), EndRecord()}), true, DesktopChoice, nullptr, 0},
        {"left out", Cat({head, folders, Record(ChoicesTag, Bytes{0}), EndRecord()}), true, 0, nullptr, 0},
        {"for one user, with the shortcuts", Cat({head, Record(ChoicesTag, Bytes{DesktopChoice | UserScopeChoice}), EndRecord()}),
         true, DesktopChoice | UserScopeChoice, nullptr, 0},
        {"an earlier version's log", FullChain(), false, 0, nullptr, 0},
        {"unknown choice", Cat({head, Record(ChoicesTag, Bytes{0x07}), EndRecord()}), false, 0, "unknown choices 0x07",
         at + 8},
        {"empty", Cat({head, Record(ChoicesTag), EndRecord()}), false, 0, "choices is cut off", at + 8},
        {"a byte too many", Cat({head, Record(ChoicesTag, Bytes{1, 0}), EndRecord()}), false, 0, "1 unused bytes", at + 9},
        {"before the created folders", Cat({head, Record(ChoicesTag, Bytes{1}), folders, EndRecord()}), false, 0,
         "out of order", at + 9},
        {"after the checksum",
         Cat({head, Record(LogChecksumTag, U32(LogChecksum(head.data(), head.size()))), Record(ChoicesTag, Bytes{1}),
              EndRecord()}),
         false, 0, "out of order", at + 12},
    };
    for (const Case& c : cases) {
        UninstallChain chain;
        FormatError err{};
        EXPECT_EQ(Parse(c.chain, &chain, &err), !c.message) << c.what << ": " << err.message;
        if (!c.message) {
            EXPECT_EQ(chain.hasChoices, c.has) << c.what;
            EXPECT_EQ(chain.choices, c.choices) << c.what;
            // An accepted chain has no message or offset to compare, and its null message must not
            // reach strstr.
            continue;
        }
        EXPECT_NE(std::strstr(err.message, c.message), nullptr) << c.what << ": " << err.message;
        EXPECT_EQ(err.offset, c.offset) << c.what << ": " << err.message;
    }
}

// The components come after the choices, the entries' components right after them: one byte
// for each file, shortcut, registry and INI entry of the log (FullChain: two files, one shortcut).
TEST(UninstallLog, ComponentRecords) {
    const Bytes head = Cat({DataRecord(), FilesRecord(), ShortcutsRecord(), KeyRecord()});
    // Each component is a flag byte and a name. Its place in the list gives its number, from 1 on:
    // core is 1 and docs 2.
    const Bytes components = Record(ComponentTag, Cat({U32(2), Bytes{LoggedComponentChosen}, Str("core"), Bytes{0}, Str("docs")}));
    // One byte per entry, files first and shortcuts after: hello.exe belongs to component 1, x.dll
    // to none (0) and Hello.lnk to component 2.
    const Bytes owners = Record(EntryComponentTag, Cat({U32(3), Bytes{1, 0, 2}}));
    const uint32_t at = kChainOffset + static_cast<uint32_t>(head.size());
    const uint32_t ownersAt = at + static_cast<uint32_t>(components.size());
    const Bytes good = Cat({head, components, owners, EndRecord()});
    UninstallChain chain;
    FormatError err{};
    ASSERT_TRUE(Parse(good, &chain, &err)) << err.message;
    LogCursor c;
    LogText name;
    uint8_t flags = 0;
    BeginLogComponents(&chain, &c);
    ASSERT_TRUE(NextLogComponent(good.data(), &c, &name, &flags));
    EXPECT_EQ(Text(name), "core");
    EXPECT_EQ(flags, LoggedComponentChosen);
    ASSERT_TRUE(NextLogComponent(good.data(), &c, &name, &flags));
    EXPECT_EQ(Text(name), "docs");
    EXPECT_EQ(flags, 0);
    EXPECT_FALSE(NextLogComponent(good.data(), &c, &name, &flags));
    EXPECT_EQ(LogEntryComponent(good.data(), &chain, 0), 1u);
    EXPECT_EQ(LogEntryComponent(good.data(), &chain, 1), 0u);
    EXPECT_EQ(LogEntryComponent(good.data(), &chain, 2), 2u);
    // A log without them has no components: every entry is of none.
    ASSERT_TRUE(Parse(FullChain(), &chain, &err)) << err.message;
    EXPECT_EQ(chain.componentCount, 0u);
    // With no components the answer is 0 before the bytes are looked at, so a null pointer is
    // accepted.
    EXPECT_EQ(LogEntryComponent(nullptr, &chain, 1), 0u);

    const Bytes registry = Record(0x1240, U32(0));
    struct Case {
        const char* what;
        Bytes chain;
        const char* message;
        // A missing partner is blamed on the record found in its place: the end record at
        // ownersAt, or the owners record where the components should be. For a component the list
        // lacks, the offset is that of its byte: 8 + 4 for header and count and 1 for the first
        // entry make 13.
        uint32_t offset;
    } cases[] = {
        {"without the entries' components", Cat({head, components, EndRecord()}), "without an entry component record",
         ownersAt},
        {"the entries' components alone", Cat({head, owners, EndRecord()}), "without a component record", at},
        {"no components", Cat({head, Record(ComponentTag, U32(0)), owners, EndRecord()}), "0 components", at},
        {"a name that is none", Cat({head, Record(ComponentTag, Cat({U32(1), Bytes{1}, Str("the docs")})), owners, EndRecord()}),
         "no component name", at + 12},
        {"an unknown flag", Cat({head, Record(ComponentTag, Cat({U32(1), Bytes{3}, Str("docs")})), owners, EndRecord()}),
         "unknown flags", at + 12},
        {"a byte too few", Cat({head, components, Record(EntryComponentTag, Cat({U32(2), Bytes{1, 0}})), EndRecord()}),
         "2 entries, not one for each", ownersAt},
        {"a component it does not list", Cat({head, components, Record(EntryComponentTag, Cat({U32(3), Bytes{1, 3, 0}})), EndRecord()}),
         "component 3", ownersAt + 13},
        {"before the registry record", Cat({head, components, owners, registry, EndRecord()}), "out of order",
         ownersAt + static_cast<uint32_t>(owners.size())},
    };
    for (const Case& k : cases) {
        FormatError e{};
        EXPECT_FALSE(Parse(k.chain, &chain, &e)) << k.what;
        EXPECT_NE(std::strstr(e.message, k.message), nullptr) << k.what << ": " << e.message;
        EXPECT_EQ(e.offset, k.offset) << k.what << ": " << e.message;
    }
    // The entries of a registry record count too.
    const Bytes withRegistry = Cat({head, Record(0x1240, Cat({U32(1), Bytes{2, 1}, Str("Software\\Demo"), Str(""), Str("v"),
                                                                U32(4), U32(4), U32(7)})),
                                    components, Record(EntryComponentTag, Cat({U32(4), Bytes{1, 0, 2, 2}})), EndRecord()});
    // Four bytes now: two files, one shortcut and then the registry entry, which follows them in
    // the count and belongs to component 2.
    EXPECT_TRUE(Parse(withRegistry, &chain, &err)) << err.message;
}

TEST(UninstallLog, RefusesDamagedChains) {
    const Bytes data = DataRecord(), files = FilesRecord(), shortcuts = ShortcutsRecord(), key = KeyRecord(),
                end = EndRecord();
    // The data record is 20 bytes and the file list 8 + 4 + 15 + 27 = 54, so these two are 5020
    // and 5074.
    const uint32_t afterData = kChainOffset + static_cast<uint32_t>(data.size());
    const uint32_t afterFiles = afterData + static_cast<uint32_t>(files.size());
    struct Case {
        const char* what;
        Bytes chain;
        const char* message;  // a part of the message
        // Where the reader finds the fault, counted by hand. For the text past its record, 8 for
        // the header, 4 for the count and 3 for "." lead to 15, the name's length field, which
        // claims 9 characters where one is left. For bad flags the one-letter name adds 3, giving
        // 18. A payload past the end is blamed on the length field, 4 bytes into the header.
        uint32_t offset;
    } cases[] = {
        {"empty", {}, "no uninstall log", kChainOffset},
        {"header cut off", Cat({data, Bytes{0x35, 0x12, 0, 0, 4}}), "record header at offset", afterData},
        {"payload past the end", Cat({data, Record(FileListTag, U32(0), 5)}), "runs past the end of the file",
         afterData + 4},
        {"count above payload",
         Cat({data, Record(FileListTag, Cat({U32(2), FileItem(".", "a", 0)})), shortcuts, end}),
         "2 entries cannot fit", afterData + 8},
        {"text past its record",
         Cat({data, Record(FileListTag, Cat({U32(1), Str("."), Bytes{9, 0, 'a'}})), shortcuts, end}),
         "runs past the end of its record", afterData + 15},
        {"bytes left in a record", Cat({data, Record(FileListTag, Cat({U32(0), Bytes{0}})), shortcuts, end}),
         "1 unused bytes", afterData + 12},
        {"trailing bytes", Cat({data, files, shortcuts, key, end, Bytes{0}}), "follow the uninstall log",
         afterFiles + static_cast<uint32_t>(shortcuts.size() + key.size() + end.size())},
        {"trailing bytes after the slot", Cat({data, Record(SlotTag), Bytes{0}}), "follow the uninstall log",
         afterData + 8},
        {"no end record", Cat({data, files, shortcuts}), "no end record",
         afterFiles + static_cast<uint32_t>(shortcuts.size())},
        {"unknown tag", Cat({data, Record(0x1234), end}), "unknown record tag 0x1234", afterData},
        {"not begun by the data record", Cat({files, shortcuts, end}), "must begin with the uninstall data",
         kChainOffset},
        {"shortcuts before files", Cat({data, shortcuts, files, end}), "without a file list record", afterData},
        {"file list repeated", Cat({data, files, files, shortcuts, end}), "out of order or repeated", afterFiles},
        {"shortcuts missing", Cat({data, files, key, end}), "group shortcut record is missing", afterFiles},
        {"file list missing", Cat({data, end}), "file list record is missing", afterData},
        {"slot after the log", Cat({data, files, Record(SlotTag)}), "log slot at offset", afterFiles},
        {"end record with payload", Cat({data, files, shortcuts, Record(EndTag, Bytes{0})}), "unused bytes",
         afterFiles + static_cast<uint32_t>(shortcuts.size()) + 8},
        {"reserved field", Cat({Bytes{0x31, 0x12, 1, 0}, U32(0)}), "reserved field", kChainOffset + 2},
        {"64-bit module not registered", Cat({data, Record(FileListTag, Cat({U32(1), FileItem(".", "a", 0x80)})), shortcuts, end}),
         "flags 0x80 at offset", afterData + 18},
        {"two kinds", Cat({data, Record(FileListTag, Cat({U32(1), FileItem(".", "a", FontFlag | SharedKindFlag)})),
                           shortcuts, end}),
         "name two kinds", afterData + 18},
        {"NUL in a name", Cat({data, Record(FileListTag, Cat({U32(1), FileItem(".", std::string("a\0b", 3), 0)})),
                               shortcuts, end}),
         "holds a NUL byte", afterData + 15},
        {"empty file name", Cat({data, Record(FileListTag, Cat({U32(1), FileItem(".", "", 0)})), shortcuts, end}),
         "empty file name", afterData + 15},
        {"empty program name", Cat({Record(UninstallDataTag, Str("")), files, shortcuts, end}), "empty program name",
         kChainOffset},
        {"name longer than a path", Cat({Record(UninstallDataTag, Str(std::string(MaxLogPathText + 1, 'x'))),
                                         Record(SlotTag)}),
         "longer than 259 characters", kChainOffset + 8},
        {"key under another root",
         Cat({data, files, shortcuts, Record(UninstallKeyTag, Cat({U32(0x80000003), Str(kKey)})), end}),
         "is neither HKEY_LOCAL_MACHINE nor HKEY_CURRENT_USER", afterFiles + static_cast<uint32_t>(shortcuts.size()) + 8},
        {"key outside Uninstall",
         Cat({data, files, shortcuts, Record(UninstallKeyTag, Cat({U32(UninstallKeyRoot), Str("Software")})), end}),
         "is not below", afterFiles + static_cast<uint32_t>(shortcuts.size()) + 12},
        {"key naming Uninstall itself",
         Cat({data, files, shortcuts, Record(UninstallKeyTag, Cat({U32(UninstallKeyRoot), Str(UninstallKeyPrefix)})),
              end}),
         "is not below", afterFiles + static_cast<uint32_t>(shortcuts.size()) + 12},
    };
    for (const Case& c : cases) {
        UninstallChain chain;
        FormatError err{};
        EXPECT_FALSE(Parse(c.chain, &chain, &err)) << c.what;
        EXPECT_NE(std::strstr(err.message, c.message), nullptr) << c.what << ": " << err.message;
        EXPECT_EQ(err.offset, c.offset) << c.what << ": " << err.message;
    }
}

TEST(UninstallLog, EveryCutOfAValidChainIsRefused) {
    // Whatever prefix of the file a damaged write left, the reader refuses it rather than act on
    // part of a log.
    Bytes b = FullChain();
    // Starts at 0, the empty chain, and stops one short of the full size, which is valid. Cuts
    // that fall between two records are included: there each record is whole and only the missing
    // ones give the cut away.
    for (size_t n = 0; n < b.size(); n++) {
        UninstallChain chain;
        FormatError err{};
        EXPECT_FALSE(ParseUninstallChain(b.data(), n, kChainOffset, &chain, &err)) << n;
    }
}

// The completion pass ends the log with a checksum over everything before it: then no damage to
// a single byte anywhere in the chain goes unnoticed, while a log of an earlier version, which
// has no checksum, still reads.
TEST(UninstallLog, ChecksumRecordGuardsTheWholeChain) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(LogChecksum(digits, sizeof digits), 0xCBF43926u);  // the CRC-32 check value
    // The checksum of a first part can be passed in to go on with the rest, so the two calls over
    // 4 and 5 digits equal one call over all 9.
    EXPECT_EQ(LogChecksum(digits + 4, 5, LogChecksum(digits, 4)), 0xCBF43926u);

    Bytes body = Cat({DataRecord(), FilesRecord(), ShortcutsRecord(), KeyRecord()});
    uint8_t buffer[512];
    LogWriter w;
    LogWriterInit(&w, buffer, sizeof buffer);
    // The body goes through the writer because PutLogChecksumRecord sums what the writer has taken
    // in so far; the comparison below shows that this is the body and neither the checksum record
    // itself nor the end record.
    for (uint8_t byte : body) PutU8(&w, byte);
    PutLogChecksumRecord(&w);
    PutEndRecord(&w);
    ASSERT_FALSE(w.failed);
    Bytes sealed(buffer, buffer + w.length);
    EXPECT_EQ(sealed, Cat({body, Record(LogChecksumTag, U32(LogChecksum(body.data(), body.size()))), EndRecord()}));

    UninstallChain chain;
    FormatError err{};
    ASSERT_TRUE(Parse(sealed, &chain, &err)) << err.message;
    EXPECT_TRUE(chain.hasChecksum);
    // Parse accepts both forms and only notes hasChecksum; whether a checksum is required depends
    // on the version, and CheckLogSealed decides it, so a caller needs both calls.
    EXPECT_TRUE(CheckLogSealed(SealedLogVersion, chain, kChainOffset, &err));
    ASSERT_TRUE(Parse(Cat({body, EndRecord()}), &chain, &err)) << err.message;
    EXPECT_FALSE(chain.hasChecksum);
    // Without the record a log is one of an earlier version, or one that was edited.
    EXPECT_TRUE(CheckLogSealed(SealedLogVersion - 1, chain, kChainOffset, &err));
    EXPECT_FALSE(CheckLogSealed(SealedLogVersion, chain, kChainOffset, &err));
    EXPECT_NE(std::strstr(err.message, "(check 7.36)"), nullptr) << err.message;
    ASSERT_TRUE(Parse(Cat({DataRecord(), Record(SlotTag)}), &chain, &err)) << err.message;
    EXPECT_TRUE(CheckLogSealed(SealedLogVersion, chain, kChainOffset, &err)) << "no log yet: nothing to seal";

    for (size_t at = 0; at < sealed.size(); at++) {
        // One low bit, one high bit and all eight: a changed byte may hit a tag, a length, a text
        // or the stored sum itself, and the chain must be refused in each case.
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes damaged = sealed;
            damaged[at] ^= flip;
            EXPECT_FALSE(Parse(damaged, &chain, &err)) << "byte " << at << " ^ " << int{flip};
        }
    }
    Bytes changed = sealed;
    changed[body.size() - 1] ^= 1;  // the last byte of the key path: only the checksum sees it
    ASSERT_FALSE(Parse(changed, &chain, &err));
    EXPECT_NE(std::strstr(err.message, "the uninstall log is damaged: checksum"), nullptr) << err.message;
    // The fault is reported at the checksum record and not at the changed byte, which a checksum
    // cannot locate.
    EXPECT_EQ(err.offset, kChainOffset + body.size());

    // The checksum comes last, once, and only after the file list and the shortcuts.
    Bytes early = Cat({DataRecord(), FilesRecord(), ShortcutsRecord()});
    // A correct sum for the bytes before it, so the refusal is due to the record's place and not
    // to its value. The same holds for noShortcuts below.
    Bytes sum = Record(LogChecksumTag, U32(LogChecksum(early.data(), early.size())));
    EXPECT_FALSE(Parse(Cat({early, sum, KeyRecord(), EndRecord()}), &chain, &err));
    EXPECT_NE(std::strstr(err.message, "out of order"), nullptr) << err.message;
    Bytes noShortcuts = Cat({DataRecord(), FilesRecord()});
    sum = Record(LogChecksumTag, U32(LogChecksum(noShortcuts.data(), noShortcuts.size())));
    EXPECT_FALSE(Parse(Cat({noShortcuts, sum, EndRecord()}), &chain, &err));
    EXPECT_NE(std::strstr(err.message, "group shortcut record is missing"), nullptr) << err.message;
}

// A signed program's chain ends in the zero bytes that align the certificate table after it, and
// only there; an unsigned chain ends exactly at the end of its file.
TEST(UninstallLog, ChainEndsBeforeACertificateTable) {
    const Bytes slot = Cat({DataRecord(), Record(SlotTag)});  // 28 bytes: ends at 5028
    const struct {
        size_t padding;
        bool beforeCertificate, ok;
    } cases[] = {{0, false, true}, {4, true, true}, {4, false, false}, {0, true, true}, {3, true, false}, {12, true, false}};
    for (const auto& c : cases) {
        Bytes b = slot;
        // 5028 + 4 = 5032 is the next multiple of 8, the alignment of a certificate table. Three
        // bytes stop short of it, and 12 reach 5040, also a multiple but farther than alignment
        // needs; both are refused. No padding at all is accepted with or without a certificate.
        b.resize(b.size() + c.padding, 0);
        UninstallChain chain;
        FormatError err{};
        EXPECT_EQ(ParseUninstallChain(b.data(), b.size(), kChainOffset, &chain, &err, c.beforeCertificate), c.ok)
            << c.padding << " bytes, " << (c.beforeCertificate ? "signed" : "unsigned") << ": " << err.message;
    }
}

TEST(UninstallLog, TheLogLiesBesideItsProgram) {
    const struct {
        const char* program;
        // An empty log name stands for a refusal. Only the part after the last dot of the file
        // name is replaced: remove.me.exe keeps remove.me, and the dot in the folder App.d is left
        // alone.
        const char* log;
    } cases[] = {
        {"C:\\App\\UNINST.EXE", "C:\\App\\UNINST.DAT"}, {"C:\\App\\Tools\\remove.me.exe", "C:\\App\\Tools\\remove.me.DAT"},
        {"C:\\App.d\\uninst", "C:\\App.d\\uninst.DAT"}, {"UNINST.EXE", "UNINST.DAT"},
        {"C:\\App\\", ""},
    };
    for (const auto& c : cases) {
        char out[MaxLogPathText + 1];
        EXPECT_EQ(UninstallLogPath(c.program, out, sizeof out), c.log[0] != 0) << c.program;
        EXPECT_STREQ(out, c.log) << c.program;
    }
    char small[11];
    EXPECT_TRUE(UninstallLogPath("C:\\A\\U.EXE", small, sizeof small));
    EXPECT_FALSE(UninstallLogPath("C:\\A\\UU.EXE", small, sizeof small)) << "no room for the NUL";
    EXPECT_STREQ(small, "");
}

namespace {
// Windows-1252's letters from 0xA0 on are Latin-1's: enough of a code page for the walk. A text
// holding 0x01 cannot be widened.
size_t WidenLatin1(const char* text, size_t length, char* out, size_t room) {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        // 0 is the answer for failure. Two free bytes are asked for even before a one-byte letter,
        // which covers either branch; since n grows by at most two after each such check, room - n
        // cannot wrap around.
        if (b == 1 || room - n < 2) return 0;
        if (b < 0x80) {
            out[n++] = static_cast<char>(b);
        } else {
            // 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9, the letter's two bytes in
            // UTF-8.
            out[n++] = static_cast<char>(0xC0 | b >> 6);
            out[n++] = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return n;
}
}  // namespace

// A log of a code page is read widened: every text of every record, a string value's data (not
// a number's), the checksum made again over the new bytes.
TEST(UninstallLog, WidensALogOfACodePage) {
    const std::string cafe = "caf\xE9", utf8 = "caf\xC3\xA9";
    // Holds a byte 0x01, which WidenLatin1 refuses: were the number taken for a text, the whole
    // widening would fail.
    const uint8_t number[4] = {1, 0, 0, 0};
    const std::string old = "vieux\xE9", oldUtf8 = "vieux\xC3\xA9";
    RegistryEntry e = {};
    e.root = RootLocalMachine;
    e.flags = EntryRemoveAtUninstall | EntryHadValue;
    // Named variables, because the entry's fields point into them and they have to live until
    // PutRegistryLogEntry. The data include the NUL, which must survive the widening.
    const std::string key = "Software\\" + cafe, name = "Nom" + cafe, data = cafe + std::string(1, '\0');
    e.key = {key.data(), static_cast<uint16_t>(key.size())};
    e.name = {name.data(), static_cast<uint16_t>(name.size())};
    e.type = ValueSz;
    e.data = reinterpret_cast<const uint8_t*>(data.data());
    e.size = static_cast<uint32_t>(data.size());
    e.previousType = ValueDword;
    e.previous = number;
    e.previousSize = 4;
    IniEntry ini = {};
    ini.flags = EntryRemoveAtUninstall | EntryHadValue;
    ini.file = {"C:\\a.ini", 8};
    ini.section = {cafe.data(), 4};
    ini.key = {"K", 1};
    ini.value = {cafe.data(), 4};
    ini.previous = {old.data(), static_cast<uint16_t>(old.size())};
    uint8_t settings[512];
    LogWriter sw;
    LogWriterInit(&sw, settings, sizeof settings);
    PutU32(&sw, 1);
    PutRegistryLogEntry(&sw, e);
    const Bytes registry(settings, settings + sw.length);
    LogWriterInit(&sw, settings, sizeof settings);
    PutU32(&sw, 1);
    PutIniLogEntry(&sw, ini);
    const Bytes iniPayload(settings, settings + sw.length);
    ASSERT_FALSE(sw.failed);

    // Seven of the eight records hold an accented letter, so one that the walk passed over would
    // show up unwidened in the comparisons below or fail to match.
    const Bytes body = Cat({Record(UninstallDataTag, Str(cafe + ".exe")),
                            Record(FileListTag, Cat({U32(2), FileItem(".", cafe, 0x20), FileItem("C:\\" + cafe, "x", 1)})),
                            Record(GroupShortcutTag, Cat({U32(1), Str("C:\\Programs\\" + cafe), Str(cafe + ".lnk")})),
                            Record(UninstallKeyTag, Cat({U32(UninstallKeyRoot), Str(std::string(UninstallKeyPrefix) + cafe)})),
                            Record(RegistryLogTag, registry), Record(IniLogTag, iniPayload),
                            Record(CreatedFolderTag, Cat({U32(1), Str("C:\\" + cafe)})),
                            Record(ChoicesTag, Bytes{DesktopChoice})});
    // Once with a checksum and once without, since widening must neither drop a checksum nor add
    // one.
    for (bool sealed : {true, false}) {
        const Bytes log = Cat({body, sealed ? Record(LogChecksumTag, U32(LogChecksum(body.data(), body.size()))) : Bytes{},
                               EndRecord()});
        UninstallChain chain;
        FormatError err{};
        ASSERT_TRUE(Parse(log, &chain, &err)) << err.message;
        // Widening lengthens the texts; here a byte becomes at most two, so three times the size
        // is ample. It is cut to the written length afterwards.
        Bytes out(3 * log.size());
        LogWriter w;
        LogWriterInit(&w, out.data(), out.size());
        ASSERT_TRUE(WidenLogChain(log.data(), WidenLatin1, &w));
        out.resize(w.length);
        UninstallChain wide;
        // The result is a chain of its own, read at offset 0. For the sealed log this parse also
        // proves the new checksum, as one kept from the old bytes would no longer match.
        ASSERT_TRUE(ParseUninstallChain(out.data(), out.size(), 0, &wide, &err)) << err.message;
        EXPECT_EQ(wide.hasChecksum, sealed);
        EXPECT_TRUE(wide.hasChoices && wide.choices == DesktopChoice) << "a record without texts is kept";
        EXPECT_EQ(Text(wide.programName), utf8 + ".exe");
        EXPECT_EQ(Text(wide.uninstallKeyPath), std::string(UninstallKeyPrefix) + utf8);
        LogCursor c;
        LogFileEntry f;
        std::string seen;
        for (bool files : {true, false}) {
            // NextLogEntry walks both lists, so one loop body serves files and shortcuts; a
            // shortcut has no flags and reads as 0.
            files ? BeginLogFiles(&wide, &c) : BeginLogShortcuts(&wide, &c);
            while (NextLogEntry(out.data(), &c, &f)) seen += Text(f.folder) + "|" + Text(f.name) + "|" + std::to_string(f.flags) + ";";
        }
        LogText folder;
        BeginLogFolders(&wide, &c);
        while (NextLogFolder(out.data(), &c, &folder)) seen += Text(folder) + ";";
        EXPECT_EQ(seen, ".|" + utf8 + "|32;C:\\" + utf8 + "|x|1;C:\\Programs\\" + utf8 + "|" + utf8 + ".lnk|0;C:\\" + utf8 + ";");
        EntryCursor ec;
        RegistryEntry r;
        BeginRegistryEntries(out.data() + wide.registryEntries, wide.registryLength, true, &ec);
        ASSERT_TRUE(NextRegistryEntry(&ec, &r));
        EXPECT_EQ(Text(r.key) + "|" + Text(r.name), "Software\\" + utf8 + "|Nom" + utf8);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data), r.size), utf8 + std::string(1, '\0'));
        EXPECT_EQ(Bytes(r.previous, r.previous + r.previousSize), Bytes(number, number + 4)) << "a number is kept";
        IniEntry i;
        BeginIniEntries(out.data() + wide.iniEntries, wide.iniLength, true, &ec);
        ASSERT_TRUE(NextIniEntry(&ec, &i));
        EXPECT_EQ(Text(i.section) + "|" + Text(i.value) + "|" + Text(i.previous), utf8 + "|" + utf8 + "|" + oldUtf8);
    }

    // What does not fit, and a text the code page cannot turn, widen nothing.
    const Bytes log = Cat({body, EndRecord()});
    UninstallChain chain;
    FormatError err{};
    Bytes out(3 * log.size());
    LogWriter w;
    // A limit of the old size cannot be enough, since each accented letter grows by a byte.
    LogWriterInit(&w, out.data(), log.size());
    EXPECT_FALSE(WidenLogChain(log.data(), WidenLatin1, &w));
    Bytes bad = Cat({Record(UninstallDataTag, Str("u.exe")), Record(FileListTag, Cat({U32(1), FileItem(".", "a\x01", 0)})),
                     Record(GroupShortcutTag, U32(0)), EndRecord()});
    // The chain itself is valid, so the refusal that follows comes from the text holding 0x01,
    // which WidenLatin1 answers with 0.
    ASSERT_TRUE(Parse(bad, &chain, &err)) << err.message;
    LogWriterInit(&w, out.data(), out.size());
    EXPECT_FALSE(WidenLogChain(bad.data(), WidenLatin1, &w));
}
