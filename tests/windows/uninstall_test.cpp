// The uninstaller on the real platform: an installed state made in the Wine prefix, an uninstall
// program carrying its log, and the removal checked in the file system and the registry.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "format/font_name.h"
#include "format/registry_entries_writer.h"
#include "format/uninstall_log.h"
#include "install/front_end.h"
#include "install/registry_removal.h"
#include "install/removal.h"
#include "install/uninstall_paths.h"
#include "tests/support/hooks.h"
#include "tests/windows/uninstall_fixture.h"
#include "uninstall/uninstall_launch.h"
#include "uninstall/uninstall_windows.h"
#include "win/hooks.h"
#include "win/install_state.h"

using namespace varnel;
using namespace uninstall_test;

namespace {

UninstallData Load(const Product& p) {
    UninstallData data;
    FormatError error;
    EXPECT_TRUE(LoadUninstallProgram(p.program.c_str(), &data, &error)) << error.message << " at " << error.offset;
    return data;
}

UninstallOutcome Remove(const Product& p, bool silent = true) {
    UninstallData data = Load(p);
    UninstallOptions options = {silent, nullptr};
    UninstallOutcome outcome;
    RemoveInstallation(&data, &options, &outcome);
    ReleaseUninstallData(&data);
    return outcome;
}

// The full name the installation registers DejaVu Sans under.
std::string FontValueNameOf(const std::string& path) {
    Bytes font = ReadBytes(path);
    char name[FontValueNameSize];
    EXPECT_TRUE(FontValueNameFromBytes(font.data(), font.size(), name, sizeof name));
    return name;
}

const char DejaVu[] = "Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf";

// Keeps a registry value as it was before the test and puts it back afterwards.
struct SavedValue {
    HKEY root;
    std::string key, name, value;
    bool existed;
    SavedValue(HKEY r, std::string k, std::string n) : root(r), key(std::move(k)), name(std::move(n)) {
        existed = ReadString(root, key, name, &value);
    }
    ~SavedValue() {
        if (existed) {
            SetString(root, key, name, value);
        } else {
            HKEY k;
            if (RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
                RegDeleteValueA(k, name.c_str());
                RegCloseKey(k);
            }
        }
    }
};

std::string asked;
HWND askedOwner;
int WINAPI AnswerNoForDeclined(HWND owner, LPCSTR text, LPCSTR, UINT style) {
    askedOwner = owner;
    asked += text;
    asked += "\n";
    return std::string(text).find("declined.dll") != std::string::npos && (style & MB_YESNO) ? IDNO : IDYES;
}

}  // namespace

