// A run that stops is undone through its journal: files, folders, registry values and keys, INI
// entries and restart replacements come back as they were; a completed run keeps its changes and
// leaves no backup; a killed run's journal is dealt with by the next start.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "format/journal.h"
#include "install/completion.h"
#include "install/install_file.h"
#include "install/journal.h"
#include "install/place_file.h"
#include "install/rollback.h"
#include "install_fixture.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/restart_replace.h"
#include "win/shell_helpers.h"

using namespace varnel;
using namespace vtest;

namespace {

const char SharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char TestKey[] = "Software\\Varnel Rollback Test";

// Every file and folder below `dir`: its bytes, attributes and last write time.
struct Item {
    std::string bytes;
    DWORD attributes;
    uint64_t written;
    bool operator==(const Item&) const = default;
};
using Snapshot = std::map<std::string, Item>;

void Take(const std::string& dir, Snapshot* out) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        std::string path = dir + "\\" + name;
        const bool folder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        uint64_t written = folder ? 0 : (uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) | found.ftLastWriteTime.dwLowDateTime;
        (*out)[path] = {folder ? "" : ReadText(path), found.dwFileAttributes, written};
        if (folder) Take(path, out);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

Snapshot Take(const std::string& dir) {
    Snapshot s;
    Take(dir, &s);
    return s;
}

std::string PendingMoves() {
    std::string text = PendingFileOperations();
    for (char& c : text)
        if (!c) c = '|';
    return text;
}

bool JournalLeft() {
    char path[MAX_PATH];
    for (int place = 0; place < JournalPlaces; ++place)
        if (JournalPath(place, path) && Exists(path)) return true;
    return false;
}

// The installation folder that the run's journal names, and a killed run's is judged against.
void InstallInto(const std::string& dir) { lstrcpynA(g_state.installDir, dir.c_str(), MAX_PATH); }

TestFile File(const std::string& name, const std::string& contents, uint8_t kind = KindInstallDir) {
    TestFile f;
    f.fields.strings[StringRelativeName] = name;
    f.fields.destinationKind = kind;
    f.contents = contents;
    return f;
}

void SetTime(const std::string& path, DWORD low) {
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME t = {low, 0x01D00000};
    SetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
}

class Rollback : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngine();
        CloseJournal(true);
    }
    void TearDown() override {
        CloseJournal(true);
        SetFileAttributesA((app + "\\old.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    ScratchFolder scratch;
    std::string app = scratch / "App", sys = scratch / "sys";

    // A user's file, an older copy of a product file (read-only, with its own time) and a
    // shared file that is in use; the SharedDLLs count of one shared file at 3.
    void Prepare() {
        CreateDirectoryA(app.c_str(), nullptr);
        CreateDirectoryA(sys.c_str(), nullptr);
        WriteBytes(app + "\\mine.txt", "the user's own");
        WriteBytes(app + "\\new.$$A", "not the run's");  // the temporary name of new.txt, taken
        WriteBytes(app + "\\old.txt", "older bytes");
        SetTime(app + "\\old.txt", 0x12345678);
        SetFileAttributesA((app + "\\old.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        WriteBytes(sys + "\\busy.dll", "busy old");
        SetDword(HKEY_LOCAL_MACHINE, SharedDlls, sys + "\\counted.dll", 3);
        g_versionLibrary = {false, sys, "", false};
    }
    std::vector<TestFile> Files(const std::string& last) {
        TestFile counted = File("counted.dll", "counted", KindSharedFile);
        counted.fields.sharedCount = 1;
        TestFile fresh = File("fresh.dll", "fresh", KindSharedFile);
        fresh.fields.sharedCount = 1;
        return {File("old.txt", "newer bytes"), File("new.txt", "a new file"), File("sub\\deeper\\deep.txt", "deep"),
                counted, fresh, File("last.txt", last)};
    }
};

// A fault in the last file undoes every earlier one: the folder looks as before, the counts are
// back, the restart replacement is withdrawn and no journal is left.
TEST_F(Rollback, FaultInTheLastFileUndoesTheRun) {
    Prepare();
    TestInstall install(scratch, Files("last"), app);
    const Snapshot before = Take(scratch.path());
    SetEntryU32(install.entry(5), EntryMaskedChecksumOffset, EntryU32(install.entry(5), EntryMaskedChecksumOffset) ^ 1);
    ASSERT_TRUE(OpenJournal());
    ASSERT_TRUE(install.Begin());
    EXPECT_EQ(install.RunAll(), 5);
    EXPECT_EQ(g_state.installError, uint32_t{ErrorChecksumMismatch});
    EXPECT_EQ(ReadText(app + "\\old.txt"), "newer bytes");
    EXPECT_TRUE(Exists(app + "\\old.$$0")) << "the backup waits for the end of the run";
    CompletionPass();

    EXPECT_EQ(Take(scratch.path()), before);
    DWORD count = 0;
    EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, SharedDlls, (sys + "\\counted.dll").c_str(), &count));
    EXPECT_EQ(count, 3u);
    EXPECT_FALSE(ReadDword(HKEY_LOCAL_MACHINE, SharedDlls, (sys + "\\fresh.dll").c_str(), &count));
    EXPECT_EQ(g_state.rolledBack, 1);
    EXPECT_STREQ(g_state.undoLeft, "");
    EXPECT_EQ(RunOutcome(static_cast<int>(g_state.installError)), int{ErrorChecksumMismatch});
    EXPECT_FALSE(JournalLeft());
    DeleteValue(HKEY_LOCAL_MACHINE, SharedDlls, (sys + "\\counted.dll").c_str());
}

// A cancel in the middle of a large file of a solid stream, between two of its steps: its
// temporary file goes with the rest of the run.
TEST_F(Rollback, CancelInsideALargeSolidFileUndoesTheRun) {
    Prepare();
    std::vector<TestFile> files = Files("last");
    std::string big;
    for (int i = 0; big.size() < (10u << 20); ++i) big += "row " + std::to_string(i % 977) + " of a large file\r\n";
    files.insert(files.begin() + 2, File("big.txt", big));
    TestInstall install(scratch, files, app, false, true);
    const Snapshot before = Take(scratch.path());
    ASSERT_TRUE(OpenJournal());
    ASSERT_TRUE(install.Begin());
    while (!g_state.unpacking) ASSERT_EQ(InstallNextFile(), 1) << g_state.installError;
    EXPECT_EQ(g_state.currentIndex, 2);
    ASSERT_EQ(InstallNextFile(), 1);
    EXPECT_EQ(g_state.unpacking, 1) << "10 MiB take more than two steps";
    EXPECT_TRUE(Exists(app + "\\big.$$A"));
    EXPECT_EQ(ReadText(app + "\\old.txt"), "newer bytes");
    g_state.installError = ErrorCancelled;
    CompletionPass();

    EXPECT_EQ(g_state.unpacking, 0);
    EXPECT_EQ(Take(scratch.path()), before);
    EXPECT_EQ(g_state.rolledBack, 1);
    EXPECT_FALSE(JournalLeft());
    DeleteValue(HKEY_LOCAL_MACHINE, SharedDlls, (sys + "\\counted.dll").c_str());
}

TEST_F(Rollback, CompletedRunKeepsItsFilesAndLeavesNoBackup) {
    Prepare();
    TestInstall install(scratch, Files("last"), app);
    ASSERT_TRUE(OpenJournal());
    ASSERT_TRUE(install.Begin());
    EXPECT_EQ(install.RunAll(), 6);
    CompletionPass();
    EXPECT_EQ(g_state.installError, 0u);
    EXPECT_EQ(g_state.rolledBack, 0);
    EXPECT_EQ(ReadText(app + "\\old.txt"), "newer bytes");
    EXPECT_TRUE(GetFileAttributesA((app + "\\old.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ReadText(app + "\\sub\\deeper\\deep.txt"), "deep");
    EXPECT_FALSE(Exists(app + "\\old.$$0"));
    EXPECT_FALSE(JournalLeft());
    DeleteValue(HKEY_LOCAL_MACHINE, SharedDlls, (sys + "\\counted.dll").c_str());
    DeleteValue(HKEY_LOCAL_MACHINE, SharedDlls, (sys + "\\fresh.dll").c_str());
}

// A shared file in use is scheduled for the restart; the rollback takes the move back out of the
// system's list and deletes its temporary file.
TEST_F(Rollback, RestartReplacementIsWithdrawn) {
    Prepare();
    g_versionLibrary = {false, sys, sys, true};
    TestInstall install(scratch, {File("busy.dll", "busy new", KindSharedFile), File("x.txt", "x")}, app);
    const Snapshot before = Take(scratch.path());
    SetEntryU32(install.entry(1), EntryMaskedChecksumOffset, EntryU32(install.entry(1), EntryMaskedChecksumOffset) ^ 1);
    ASSERT_TRUE(OpenJournal());
    ASSERT_TRUE(install.Begin());
    {
        HANDLE held = CreateFileA((sys + "\\busy.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        EXPECT_EQ(install.RunAll(), 1);
        CloseHandle(held);
    }
    EXPECT_NE(PendingMoves().find("busy.$$A"), std::string::npos);
    CompletionPass();
    EXPECT_EQ(PendingMoves().find("busy.$$A"), std::string::npos);
    EXPECT_EQ(Take(scratch.path()), before);
}

// Registry values overwritten and created, a key made two levels deep, INI entries overwritten
// and added in a new section and a new file: all back as they were.
TEST_F(Rollback, RegistryAndIniChangesAreUndone) {
    DeleteKeyTree(HKEY_CURRENT_USER, std::string(TestKey) + "\\made");
    SetString(HKEY_CURRENT_USER, TestKey, "Text", "earlier");
    SetDword(HKEY_CURRENT_USER, TestKey, "", 7);
    DWORD number = 0;
    const std::string ini = scratch / "settings.ini", fresh = scratch / "fresh.ini";
    WriteBytes(ini, "[Old]\r\nPath=C:\\earlier\r\nOther=1\r\n");
    const Snapshot before = Take(scratch.path());

    ASSERT_TRUE(OpenJournal());
    EXPECT_EQ(JournaledSetValue(HKEY_CURRENT_USER, TestKey, "Text", REG_SZ, "later", 6), ERROR_SUCCESS);
    EXPECT_EQ(JournaledSetValue(HKEY_CURRENT_USER, TestKey, "", REG_SZ, "x", 2), ERROR_SUCCESS);
    EXPECT_EQ(JournaledSetValue(HKEY_CURRENT_USER, TestKey, "Added", REG_SZ, "y", 2), ERROR_SUCCESS);
    EXPECT_EQ(JournaledSetValue(HKEY_CURRENT_USER, (std::string(TestKey) + "\\made\\deeper").c_str(), "V", REG_SZ, "z", 2),
              ERROR_SUCCESS);
    EXPECT_TRUE(JournaledWriteIni(ini.c_str(), "Old", "Path", "C:\\later"));
    EXPECT_TRUE(JournaledWriteIni(ini.c_str(), "Old", "New", "1"));
    EXPECT_TRUE(JournaledWriteIni(ini.c_str(), "Added", "Key", "2"));
    EXPECT_TRUE(JournaledWriteIni(fresh.c_str(), "S", "K", "3"));
    std::string text;
    EXPECT_TRUE(ReadString(HKEY_CURRENT_USER, TestKey, "Text", &text));
    EXPECT_EQ(text, "later");
    RollBackRun();

    EXPECT_TRUE(ReadString(HKEY_CURRENT_USER, TestKey, "Text", &text));
    EXPECT_EQ(text, "earlier");
    EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, TestKey, "", &number));
    EXPECT_EQ(number, 7u);
    EXPECT_FALSE(ReadString(HKEY_CURRENT_USER, TestKey, "Added", &text));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(TestKey) + "\\made"));
    Snapshot after = Take(scratch.path());
    // Windows rewrites an INI file in its own layout; the entries are what count.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_FALSE(Exists(fresh));
    char value[64];
    GetPrivateProfileStringA("Old", "Path", "", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "C:\\earlier");
    EXPECT_EQ(GetPrivateProfileStringA("Old", "New", "", value, sizeof value, ini.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileSectionA("Added", value, sizeof value, ini.c_str()), 0u);
    EXPECT_EQ(ReadText(ini).find("[Added]"), std::string::npos);
    EXPECT_FALSE(JournalLeft());
    RegDeleteKeyA(HKEY_CURRENT_USER, TestKey);
}

// The process is gone with its journal: the next start undoes the run, or, when the run had
// committed, only deletes what was left of its backups.
TEST_F(Rollback, NextStartDealsWithAKilledRunsJournal) {
    for (bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed" : "interrupted");
        ResetEngine();
        const std::string dest = scratch / "product.dll", temp = scratch / "product.$$A";
        WriteBytes(dest, "old");
        InstallInto(scratch.path());
        ASSERT_TRUE(OpenJournal());
        ASSERT_TRUE(NoteTempFile(temp.c_str()));
        WriteBytes(temp, "new");
        TestInstall install(scratch, {File("product.dll", "new")}, scratch.path());
        lstrcpynA(g_state.destinationPath, dest.c_str(), MAX_PATH);
        PlaceFile(install.entry(0), temp.c_str());
        ASSERT_EQ(ReadText(dest), "new");
        WriteBytes(scratch / "stale.$$A", "");  // a cut temporary file of a later step
        ASSERT_TRUE(NoteTempFile((scratch / "stale.$$A").c_str()));
        if (committed) {
            ASSERT_TRUE(NoteCommit());
        }
        // A record cut by the kill ends the journal.
        DWORD written;
        WriteFile(JournalHandle(), "\x02\x00\x00\x00\x40\x00", 6, &written, nullptr);
        CloseJournal(false);
        ASSERT_TRUE(JournalLeft());

        ResetEngine();
        RecoverInterruptedRun();
        EXPECT_EQ(ReadText(dest), committed ? "new" : "old");
        EXPECT_FALSE(Exists(scratch / "product.$$0"));
        EXPECT_FALSE(Exists(temp));
        if (!committed) {
            EXPECT_FALSE(Exists(scratch / "stale.$$A"));
        }
        EXPECT_FALSE(JournalLeft());
        DeleteFileA((scratch / "stale.$$A").c_str());
    }
}

// A killed run's temporary file and file renamed into place: what is left of the temporary file
// tells whether the rename happened, a rename that failed leaves the destination to its owner,
// and a create that failed leaves the file that was there under the temporary name.
TEST_F(Rollback, TemporaryFileRecordsAreUndoneByWhatIsLeft) {
    struct Case {
        const char* name;
        const char* destination;  // before the recovery; null: none
        const char* tempLeft;     // the temporary file before the recovery; null: none
        bool renamed, renameFailed, notCreated;  // the records after the temporary file's
        const char* after;        // the destination after it; null: none
        const char* tempAfter;    // the temporary file after it; null: none
    } cases[] = {
        {"killed before the rename", "theirs", "ours", true, false, false, "theirs", nullptr},
        {"renamed", "ours", nullptr, true, false, false, nullptr, nullptr},
        {"the rename failed: a file was there", "theirs", nullptr, true, true, false, "theirs", nullptr},
        {"the create failed: the temporary name was taken", nullptr, "theirs", false, false, true, nullptr, "theirs"},
    };
    const std::string dest = scratch / "product.dll", temp = scratch / "product.$$A";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngine();
        DeleteFileA(dest.c_str());
        DeleteFileA(temp.c_str());
        if (c.destination) WriteBytes(dest, c.destination);
        if (c.tempLeft) WriteBytes(temp, c.tempLeft);
        InstallInto(scratch.path());
        ASSERT_TRUE(OpenJournal());
        ASSERT_TRUE(NoteTempFile(temp.c_str()));
        if (c.renamed) {
            ASSERT_TRUE(NoteFileRenamed(temp.c_str(), dest.c_str()));
        }
        if (c.renameFailed) {
            ASSERT_TRUE(NoteTempFile(temp.c_str()));
        }
        if (c.notCreated) {
            ASSERT_TRUE(NoteTempNotCreated(temp.c_str()));
        }
        CloseJournal(false);
        EXPECT_TRUE(RecoverInterruptedRun());
        EXPECT_EQ(Exists(temp), c.tempAfter != nullptr);
        if (c.tempAfter) {
            EXPECT_EQ(ReadText(temp), c.tempAfter);
        }
        EXPECT_EQ(Exists(dest), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(ReadText(dest), c.after);
        }
        EXPECT_FALSE(JournalLeft());
    }
}

// What cannot be undone is named, the run's outcome becomes 12, and the journal stays until a
// later start can undo it: a start that cannot says so again.
TEST_F(Rollback, ChangeThatCannotBeUndoneIsNamedAndTriedAgain) {
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed run" : "run that stops");
        ResetEngine();
        const std::string made = scratch / "made.txt";
        InstallInto(scratch.path());
        ASSERT_TRUE(OpenJournal());
        ASSERT_TRUE(NoteFileCreated(made.c_str()));
        WriteBytes(made, "x");
        HANDLE held = CreateFileA(made.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        if (killed) {
            CloseJournal(false);
            EXPECT_FALSE(RecoverInterruptedRun());
        } else {
            g_state.installError = ErrorCancelled;
            RollBackRun();
            EXPECT_EQ(RunOutcome(ErrorCancelled), 12);
        }
        EXPECT_EQ(std::string(g_state.undoLeft), made);
        EXPECT_TRUE(JournalLeft());
        EXPECT_FALSE(RecoverInterruptedRun());  // still held
        EXPECT_EQ(std::string(g_state.undoLeft), made);
        CloseHandle(held);
        EXPECT_TRUE(RecoverInterruptedRun());
        EXPECT_STREQ(g_state.undoLeft, "");
        EXPECT_FALSE(Exists(made));
        EXPECT_FALSE(JournalLeft());
    }
}

// The module is unregistered while it is still there, and then deleted as a file of the run.
TEST_F(Rollback, SelfRegistrationIsUndone) {
    const std::string module = scratch / "module.dll", marker = module + ".registered";
    ASSERT_TRUE(OpenJournal());
    ASSERT_TRUE(NoteFileCreated(module.c_str()));
    ASSERT_TRUE(CopyFileA(HostPath(VARNEL_TEST_MODULE).c_str(), module.c_str(), FALSE));
    ASSERT_TRUE(NoteModuleRegistered(module.c_str()));
    CallModuleServer(module.c_str(), "DllRegisterServer");
    ASSERT_TRUE(Exists(marker));
    RollBackRun();
    EXPECT_FALSE(Exists(marker));
    EXPECT_FALSE(Exists(module));
    EXPECT_STREQ(g_state.undoLeft, "");
    EXPECT_FALSE(JournalLeft());
}

}  // namespace

namespace {

// A program started from `program` that runs (holding an unrelated file) until it is ended.
struct RunningProgram {
    HANDLE process = nullptr;
    explicit RunningProgram(const std::string& program, const std::string& held) {
        WriteBytes(held, "");
        std::string command = "\"" + program + "\" \"" + held + "\" 120";
        EXPECT_TRUE(StartProgram(command.data(), nullptr, &process));
        for (int i = 0; i < 200 && !Exists(held + ".held"); ++i) Sleep(50);
        EXPECT_TRUE(Exists(held + ".held"));
    }
    ~RunningProgram() { End(); }
    bool Running() const { return process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }
    void End() {
        if (!process) return;
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
        process = nullptr;
    }
};

// wineboot -r carries out the prefix's pending restart operations.
void Restart() {
    char command[] = "wineboot.exe -r";
    HANDLE process;
    ASSERT_TRUE(StartProgram(command, nullptr, &process));
    EXPECT_EQ(WaitForSingleObject(process, 120000), WAIT_OBJECT_0);
    CloseHandle(process);
}

// The temporary and backup files below `dir`.
std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& [path, item] : Take(dir))
        if (path.find("$$") != std::string::npos) found.push_back(path);
    return found;
}

// The running program's file held open without sharing, as another program may hold it: then
// even its rename is refused.
HANDLE g_heldProgram = INVALID_HANDLE_VALUE;
void LetGoOfTheProgram() {
    if (g_heldProgram != INVALID_HANDLE_VALUE) CloseHandle(g_heldProgram);
    g_heldProgram = INVALID_HANDLE_VALUE;
}

const std::string NewProgram = "the new program";

}  // namespace

