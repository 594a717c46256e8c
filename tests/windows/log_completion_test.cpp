// The uninstall log beside the installed uninstall program, and the rest of the completion
// pass: uninstall entry, directory value, INI entry, self-registration.
#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include <gtest/gtest.h>

#include "format/install_data.h"
#include "format/install_data_writer.h"
#include "format/signature.h"
#include "format/uninstall_log.h"
#include "install/completion.h"
#include "install/journal.h"
#include "install/rollback.h"
#include "install/uninstall_log.h"
#include "install/upgrade.h"
#include "install_fixture.h"
#include "tests/support/hooks.h"
#include "win/code_page.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "wizard/wizard.h"
#include "wizard/wizard_state.h"

using namespace varnel;
using namespace vtest;

namespace {

const char UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnel Test Product";
const std::string Slot("\x7E\x7F\0\0\0\0\0\0", 8);

std::string U16(size_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    std::memcpy(&s[0], &v, 4);
    return s;
}
std::string Str(const std::string& text) { return U16(text.size()) + text; }
std::string Header(uint16_t tag, uint32_t length, uint16_t reserved = 0) {
    return U16(tag) + U16(reserved) + U32(length);
}
// The file list's header as the installation writes it: this test program has no manifest, so
// its code page is the system's, and the log says that its texts are.
std::string WrittenFileList(uint32_t length) {
    return Header(FileListTag, length, ProcessTextIsUtf8() ? 0 : LogCodePageTexts);
}

// An uninstall program's head: an image with its data location record, then install data saying
// it is an uninstall program.
std::string UninstallHead() {
    Bytes image(512, 0);
    const DataLocationRecord location = {SignatureMagic, DataLocationId, 0, {0}, ModeOrdinary, 0};
    std::memcpy(image.data() + 100, &location, sizeof location);
    InstallDataFields fields;
    fields.optionFlags = OptionUninstaller;
    const Bytes head = LayOutSetup(image, fields, Bytes{}).at(0);
    return std::string(head.begin(), head.end());
}
const std::string UninstallDataRecord = Header(UninstallDataTag, 12) + Str("uninst.exe");
// What the uninstall program ends with before the installation: its head and first record, then
// the slot.
const std::string ProgramBody = UninstallHead() + UninstallDataRecord;

// The end of a log whose chain holds `records` after the UninstallDataRecord: its checksum
// record over the chain, then the end record.
std::string Sealed(const std::string& records) {
    const std::string chain = UninstallDataRecord + records;
    const uint32_t crc = LogChecksum(reinterpret_cast<const uint8_t*>(chain.data()), chain.size());
    return records + Header(LogChecksumTag, 4) + U32(crc) + Header(EndTag, 0);
}
// The end of a log that this version writes: the ChoicesRecord (the optional desktop shortcuts
// made), then Sealed.
std::string Written(const std::string& records) {
    return Sealed(records + Header(ChoicesTag, 1) + std::string(1, char{DesktopChoice}));
}
std::string FileItem(const std::string& folder, const std::string& name, uint8_t flags) {
    return Str(folder) + Str(name) + std::string(1, static_cast<char>(flags));
}

std::string Desktop() {
    char desktop[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, 0, desktop);
    return desktop;
}

// x.dll goes to g_upperDir, every other shared file to g_libDir.
char g_upperDir[MAX_PATH], g_libDir[MAX_PATH];
// Takes the place of VerFindFile through g_hooks.verFindFile. The hook is a plain function that
// can capture nothing, so the test passes the two folders in globals and must fill them before the
// pass runs. It reports no current location and returns 0, with no flag set; the flags, the
// directories passed in and both buffer lengths are ignored.
DWORD WINAPI RedirectingVerFindFile(DWORD, LPSTR name, LPSTR, LPSTR, LPSTR current, PUINT, LPSTR dest, PUINT) {
    current[0] = 0;
    lstrcpyA(dest, std::strcmp(name, "x.dll") == 0 ? g_upperDir : g_libDir);
    return 0;
}

struct Completion : ::testing::Test {
    void SetUp() override {
        ResetEngine();
        CoInitialize(nullptr);
        CreateDirectoryA(app.c_str(), nullptr);
        program = app + "\\uninst.exe";
        log = app + "\\uninst.DAT";
        WriteBytes(program, ProgramBody + Slot);
    }
    void TearDown() override { CoUninitialize(); }
    ScratchFolder scratch;
    std::string app = scratch / "App";
    std::string program, log;

