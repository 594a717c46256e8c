// Where a run keeps its journal, and what a killed run's journal must be before the next start
// obeys it: in its place, owned by the system, of this product, and record by record within the
// product's scope. Wine reports one owner for every file and keeps no security descriptor, so the
// owners are given through the hook, and the journal folder's descriptor is read back as made.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "format/install_data.h"
#include "format/journal.h"
#include "install/journal.h"
#include "install/rollback.h"
#include "install/run_lock.h"
#include "install_fixture.h"
#include "win/hooks.h"
#include "win/install_state.h"

using namespace varnel;
using namespace vtest;

namespace {

const char UserSid[] = "S-1-5-21-1-2-3-1001";  // an ordinary user's
const char ProductName[] = "Varnel Trust Test";
const char VictimKey[] = "Software\\Trust Test Victim";
const char RunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::map<std::string, std::string> g_owners;  // path in lower case: owner SID

std::string Lower(std::string s) {
    CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

DWORD WINAPI FakeOwner(LPCSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner, PSID* group,
                       PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
    auto it = g_owners.find(Lower(name));
    if (it == g_owners.end()) return GetNamedSecurityInfoA(name, type, what, owner, group, dacl, sacl, descriptor);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(("O:" + it->second).c_str(), SDDL_REVISION_1, descriptor,
                                                              nullptr))
        return GetLastError();
    BOOL defaulted;
    GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
    return ERROR_SUCCESS;
}

std::string Place(int place, bool folder) {
    char path[MAX_PATH] = {};
    EXPECT_TRUE(folder ? JournalFolder(place, path) : JournalPath(place, path));
    return path;
}

BOOL g_elevated = TRUE;
BOOL WINAPI FakeElevation() { return g_elevated; }

// The SID of the user the process runs as, in its text form.
std::string CurrentUserSid() {
    HANDLE token = nullptr;
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info;
    DWORD size = 0;
    char* text = nullptr;
    std::string sid;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, &info, sizeof info, &size) && ConvertSidToStringSidA(info.user.User.Sid, &text))
        sid = text;
    LocalFree(text);
    if (token) CloseHandle(token);
    return sid;
}

JournalText T(const std::string& s) { return JournalText{s.data(), static_cast<uint32_t>(s.size())}; }

struct Record {
    uint16_t tag;
    std::string t0, t1;
    uint32_t root = 0;
    std::string data{};  // for a registry value: its earlier text, which the undo writes back
};

// A journal as a killed run (or someone else) left it: version 1 has no identity.
void Plant(int place, int version, const std::string& name, const std::string& dir, const std::vector<Record>& records) {
    std::vector<uint8_t> bytes(8 + 6 + 3 * JournalMaxText);
    bytes.resize(EncodeJournalHeader(T(name), T(dir), T(""), bytes.data(), static_cast<uint32_t>(bytes.size())));
    if (version == 1) {
        bytes.resize(JournalHeaderSize);
        bytes[4] = 1;
    }
    for (const Record& r : records) {
        JournalRecord j = {};
        j.tag = r.tag;
        j.root = r.root;
        j.text[0] = T(r.t0);
        j.text[1] = T(r.t1);
        j.flag = !r.data.empty();
        j.type = REG_SZ;
        j.data = reinterpret_cast<const uint8_t*>(r.data.data());
        j.dataLength = static_cast<uint32_t>(r.data.size());
        uint8_t buffer[4096];
        const uint32_t n = EncodeJournalRecord(j, buffer, sizeof buffer);
        ASSERT_NE(n, 0u);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (place != JournalWindowsFolder) CreateDirectoryA(Place(place, true).c_str(), nullptr);
    WriteBytes(Place(place, false), bytes);
}


class JournalTrust : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngine();
        g_hooks.getNamedSecurityInfo = FakeOwner;
        g_owners.clear();
        g_state.uninstallName = ProductName;
        lstrcpynA(g_state.installDir, app.c_str(), MAX_PATH);
        CreateDirectoryA(app.c_str(), nullptr);
        CreateDirectoryA(outside.c_str(), nullptr);
        Clean();
    }
    void TearDown() override {
        CloseJournal(true);
        Clean();
        RemoveDirectoryA(Place(JournalOwnFolder, true).c_str());
        RemoveDirectoryA(Place(JournalUserFolder, true).c_str());
        g_state.uninstallName = nullptr;
        RestorePlatformHooks();
    }
    void Clean() {
        for (int place = 0; place < JournalPlaces; ++place) {
            DeleteFileA(Place(place, false).c_str());
            RemoveDirectoryA(Place(place, false).c_str());
        }
        RegDeleteKeyA(HKEY_CURRENT_USER, VictimKey);
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, RunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "Trust Test");
            RegCloseKey(key);
        }
    }
    ScratchFolder scratch;
    std::string app = scratch / "App", outside = scratch / "Outside";
};