// Everything an installation makes, and a user's file inside the installation directory.
TEST(Uninstall, RemovesWhatTheLogNamesAndKeepsUserData) {
    Product p;
    std::string exe = p.AddInstalled("hello.exe");
    std::string deep = p.AddInstalled("Data\\Sub\\a.dat");
    std::string docs = p.AddInstalled("Docs\\readme.txt");
    std::string user = p.installDir + "\\Docs\\notes.txt";
    WriteBytes(user, "mine");

    // Shared files: one still used by another product (count 2), one only by this one.
    std::string shared2 = p.AddAbsolute(p.windowsDir + "\\shared2.dll", SharedCountFlag | WindowsKindFlag | CreatedFlag);
    std::string shared1 = p.AddAbsolute(p.windowsDir + "\\shared1.dll", SharedCountFlag | WindowsKindFlag | CreatedFlag);
    SetDword(HKEY_LOCAL_MACHINE, SharedDllsKey, shared2, 2);
    SetDword(HKEY_LOCAL_MACHINE, SharedDllsKey, shared1, 1);

    // A self-registering module, registered as the installation did.
    std::string module = p.installDir + "\\bin\\hellocom.dll";
    WriteBytes(module, "");
    ASSERT_TRUE(CopyFileA(VARNEL_HELLOCOM, module.c_str(), FALSE));
    p.AddAbsolute(module, SelfRegisterFlag, "");
    p.files.back().folder = ".\\bin";
    HMODULE m = LoadLibraryA(module.c_str());
    ASSERT_TRUE(m);
    FARPROC registerServer = GetProcAddress(m, "DllRegisterServer");
    ASSERT_TRUE(registerServer);
    reinterpret_cast<HRESULT(WINAPI*)()>(registerServer)();
    FreeLibrary(m);

    // A font in the fonts folder, added to the system and registered under its full name.
    std::string font = ShellPath(CSIDL_FONTS) + "\\VarnelTest" + std::to_string(GetCurrentProcessId()) + ".ttf";
    ASSERT_TRUE(CopyFileA(DejaVu, font.c_str(), FALSE));
    p.AddAbsolute(font, FontFlag, "");
    std::string fontValue = FontValueNameOf(font);
    SavedValue savedFont(HKEY_LOCAL_MACHINE, FontsKey, fontValue);
    EXPECT_GT(AddFontResourceA(font.c_str()), 0);
    SetString(HKEY_LOCAL_MACHINE, FontsKey, fontValue, font.substr(font.rfind('\\') + 1));

    // Desktop shortcut (a file entry with flags 0) and program-group shortcuts in two levels.
    std::string desktopLink = p.AddAbsolute(ShellPath(CSIDL_DESKTOPDIRECTORY) + "\\Varnel Test " +
                                                std::to_string(GetCurrentProcessId()) + ".lnk",
                                            0, "link");
    WriteBytes(p.groupFolder + "\\Tools\\Hello.lnk", "link");
    WriteBytes(p.groupFolder + "\\Readme.lnk", "link");
    p.shortcuts.push_back({p.groupFolder + "\\Tools", "Hello.lnk"});
    p.shortcuts.push_back({p.groupFolder, "Readme.lnk"});

    p.Register();
    SetString(HKEY_CURRENT_USER, p.dirRegKey.substr(0, p.dirRegKey.rfind('\\')), "Other", "stays");
    WritePrivateProfileStringA("Other", "Key", "stays", p.iniFile.c_str());
    p.WriteProgram(FakeEngineImage());

    UninstallData data = Load(p);
    UninstallOptions options = {true, nullptr};
    UninstallOutcome outcome;
    RemoveInstallation(&data, &options, &outcome);
    EXPECT_EQ(outcome.skipped, 0u) << outcome.firstProblem;
    EXPECT_EQ(outcome.failed, 0u) << outcome.firstProblem;
    EXPECT_EQ(outcome.atRestart, 0u);
    EXPECT_EQ(outcome.sharedKept, 1u);
    EXPECT_EQ(outcome.removed, 9u);  // 7 files and 2 group shortcuts
    EXPECT_EQ(UninstallExitCode(&outcome), UninstallExitOk);

    for (const std::string& gone : {exe, deep, docs, module, shared1, font, desktopLink})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_FALSE(Exists(p.installDir + "\\Data")) << "emptied folders go, deepest first";
    EXPECT_FALSE(Exists(p.installDir + "\\bin"));
    EXPECT_TRUE(Exists(user)) << "user data stays, with its folder";
    EXPECT_TRUE(Exists(p.program)) << "the running program is its caller's to delete";

    DWORD count = 0;
    EXPECT_TRUE(Exists(shared2));
    EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, SharedDllsKey, shared2, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(ReadDword(HKEY_LOCAL_MACHINE, SharedDllsKey, shared1, &count)) << "value deleted at 0";
    EXPECT_TRUE(Exists(p.windowsDir)) << "still holds the shared file of the other product";

    DWORD marker = 0;
    EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, HelloMarkerKey, "Unregistered", &marker)) << "DllUnregisterServer ran";
    std::string ignored;
    EXPECT_FALSE(ReadString(HKEY_LOCAL_MACHINE, FontsKey, fontValue, &ignored)) << "Fonts value deleted";

    EXPECT_FALSE(Exists(p.groupFolder)) << "group folders left empty are removed";
    EXPECT_TRUE(Exists(ShellPath(CSIDL_PROGRAMS)));
    EXPECT_TRUE(Exists(ShellPath(CSIDL_DESKTOPDIRECTORY)));

    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, p.uninstallKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, p.dirRegKey)) << "the emptied key of the directory value goes";
    EXPECT_TRUE(ReadString(HKEY_CURRENT_USER, p.dirRegKey.substr(0, p.dirRegKey.rfind('\\')), "Other", &ignored));
    char value[MAX_PATH];
    GetPrivateProfileStringA("Hello", "Dir", "", value, sizeof value, p.iniFile.c_str());
    EXPECT_STREQ(value, "");
    GetPrivateProfileStringA("Other", "Key", "", value, sizeof value, p.iniFile.c_str());
    EXPECT_STREQ(value, "stays");

    // Once the program itself is gone, the folders up to the installation directory follow
    // when empty: here the user's folder keeps them.
    ASSERT_TRUE(DeleteFileA(p.program.c_str()));
    RemoveEmptyInstallFolders(&data, data.programPath, false);
    EXPECT_TRUE(Exists(user));
    ReleaseUninstallData(&data);
}

// Under the restricted DLL search of the uninstall program, a module finds the DLL it imports
// beside it, also where the log names that DLL first; a module whose DllUnregisterServer fails
// is a problem of the removal. Every file goes at once: none is claimed for the restart.
// The directory value is looked for where the installation's scope put it: HKA below HKLM for
// every user and below HKCU for one, one user's HKCR below HKCU\Software\Classes; it goes with
// the keys it leaves empty.
TEST(Uninstall, DirectoryValueGoesFromWhereTheScopePutIt) {
    const struct {
        uint32_t root;
        bool perUser;
        HKEY where;
        const char* prefix;
    } cases[] = {{RootAllUsers, false, HKEY_LOCAL_MACHINE, ""},
                 {RootAllUsers, true, HKEY_CURRENT_USER, ""},
                 {RootClassesRoot, true, HKEY_CURRENT_USER, "Software\\Classes\\"}};
    for (const auto& c : cases) {
        Product p;
        p.withUninstallKey = p.withIni = false;
        p.dirRegRoot = c.root;
        p.WriteProgram(FakeEngineImage());
        const std::string key = c.prefix + p.dirRegKey, top = key.substr(0, key.rfind('\\'));
        SetString(c.where, key, "Path", p.installDir);
        g_state.perUser = c.perUser;
        UninstallData data = Load(p);
        UninstallOutcome outcome;
        RemoveDirectoryValue(&data, &outcome);
        ReleaseUninstallData(&data);
        g_state.perUser = 0;
        EXPECT_EQ(outcome.failed, 0u) << key;
        EXPECT_FALSE(KeyExists(c.where, top)) << key << ": the value and its emptied keys go";
        DeleteKeyTree(c.where, top);
    }
}

