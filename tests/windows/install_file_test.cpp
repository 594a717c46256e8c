// One step of the extraction, on real files under Wine: what lands on disk, in the registry and
// in the install state for each kind of entry.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "format/byte_order.h"
#include "install/destination.h"
#include "install/install_file.h"
#include "install_fixture.h"
#include "win/install_state.h"
#include "wizard/wizard.h"
#include "wizard/wizard_state.h"

using namespace varnel;
using namespace vtest;

namespace {

// Each value below this key is named by a file's full path and holds a DWORD count of its users.
// The registry lies outside the scratch folder, so the tests delete the values they cause; one
// left behind would raise the next run's counts.
const char SharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Checksum and sizes are left unset here: TestInstall fills them in from the contents unless it is
// told to keep the fields.
TestFile File(const std::string& name, const std::string& contents) {
    TestFile f;
    f.fields.strings[StringRelativeName] = name;
    f.contents = contents;
    return f;
}

// The folder of a shared file comes from the version library's answer, not from the installation
// directory, so a test sets g_versionLibrary before it runs the step.
TestFile SharedFile(const std::string& name, const std::string& contents) {
    TestFile f = File(name, contents);
    f.fields.destinationKind = KindSharedFile;
    return f;
}

// Reads the field as it stands in the list, still masked. Taken before and after a step, the two
// values show whether the step put the mask back.
uint32_t MaskedChecksum(FileEntry* e) { return EntryU32(e, EntryMaskedChecksumOffset); }

// The folder is the desktop of all users, outside the scratch folder, so a test that causes a link
// there deletes it itself.
std::string DesktopLink(const char* name) {
    char desktop[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, 0, desktop);
    return std::string(desktop) + "\\" + name + ".lnk";
}

// Holds a file open the way another program would.
struct Holder {
    // Left readable so that a test can make sure the file really is held; INVALID_HANDLE_VALUE
    // means that nothing is.
    HANDLE h;
    // With `share` 0 nobody else can open the file at all; with FILE_SHARE_READ others may read
    // it, but not write or delete it. The file must already exist.
    Holder(const std::string& path, DWORD share)
        : h(CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~Holder() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Each test starts from a reset engine with COM ready, which the shell needs to make shortcuts.
// The installation folder is only named here; a test that wants an older file in it creates the
// folder first.
class InstallFile : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngine();
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }
    // Must stay declared before `app`, whose initializer uses it: members are built in the order
    // of their declaration.
    ScratchFolder scratch;
    std::string app = scratch / "App";
};

TEST_F(InstallFile, ThreeFilesWrittenWithPercentagesTimesAndMaskedChecksums) {
    TestFile timed = File("sub\\dir\\b.dat", std::string(5000, 'b'));
    timed.fields.flags = EntryHasFileTimes;
    // Three file times, each as a low and a high half; the last pair, times[4] and times[5], is
    // the last write checked below.
    const uint32_t times[6] = {0x11111111, 0x01C00000, 0x22222222, 0x01C10000, 0x33333333, 0x01C20000};
    for (int i = 0; i < 6; ++i) timed.fields.times[i] = times[i];
    TestInstall install(scratch, {File("a.txt", "alpha"), timed, File("empty.txt", "")}, app);
    ASSERT_TRUE(install.Begin());
    // Taken after Begin and before the first step, so that each entry can be compared with what it
    // held before it was checked.
    std::vector<uint32_t> masked;
    for (int i = 0; i < 3; ++i) masked.push_back(MaskedChecksum(install.entry(i)));

    // Progress goes by entries, rounded down: 1 of 3 gives 33, 2 of 3 gives 66. The 5000 bytes of
    // the second file weigh no more than the 5 of the first, and the empty third one still counts.
    const uint32_t percents[3] = {33, 66, 100};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(InstallNextFile(), 1) << i;
        EXPECT_EQ(g_state.progressPercent, percents[i]);
        EXPECT_EQ(g_state.installError, 0u);
        EXPECT_EQ(EntryStatus(install.entry(i)), StatusCreated);
        EXPECT_EQ(MaskedChecksum(install.entry(i)), masked[i]) << "checksum left unmasked";
    }
    EXPECT_EQ(ReadText(app + "\\a.txt"), "alpha");
    EXPECT_EQ(ReadText(app + "\\sub\\dir\\b.dat"), std::string(5000, 'b'));
    EXPECT_TRUE(Exists(app + "\\empty.txt"));
    EXPECT_EQ(std::string(g_state.progressFile), app + "\\empty.txt");

