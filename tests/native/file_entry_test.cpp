#include "format/file_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/install_data_writer.h"

using namespace varnel;

namespace {
// Strings fill the slots from index 0 and the rest keep their defaults. Nothing checks the count,
// so pass no more strings than f.strings has slots.
Bytes OneEntry(uint8_t flags, std::initializer_list<const char*> strings) {
    FileEntryFields f;
    f.flags = flags;
    int i = 0;
    for (const char* s : strings) f.strings[i++] = s;
    Bytes list;
    AppendFileEntry(list, f, 0);
    return list;
}
const FileEntry* AsEntry(const Bytes& b) { return reinterpret_cast<const FileEntry*>(b.data()); }
}  // namespace

TEST(FileEntry, StringsFollowTheOptionalBlocks) {
    // The fixed part takes 26 bytes. A version or language check adds one block of 20, shared when
    // both are set, and file times add 24: version with times gives 26 + 20 + 24 = 70.
    struct Case {
        uint8_t flags;
        uint32_t offset;
    } cases[] = {
        {0, 26},
        {EntryCheckVersion | EntryHasFileTimes, 70},
        {EntryCheckLanguage, 46},
        {EntryHasFileTimes, 50},
        {EntryCheckVersion | EntryCheckLanguage, 46},
        {EntryUninstallLogFile | 0xF0, 26},  // bits 0 and 4-7 add nothing
    };
    for (const Case& c : cases) {
        Bytes b = OneEntry(c.flags, {"name.txt"});
        EXPECT_EQ(EntryStringsOffset(c.flags), c.offset);
        EXPECT_EQ(EntryString(AsEntry(b), 0) - reinterpret_cast<const char*>(b.data()), c.offset) << int(c.flags);
        EXPECT_STREQ(EntryString(AsEntry(b), 0), "name.txt");
    }
}

TEST(FileEntry, StringIndexSkipsEmptyStrings) {
    Bytes b = OneEntry(EntryHasFileTimes, {"app.exe", "", "", "", "", "-x"});
    EXPECT_STREQ(EntryString(AsEntry(b), 5), "-x");
    EXPECT_STREQ(EntryString(AsEntry(b), 4), "");
    // An index below zero reads the first string.
    EXPECT_STREQ(EntryString(AsEntry(b), -3), "app.exe");
}

TEST(FileEntry, FieldsAndNextEntry) {
    FileEntryFields f;
    f.destinationKind = KindFontsDir;
    f.finishRole = FinishRun;
    f.installMode = InstallExternal;
    f.postAction = PostSelfRegister;
    f.flags = EntryCheckVersion | EntryHasFileTimes;
    f.checksum = 0x12345678;
    f.fileSize = 1000;
    f.packedSize = 400;
    f.versionMS = 0x00010002;
    f.language = 0x0409;
    f.times[4] = 0xAABBCCDD;
    f.strings[0] = "first";
    Bytes list;
    AppendFileEntry(list, f, 0xFFFF0000);
    // The second record differs in string length, so NextEntry finds it only by the size stored in
    // the first.
    f.strings[0] = "second";
    AppendFileEntry(list, f, 0);

    const FileEntry* e = AsEntry(list);
    EXPECT_EQ(EntryByte(e, EntryDestinationKindOffset), KindFontsDir);
    EXPECT_EQ(EntryByte(e, EntryInstallModeOffset), InstallExternal);
    EXPECT_EQ(EntryU32(e, EntryMaskedChecksumOffset), 0x12345678u ^ 0xFFFF0000u);
    EXPECT_EQ(EntryU32(e, EntryPackedSizeOffset), 400u);
    ASSERT_NE(EntryVersionBlock(e), nullptr);
    EXPECT_EQ(EntryVersionBlock(e) - e->bytes, 26);
    EXPECT_EQ(EntryFileTimeBlock(e) - e->bytes, 46);
    EXPECT_STREQ(EntryString(NextEntry(e), 0), "second");
    EXPECT_TRUE(ValidateFileList(list.data(), list.size(), 2, CompressionDeflate, nullptr, 0));
}