TEST(Uninstall, ModulesAreUnregisteredWithTheDllsBesideThem) {
    auto setDefault = reinterpret_cast<BOOL(WINAPI*)(DWORD)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
    ASSERT_TRUE(setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32));
    Product p;
    std::string dependency = p.AddInstalled("bin\\test_dependency.dll", 0, ReadText(VARNEL_MODULE_DEPENDENCY));
    std::string module = p.AddInstalled("bin\\module.dll", SelfRegisterFlag, ReadText(VARNEL_DEPENDENT_MODULE));
    WriteBytes(module + ".registered", "registered");  // as its DllRegisterServer left it
    // Never registered: its DllUnregisterServer finds no marker to delete and reports a failure.
    std::string refusing = p.AddInstalled("refusing.dll", SelfRegisterFlag, ReadText(VARNEL_REFUSING_MODULE));
    p.WriteProgram(FakeEngineImage());

    UninstallOutcome outcome = Remove(p);
    EXPECT_FALSE(Exists(module + ".registered")) << "the module's DllUnregisterServer ran";
    EXPECT_EQ(UninstallExitCode(&outcome), UninstallExitPartly);
    EXPECT_EQ(outcome.failed, 1u);
    EXPECT_EQ(std::string(outcome.firstProblem), refusing);
    EXPECT_EQ(outcome.atRestart, 0u);
    for (const std::string& gone : {dependency, module, refusing}) {
        EXPECT_FALSE(Exists(gone)) << gone;
        EXPECT_FALSE(PendingAtRestart(gone)) << gone;
    }
    setDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

// Once the uninstall program is gone and nothing of the user's is left, the installation
// directory goes as well; an INI file left empty goes with it.
TEST(Uninstall, InstallDirectoryGoesWhenEmpty) {
    Product p;
    p.iniFile = p.installDir + "\\hello.ini";
    p.AddInstalled("Data\\a.dat");
    p.Register();
    p.WriteProgram(FakeEngineImage());
    UninstallData data = Load(p);
    UninstallOptions options = {true, nullptr};
    UninstallOutcome outcome;
    RemoveInstallation(&data, &options, &outcome);
    EXPECT_EQ(UninstallExitCode(&outcome), UninstallExitOk);
    EXPECT_FALSE(Exists(p.iniFile)) << "an INI file with nothing left in it goes";
    EXPECT_TRUE(Exists(p.installDir));  // holds the uninstall program
    ASSERT_EQ(DeleteFileOrAtRestart(p.program.c_str()), 0);
    RemoveEmptyInstallFolders(&data, data.programPath, false);
    EXPECT_FALSE(Exists(p.installDir));
    EXPECT_TRUE(Exists(p.root)) << "nothing above the installation directory is touched";
    ReleaseUninstallData(&data);
}

namespace {

int shellLookups;
HRESULT WINAPI CountedShellFolder(HWND owner, int csidl, LPITEMIDLIST* list) {
    ++shellLookups;
    return SHGetSpecialFolderLocation(owner, csidl, list);
}

}  // namespace

// What the uninstall asks the shell (the protected folders, the roots of fonts and shortcuts) it
// asks once per run, not once for each file, shortcut or folder it removes.
TEST(Uninstall, AsksTheShellAsOftenForThirtyFilesAsForThree) {
    vtest::HookOverride<decltype(g_hooks.shellFolderLocation)> counted(g_hooks.shellFolderLocation, CountedShellFolder);
    auto lookupsFor = [](int files) {
        Product p;
        const std::string unique = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(files) + "_";
        for (int i = 0; i < files; ++i) {
            const std::string n = unique + std::to_string(i);
            p.AddInstalled("Data" + std::to_string(i % 4) + "\\f" + n + ".dat");
            p.AddAbsolute(ShellPath(CSIDL_FONTS) + "\\VarnelCount" + n + ".ttf", FontFlag, "not a font");
            p.AddAbsolute(ShellPath(CSIDL_DESKTOPDIRECTORY) + "\\Varnel Count " + n + ".lnk", 0, "link");
            WriteBytes(p.groupFolder + "\\" + n + ".lnk", "link");
            p.shortcuts.push_back({p.groupFolder, n + ".lnk"});
        }
        p.WriteProgram(FakeEngineImage());
        shellLookups = 0;
        UninstallData data = Load(p);
        UninstallOptions options = {true, nullptr};
        UninstallOutcome outcome;
        RemoveInstallation(&data, &options, &outcome);
        EXPECT_EQ(UninstallExitCode(&outcome), UninstallExitOk);
        EXPECT_EQ(DeleteFileOrAtRestart(p.program.c_str()), 0);
        RemoveEmptyInstallFolders(&data, data.programPath, false);
        ReleaseUninstallData(&data);
        EXPECT_FALSE(Exists(p.installDir));
        EXPECT_FALSE(Exists(p.groupFolder));
        return shellLookups;
    };
    lookupsFor(1);  // a first run in this process fills what runs keep
    EXPECT_EQ(lookupsFor(30), lookupsFor(3));
}