    HANDLE h = CreateFileA((app + "\\sub\\dir\\b.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    FILETIME created, accessed, written;
    ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
    CloseHandle(h);
    // Wine's files have no creation time of their own (it reports another time there), so
    // only the last write is compared.
    EXPECT_EQ(written.dwLowDateTime, times[4]);
    EXPECT_EQ(written.dwHighDateTime, times[5]);

    // Past the end: 0, and nothing is touched.
    EXPECT_EQ(InstallNextFile(), 0);
    EXPECT_EQ(g_state.installError, 0u);
    EXPECT_EQ(ReadText(app + "\\a.txt"), "alpha");
}

TEST_F(InstallFile, ChecksumMismatchDeletesTheTemporaryFileAndKeepsTheDestination) {
    TestFile bad = File("a.txt", "new contents");
    // One more than the true sum, with the true size of 12 bytes, so the checksum alone is at
    // fault. The constructor's keepFields argument is true, or it would replace both with right
    // values.
    bad.fields.checksum = Checksum("new contents") + 1;
    bad.fields.fileSize = 12;
    TestInstall install(scratch, {bad}, app, true);
    CreateDirectoryA(app.c_str(), nullptr);
    WriteBytes(app + "\\a.txt", "old");
    ASSERT_TRUE(install.Begin());
    const uint32_t masked = MaskedChecksum(install.entry(0));

    EXPECT_EQ(InstallNextFile(), 0);
    EXPECT_EQ(g_state.installError, uint32_t{ErrorChecksumMismatch});
    // The error names the destination the user knows, not the temporary file that was being
    // written.
    EXPECT_EQ(std::string(g_state.errorFileName), app + "\\a.txt");
    EXPECT_EQ(ReadText(app + "\\a.txt"), "old");
    // The contents are unpacked beside the destination under this name and take its place only
    // once the checksum agrees, which is why the old file survives.
    EXPECT_FALSE(Exists(app + "\\a.$$A"));
    // The mask goes back on the failing path too, not just after a success.
    EXPECT_EQ(MaskedChecksum(install.entry(0)), masked);
}

// The wizard's page ended with Cancel while the step unpacked (a window closed behind a
// question): the step stops as cancelled, over the fault it met, and the destination stays.
TEST_F(InstallFile, CancelReportedByTheFrontEndDuringTheStepWinsOverItsFault) {
    TestFile bad = File("a.txt", "new contents");
    bad.fields.checksum = Checksum("new contents") + 1;
    bad.fields.fileSize = 12;
    TestInstall install(scratch, {bad}, app, true);
    CreateDirectoryA(app.c_str(), nullptr);
    WriteBytes(app + "\\a.txt", "old");
    ASSERT_TRUE(install.Begin());
    // Puts the wizard's own check in place of the one the test hooks supply. The entry is damaged
    // as in the test before, so without the cancel the step would end with ErrorChecksumMismatch.
    HookOverride wizard(g_frontEnd.runCancelled, WizardFrontEnd.runCancelled);
    g_wizard.dialogResult = ResultCancel;

    EXPECT_EQ(InstallNextFile(), 0);
    EXPECT_EQ(g_state.installError, uint32_t{ErrorCancelled});
    EXPECT_EQ(ReadText(app + "\\a.txt"), "old");
}

TEST_F(InstallFile, UninstallProgramIsVerifiedLikeEveryFileAndEndsWithStatusZero) {
    TestFile program = File("uninst.exe", "program bytes");
    program.fields.flags = EntryUninstallLogFile;
    {
        // The inner block ends this install before ResetEngine runs: its destructor needs the
        // handle kept in g_state to close the data file, and the second install writes a file of
        // the same name.
        TestInstall install(scratch, {program}, app);
        ASSERT_TRUE(install.Begin());
        EXPECT_EQ(InstallNextFile(), 1);
        EXPECT_EQ(ReadText(app + "\\uninst.exe"), "program bytes");
        EXPECT_EQ(std::string(g_state.uninstallLogPath), app + "\\uninst.exe");
        // Unlike an ordinary new file, which ends with StatusCreated, the uninstall program leaves
        // no status in its entry.
        EXPECT_EQ(EntryStatus(install.entry(0)), StatusNone);
    }
    // Damaged packed data: the log must never be appended to a broken program.
    DeleteFileA((app + "\\uninst.exe").c_str());
    ResetEngine();
    // Flipping one bit gives a different sum whatever the true one is; the size stays right at 13
    // bytes, so only the checksum can fail.
    program.fields.checksum = Checksum("program bytes") ^ 0x40;
    program.fields.fileSize = 13;
    TestInstall install(scratch, {program}, app, true);
    ASSERT_TRUE(install.Begin());
    EXPECT_EQ(InstallNextFile(), 0);
    EXPECT_EQ(g_state.installError, uint32_t{ErrorChecksumMismatch});
    EXPECT_FALSE(Exists(app + "\\uninst.exe"));
}

// An external file stays where it is, beside the data file, and so resolves to the scratch folder
// instead of the installation directory. It still takes a step of its own and counts in the
// progress: 1 of 2 gives 50.
TEST_F(InstallFile, ExternalFileTakesNoDataAndBecomesTheRunEntry) {
    TestFile external = File("readme.txt", "");
    external.fields.installMode = InstallExternal;
    external.fields.finishRole = FinishRun;
    TestInstall install(scratch, {external, File("a.txt", "alpha")}, app);
    ASSERT_TRUE(install.Begin());
    EXPECT_EQ(InstallNextFile(), 1);
    EXPECT_EQ(std::string(g_state.destinationPath), scratch / "readme.txt");
    EXPECT_EQ(g_state.runEntry, install.entry(0));
    EXPECT_EQ(EntryStatus(install.entry(0)), StatusNone);
    EXPECT_EQ(g_state.progressPercent, 50u);
    // The next file's data is still where it was: nothing was consumed for the external one.
    EXPECT_EQ(InstallNextFile(), 1);
    EXPECT_EQ(ReadText(app + "\\a.txt"), "alpha");
}

TEST_F(InstallFile, InUseIdenticalFileIsKeptWithItsDataConsumedAndItsRegistrationsMade) {
    const std::string sys = scratch / "sys";
    CreateDirectoryA(sys.c_str(), nullptr);
    WriteBytes(sys + "\\shared.dll", "same bytes");
    // Scripted answer: the library names `sys` both as the destination and as the place of the
    // current copy, and reports that copy in use.
    g_versionLibrary = {false, sys, sys, true};

    // The subfolder "bin" is dropped for a shared file, so the entry meets the copy already in
    // `sys`.
    TestFile shared = SharedFile("bin\\shared.dll", "same bytes");
    shared.fields.sharedCount = 1;
    shared.fields.finishRole = FinishView;
    shared.fields.strings[StringDesktopShortcutName] = "Varnel Test Identical";
    TestInstall install(scratch, {shared, File("after.txt", "after")}, app);

    HKEY key;
    // Counts are written only where this key already exists, so it is created before the step.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, SharedDlls, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(install.Begin());
    {
        // Sharing for reading lets the step open the held file and find it identical. The handle
        // is closed before the checks that follow.
        Holder inUse(sys + "\\shared.dll", FILE_SHARE_READ);
        EXPECT_EQ(InstallNextFile(), 1);
    }
    EXPECT_EQ(EntryStatus(install.entry(0)), StatusNone);
    // The bytes are the same, so there is nothing to replace and no restart to ask for. The
    // registrations below are made all the same.
    EXPECT_EQ(g_state.restartNeeded, 0);
    EXPECT_FALSE(Exists(sys + "\\shared.$$A"));
    EXPECT_EQ(g_state.viewEntry, install.entry(0));
    DWORD count = 0;
    EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, SharedDlls, (sys + "\\shared.dll").c_str(), &count));
    EXPECT_EQ(count, 2u);  // it was there before without a count: its earlier owner keeps one
    DeleteValue(HKEY_LOCAL_MACHINE, SharedDlls, (sys + "\\shared.dll").c_str());
    const std::string link = DesktopLink("Varnel Test Identical");
    EXPECT_TRUE(Exists(link));
    DeleteFileA(link.c_str());