// A running program's file can be renamed but neither replaced nor deleted: its old copy goes
// aside as the backup, the new one takes its name without a question, and the old copy, still
// running at the commit, is deleted at the restart.
TEST_F(Rollback, RunningProgramIsReplacedAndItsOldCopyGoesAtTheRestart) {
    CreateDirectoryA(app.c_str(), nullptr);
    const std::string program = app + "\\app.exe";
    ASSERT_TRUE(CopyFileA(HostPath(VARNEL_HOLD_FILE_PROGRAM).c_str(), program.c_str(), FALSE));
    {
        RunningProgram running(program, scratch / "held.txt");
        TestInstall install(scratch, {File("app.exe", NewProgram), File("readme.txt", "read me")}, app);
        ASSERT_TRUE(OpenJournal());
        ASSERT_TRUE(install.Begin());
        EXPECT_EQ(install.RunAll(), 2);
        CompletionPass();
        EXPECT_EQ(g_state.installError, 0u);
        EXPECT_TRUE(g_questions.empty());
        EXPECT_TRUE(ReadText(program) == NewProgram) << "the new program in place";
        EXPECT_EQ(Leftovers(app), std::vector<std::string>{app + "\\app.$$0"}) << "the old copy, still running";
        EXPECT_NE(PendingMoves().find("app.$$0"), std::string::npos);
        EXPECT_FALSE(JournalLeft());
    }
    Restart();
    EXPECT_TRUE(ReadText(program) == NewProgram) << "the new program in place";
    EXPECT_TRUE(Leftovers(app).empty());
}