// Entries that would lead outside what the installation wrote are skipped and reported; the
// sound entries beside them are still removed.
TEST(Uninstall, EntriesOutsideTheInstallationAreSkipped) {
    Product p;
    std::string victim = p.root + "\\victim.txt";
    WriteBytes(victim, "not the installation's");
    std::string programs = ShellPath(CSIDL_PROGRAMS);
    struct Case {
        std::string folder, name;
    } files[] = {
        {".\\..", "victim.txt"},              // climbs out of the installation directory
        {".\\Data\\..\\..", "victim.txt"},
        {".", "..\\victim.txt"},              // a name that is a path
        {".", "../victim.txt"},
        {".", "..."},                         // a name the system shortens
        {p.root, "victim.txt"},               // a full folder outside every root
        {p.installDir + "\\..", "victim.txt"},
        {p.installDir + "\\Data\\.", "x.txt"},
        {"D:\\App", "victim.txt"},            // another drive
        {".", "C:victim.txt"},
        {".", "CON.txt"},                     // a device, not a file
        {".\\AUX", "x.txt"},
    };
    for (const Case& c : files) p.files.push_back({c.folder, c.name, 0});
    p.shortcuts.push_back({p.root, "victim.lnk"});     // not in the Start menu
    p.shortcuts.push_back({programs, "..\\x.lnk"});
    p.shortcuts.push_back({programs + "\\" + p.root.substr(p.root.rfind('\\') + 1), "victim.txt"});  // not a link
    std::string sound = p.AddInstalled("ok.txt");
    p.WriteProgram(FakeEngineImage());

    UninstallOutcome outcome = Remove(p);
    EXPECT_TRUE(Exists(victim));
    EXPECT_FALSE(Exists(sound));
    EXPECT_EQ(outcome.skipped, 15u);
    EXPECT_EQ(outcome.removed, 1u);
    EXPECT_NE(outcome.firstProblem[0], 0);
    EXPECT_EQ(UninstallExitCode(&outcome), UninstallExitPartly);
}

// Outside the installation directory an entry counts only where the engine puts files of the
// kind it names, so that a log edited by hand (its checksum made to match) still cannot name
// win.ini, the hosts file, a system DLL or a Startup link.
TEST(Uninstall, FilesOfTheSystemThatWereThereBeforeStay) {
    Product p;
    std::string system = ShellPath(CSIDL_SYSTEM), name = "VarnelEarlier" + std::to_string(GetCurrentProcessId()) + ".dll";
    const std::pair<std::string, uint8_t> files[] = {{system, SharedKindFlag}, {p.windowsDir, WindowsKindFlag}};
    for (const auto& [folder, flags] : files) {
        WriteBytes(folder + "\\" + name, "x");
        p.cleanup.push_back(folder + "\\" + name);
        p.files.push_back({folder, name, flags});  // logged without CreatedFlag: it was there
    }
    p.WriteProgram(FakeEngineImage());
    UninstallOutcome outcome = Remove(p);
    for (const auto& [folder, flags] : files) EXPECT_TRUE(Exists(folder + "\\" + name)) << folder;
    EXPECT_EQ(outcome.removed, 0u);
    for (const auto& [folder, flags] : files) DeleteFileA((folder + "\\" + name).c_str());
}

TEST(Uninstall, EntriesOutsideTheInstallationOnlyByTheirKind) {
    Product p;
    std::string unique = "VarnelKind" + std::to_string(GetCurrentProcessId());
    std::string windows = WindowsFolder(), system = ShellPath(CSIDL_SYSTEM), fonts = ShellPath(CSIDL_FONTS);
    std::string desktop = ShellPath(CSIDL_DESKTOPDIRECTORY), startup = ShellPath(CSIDL_STARTUP);
    std::string startMenu = ShellPath(CSIDL_STARTMENU);
    struct Case {
        std::string path;
        uint8_t flags;
        bool ours;  // removed; else skipped and left as it is
        bool ownFile;  // made by the test (else a file of the system, which must exist)
    } cases[] = {
        {windows + "\\win.ini", 0, false, false},
        {windows + "\\win.ini", FontFlag, false, false},
        {system + "\\drivers\\etc\\hosts", SharedKindFlag | CreatedFlag, false, false},  // not directly there
        {system + "\\kernel32.dll", 0, false, false},
        {system + "\\kernel32.dll", WindowsKindFlag | FontFlag, false, false},  // refused as damaged
        {startup + "\\" + unique + "f.lnk", 0, false, true},  // only a shortcut entry may name it
        {desktop + "\\" + unique + ".txt", 0, false, true},
        {desktop + "\\" + unique + "\\x.lnk", 0, false, true},
        {desktop + "\\" + unique + "w.lnk", WindowsKindFlag, false, true},
        {p.windowsDir + "\\any.dll", 0, false, true},
        {p.windowsDir + "\\shared.dll", SharedKindFlag, false, true},  // nor below the Windows folder
        {p.windowsDir + "\\placed.dll", WindowsKindFlag | CreatedFlag, true, true},
        {windows + "\\" + unique + ".dll", SharedKindFlag, false, true},  // shared files go to the system folder
        {system + "\\" + unique + ".dll", SharedKindFlag | CreatedFlag, true, true},
        {fonts + "\\" + unique + ".ttf", FontFlag, true, true},
        {desktop + "\\" + unique + ".lnk", 0, true, true},
    };
    uint32_t refused = 0, taken = 0;
    for (const Case& c : cases) {
        if (c.ownFile) {
            WriteBytes(c.path, "x");
        } else {
            ASSERT_TRUE(Exists(c.path)) << c.path;
        }
        // A kind the reader refuses outright makes the whole log unusable: tried on its own below.
        if ((c.flags & (WindowsKindFlag | FontFlag)) == (WindowsKindFlag | FontFlag)) continue;
        p.files.push_back({c.path.substr(0, c.path.rfind('\\')), c.path.substr(c.path.rfind('\\') + 1), c.flags});
        if (c.ownFile) p.cleanup.push_back(c.path);
        (c.ours ? taken : refused)++;
    }
    struct Link {
        std::string folder, name;
        bool ours;
    } links[] = {
        {startup, unique + ".lnk", true},
        {startMenu, unique + ".lnk", true},
        {p.groupFolder + "\\Deep", "x.lnk", true},
        {startMenu + "\\" + unique, "x.lnk", false},  // the engine makes no group beside Programs
        {desktop, unique + "s.lnk", false},
    };
    for (const Link& l : links) {
        std::string path = l.folder + "\\" + l.name;
        WriteBytes(path, "link");
        p.cleanup.push_back(path);
        p.shortcuts.push_back({l.folder, l.name});
        (l.ours ? taken : refused)++;
    }
    p.WriteProgram(FakeEngineImage());
    UninstallOutcome outcome = Remove(p);
    for (const Case& c : cases) EXPECT_EQ(Exists(c.path), !c.ours) << c.path << " flags " << int{c.flags};
    for (const Link& l : links) EXPECT_EQ(Exists(l.folder + "\\" + l.name), !l.ours) << l.folder << "\\" << l.name;
    EXPECT_EQ(outcome.skipped, refused);
    EXPECT_EQ(outcome.removed, taken);
    EXPECT_EQ(UninstallExitCode(&outcome), UninstallExitPartly);
    for (const Case& c : cases)
        if (c.ownFile) DeleteFileA(c.path.c_str());
    for (const Link& l : links) DeleteFileA((l.folder + "\\" + l.name).c_str());
    RemoveDirectoryA((desktop + "\\" + unique).c_str());
    RemoveDirectoryA((startMenu + "\\" + unique).c_str());

    Product damaged;
    damaged.files.push_back({system, "kernel32.dll", WindowsKindFlag | FontFlag});
    damaged.WriteProgram(FakeEngineImage());
    UninstallData data;
    FormatError error;
    EXPECT_FALSE(LoadUninstallProgram(damaged.program.c_str(), &data, &error));
    EXPECT_TRUE(Exists(system + "\\kernel32.dll"));
}