    // The second file comes out right only if the step before moved past the packed data of the
    // file it kept.
    EXPECT_EQ(InstallNextFile(), 1);
    EXPECT_EQ(ReadText(app + "\\after.txt"), "after");
}

// Ten megabytes that pack fast: a block of varied text over and over.
std::string LargeContents() {
    std::string block;
    // The numbers jump about: i = 1 gives 919, i = 2 gives 838. The block is full after fewer than
    // 150 lines, so the product stays far within an int.
    for (int i = 0; block.size() < 4000; ++i) block += "line " + std::to_string(i * 7919 % 1000) + " of the large file\r\n";
    // Whole blocks are added until 10 MiB is reached, so the result exceeds it by less than one
    // block. At 4 MiB a step that takes at least three steps.
    std::string big;
    while (big.size() < (10u << 20)) big += block;
    return big;
}

// In a solid stream a kept file (in use and identical) and a file of a component left out are
// decoded and dropped, and the files after them come out whole; a large file takes several steps,
// the progress moving inside it.
TEST_F(InstallFile, SolidStreamDropsKeptFilesAndTakesALargeOneInSteps) {
    const std::string sys = scratch / "sys";
    CreateDirectoryA(sys.c_str(), nullptr);
    WriteBytes(sys + "\\shared.dll", "same bytes");
    g_versionLibrary = {false, sys, sys, true};
    const std::string big = LargeContents();
    TestInstall install(scratch, {File("first.txt", "first"), File("left-out.txt", "a component not chosen"),
                                  SharedFile("shared.dll", "same bytes"), File("big.txt", big), File("after.txt", "after")},
                        app, false, true);
    // One owner for each entry in list order; 1 stands for the first component. With
    // chosenComponents at 0 the second entry is left out, while entries marked NoComponent are
    // installed regardless.
    const uint8_t owners[] = {NoComponent, 1, NoComponent, NoComponent, NoComponent};
    g_state.componentCount = 1;
    g_state.entryComponents = owners;
    g_state.chosenComponents = 0;
    ASSERT_TRUE(install.Begin());
    EXPECT_EQ(InstallNextFile(), 1);
    // The step for the file left out also returns 1: it is passed over, which is neither an error
    // nor the end of the list.
    EXPECT_EQ(InstallNextFile(), 1);
    EXPECT_FALSE(Exists(app + "\\left-out.txt"));
    {
        Holder inUse(sys + "\\shared.dll", FILE_SHARE_READ);
        EXPECT_EQ(InstallNextFile(), 1);
    }
    EXPECT_FALSE(Exists(sys + "\\shared.$$A"));
    int steps = 0;
    uint32_t percent = g_state.progressPercent;
    // Runs the step until the large file is done. The index stays at 3 all the while, and the
    // percentage may rise but must stay below 80, the value for four finished entries out of five;
    // the kept file and the one left out count among them.
    do {
        ASSERT_EQ(InstallNextFile(), 1) << g_state.installError;
        ++steps;
        EXPECT_EQ(g_state.currentIndex, 3);
        EXPECT_GE(g_state.progressPercent, percent);
        percent = g_state.progressPercent;
        if (g_state.unpacking) {
            EXPECT_LT(percent, 80u);
        }
    } while (g_state.unpacking);
    EXPECT_GE(steps, 3);  // at most 4 MiB a step
    EXPECT_EQ(percent, 80u);
    // EXPECT_EQ would print both strings on a mismatch, ten megabytes each.
    EXPECT_TRUE(ReadText(app + "\\big.txt") == big);
    EXPECT_EQ(InstallNextFile(), 1);
    EXPECT_EQ(ReadText(app + "\\after.txt"), "after");
    EXPECT_EQ(InstallNextFile(), 0);
    EXPECT_EQ(g_state.installError, 0u);
    // `owners` is a local array, so the state must not keep pointing to it after the test.
    g_state.entryComponents = nullptr;
    g_state.componentCount = 0;
}