    // Sets only the name and the destination kind; a test adds the fields it is about, and the
    // rest keep TestFile's defaults.
    static TestFile Entry(const std::string& name, uint16_t kind = KindInstallDir) {
        TestFile f;
        f.fields.strings[StringRelativeName] = name;
        f.fields.destinationKind = static_cast<uint8_t>(kind);
        return f;
    }
};

TEST_F(Completion, LogRecordsAreWrittenOverTheSlotByteForByte) {
    const std::string lib = scratch / "sys";
    g_versionLibrary = {false, lib, "", false};
    char fonts[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, fonts, CSIDL_FONTS, FALSE));

    TestFile top = Entry("readme.txt");
    TestFile deep = Entry("First\\Second\\a.dat");
    deep.fields.postAction = PostSelfRegister;
    TestFile shared = Entry("shared.dll", KindSharedFile);
    shared.fields.sharedCount = 1;
    shared.fields.postAction = PostSelfRegister;
    TestFile font = Entry("varnel-test.ttf", KindFontsDir);
    font.fields.sharedCount = 1;
    TestFile shortcutOnly = Entry("tool.exe");
    shortcutOnly.fields.strings[StringDesktopShortcutName] = "Varnel Tool";
    TestFile notLogged = Entry("kept.txt");
    notLogged.fields.installMode = InstallKeep;
    TestFile uninstaller = Entry("uninst.exe");
    uninstaller.fields.flags = EntryUninstallLogFile;
    TestFile upper = Entry("x.dll", KindSharedFile);  // resolved into the directory, in other case
    TestInstall install(scratch, {top, deep, shared, font, shortcutOnly, notLogged, uninstaller, upper}, app, true);
    const uint16_t statuses[] = {StatusCreated, StatusReplaced, StatusReplaced, StatusCreated,
                                 StatusNone,    StatusReplaced, StatusNone,     StatusCreated};
    for (int i = 0; i < 8; ++i) SetEntryStatus(install.entry(i), statuses[i]);

    // The last entry goes to the installation directory's folder spelled in capitals.
    std::string shouting = app;
    for (char& c : shouting) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    lstrcpyA(g_upperDir, (shouting + "\\LIB").c_str());
    lstrcpyA(g_libDir, lib.c_str());
    g_hooks.verFindFile = RedirectingVerFindFile;

    lstrcpyA(g_state.uninstallLogPath, program.c_str());
    g_state.uninstallName = "Varnel Test Product";
    vtest::HookOverride wizard(g_frontEnd.installFinished, WizardFrontEnd.installFinished);
    CompletionPass();

    // Each entry says how it was placed (its kind) and whether the installation created it.
    const std::string files =
        FileItem(".", "readme.txt", CreatedFlag) + FileItem(".\\First\\Second", "a.dat", SelfRegisterFlag) +
        FileItem(lib, "shared.dll", SharedKindFlag | SharedCountFlag | SelfRegisterFlag) +
        FileItem(fonts, "varnel-test.ttf", FontFlag | SharedCountFlag | CreatedFlag) +
        FileItem(Desktop(), "Varnel Tool.lnk", 0) + FileItem(".\\LIB", "x.dll", SharedKindFlag | CreatedFlag);
    const std::string key = std::string(UninstallKeyPrefix) + "Varnel Test Product";
    const std::string expected = UninstallDataRecord + Written(WrittenFileList(4 + files.size()) + U32(6) + files +
                                                              Header(GroupShortcutTag, 4) + U32(0) +
                                                              Header(UninstallKeyTag, key.size() + 6) + U32(0x80000002) + Str(key));
    EXPECT_EQ(ReadText(log), expected);
    EXPECT_EQ(ReadText(program), ProgramBody + Slot) << "the program stays as the setup carries it";