namespace {

// The texts point into what they are given, which must outlive the entry.
LogText Text(const std::string& s) { return LogText{s.c_str(), static_cast<uint16_t>(s.size())}; }
LogText Text(const char* s) { return LogText{s, static_cast<uint16_t>(std::strlen(s))}; }

// A log record's payload: the count, then the entries.
template <typename Entry>
Bytes LogPayload(const std::vector<Entry>& entries, void (*put)(LogWriter*, const Entry&)) {
    Bytes payload(1 << 12);
    LogWriter w;
    LogWriterInit(&w, payload.data(), payload.size());
    PutU32(&w, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) put(&w, e);
    payload.resize(w.length);
    return payload;
}

RegistryEntry LoggedValue(uint8_t root, const char* key, const char* name, const char* data) {
    RegistryEntry e = {};
    e.root = root;
    e.flags = EntryRemoveAtUninstall;
    e.type = REG_SZ;
    e.key = Text(key);
    e.createdKey = Text("");
    e.name = Text(name);
    e.data = reinterpret_cast<const uint8_t*>(data);
    e.size = static_cast<uint32_t>(std::strlen(data) + 1);
    return e;
}

}  // namespace

// A log edited by someone who can write the installation folder and seals it again: outside the
// installation folder only what the uninstall data names goes, whatever kind and created flags
// the log claims; what it names still goes. Without its checksum record the log is refused.
TEST(Uninstall, EditedLogTouchesNothingTheDataDoesNotName) {
    Product p;
    const std::string unique = std::to_string(GetCurrentProcessId());
    const std::string windows = WindowsFolder(), fonts = ShellPath(CSIDL_FONTS);
    const std::string desktop = ShellPath(CSIDL_DESKTOPDIRECTORY), startup = ShellPath(CSIDL_STARTUP);
    const std::string other = ShellPath(CSIDL_PROGRAMS) + "\\Other Product " + unique;
    std::string own = p.AddAbsolute(p.windowsDir + "\\own.dll", WindowsKindFlag | CreatedFlag);

    // Files and links of the system, the user and another product, named as the engine logs its own.
    ASSERT_TRUE(Exists(windows + "\\win.ini"));
    const std::string font = fonts + "\\VarnelNever" + unique + ".ttf", userLink = desktop + "\\Mine " + unique + ".lnk";
    const std::string startupLink = startup + "\\Mine " + unique + ".lnk", otherLink = other + "\\Other.lnk";
    for (const std::string& f : {font, userLink, startupLink, otherLink}) WriteBytes(f, "theirs");
    p.files.push_back({windows, "win.ini", WindowsKindFlag | CreatedFlag, false});
    p.files.push_back({fonts, font.substr(fonts.size() + 1), FontFlag, false});
    p.files.push_back({desktop, userLink.substr(desktop.size() + 1), 0, false});
    p.shortcuts.push_back({startup, startupLink.substr(startup.size() + 1), false});
    p.shortcuts.push_back({other, "Other.lnk", false});

    // A Run value and a system.ini entry holding what the log says was written, beside a value
    // and an INI entry of the product's own.
    const char RunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string runName = "VarnelVictim" + unique, ownKey = "Software\\Varnel Test " + unique + "\\Own";
    const std::string systemIni = windows + "\\system.ini", section = "VarnelVictim" + unique;
    SavedValue savedRun(HKEY_LOCAL_MACHINE, RunKey, runName);
    SetString(HKEY_LOCAL_MACHINE, RunKey, runName, "C:\\theirs.exe");
    SetString(HKEY_CURRENT_USER, ownKey, "Value", "ours");
    WritePrivateProfileStringA(section.c_str(), "shell", "theirs.exe", systemIni.c_str());
    WritePrivateProfileStringA("Own", "Key", "ours", p.iniFile.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, systemIni.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, p.iniFile.c_str());
    RegistryEntryFields ownValue;
    ownValue.root = RootCurrentUser;
    ownValue.key = ownKey;
    ownValue.name = "Value";
    ownValue.data = Bytes{'o', 'u', 'r', 's'};
    p.registryBlock = MakeRegistryEntries({ownValue});
    p.iniBlock = MakeIniEntries({{EntryRemoveAtUninstall, p.iniFile, "Own", "Key", "ours"}});
    p.registryLog = LogPayload<RegistryEntry>({LoggedValue(RootLocalMachine, RunKey, runName.c_str(), "C:\\theirs.exe"),
                                               LoggedValue(RootCurrentUser, ownKey.c_str(), "Value", "ours")},
                                              PutRegistryLogEntry);
    IniEntry theirs = {EntryRemoveAtUninstall, Text(systemIni), Text(section), Text("shell"), Text("theirs.exe"), Text("")};
    ASSERT_FALSE(p.iniFile.empty());
    IniEntry ours = {EntryRemoveAtUninstall, Text(p.iniFile), Text("Own"), Text("Key"), Text("ours"), Text("")};
    p.iniLog = LogPayload<IniEntry>({theirs, ours}, PutIniLogEntry);

    p.sealed = false;
    p.WriteProgram(FakeEngineImage());
    UninstallData data;
    FormatError error;
    EXPECT_FALSE(LoadUninstallProgram(p.program.c_str(), &data, &error)) << "a log of this version without its checksum";
    EXPECT_NE(std::string(error.message).find("check 7.36"), std::string::npos) << error.message;

    p.sealed = true;
    p.WriteProgram(FakeEngineImage());
    UninstallOutcome outcome = Remove(p);
    EXPECT_EQ(outcome.skipped, 7u) << outcome.firstProblem;
    EXPECT_EQ(UninstallExitCode(&outcome), UninstallExitPartly);
    EXPECT_FALSE(Exists(own)) << "the data names it";
    for (const std::string& f : {windows + "\\win.ini", font, userLink, startupLink, otherLink}) EXPECT_TRUE(Exists(f)) << f;
    std::string value;
    EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, RunKey, runName, &value));
    EXPECT_FALSE(ReadString(HKEY_CURRENT_USER, ownKey, "Value", &value)) << "the product's own value goes";
    char text[64];
    GetPrivateProfileStringA(section.c_str(), "shell", "", text, sizeof text, systemIni.c_str());
    EXPECT_STREQ(text, "theirs.exe");
    GetPrivateProfileStringA("Own", "Key", "", text, sizeof text, p.iniFile.c_str());
    EXPECT_STREQ(text, "");

    WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, systemIni.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, systemIni.c_str());
    for (const std::string& f : {font, userLink, startupLink, otherLink}) DeleteFileA(f.c_str());
    RemoveDirectoryA(other.c_str());
    DeleteKeyTree(HKEY_CURRENT_USER, "Software\\Varnel Test " + unique);
}