TEST(FileEntry, ValidateRejectsDamagedLists) {
    // Strings start at 46 and take 14 bytes with their NULs, so the record is 60 bytes long and
    // its size fits in b[0] alone. Cutting 3 bytes leaves four whole strings of the six.
    Bytes good = OneEntry(EntryCheckVersion, {"a.dll", "g", "s", "", "d", ""});
    struct Case {
        const char* name;
        void (*damage)(Bytes&);
        uint32_t count;
        const char* says;
    } cases[] = {
        {"count beyond the block", [](Bytes&) {}, 2, "record 1"},
        {"cut off", [](Bytes& b) { b.resize(20); }, 1, "cut off"},
        {"size zero", [](Bytes& b) { b[0] = 0; }, 1, "bad size 0"},
        {"size past the block", [](Bytes& b) { b[0] = 0xFF; b[1] = 0xFF; }, 1, "bad size"},
        {"last string unterminated", [](Bytes& b) { b.back() = 'x'; }, 1, "string 5"},
        {"too few strings", [](Bytes& b) { b.resize(b.size() - 3); b[0] = static_cast<uint8_t>(b.size()); }, 1, "strings"},
        {"method the setup does not use", [](Bytes& b) { b[EntryMethodOffset] = CompressionLzma; }, 1, "method"},
        {"unknown method", [](Bytes& b) { b[EntryMethodOffset] = 0; }, 1, "method"},
        {"unknown filter", [](Bytes& b) { b[EntryFilterOffset] = 2; }, 1, "filter"},
        {"filter on a stored file", [](Bytes& b) { b[EntryMethodOffset] = CompressionStored; b[EntryFilterOffset] = FilterX86; }, 1, "filter"},
        {"stored with another packed size", [](Bytes& b) { b[EntryMethodOffset] = CompressionStored; b[EntryPackedSizeOffset] ^= 1; }, 1, "stored"},
    };
    char why[200];
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b);
        // Cleared so that the message of an earlier case cannot satisfy the search below.
        why[0] = 0;
        EXPECT_FALSE(ValidateFileList(b.data(), b.size(), c.count, CompressionDeflate, why, sizeof why)) << c.name;
        EXPECT_NE(std::string(why).find(c.says), std::string::npos) << c.name << ": " << why;
    }
}

TEST(FileEntry, NoTwoRecordsGoToOneDestination) {
    struct File {
        const char* name;
        uint8_t kind, mode, flags;
    };
    struct Case {
        std::vector<File> files;
        uint16_t code;  // 0: accepted
    } cases[] = {
        {{{"a.txt", KindInstallDir, InstallLogged, 0}, {"A.TXT", KindInstallDir, InstallKeep, 0}}, 208},
        {{{"Sub\\x.dll", KindWindowsDir, InstallLogged, 0}, {"sub\\X.dll", KindWindowsDir, InstallLogged, 0}}, 208},
        {{{"one\\x.dll", KindSharedFile, InstallLogged, 0}, {"two\\X.DLL", KindSharedFile, InstallLogged, 0}}, 208},
        {{{"a.txt", 9, InstallLogged, 0}, {"a.txt", KindInstallDir, InstallLogged, 0}}, 208},  // 9 counts as the folder
        {{{"UNINST.EXE", KindInstallDir, InstallLogged, 0}, {"uninst.exe", KindInstallDir, InstallLogged, EntryUninstallLogFile}}, 209},
        {{{"UNINST.EXE", KindInstallDir, InstallLogged, EntryUninstallLogFile}, {"a", KindInstallDir, InstallLogged, 0},
          {"Uninst.exe", KindInstallDir, InstallKeep, 0}}, 209},
        // Nothing goes where the uninstall program's log goes, beside it.
        {{{"Tools\\Remove.exe", KindInstallDir, InstallLogged, EntryUninstallLogFile},
          {"tools\\remove.dat", KindInstallDir, InstallKeep, 0}}, 210},
        {{{"uninst.dat", KindInstallDir, InstallLogged, 0}, {"UNINST.EXE", KindInstallDir, InstallLogged, EntryUninstallLogFile}}, 210},
        {{{"UNINST.EXE", KindInstallDir, InstallLogged, EntryUninstallLogFile}, {"UNINST.DAT", KindWindowsDir, InstallLogged, 0},
          {"Sub\\UNINST.DAT", KindInstallDir, InstallLogged, 0}, {"UNINST.DAT", KindInstallDir, InstallExternal, 0}}, 0},
        // Other kinds, other folders, external files and non-ASCII letters are other destinations.
        {{{"a.txt", KindInstallDir, InstallLogged, 0}, {"a.txt", KindWindowsDir, InstallLogged, 0},
          {"a.txt", KindFontsDir, InstallLogged, 0}, {"sub\\a.txt", KindInstallDir, InstallLogged, 0},
          {"a.txt", KindInstallDir, InstallExternal, 0}, {"\xE9.txt", KindInstallDir, InstallLogged, 0},
          {"\xC9.txt", KindInstallDir, InstallLogged, 0}}, 0},
    };
    for (const Case& c : cases) {
        Bytes list;
        for (const File& f : c.files) {
            FileEntryFields e;
            e.strings[0] = f.name;
            e.destinationKind = f.kind;
            e.installMode = f.mode;
            e.flags = f.flags;
            AppendFileEntry(list, e, 0);
        }
        char why[200] = "";
        const uint32_t count = static_cast<uint32_t>(c.files.size());
        EXPECT_EQ(ValidateFileList(list.data(), list.size(), count, CompressionDeflate, why, sizeof why), c.code == 0)
            << c.files[0].name << ": " << why;
        if (c.code) {
            EXPECT_NE(std::string(why).find("check 2." + std::to_string(c.code - 200 + 100).substr(1)), std::string::npos) << why;
        }
    }
}