    std::string value;
    EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName", &value));
    EXPECT_EQ(value, "Varnel Test Product");
    EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, UninstallKey, "UninstallString", &value));
    EXPECT_EQ(value, "\"" + program + "\"");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);

    EXPECT_EQ(g_wizard.currentPage, int{PageProgress});  // the page sequence moves on to the finish page
    EXPECT_EQ(g_wizard.dialogResult, int{ResultNext});
    EXPECT_EQ(g_state.extracting, 0);
    EXPECT_EQ(std::string(g_state.installDir), app + "\\");
    EXPECT_EQ(g_state.tempPath[0], 0);
}

// A shared file left as it was (a newer copy was there) had its use counted all the same: the
// log names it, not created, so that the uninstall gives the use back and never deletes it.
TEST_F(Completion, KeptSharedFileIsLoggedAsNotCreated) {
    const std::string lib = scratch / "sys";
    g_versionLibrary = {false, lib, "", false};
    TestFile kept = Entry("kept.dll", KindSharedFile);
    kept.fields.sharedCount = 1;
    TestFile uncounted = Entry("plain.dll", KindSharedFile);
    TestInstall install(scratch, {kept, uncounted}, app);
    SetEntryStatus(install.entry(0), StatusNone);
    SetEntryStatus(install.entry(1), StatusNone);
    lstrcpyA(g_state.uninstallLogPath, program.c_str());
    CompletionPass();
    const std::string files = FileItem(lib, "kept.dll", SharedKindFlag | SharedCountFlag);
    EXPECT_EQ(ReadText(log), UninstallDataRecord + Written(WrittenFileList(4 + files.size()) + U32(1) + files +
                                                           Header(GroupShortcutTag, 4) + U32(0)));
}