// Where the running program's file cannot be renamed either, the in-use question is asked: Retry
// once the program has ended installs it; Abort leaves everything as it was, the list of pending
// restart operations included, and the rollback says so.
TEST_F(Rollback, RunningProgramThatCannotBeRenamedIsAskedFor) {
    struct Case {
        int answer;
        uint32_t error;
    } cases[] = {{IDRETRY, ErrorNone}, {IDABORT, ErrorFileBlocked}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer == IDRETRY ? "retry" : "abort");
        ResetEngine();
        CreateDirectoryA(app.c_str(), nullptr);
        const std::string program = app + "\\app.exe";
        ASSERT_TRUE(CopyFileA(HostPath(VARNEL_HOLD_FILE_PROGRAM).c_str(), program.c_str(), FALSE));
        RunningProgram running(program, scratch / "held.txt");
        g_answers = {c.answer};
        g_onQuestion = [&](size_t, const Question&) {  // before Retry, the user lets go and ends the program
            if (c.answer != IDRETRY) return;
            LetGoOfTheProgram();
            running.End();
        };
        TestInstall install(scratch, {File("readme.txt", "read me"), File("app.exe", NewProgram)}, app);
        const Snapshot before = Take(scratch.path());
        const std::string pending = PendingMoves();
        g_heldProgram = CreateFileA(program.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(g_heldProgram, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(OpenJournal());
        ASSERT_TRUE(install.Begin());
        install.RunAll();
        CompletionPass();
        LetGoOfTheProgram();
        g_onQuestion = nullptr;  // `running` ends with this case

        EXPECT_EQ(g_state.installError, c.error);
        ASSERT_EQ(g_questions.size(), 1u);
        EXPECT_EQ(g_questions[0].text, "In use: " + program);
        EXPECT_EQ(g_questions[0].style, UINT{MB_ABORTRETRYIGNORE});
        if (c.error) {
            EXPECT_EQ(Take(scratch.path()), before);
            EXPECT_EQ(PendingMoves(), pending);
            EXPECT_EQ(g_state.rolledBack, 1);
            EXPECT_STREQ(g_state.undoLeft, "") << "nothing was changed, as the finish page says";
        } else {
            EXPECT_TRUE(ReadText(program) == NewProgram) << "the new program in place";
            EXPECT_TRUE(Leftovers(app).empty());
        }
        EXPECT_FALSE(JournalLeft());
        running.End();
        RemoveTree(app);
    }
}

// A backup that is a second name of a running program (a run stopped between the link and the
// rename, or a program started meanwhile) cannot be deleted until the program ends: the rollback
// does not claim that nothing was changed, and the next start, once the program has ended,
// finishes the undo.
TEST_F(Rollback, BackupHeldByARunningProgramIsNotUndoneUntilItEnds) {
    CreateDirectoryA(app.c_str(), nullptr);
    const std::string program = app + "\\app.exe", backup = app + "\\app.$$0";
    ASSERT_TRUE(CopyFileA(HostPath(VARNEL_HOLD_FILE_PROGRAM).c_str(), program.c_str(), FALSE));
    const std::string pending = PendingMoves();
    RunningProgram running(program, scratch / "held.txt");
    InstallInto(app);
    ASSERT_TRUE(OpenJournal());
    ASSERT_TRUE(NoteFileReplaced(program.c_str(), backup.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(CreateHardLinkA(backup.c_str(), program.c_str(), nullptr));
    g_state.installError = ErrorFileBlocked;
    RollBackRun();
    EXPECT_EQ(std::string(g_state.undoLeft), program);
    EXPECT_EQ(RunOutcome(ErrorFileBlocked), int{ErrorUndoIncomplete});
    EXPECT_NE(PendingMoves().find("app.$$0"), std::string::npos);
    EXPECT_TRUE(JournalLeft());

    running.End();
    EXPECT_TRUE(RecoverInterruptedRun());
    EXPECT_FALSE(Exists(backup));
    EXPECT_TRUE(Exists(program));
    EXPECT_FALSE(JournalLeft());
    // The deletion that the first undo left for the restart names a file that is gone by now.
    EXPECT_TRUE(WithdrawRestartReplace("", backup.c_str(), false));
    EXPECT_EQ(PendingMoves(), pending);
}

// Self-registration under the engine's restricted DLL search: a module finds the DLL it imports
// beside it, and a module whose registration reports a failure fails the installation, which is
// then undone, the modules' registrations included.
TEST_F(Rollback, ModulesRegisterWithTheirOwnDllsAndAFailedOneUndoesTheRun) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto setDefault = reinterpret_cast<BOOL(WINAPI*)(DWORD)>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    ASSERT_TRUE(setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32));
    const std::string module = app + "\\module.dll", refusing = app + "\\refusing.dll";
    TestFile dependency = File("test_dependency.dll", ReadText(HostPath(VARNEL_MODULE_DEPENDENCY)));
    TestFile dependent = File("module.dll", ReadText(HostPath(VARNEL_DEPENDENT_MODULE)));
    TestFile refuses = File("refusing.dll", ReadText(HostPath(VARNEL_REFUSING_MODULE)));
    dependent.fields.postAction = refuses.fields.postAction = PostSelfRegister;
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a registration fails" : "registered");
        ResetEngine();
        RemoveTree(app);
        std::vector<TestFile> files = {dependent, dependency};
        if (fails) files.push_back(refuses);
        TestInstall install(scratch, files, app);
        const Snapshot before = Take(scratch.path());
        ASSERT_TRUE(OpenJournal());
        ASSERT_TRUE(install.Begin());
        EXPECT_EQ(install.RunAll(), static_cast<int>(files.size()));
        CompletionPass();
        if (fails) {
            EXPECT_EQ(g_state.installError, uint32_t{ErrorFileBlocked});
            EXPECT_EQ(std::string(g_state.errorFileName), refusing);
            EXPECT_EQ(Take(scratch.path()), before) << "both modules unregistered, their files gone";
            EXPECT_STREQ(g_state.undoLeft, "");
        } else {
            EXPECT_EQ(g_state.installError, 0u);
            EXPECT_EQ(ReadText(module + ".registered"), "registered");
            DeleteFileA((module + ".registered").c_str());
        }
        EXPECT_FALSE(JournalLeft());
    }
    setDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}