// An uninstall program of the version before carries no file list: its log is judged by the
// kind rules alone, as that version did.
TEST(Uninstall, AnEarlierVersionsDataKeepsTheKindRules) {
    for (uint16_t version : {uint16_t{EarliestUninstallDataVersion}, uint16_t{InstallDataVersion}}) {
        Product p;
        p.dataVersion = version;
        p.sealed = version >= SealedLogVersion;
        std::string placed = p.AddAbsolute(p.windowsDir + "\\placed.dll", WindowsKindFlag | CreatedFlag);
        p.files.back().inData = false;
        std::string outside = p.AddAbsolute(p.root + "\\outside.dll", WindowsKindFlag | CreatedFlag);
        p.WriteProgram(FakeEngineImage());
        UninstallOutcome outcome = Remove(p);
        EXPECT_EQ(Exists(placed), version >= NamingUninstallDataVersion) << version;
        EXPECT_TRUE(Exists(outside)) << version << ": not in the Windows folder";
        EXPECT_EQ(outcome.skipped, version >= NamingUninstallDataVersion ? 2u : 1u) << version;
    }
}

// A shared file goes only when nobody counts it any more and this product created it; a file
// that was there before stays whatever its count says.
TEST(Uninstall, SharedFileHistories) {
    struct Case {
        const char* what;
        long countBefore;  // -1: no SharedDLLs value
        bool created;
        bool removed;
        long countAfter;
    } cases[] = {
        {"created, used by another product too", 2, true, false, 1},
        {"created, used by this product only", 1, true, true, -1},
        {"created, never counted (no SharedDLLs key then)", -1, true, true, -1},
        {"there before, its owner counted once", 2, false, false, 1},
        {"there before, count gone down to ours", 1, false, false, -1},
        {"there before, no count at all", -1, false, false, -1},
    };
    for (const Case& c : cases) {
        Product p;
        std::string file = p.AddAbsolute(p.windowsDir + "\\shared.dll",
                                         SharedCountFlag | WindowsKindFlag | (c.created ? CreatedFlag : 0));
        if (c.countBefore >= 0) SetDword(HKEY_LOCAL_MACHINE, SharedDllsKey, file, static_cast<DWORD>(c.countBefore));
        p.WriteProgram(FakeEngineImage());
        UninstallOutcome outcome = Remove(p);
        EXPECT_EQ(Exists(file), !c.removed) << c.what;
        DWORD count = 0;
        bool counted = ReadDword(HKEY_LOCAL_MACHINE, SharedDllsKey, file, &count);
        EXPECT_EQ(counted ? static_cast<long>(count) : -1, c.countAfter) << c.what;
        EXPECT_EQ(UninstallExitCode(&outcome), UninstallExitOk) << c.what;
        EXPECT_EQ(outcome.sharedKept, c.removed ? 0u : 1u) << c.what;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedDllsKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, file.c_str());
            RegCloseKey(key);
        }
    }
}