// An upgrade in place: what the earlier version logged and this one does not is carried on as
// it was, so that one uninstall removes both versions' files; what both log is there once. The
// earlier log lies beside its program, or, from an earlier build, in the program itself.
TEST_F(Completion, UpgradeCarriesOnWhatOnlyTheEarlierVersionLogged) {
    const std::string key = std::string(UninstallKeyPrefix) + "Varnel Test Product";
    const std::string group = scratch / "Old Group";
    const std::string earlierFiles = FileItem(".", "readme.txt", CreatedFlag) + FileItem(".\\Old", "gone.txt", CreatedFlag);
    const std::string earlierShortcuts = Str(group) + Str("Old.lnk");
    const std::string earlierLog = Header(FileListTag, 4 + earlierFiles.size()) + U32(2) + earlierFiles +
                                   Header(GroupShortcutTag, 4 + earlierShortcuts.size()) + U32(1) + earlierShortcuts +
                                   Header(UninstallKeyTag, key.size() + 6) + U32(0x80000002) + Str(key);
    // Unsealed, the earlier log is no log of this version: nothing of it is carried on.
    WriteBytes(program, ProgramBody + earlierLog + Header(EndTag, 0));
    {
        TestInstall install(scratch, {Entry("readme.txt")}, app);
        g_state.uninstallName = "Varnel Test Product";
        ReadEarlierLog();
        uint8_t flags;
        EXPECT_FALSE(EarlierLogFlags((app + "\\readme.txt").c_str(), &flags));
        ReleaseEarlierLog();
    }
    for (bool inProgram : {true, false}) {
        SCOPED_TRACE(inProgram ? "the earlier log in its program" : "the earlier log beside it");
        ResetEngine();
        DeleteFileA(log.c_str());
        if (inProgram) {
            WriteBytes(program, ProgramBody + Sealed(earlierLog));
        } else {
            WriteBytes(program, ProgramBody + Slot);
            WriteBytes(log, UninstallDataRecord + Sealed(earlierLog));
        }
        TestFile readme = Entry("readme.txt");
        TestFile uninstaller = Entry("uninst.exe");
        uninstaller.fields.flags = EntryUninstallLogFile;
        TestInstall install(scratch, {readme, uninstaller}, app);
        g_state.uninstallName = "Varnel Test Product";
        ReadEarlierLog();
        WriteBytes(program, ProgramBody + Slot);  // the new version's program, as installed
        SetEntryStatus(install.entry(0), StatusCreated);
        lstrcpyA(g_state.uninstallLogPath, program.c_str());
        CompletionPass();
        ReleaseEarlierLog();
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);

        EXPECT_EQ(ReadText(program), ProgramBody + Slot);
        const std::string bytes = ReadText(log);
        const auto* file = reinterpret_cast<const uint8_t*>(bytes.data());
        UninstallChain chain;
        FormatError error{};
        ASSERT_TRUE(ParseUninstallChain(file, bytes.size(), 0, &chain, &error)) << error.message;
        EXPECT_TRUE(chain.hasChecksum);
        auto text = [](const LogText& t) { return std::string(t.text, t.length); };
        std::string logged;
        LogCursor cursor;
        LogFileEntry entry;
        BeginLogFiles(&chain, &cursor);
        while (NextLogFile(file, &cursor, &entry))
            logged += text(entry.folder) + "|" + text(entry.name) + "|" + std::to_string(entry.flags) + "\n";
        LogShortcutEntry shortcut;
        BeginLogShortcuts(&chain, &cursor);
        while (NextLogShortcut(file, &cursor, &shortcut)) logged += text(shortcut.folder) + "|" + text(shortcut.linkName) + "\n";
        const std::string created = std::to_string(CreatedFlag);
        EXPECT_EQ(logged, ".|readme.txt|" + created + "\n.\\Old|gone.txt|" + created + "\n" + group + "|Old.lnk\n");
    }
}