// An in-use file counts as identical only when it could be read and matches the entry. One that
// is locked against reading, or differs, is written beside it and replaced at the restart, even
// for an entry whose size and checksum are 0 (an empty file).
TEST_F(InstallFile, InUseFileThatDiffersOrCannotBeReadIsReplacedAtRestart) {
    // `existing` is what lies at the destination, `contents` what the entry brings, and `share`
    // how the holder opens the file. With 0 the step cannot read it, so even the case where both
    // are empty must not pass as identical.
    struct Case {
        const char* name;
        std::string existing, contents;
        DWORD share;
    } cases[] = {
        {"different", "old bytes!", "new bytes!", FILE_SHARE_READ},
        {"locked empty entry", "", "", 0},
        {"locked other size", "old", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngine();
        // A folder for each case, so that no temporary file of an earlier case takes a name this
        // one expects to be free.
        ScratchFolder here;
        const std::string sys = here / "sys";
        CreateDirectoryA(sys.c_str(), nullptr);
        WriteBytes(sys + "\\readme.txt", c.existing);
        // Occupies the first temporary name. The step has to go on to "$$B" and leave this file as
        // it is.
        WriteBytes(sys + "\\readme.$$A", "someone else's");
        // The library's current copy is that file: in use even where it cannot be opened.
        g_versionLibrary = {false, sys, sys, true};
        TestInstall install(here, {SharedFile("readme.txt", c.contents)}, here / "App");
        ASSERT_TRUE(install.Begin());
        {
            Holder inUse(sys + "\\readme.txt", c.share);
            // If the file were not really held, the case would prove nothing.
            ASSERT_NE(inUse.h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(InstallNextFile(), 1);
        }
        EXPECT_EQ(g_state.restartNeeded, 1);
        EXPECT_EQ(EntryStatus(install.entry(0)), StatusNone);
        EXPECT_EQ(ReadText(sys + "\\readme.$$A"), "someone else's");
        EXPECT_TRUE(Exists(sys + "\\readme.$$B"));
        EXPECT_EQ(ReadText(sys + "\\readme.$$B"), c.contents);
        // The old contents stay until the restart; until then the new ones wait in "$$B".
        EXPECT_EQ(ReadText(sys + "\\readme.txt"), c.existing);
    }
}

TEST_F(InstallFile, SharedUseCounts) {
    HKEY key;
    // Without the key nothing is written, and the key is not created.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedDlls, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD values = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(key);
        // The key goes only if it holds no values, since other programs may keep their counts
        // there. If it stays, the check without a key below is skipped.
        if (values == 0) RegDeleteKeyA(HKEY_LOCAL_MACHINE, SharedDlls);
    }
    const std::string sys = scratch / "sys";
    CreateDirectoryA(sys.c_str(), nullptr);
    // The library sends shared files to `sys` and knows of no current copy, so nothing is in use
    // and each file is placed at once.
    g_versionLibrary = {false, sys, "", false};
    auto counted = [](const std::string& name) {
        TestFile f = SharedFile(name, "x");
        f.fields.sharedCount = 1;
        return f;
    };
    if (!KeyExists(HKEY_LOCAL_MACHINE, SharedDlls)) {
        TestInstall install(scratch, {counted("nokey.dll")}, app);
        ASSERT_TRUE(install.Begin());
        EXPECT_EQ(install.RunAll(), 1);
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, SharedDlls));
    }

    const std::string three = sys + "\\three.dll", fresh = sys + "\\fresh.dll", kind0 = app + "\\own.dll";
    const std::string there = sys + "\\there.dll";
    WriteBytes(there, "an older copy, counted by nobody");
    SetDword(HKEY_LOCAL_MACHINE, SharedDlls, three, 3);
    DWORD value = 0;
    TestFile own = File("own.dll", "x");
    own.fields.sharedCount = 1;  // the installation directory keeps no counts
    // Four cases in one run: a count of 3 becomes 4; a new file starts at 1; a file in the
    // installation directory gets none; a file that was there without a count gets 2.
    TestInstall install(scratch, {counted("three.dll"), counted("fresh.dll"), own, counted("there.dll")}, app);
    ASSERT_TRUE(install.Begin());
    EXPECT_EQ(install.RunAll(), 4);
    EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, SharedDlls, three.c_str(), &value));
    EXPECT_EQ(value, 4u);
    EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, SharedDlls, fresh.c_str(), &value));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(ReadDword(HKEY_LOCAL_MACHINE, SharedDlls, kind0.c_str(), &value));
    EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, SharedDlls, there.c_str(), &value));
    EXPECT_EQ(value, 2u);  // the copy that was there counts once for whoever put it there
    for (const std::string& name : {three, fresh, there}) DeleteValue(HKEY_LOCAL_MACHINE, SharedDlls, name.c_str());
}