// The Windows folder first; where the journal's name is taken there, the journal folder below
// the common application data folder, made for it; where neither can be had, 17 naming that
// folder, also when the folder is there but someone else made it. The header names the run.
TEST_F(JournalTrust, JournalIsKeptOnlyWherePrivilegeIsNeeded) {
    const std::string windows = Place(JournalWindowsFolder, false), own = Place(JournalOwnFolder, false);
    const std::string folder = Place(JournalOwnFolder, true);
    char common[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, common, CSIDL_COMMON_APPDATA, FALSE));
    EXPECT_EQ(Lower(folder), Lower(std::string(common) + "\\Varnel"));
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    EXPECT_EQ(Lower(windows).find(Lower(temp)), std::string::npos);

    ASSERT_TRUE(OpenJournal());
    EXPECT_TRUE(Exists(windows));
    CloseJournal(true);

    CreateDirectoryA(windows.c_str(), nullptr);  // the name taken
    RemoveDirectoryA(folder.c_str());
    ASSERT_TRUE(OpenJournal());
    EXPECT_TRUE(Exists(own));
    CloseJournal(false);
    const std::string bytes = ReadText(own);
    JournalHeader header;
    ASSERT_TRUE(DecodeJournalHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &header));
    EXPECT_EQ(header.version, 2u);
    EXPECT_EQ(std::string(header.uninstallName.text, header.uninstallName.length), ProductName);
    EXPECT_EQ(std::string(header.installDir.text, header.installDir.length), app);
    DeleteFileA(own.c_str());

    g_owners[Lower(folder)] = UserSid;  // made by someone else first
    EXPECT_FALSE(OpenJournal());
    EXPECT_EQ(g_state.installError, uint32_t{ErrorCreateFailed});
    EXPECT_EQ(std::string(g_state.errorFileName), folder);
    g_owners.clear();
    RemoveDirectoryA(folder.c_str());
    WriteBytes(folder, "");  // cannot be made
    g_state.installError = 0;
    EXPECT_FALSE(OpenJournal());
    EXPECT_EQ(g_state.installError, uint32_t{ErrorCreateFailed});
    EXPECT_EQ(std::string(g_state.errorFileName), folder);
    // Never the user's folder instead, not even for a per-user run with an administrator's rights.
    EXPECT_FALSE(Exists(Place(JournalUserFolder, false)));
    g_state.perUser = 1;
    g_state.installError = 0;
    EXPECT_FALSE(OpenJournal());
    EXPECT_EQ(g_state.installError, uint32_t{ErrorCreateFailed});
    EXPECT_FALSE(Exists(Place(JournalUserFolder, false)));
    DeleteFileA(folder.c_str());
}

// A per-user run without an administrator's rights keeps its journal in the user's own local
// application data folder, only there, and after a kill finds it there when the user owns it; a
// run with an administrator's rights neither writes there nor obeys what lies there, and a
// journal there that another user owns is obeyed in nothing.
TEST_F(JournalTrust, PerUserRunKeepsItsJournalInTheUsersOwnFolder) {
    g_hooks.runsElevated = FakeElevation;
    g_state.installScope = ScopeUser;
    g_state.perUser = 1;
    const std::string journal = Place(JournalUserFolder, false), folder = Place(JournalUserFolder, true);
    const std::string windows = Place(JournalWindowsFolder, false), made = app + "\\made.txt";
    char local[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, local, CSIDL_LOCAL_APPDATA, FALSE));
    EXPECT_EQ(Lower(folder), Lower(std::string(local) + "\\Varnel"));
    const std::string me = CurrentUserSid();
    ASSERT_FALSE(me.empty());
    g_owners[Lower(folder)] = g_owners[Lower(journal)] = me;

    g_elevated = FALSE;
    ASSERT_TRUE(OpenJournal());
    EXPECT_TRUE(Exists(journal));
    EXPECT_FALSE(Exists(windows));
    ASSERT_TRUE(NoteFileCreated(made.c_str()));
    WriteBytes(made, "the run's");
    CloseJournal(false);  // the run is killed

    g_elevated = TRUE;
    EXPECT_TRUE(RecoverInterruptedRun());
    EXPECT_TRUE(Exists(made)) << "an elevated run does not obey the user's journal";
    EXPECT_TRUE(Exists(journal));
    ASSERT_TRUE(OpenJournal());
    EXPECT_TRUE(Exists(windows));
    CloseJournal(true);

    g_elevated = FALSE;
    EXPECT_TRUE(RecoverInterruptedRun());
    EXPECT_FALSE(Exists(made));
    EXPECT_FALSE(Exists(journal));
    EXPECT_STREQ(g_state.undoLeft, "");

    WriteBytes(made, "the run's");
    Plant(JournalUserFolder, 2, ProductName, app, {{JournalFileCreated, made, ""}});
    g_owners[Lower(journal)] = UserSid;
    EXPECT_TRUE(RecoverInterruptedRun());
    EXPECT_TRUE(Exists(made));
    EXPECT_FALSE(Exists(journal));
    EXPECT_EQ(std::string(g_state.undoLeft), journal);
    DeleteFileA(made.c_str());
}