// An earlier build put a machine-wide installation's shortcuts into the installing user's own
// Start menu and desktop: the upgrade makes them in the all-users folders and moves the user's
// copies out (to backups until the commit); a shortcut it does not make again is carried on. The
// group folders the move emptied go after the commit, up to the user's Programs folder; one that
// holds a file of someone else's stays.
TEST_F(Completion, UpgradeMovesTheUsersShortcutsToAllUsers) {
    auto shell = [](int csidl) {
        char path[MAX_PATH] = {};
        SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
        return std::string(path);
    };
    const std::string key = std::string(UninstallKeyPrefix) + "Varnel Test Product";
    const std::string ownPrograms = shell(CSIDL_PROGRAMS), ownDesktop = shell(CSIDL_DESKTOPDIRECTORY);
    const std::string ownVendor = ownPrograms + "\\Varnel Vendor", ownGroup = ownVendor + "\\Varnel Move Test";
    const std::string ownOld = ownPrograms + "\\Varnel Move Old";
    const std::string allGroup = shell(CSIDL_COMMON_PROGRAMS) + "\\Varnel Vendor\\Varnel Move Test";
    const std::string allDesktop = shell(CSIDL_COMMON_DESKTOPDIRECTORY);
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "a file of someone else's in the group" : "only the product's shortcut");
        for (const std::string& folder : {ownVendor, ownGroup, ownOld}) CreateDirectoryA(folder.c_str(), nullptr);
        for (const std::string& link : {ownGroup + "\\Tool.lnk", ownOld + "\\Old.lnk", ownDesktop + "\\Varnel Move.lnk"})
            WriteBytes(link, "link");
        if (foreign) WriteBytes(ownGroup + "\\notes.txt", "mine");
        const std::string earlierFiles = FileItem(".", "tool.exe", CreatedFlag) + FileItem(ownDesktop, "Varnel Move.lnk", 0);
        const std::string earlierShortcuts = Str(ownGroup) + Str("Tool.lnk") + Str(ownOld) + Str("Old.lnk");
        WriteBytes(program, ProgramBody + Slot);
        WriteBytes(log, UninstallDataRecord + Sealed(Header(FileListTag, 4 + earlierFiles.size()) + U32(2) + earlierFiles +
                                                     Header(GroupShortcutTag, 4 + earlierShortcuts.size()) + U32(2) +
                                                     earlierShortcuts + Header(UninstallKeyTag, key.size() + 6) +
                                                     U32(0x80000002) + Str(key)));
        TestFile tool = Entry("tool.exe");
        tool.fields.strings[StringGroupName] = "Varnel Vendor\\Varnel Move Test";
        tool.fields.strings[StringShortcutName] = "Tool";
        TestFile uninstaller = Entry("uninst.exe");
        uninstaller.fields.flags = EntryUninstallLogFile;
        TestInstall install(scratch, {tool, uninstaller}, app);
        g_state.uninstallName = "Varnel Test Product";
        ReadEarlierLog();
        ASSERT_TRUE(OpenJournal());  // the commit deletes the backups of the moved shortcuts
        WriteBytes(program, ProgramBody + Slot);
        WriteBytes(allDesktop + "\\Varnel Move.lnk", "link");  // made with the file, before the completion
        SetEntryStatus(install.entry(0), StatusCreated);
        lstrcpyA(g_state.uninstallLogPath, program.c_str());
        CompletionPass();
        ReleaseEarlierLog();
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);

        EXPECT_TRUE(Exists(allGroup + "\\Tool.lnk"));
        EXPECT_FALSE(Exists(ownGroup + "\\Tool.lnk"));
        EXPECT_FALSE(Exists(ownDesktop + "\\Varnel Move.lnk"));
        EXPECT_TRUE(Exists(ownOld + "\\Old.lnk")) << "not made again: carried on";
        EXPECT_EQ(Exists(ownGroup + "\\notes.txt"), foreign);
        EXPECT_EQ(Exists(ownGroup), foreign) << "emptied by the move: gone after the commit";
        EXPECT_EQ(Exists(ownVendor), foreign);
        EXPECT_TRUE(Exists(ownPrograms) && Exists(ownDesktop));
        const std::string bytes = ReadText(log);
        const auto* file = reinterpret_cast<const uint8_t*>(bytes.data());
        UninstallChain chain;
        FormatError error{};
        ASSERT_TRUE(ParseUninstallChain(file, bytes.size(), 0, &chain, &error)) << error.message;
        auto text = [](const LogText& t) { return std::string(t.text, t.length); };
        std::string logged;
        LogCursor cursor;
        LogFileEntry entry;
        BeginLogFiles(&chain, &cursor);
        while (NextLogFile(file, &cursor, &entry)) logged += text(entry.folder) + "|" + text(entry.name) + "\n";
        LogShortcutEntry shortcut;
        BeginLogShortcuts(&chain, &cursor);
        while (NextLogShortcut(file, &cursor, &shortcut)) logged += text(shortcut.folder) + "|" + text(shortcut.linkName) + "\n";
        EXPECT_EQ(logged, ".|tool.exe\n" + allGroup + "|Tool.lnk\n" + ownOld + "|Old.lnk\n");
        for (const std::string& folder : {ownGroup, ownOld, allGroup}) {
            WIN32_FIND_DATAA found;
            HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
            if (h != INVALID_HANDLE_VALUE) {
                do DeleteFileA((folder + "\\" + found.cFileName).c_str());
                while (FindNextFileA(h, &found));
                FindClose(h);
            }
            RemoveDirectoryA(folder.c_str());
        }
        for (const std::string& folder : {ownVendor, allGroup.substr(0, allGroup.rfind('\\'))}) RemoveDirectoryA(folder.c_str());
        for (const std::string& desktop : {ownDesktop, allDesktop}) {
            DeleteFileA((desktop + "\\Varnel Move.lnk").c_str());
            DeleteFileA((desktop + "\\Varnel Move.$$0").c_str());
        }
    }
}