TEST_F(InstallFile, DestinationLongerThanMaxPathFailsWithCreateFailedNamingIt) {
    // Each round adds 11 characters, so the folder alone has at least 250. With the separator and
    // the 33 characters of the file name the path reaches 284 or more, beyond MAX_PATH (260).
    std::string deep = app;
    while (deep.size() < 250) deep += "\\abcdefghij";
    TestInstall install(scratch, {File("a-file-name-that-does-not-fit.txt", "data")}, deep);
    ASSERT_TRUE(install.Begin());
    const uint32_t masked = MaskedChecksum(install.entry(0));
    EXPECT_EQ(InstallNextFile(), 0);
    EXPECT_EQ(g_state.installError, uint32_t{ErrorCreateFailed});
    // Only the folder part is compared, so the check does not depend on how much of the file name
    // was kept.
    EXPECT_EQ(std::string(g_state.errorFileName).substr(0, deep.size()), deep);
    EXPECT_EQ(MaskedChecksum(install.entry(0)), masked);
    EXPECT_FALSE(Exists(app));  // not even the folders were made
}

TEST_F(InstallFile, AbortWhilePlacingEndsWithFileBlocked) {
    CreateDirectoryA(app.c_str(), nullptr);
    WriteBytes(app + "\\busy.txt", "old");
    TestInstall install(scratch, {File("busy.txt", "new")}, app);
    ASSERT_TRUE(install.Begin());
    // The scripted answer to the question the step asks when it cannot replace the held file.
    g_answers = {IDABORT};
    {
        Holder inUse(app + "\\busy.txt", 0);
        EXPECT_EQ(InstallNextFile(), 0);
    }
    EXPECT_EQ(g_state.installError, uint32_t{ErrorFileBlocked});
    EXPECT_EQ(std::string(g_state.errorFileName), app + "\\busy.txt");
    EXPECT_EQ(EntryStatus(install.entry(0)), StatusBlocked);
    // Giving up also removes the temporary file, which was already unpacked when the placing
    // failed.
    EXPECT_FALSE(Exists(app + "\\busy.$$A"));
    EXPECT_EQ(ReadText(app + "\\busy.txt"), "old");
}

}  // namespace