// The journal folder is made for SYSTEM and Administrators alone, owned by Administrators, with
// nothing inherited from ProgramData (whose users may create files).
TEST_F(JournalTrust, JournalFolderIsMadeForTheSystemOnly) {
    ProtectedDescriptor d;
    ASSERT_TRUE(MakeProtectedDescriptor(&d));
    ASSERT_TRUE(IsValidSecurityDescriptor(&d.descriptor));
    char* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
        &d.descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_STREQ(text, "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    LocalFree(text);
}

// A killed run's journal with records of the product and planted ones: each is judged on its
// own, the product's are undone, the others skipped and the first of them named, and a journal
// that is not the system's, or names a folder no installation may take, is obeyed in nothing.
TEST_F(JournalTrust, KilledRunIsObeyedOnlyInWhatIsTheProducts) {
    const std::string made = app + "\\made.txt", victim = outside + "\\victim.txt", replaced = outside + "\\system.ini",
                      evil = outside + "\\evil.$$0", module = outside + "\\planted.dll";
    const uint32_t hkcu = 0x80000001u;
    const std::vector<Record> records = {
        {JournalFileCreated, made, ""},
        {JournalFileCreated, victim, ""},
        {JournalFileReplaced, replaced, evil},
        {JournalRegistryKey, VictimKey, "", hkcu},
        {JournalRegistryValue, RunKey, "Trust Test", hkcu, "evil.exe"},
        {JournalModuleRegistered, module, ""},
        {JournalRestartMove, app + "\\app.exe", evil},
    };
    struct Case {
        const char* name;
        int place, version;
        std::string product, dir, journalOwner, folderOwner, installed;
        bool obeyed;   // the product's record undone
        bool judged;   // read record by record (else refused whole, or left to another product)
        bool ours;
    } cases[] = {
        {"in the Windows folder", JournalWindowsFolder, 2, ProductName, app, "", "", "", true, true, true},
        {"in the journal folder", JournalOwnFolder, 2, ProductName, app, "BA", "SY", "", true, true, true},
        {"of the first version: the registered folder", JournalWindowsFolder, 1, "", "", "", "", app, true, true, true},
        {"of the first version: another folder registered", JournalWindowsFolder, 1, "", "", "", "", outside + "\\x",
         false, true, true},
        {"owned by a user", JournalWindowsFolder, 2, ProductName, app, UserSid, "", "", false, false, true},
        {"in a folder owned by a user", JournalOwnFolder, 2, ProductName, app, "", UserSid, "", false, false, true},
        {"naming the Windows folder", JournalWindowsFolder, 2, ProductName, "C:\\windows", "", "", "", false, false, true},
        {"of another product", JournalWindowsFolder, 2, "Another Product", app, "", "", "", false, false, false},
    };
    ASSERT_TRUE(CopyFileA(HostPath(VARNEL_TEST_MODULE).c_str(), module.c_str(), FALSE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(made, "the run's");
        WriteBytes(victim, "the user's");
        WriteBytes(replaced, "the system's");
        WriteBytes(evil, "the attacker's");
        WriteBytes(module + ".registered", "");  // DllUnregisterServer would delete it
        HKEY key;
        RegCreateKeyA(HKEY_CURRENT_USER, VictimKey, &key);
        RegCloseKey(key);
        Plant(c.place, c.version, c.product, c.dir, records);
        const std::string journal = Place(c.place, false);
        g_owners.clear();
        if (!c.journalOwner.empty()) g_owners[Lower(journal)] = c.journalOwner;
        if (!c.folderOwner.empty()) g_owners[Lower(Place(c.place, true))] = c.folderOwner;
        lstrcpynA(g_state.installedDir, c.installed.c_str(), MAX_PATH);
        g_state.undoLeft[0] = 0;

        EXPECT_TRUE(RecoverInterruptedRun());
        EXPECT_EQ(Exists(made), !c.obeyed);
        EXPECT_EQ(ReadText(victim), "the user's");
        EXPECT_EQ(ReadText(replaced), "the system's");
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, VictimKey));
        std::string run;
        EXPECT_FALSE(ReadString(HKEY_CURRENT_USER, RunKey, "Trust Test", &run));
        EXPECT_TRUE(Exists(module + ".registered"));
        EXPECT_EQ(ReadText(evil), "the attacker's");
        if (!c.ours) {
            EXPECT_TRUE(Exists(journal)) << "another product's journal is left to it";
            EXPECT_STREQ(g_state.undoLeft, "");
        } else {
            EXPECT_FALSE(Exists(journal));
            // The first skipped, newest first: the restart move, or the journal refused whole.
            EXPECT_EQ(std::string(g_state.undoLeft), c.judged ? app + "\\app.exe" : journal);
            EXPECT_EQ(RunOutcome(0), 12);
        }
        DeleteFileA(journal.c_str());
    }
}