// The log's file is a change of the run like any other: the earlier installation's log waits in a
// backup, which a rollback puts back and a commit deletes; the new file goes with a rollback.
TEST_F(Completion, TheLogFileIsUndoneWithTheRun) {
    for (bool earlier : {true, false}) {
        for (bool commit : {true, false}) {
            SCOPED_TRACE(std::string(earlier ? "an earlier log, " : "no earlier log, ") + (commit ? "commit" : "rollback"));
            ResetEngine();
            CloseJournal(true);
            DeleteFileA(log.c_str());
            if (earlier) WriteBytes(log, "the earlier log");
            TestInstall install(scratch, {}, app);
            g_state.uninstallName = "Varnel Test Product";
            lstrcpyA(g_state.uninstallLogPath, program.c_str());
            ASSERT_TRUE(OpenJournal());
            char path[MAX_PATH] = "";
            HANDLE file = CreateLogFile(path);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            CloseHandle(file);
            EXPECT_EQ(std::string(path), log);
            EXPECT_EQ(ReadText(log), UninstallDataRecord + Slot);
            if (commit) CommitRun();
            else RollBackRun();
            if (commit) EXPECT_EQ(ReadText(log), UninstallDataRecord + Slot);
            else if (earlier) EXPECT_EQ(ReadText(log), "the earlier log");
            else EXPECT_FALSE(Exists(log));
            EXPECT_FALSE(Exists(app + "\\uninst.$$0")) << "no backup is left";
        }
    }
    CloseJournal(true);
}

// The earlier log's entries are found by their full path as Windows compares names, in any
// letter case, each with its own flags; a path it does not log is not found.
TEST_F(Completion, EarlierEntriesAreFoundByTheirPathInAnyCase) {
    const std::string key = std::string(UninstallKeyPrefix) + "Varnel Test Product";
    const std::string lib = scratch / "Lib";
    const std::string files = FileItem(".", "readme.txt", CreatedFlag) + FileItem(".\\Sub", "\xE9t\xE9.txt", 0) +
                              FileItem(lib, "x.dll", SharedKindFlag | SharedCountFlag);
    WriteBytes(program, ProgramBody + Sealed(Header(FileListTag, 4 + files.size()) + U32(3) + files +
                                             Header(GroupShortcutTag, 4) + U32(0) +
                                             Header(UninstallKeyTag, key.size() + 6) + U32(0x80000002) + Str(key)));
    TestFile uninstaller = Entry("uninst.exe");
    uninstaller.fields.flags = EntryUninstallLogFile;
    TestInstall install(scratch, {uninstaller}, app);
    g_state.uninstallName = "Varnel Test Product";
    ReadEarlierLog();
    const struct {
        std::string path;
        int flags;  // -1: not logged
    } cases[] = {
        {app + "\\readme.txt", CreatedFlag},
        {app + "\\README.TXT", CreatedFlag},
        {app + "\\sub\\\xC9T\xC9.txt", 0},  // Windows-1252 letters in another case
        {lib + "\\X.DLL", SharedKindFlag | SharedCountFlag},
        {app + "\\x.dll", -1},
        {app + "\\readme.txt.bak", -1},
        {app + "\\Sub", -1},
    };
    for (const auto& c : cases) {
        uint8_t flags = 0xFF;
        const bool found = EarlierLogFlags(c.path.c_str(), &flags);
        EXPECT_EQ(found, c.flags >= 0) << c.path;
        if (found) {
            EXPECT_EQ(flags, c.flags) << c.path;
        }
    }
    ReleaseEarlierLog();
}