// A file in use goes at the next restart, its folder after it; the count tells.
TEST(Uninstall, FileInUseIsDeletedAtRestart) {
    Product p;
    std::string busy = p.AddInstalled("Busy\\inuse.dat");
    HANDLE h = CreateFileA(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    p.WriteProgram(FakeEngineImage());
    UninstallOutcome outcome = Remove(p);
    CloseHandle(h);
    EXPECT_EQ(outcome.atRestart, 1u);
    EXPECT_EQ(outcome.failed, 0u);
    EXPECT_EQ(UninstallExitCode(&outcome), UninstallExitRestart);
    EXPECT_TRUE(PendingAtRestart(busy));
    EXPECT_TRUE(PendingAtRestart(p.installDir + "\\Busy"));
}

// What no longer belongs to this installation stays: a directory value or INI entry that now
// holds another directory, an uninstall key taken over by another installation, a Fonts value
// naming another file, and a shared file kept when the user says No.
TEST(Uninstall, LeavesWhatIsNoLongerItsOwn) {
    Product p;
    p.Register();
    SetString(HKEY_CURRENT_USER, p.dirRegKey, "Path", "C:\\Elsewhere");
    WritePrivateProfileStringA("Hello", "Dir", "C:\\Elsewhere", p.iniFile.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, p.iniFile.c_str());
    SetString(HKEY_LOCAL_MACHINE, p.uninstallKey, "UninstallString", "C:\\Elsewhere\\UNINST.EXE");

    std::string font = ShellPath(CSIDL_FONTS) + "\\VarnelOther" + std::to_string(GetCurrentProcessId()) + ".ttf";
    ASSERT_TRUE(CopyFileA(DejaVu, font.c_str(), FALSE));
    p.AddAbsolute(font, FontFlag, "");
    std::string fontValue = FontValueNameOf(font);
    SavedValue savedFont(HKEY_LOCAL_MACHINE, FontsKey, fontValue);
    SetString(HKEY_LOCAL_MACHINE, FontsKey, fontValue, "someone-elses.ttf");

    std::string declined = p.AddAbsolute(p.windowsDir + "\\declined.dll", SharedCountFlag | WindowsKindFlag | CreatedFlag);
    std::string accepted = p.AddAbsolute(p.windowsDir + "\\accepted.dll", SharedCountFlag | WindowsKindFlag | CreatedFlag);
    SetDword(HKEY_LOCAL_MACHINE, SharedDllsKey, declined, 1);
    SetDword(HKEY_LOCAL_MACHINE, SharedDllsKey, accepted, 1);
    p.WriteProgram(FakeEngineImage());

    asked.clear();
    vtest::HookOverride box(g_hooks.messageBox, AnswerNoForDeclined);
    UninstallData data = Load(p);
    g_state.stringLists[8] = data.texts8;
    UninstallOptions options = {false, nullptr};
    UninstallOutcome outcome;
    vtest::HookOverride question(g_frontEnd.removeShared, AskRemoveShared);
    ASSERT_TRUE(OpenUninstallProgress("Hello Uninstall", "Removing"));
    HWND progressWindow = UninstallProgressWindow();
    askedOwner = nullptr;
    RemoveInstallation(&data, &options, &outcome);
    CloseUninstallProgress();
    g_state.stringLists[8] = nullptr;
    ReleaseUninstallData(&data);
    EXPECT_EQ(askedOwner, progressWindow) << "the shared-file question belongs in front of the progress window";

    std::string value;
    EXPECT_TRUE(ReadString(HKEY_CURRENT_USER, p.dirRegKey, "Path", &value));
    char ini[MAX_PATH];
    GetPrivateProfileStringA("Hello", "Dir", "", ini, sizeof ini, p.iniFile.c_str());
    EXPECT_STREQ(ini, "C:\\Elsewhere");
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, p.uninstallKey));
    EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, FontsKey, fontValue, &value));
    EXPECT_EQ(value, "someone-elses.ttf");
    EXPECT_FALSE(Exists(font)) << "the file itself was the installation's";

    EXPECT_NE(asked.find("The shared file " + declined + " is no longer used"), std::string::npos) << asked;
    EXPECT_TRUE(Exists(declined));
    EXPECT_FALSE(Exists(accepted));
    EXPECT_EQ(outcome.sharedKept, 1u);
    EXPECT_EQ(outcome.failed, 0u);
}

// The folders the installation made above its folder go after it, each when empty; a folder the
// log names that does not hold the installation folder stays.
TEST(Uninstall, FoldersMadeAboveTheInstallationGoWhenEmpty) {
    Product p;
    p.AddInstalled("a.dat");
    std::string sibling = TempFolder() + "\\vrnsibling" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(sibling.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(p.windowsDir.c_str(), nullptr));
    p.createdFolders = {sibling, p.windowsDir, p.root};
    p.WriteProgram(FakeEngineImage());
    UninstallData data = Load(p);
    UninstallOptions options = {true, nullptr};
    UninstallOutcome outcome;
    RemoveInstallation(&data, &options, &outcome);
    EXPECT_TRUE(Exists(p.root)) << "nothing goes before the installation folder";
    ASSERT_EQ(DeleteFileOrAtRestart(p.program.c_str()), 0);
    RemoveEmptyInstallFolders(&data, data.programPath, false);
    ReleaseUninstallData(&data);
    EXPECT_FALSE(Exists(p.installDir));
    EXPECT_FALSE(Exists(p.root)) << "made above the installation folder and left empty";
    EXPECT_TRUE(Exists(sibling)) << "does not hold the installation folder";
    EXPECT_TRUE(Exists(p.windowsDir)) << "does not hold the installation folder";
    RemoveDirectoryA(sibling.c_str());
}