// A solid setup's list: the uninstall program first with its own data, the members LZMA with the
// stream's packed bytes on the first, external files anywhere.
TEST(FileEntry, SolidListsKeepNothingAfterTheStream) {
    struct Record {
        uint8_t flags, method, mode;
        uint32_t size, packed;
    };
    const Record uninstaller{EntryUninstallLogFile, CompressionLzma, InstallLogged, 5000, 2000};
    const Record first{0, CompressionLzma, InstallKeep, 300, 120}, later{0, CompressionLzma, InstallKeep, 200, 0};
    const Record external{0, CompressionStored, InstallExternal, 10, 0}, empty{0, CompressionLzma, InstallKeep, 0, 0};
    struct Case {
        const char* name;
        std::vector<Record> records;
        uint8_t setupMethod;
        bool sound;
        uint32_t size;
    } cases[] = {
        {"uninstall program, members, an external file", {uninstaller, first, external, later}, CompressionLzma, true, 500},
        {"members only, every one empty", {empty, empty}, CompressionLzma, true, 0},
        {"a setup packed with deflate", {first, later}, CompressionDeflate, false, 0},
        {"a member stored", {first, {0, CompressionStored, InstallKeep, 200, 200}}, CompressionLzma, false, 0},
        {"the uninstall program after the stream", {first, uninstaller}, CompressionLzma, false, 0},
        {"a later member with packed bytes", {first, {0, CompressionLzma, InstallKeep, 200, 7}}, CompressionLzma, false, 0},
        {"bytes in the stream but no packed bytes", {{0, CompressionLzma, InstallKeep, 300, 0}}, CompressionLzma, false, 0},
        {"packed bytes but an empty stream", {{0, CompressionLzma, InstallKeep, 0, 9}}, CompressionLzma, false, 0},
        {"more than 4 GB", {{0, CompressionLzma, InstallKeep, 0xFFFFFFF0u, 99}, later}, CompressionLzma, false, 0},
    };
    for (const Case& c : cases) {
        Bytes list;
        for (size_t i = 0; i < c.records.size(); ++i) {
            const Record& r = c.records[i];
            FileEntryFields f;
            f.flags = r.flags, f.method = r.method, f.installMode = r.mode, f.fileSize = r.size, f.packedSize = r.packed;
            f.strings[0] = "f" + std::to_string(i);
            AppendFileEntry(list, f, 0);
        }
        uint32_t size = 12345;
        char why[200] = "";
        EXPECT_EQ(SolidStreamSize(list.data(), static_cast<uint32_t>(c.records.size()), c.setupMethod, &size, why, sizeof why), c.sound)
            << c.name << ": " << why;
        if (c.sound) {
            EXPECT_EQ(size, c.size) << c.name;
        }
    }
}