TEST_F(Completion, EmptyListWithoutUninstallName) {
    TestInstall install(scratch, {}, app);
    lstrcpyA(g_state.uninstallLogPath, program.c_str());
    CompletionPass();
    EXPECT_EQ(ReadText(log), UninstallDataRecord + Written(WrittenFileList(4) + U32(0) + Header(GroupShortcutTag, 4) + U32(0)));
    EXPECT_EQ(g_state.installError, ErrorNone);
}

// The choice of the optional desktop shortcuts goes into the log and presets the run of the
// product's next version; a log without the record (an earlier version's) or another product's
// leaves the box checked.
TEST_F(Completion, TheDesktopChoiceGoesOnToTheNextVersion) {
    auto found = [](int before) {
        g_state.desktopChecked = before;
        FindInstalledProduct();
        return g_state.desktopChecked;
    };
    for (int chosen : {0, 1}) {
        ResetEngine();
        DeleteFileA(log.c_str());
        TestInstall install(scratch, {}, app);
        g_state.uninstallName = "Varnel Test Product";
        lstrcpyA(g_state.uninstallLogPath, program.c_str());
        g_state.desktopChecked = chosen;
        CompletionPass();
        EXPECT_EQ(found(1 - chosen), chosen) << "chosen " << chosen;
    }
    const std::string key = std::string(UninstallKeyPrefix) + "Varnel Test Product";
    const std::string head = Header(FileListTag, 4) + U32(0) + Header(GroupShortcutTag, 4) + U32(0);
    auto keyRecord = [](const std::string& path) { return Header(UninstallKeyTag, path.size() + 6) + U32(0x80000002) + Str(path); };
    const std::string leftOut = Header(ChoicesTag, 1) + std::string(1, '\0');
    const struct {
        const char* what;
        std::string records;
        int preset;
    } logs[] = {
        {"this product's", head + keyRecord(key) + leftOut, 0},
        {"an earlier version's", head + keyRecord(key), 1},
        {"another product's", head + keyRecord(key + " Other") + leftOut, 1},
    };
    for (const auto& l : logs) {
        WriteBytes(log, UninstallDataRecord + Sealed(l.records));
        EXPECT_EQ(found(0), l.preset) << l.what;
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);
}

// A log that cannot be sealed (its chain does not read back: here no install data in front of
// it) is no log the uninstall program accepts: the installation fails naming the program.
TEST_F(Completion, ALogThatCannotBeSealedFailsTheInstallation) {
    WriteBytes(program, "MZ no install data" + UninstallDataRecord + Slot);
    TestInstall install(scratch, {}, app);
    lstrcpyA(g_state.uninstallLogPath, program.c_str());
    g_state.uninstallName = "Varnel Test Product";
    CompletionPass();
    EXPECT_EQ(g_state.installError, uint32_t{ErrorFileBlocked});
    EXPECT_STREQ(g_state.errorFileName, program.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);
}