// Nothing is acted on unless the whole program and its chain check out.
TEST(Uninstall, RefusesDamagedOrForeignData) {
    struct Case {
        const char* what;
        void (*edit)(Bytes& chain);
        const char* programName;
    } cases[] = {
        {"chain cut short", [](Bytes& c) { c.pop_back(); }, nullptr},
        {"byte behind the end record", [](Bytes& c) { c.push_back(0); }, nullptr},
        {"unknown tag", [](Bytes& c) { c[c.size() - 8] = 0x11; }, nullptr},
        {"no log yet: the slot", [](Bytes& c) {
             uint32_t first = 8 + c[4];  // behind the UninstallDataRecord
             c.resize(first);
             Bytes slot(8, 0);
             EncodeRecordHeader(slot.data(), SlotTag, 0);
             c.insert(c.end(), slot.begin(), slot.end());
         }, nullptr},
        {"program not where its log says", nullptr, "bin\\UNINST.EXE"},
        {"no log beside the program", nullptr, nullptr},
        // A changed letter leaves a well-formed chain naming another file: only the checksum
        // tells, and the file that the damaged entry would name is not touched.
        {"a name changed", [](Bytes& c) {
             std::string text(c.begin(), c.end());
             c[text.find("hello.exe") + 4] = 'p';
         }, nullptr},
        {"a log of an earlier version, damaged", [](Bytes& c) {
             c.resize(c.size() - 2 * RecordHeaderSize - 4);  // without its checksum record
             c.push_back(0x7F);  // an end record cut short
         }, nullptr},
    };
    for (const Case& c : cases) {
        Product p;
        if (c.programName) p.programName = c.programName;
        std::string file = p.AddInstalled("hello.exe");
        WriteBytes(p.installDir + "\\hellp.exe", "the user's");
        p.program = p.installDir + "\\UNINST.EXE";
        p.WriteProgram(FakeEngineImage(), c.edit);
        if (!c.edit && !c.programName) DeleteFileA(p.log.c_str());
        UninstallData data;
        FormatError error;
        EXPECT_FALSE(LoadUninstallProgram(p.program.c_str(), &data, &error)) << c.what;
        EXPECT_NE(error.message[0], 0) << c.what;
        EXPECT_TRUE(Exists(file)) << c.what;
        EXPECT_TRUE(Exists(p.installDir + "\\hellp.exe")) << c.what;
    }
    Product plain;  // install data without the uninstall program's option
    Bytes setup = FakeEngineImage();
    WriteBytes(plain.program, setup);
    UninstallData data;
    FormatError error;
    EXPECT_FALSE(LoadUninstallProgram(plain.program.c_str(), &data, &error));
}

// --- The program: first stage, private copy, second stage --------------------------------------

namespace {

DWORD RunProgram(const std::string& program, const std::string& arguments, DWORD timeout = 60000) {
    std::string line = "\"" + program + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 999;
    WaitForSingleObject(pi.hProcess, timeout);
    DWORD code = 998;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

bool GoneWithin(const std::string& path, DWORD ms) {
    for (DWORD t = 0; t < ms; t += 100) {
        if (!Exists(path)) return true;
        Sleep(100);
    }
    return !Exists(path);
}

}  // namespace

TEST(UninstallProgram, SilentRunRemovesEverythingAndItself) {
    Product p;
    std::string file = p.AddInstalled("Data\\a.dat");
    p.Register();
    p.WriteProgram(ReadBytes(VARNEL_UNINSTALL_STUB));
    ASSERT_TRUE(Exists(p.log));
    RemoveLeftUninstallCopies();
    const std::vector<std::string> before = UninstallCopyFolders();

    EXPECT_EQ(RunProgram(p.program, "/S"), static_cast<DWORD>(UninstallExitOk));
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, p.uninstallKey));
    // The copy deletes the original after it has ended, then the emptied directory.
    EXPECT_TRUE(GoneWithin(p.installDir, 10000));
    EXPECT_TRUE(Exists(p.root));
    // The copy is deleted as soon as it has ended, its emptied folder at the next start of a
    // setup or an uninstaller (and both at the restart, should the system keep them).
    std::string made;
    for (const std::string& name : UninstallCopyFolders())
        if (std::find(before.begin(), before.end(), name) == before.end()) made = name;
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(GoneWithin(TempFolder() + "\\" + made + "\\_inst1.exe", 10000));
    RemoveLeftUninstallCopies();
    EXPECT_EQ(UninstallCopyFolders(), before) << "nothing is left in the temporary folder";
    EXPECT_TRUE(PendingUninstallCopy()) << "the copy is scheduled for deletion";
}

// A damaged log, and no log at all, remove nothing: not even the program.
TEST(UninstallProgram, DamagedOrMissingLogRemovesNothing) {
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "damaged");
        Product p;
        std::string file = p.AddInstalled("hello.exe");
        p.Register();
        p.WriteProgram(ReadBytes(VARNEL_UNINSTALL_STUB), [](Bytes& c) { c[c.size() - 3] = 1; });
        if (missing) DeleteFileA(p.log.c_str());
        EXPECT_EQ(RunProgram(p.program, "/S"), static_cast<DWORD>(UninstallExitDamaged));
        Sleep(500);
        EXPECT_TRUE(Exists(file));
        EXPECT_TRUE(Exists(p.program));
        EXPECT_EQ(Exists(p.log), !missing);
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, p.uninstallKey));
    }
}