// A second run of the product finds the lock taken: silently it gives up at once, the wizard asks
// Retry or Cancel (text 32) until it is free; a lock whose holder was killed is free.
TEST_F(JournalTrust, SecondRunOfTheProductFindsTheLockTaken) {
    char name[40];
    RunLockName(name);
    const std::string lockName = std::string("Global\\") + name;
    struct Holder {
        HANDLE ready, release;
        std::string name;
        static DWORD WINAPI Run(void* p) {
            auto* h = static_cast<Holder*>(p);
            HANDLE lock = CreateMutexA(nullptr, TRUE, h->name.c_str());
            SetEvent(h->ready);
            WaitForSingleObject(h->release, INFINITE);
            if (lock) CloseHandle(lock);  // ends the thread without releasing: abandoned
            return 0;
        }
    } holder = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr), lockName};
    HANDLE thread = CreateThread(nullptr, 0, Holder::Run, &holder, 0, nullptr);
    WaitForSingleObject(holder.ready, INFINITE);

    EXPECT_FALSE(TakeRunLock(true));
    EXPECT_EQ(BeginRun(true), MessageAnotherRun);
    SetMessageTexts({{32, "Another run"}});
    g_answers = {IDRETRY, IDCANCEL};
    EXPECT_FALSE(TakeRunLock(false));
    ASSERT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_questions[0].text, "Another run");
    EXPECT_EQ(g_questions[0].style & MB_TYPEMASK, UINT{MB_RETRYCANCEL});

    HANDLE keep = OpenMutexA(SYNCHRONIZE, FALSE, lockName.c_str());  // the lock outlives its holder
    ASSERT_NE(keep, nullptr);
    SetEvent(holder.release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_TRUE(TakeRunLock(true)) << "the killed holder's lock is free";
    EXPECT_TRUE(TakeRunLock(true)) << "and stays this process's";
    ReleaseRunLock();
    CloseHandle(keep);
    CloseHandle(holder.ready);
    CloseHandle(holder.release);

    // A holder that has announced its end (an uninstall program's copy that has reported) is
    // waited for, without a question, also by a silent run.
    struct Ending {
        HANDLE ready;
        std::string name;
        static DWORD WINAPI Run(void* p) {
            auto* e = static_cast<Ending*>(p);
            HANDLE lock = CreateMutexA(nullptr, TRUE, e->name.c_str());
            HANDLE announced = CreateEventA(nullptr, TRUE, TRUE, (e->name + "-ending").c_str());
            SetEvent(e->ready);
            Sleep(300);
            ReleaseMutex(lock);
            CloseHandle(lock);
            CloseHandle(announced);
            return 0;
        }
    } ending = {CreateEventA(nullptr, FALSE, FALSE, nullptr), lockName};
    g_questions.clear();
    thread = CreateThread(nullptr, 0, Ending::Run, &ending, 0, nullptr);
    WaitForSingleObject(ending.ready, INFINITE);
    EXPECT_TRUE(TakeRunLock(true));
    EXPECT_TRUE(g_questions.empty());
    ReleaseRunLock();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(ending.ready);
}

}  // namespace