TEST_F(Completion, DirectoryValueAndIniEntryHoldTheBareDirectory) {
    const char Key[] = "Software\\Varnel Tests\\Directory";
    const std::string ini = scratch / "product.ini";
    struct Case {
        uint32_t root;
        HKEY expectedRoot;
        const char* valueName;
    } cases[] = {{2, HKEY_LOCAL_MACHINE, "Path"}, {9, HKEY_CURRENT_USER, "Path"}, {1, HKEY_CURRENT_USER, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        ResetEngine();
        TestInstall install(scratch, {}, app + "\\");
        g_state.optionFlags = OptionDirRegistry | OptionDirIni;
        g_state.dirRegRoot = c.root;
        g_state.dirRegKey = const_cast<char*>(Key);
        g_state.dirRegValue = const_cast<char*>(c.valueName);
        g_state.dirIniFile = const_cast<char*>(ini.c_str());
        g_state.dirIniSection = const_cast<char*>("Setup");
        g_state.dirIniKey = const_cast<char*>("Directory");
        CompletionPass();
        std::string value;
        EXPECT_TRUE(ReadString(c.expectedRoot, Key, c.valueName ? c.valueName : "", &value));
        EXPECT_EQ(value, app);
        RegDeleteKeyA(c.expectedRoot, Key);
        char text[MAX_PATH] = {};
        GetPrivateProfileStringA("Setup", "Directory", "", text, MAX_PATH, ini.c_str());
        EXPECT_EQ(std::string(text), app);
        EXPECT_NE(ReadText(ini).find("Directory=" + app), std::string::npos) << "flushed to disk";
        DeleteFileA(ini.c_str());
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Varnel Tests");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Varnel Tests");

    // One INI text missing: no INI write.
    ResetEngine();
    TestInstall install(scratch, {}, app);
    g_state.optionFlags = OptionDirIni;
    g_state.dirIniFile = const_cast<char*>(ini.c_str());
    g_state.dirIniSection = const_cast<char*>("Setup");
    CompletionPass();
    EXPECT_FALSE(Exists(ini));
}

// A module is registered whatever its status (here: kept, status 0); one that is not there cannot
// register, which fails the installation, naming it.
TEST_F(Completion, SelfRegisteringModulesAreCalledWhateverTheirStatus) {
    const std::string module = app + "\\module.dll";
    ASSERT_TRUE(CopyFileA(HostPath(VARNEL_TEST_MODULE).c_str(), module.c_str(), FALSE));
    TestFile kept = Entry("module.dll"), missing = Entry("missing.dll");
    kept.fields.postAction = missing.fields.postAction = PostSelfRegister;
    TestInstall install(scratch, {kept, missing}, app);
    CompletionPass();
    EXPECT_EQ(ReadText(module + ".registered"), "registered");
    EXPECT_EQ(g_state.installError, uint32_t{ErrorFileBlocked});
    EXPECT_EQ(std::string(g_state.errorFileName), app + "\\missing.dll");
}

TEST_F(Completion, NothingIsWrittenAfterACancelledInstallation) {
    const std::string module = app + "\\module.dll";
    ASSERT_TRUE(CopyFileA(HostPath(VARNEL_TEST_MODULE).c_str(), module.c_str(), FALSE));
    TestFile registered = Entry("module.dll");
    registered.fields.postAction = PostSelfRegister;
    registered.fields.strings[StringShortcutName] = "Varnel Never";
    registered.fields.strings[StringGroupName] = "Varnel Never";
    TestInstall install(scratch, {registered}, app);
    SetEntryStatus(install.entry(0), StatusCreated);
    const std::string ini = scratch / "never.ini";
    g_state.installError = ErrorCancelled;
    g_state.extracting = 1;
    lstrcpyA(g_state.uninstallLogPath, program.c_str());
    g_state.uninstallName = "Varnel Test Product";
    g_state.optionFlags = OptionDirRegistry | OptionDirIni;
    g_state.dirRegRoot = 1;
    g_state.dirRegKey = const_cast<char*>("Software\\Varnel Tests\\Never");
    g_state.dirIniFile = const_cast<char*>(ini.c_str());
    g_state.dirIniSection = const_cast<char*>("S");
    g_state.dirIniKey = const_cast<char*>("K");
    vtest::HookOverride wizard(g_frontEnd.installFinished, WizardFrontEnd.installFinished);
    CompletionPass();

    EXPECT_EQ(ReadText(program), ProgramBody + Slot);
    EXPECT_FALSE(Exists(log));
    HKEY key;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Varnel Tests\\Never", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(ini));
    EXPECT_FALSE(Exists(module + ".registered"));
    char programs[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE);
    EXPECT_FALSE(Exists(std::string(programs) + "\\Varnel Never"));
    EXPECT_EQ(g_wizard.currentPage, int{PageProgress});
    EXPECT_EQ(g_state.extracting, 0);
}

}  // namespace