namespace {

TEST(Destination, EachKindResolvesToItsBaseFolder) {
    ResetEngine();
    ScratchFolder scratch;
    // The system is asked for these folders at run time, so the expected paths hold on whatever
    // installation the test runs.
    char windows[MAX_PATH], system[MAX_PATH], fonts[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    GetSystemDirectoryA(system, MAX_PATH);
    SHGetSpecialFolderPathA(nullptr, fonts, CSIDL_FONTS, FALSE);
    const std::string lib = scratch / "lib";
    // `libraryDir` is the destination the scripted version library gives; when it is empty, a
    // shared file falls back to the system folder. A kind that is not known resolves like the
    // installation directory, and a trailing backslash there must not be doubled.
    struct Case {
        const char* name;
        uint8_t kind, mode;
        std::string relative, installDir, libraryDir;
        std::string expected;
    } cases[] = {
        {"install dir", KindInstallDir, InstallLogged, "bin\\app.exe", "C:\\Program Files\\App", "",
         "C:\\Program Files\\App\\bin\\app.exe"},
        {"install dir, open form", KindInstallDir, InstallLogged, "bin\\app.exe", "C:\\Program Files\\App\\", "",
         "C:\\Program Files\\App\\bin\\app.exe"},
        {"unknown kind", 7, InstallLogged, "a.txt", "C:\\App", "", "C:\\App\\a.txt"},
        {"windows", KindWindowsDir, InstallLogged, "readme.txt", "C:\\App", "", std::string(windows) + "\\readme.txt"},
        {"fonts", KindFontsDir, InstallLogged, "x.ttf", "C:\\App", "", std::string(fonts) + "\\x.ttf"},
        {"shared, subfolder dropped", KindSharedFile, InstallLogged, "sys\\shared.dll", "C:\\App", lib,
         lib + "\\shared.dll"},
        {"shared, no library answer", KindSharedFile, InstallLogged, "shared.dll", "C:\\App", "",
         std::string(system) + "\\shared.dll"},
        {"external", KindSharedFile, InstallExternal, "readme.txt", "C:\\App", "", scratch / "readme.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFile f;
        f.fields.destinationKind = c.kind;
        f.fields.installMode = c.mode;
        f.fields.strings[StringRelativeName] = c.relative;
        // Nothing is extracted here: the install only supplies the entry and the state that
        // ResolveDestination reads, so Begin is not called.
        TestInstall install(scratch, {f}, c.installDir, true);
        // In use everywhere, as far as the library knows: only a shared file that exists counts.
        g_versionLibrary = {false, c.libraryDir, "", true};
        EXPECT_EQ(ResolveDestination(install.entry(0)), DestinationFree);
        EXPECT_EQ(std::string(g_state.destinationPath), c.expected);
    }
    // Created only after the loop, whose shared case expects a free destination because the file
    // does not exist yet. With the file there, the library's in-use bit counts, and clearing that
    // bit alone makes the destination free again.
    CreateDirectoryA(lib.c_str(), nullptr);
    WriteBytes(lib + "\\shared.dll", "x");
    TestFile f;
    f.fields.destinationKind = KindSharedFile;
    f.fields.strings[StringRelativeName] = "shared.dll";
    TestInstall install(scratch, {f}, "C:\\App", true);
    g_versionLibrary = {false, lib, "", true};
    EXPECT_EQ(ResolveDestination(install.entry(0)), DestinationInUse);
    g_versionLibrary.inUse = false;
    EXPECT_EQ(ResolveDestination(install.entry(0)), DestinationFree);
}

}  // namespace
