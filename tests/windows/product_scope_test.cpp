// The product scope: what an install data with its installation folder lets a journal or a log
// touch, judged against the real folders of the prefix.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "format/registry_entries_writer.h"
#include "install/fonts.h"
#include "install/product_scope.h"
#include "install_fixture.h"
#include "win/install_state.h"

using namespace varnel;
using namespace vtest;

namespace {

// The lookup's result is not checked. The buffer starts zeroed, so a folder that cannot be found
// gives an empty string instead of stray bytes, and a path built on it then begins with a
// backslash.
std::string Folder(int csidl) {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
    return path;
}

std::string WindowsDir() {
    char path[MAX_PATH];
    GetWindowsDirectoryA(path, MAX_PATH);
    return path;
}

std::string SystemDir() {
    char path[MAX_PATH];
    GetSystemDirectoryA(path, MAX_PATH);
    return path;
}

// Many programs keep values in this key, so the tests expect only the product's own value in it to
// be allowed, not the key as a whole.
const char RunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The last part of this path has to match the uninstallName that SetUp puts in the state. If the
// two differ, the checks on the product's own uninstall key fail.
const char UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Scope Product";
// SetUp writes this key under the current user only, which lets the registry test use the same
// path under another root as a refused case.
const char OwnKey[] = "Software\\Scope Publisher\\Scope Product";

// Copies the characters without a terminating null, so the data is exactly as long as the text.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Holds the install data that the scope is judged by. SetUp stores raw pointers to these buffers
// in g_state, so they are members and not locals of SetUp: they have to stay alive and unmoved
// through the test body.
struct ProductScope : ::testing::Test {
    Bytes list, registry, ini;
    // Two levels below Program Files on purpose: the publisher's folder in between serves as the
    // case of a parent that is created on the way.
    std::string installDir = Folder(CSIDL_PROGRAM_FILES) + "\\Scope Publisher\\Scope Product";
    // The file name repeats the fonts entry of the list in SetUp, while the font copied there
    // carries a different name inside.
    std::string font = Folder(CSIDL_FONTS) + "\\VarnelScope.ttf";

    void SetUp() override {
        ResetEngine();
        auto entry = [](const char* name, uint8_t kind, uint8_t shared = 0) {
            FileEntryFields f;
            f.strings[StringRelativeName] = name;
            f.destinationKind = kind;
            f.sharedCount = shared;
            return f;
        };
        // The only entry with shortcut texts. From these come the allowed "Scope App.lnk" on the
        // desktop and "Scope.lnk" in the "Scope Test" group; other links in the same places are
        // refused.
        FileEntryFields app = entry("app.exe", KindInstallDir);
        app.strings[StringShortcutName] = "Scope";
        app.strings[StringGroupName] = "Scope Test";
        app.strings[StringDesktopShortcutName] = "Scope App";
        AppendFileEntry(list, app, 0);
        AppendFileEntry(list, entry("scope_w.dll", KindWindowsDir), 0);
        // A shared file with a count of 1. It is expected in the system folder, and its full path
        // there is the name of its value under SharedDLLs.
        AppendFileEntry(list, entry("scope_s.dll", KindSharedFile, 1), 0);
        AppendFileEntry(list, entry("VarnelScope.ttf", KindFontsDir), 0);
        // One entry for each of three roots. The tests rely on this spread: a path named under one
        // root must not open the same path under another. The empty value name in the last entry
        // stands for the key's default value.
        registry = MakeRegistryEntries({
            {RootCurrentUser, ValueSz, EntryRemoveAtUninstall, OwnKey, "Path", Text("#Install#")},
            {RootLocalMachine, ValueSz, EntryRemoveAtUninstall, RunKey, "ScopeApp", Text("#Install#\\app.exe")},
            {RootClassesRoot, ValueSz, EntryRemoveAtUninstall, ".scope", "", Text("Scope.Document")},
        });
        // Three kinds of location: a bare name, which means the Windows folder; a path through the
        // installation folder; and win.ini, which belongs to Windows, so a stricter rule is
        // expected for it.
        ini = MakeIniEntries({{EntryRemoveAtUninstall, "scope.ini", "Paths", "Home", "#Install#"},
                              {EntryRemoveAtUninstall, "#Install#\\app.ini", "Paths", "Home", "#Install#"},
                              {EntryRemoveAtUninstall, "win.ini", "Scope", "Home", "#Install#"}});
        InstallState& s = g_state;
        // Pointers are taken only after the last append, because a growing buffer may move its
        // bytes.
        s.fileList = reinterpret_cast<FileEntry*>(list.data());
        // Has to equal the number of AppendFileEntry calls above; the list is handed over as a
        // bare pointer with no length of its own.
        s.fileCount = 4;
        s.registryEntries = registry.data();
        s.registryEntriesLength = static_cast<uint32_t>(registry.size());
        s.iniEntries = ini.data();
        s.iniEntriesLength = static_cast<uint32_t>(ini.size());
        s.uninstallName = "Scope Product";
        // The two options go with the registry and INI places set below, where the installation
        // folder is recorded. The tests expect the Dir key and scopedir.ini to be allowed although
        // no registry or INI entry names them.
        s.optionFlags = OptionDirRegistry | OptionDirIni;
        s.dirRegRoot = RootLocalMachine;
        s.dirRegKey = const_cast<char*>("Software\\Scope Publisher\\Dir");
        s.dirRegValue = const_cast<char*>("");
        s.dirIniFile = const_cast<char*>("scopedir.ini");
        s.dirIniSection = const_cast<char*>("Scope");
        s.dirIniKey = const_cast<char*>("Dir");
    }
    // Ends the scope first and then resets the state, so that no pointer to this fixture's buffers
    // stays in g_state once they are destroyed.
    void TearDown() override {
        EndProductScope();
        ResetInstallState();
    }
};

TEST_F(ProductScope, FilesAndFolders) {
    const std::string source = HostPath(VARNEL_DEJAVU_FONT);
    // Exists is tested first, so a host without the font skips the copy and only the check that
    // depends on it is left out. The copy must still be there when the Fonts value is checked
    // below.
    const bool haveFont = Exists(source) && CopyFileA(source.c_str(), font.c_str(), FALSE);
    // The folder is given with a trailing backslash here and without one in the next test; both
    // forms have to be accepted.
    ASSERT_TRUE(BeginProductScope((installDir + "\\").c_str()));
    const std::string win = WindowsDir(), programs = Folder(CSIDL_COMMON_PROGRAMS), desktop = Folder(CSIDL_COMMON_DESKTOPDIRECTORY);
    // Refused paths mostly sit one detail away from an allowed one. For example, scope_w.dll also
    // passes as scope_w.$$A and scope_w.$$0, the temporary and backup names, but not as
    // scope_w.$$$.
    const struct {
        std::string path;
        bool allowed;
    } files[] = {
        {installDir + "\\app.exe", true},
        {installDir + "\\data\\any.txt", true},
        {installDir + "\\UNINST.EXE", true},
        {win + "\\scope_w.dll", true},
        {win + "\\SCOPE_W.DLL", true},
        {win + "\\scope_w.$$A", true},
        {win + "\\scope_w.$$0", true},
        {SystemDir() + "\\scope_s.dll", true},
        {font, true},
        {desktop + "\\Scope App.lnk", true},
        {programs + "\\Scope Test\\Scope.lnk", true},
        {programs + "\\Scope Test\\Scope.$$0", true},
        {win + "\\scope.ini", true},
        {win + "\\scopedir.ini", true},
        {installDir, false},
        {installDir + "X\\app.exe", false},  // a sibling folder sharing the name's start
        {installDir + "\\sub\\..\\..\\Other\\x.exe", false},
        {installDir + "\\sub/x.exe", false},
        {installDir + "\\x.exe.", false},
        {win + "\\win.ini", false},
        {win + "\\system.ini", false},
        {win + "\\scope_w.$$$", false},
        {win + "\\notepad.exe", false},
        {SystemDir() + "\\scope_w.dll", false},  // a name of the list, in another kind's folder
        {Folder(CSIDL_FONTS) + "\\DejaVuSans.ttf", false},
        {desktop + "\\My Notes.lnk", false},
        {Folder(CSIDL_STARTUP) + "\\Helper.lnk", false},
        {programs + "\\Other Product\\Other.lnk", false},
        {programs + "\\Scope Test\\Other.lnk", false},
    };
    for (const auto& f : files) EXPECT_EQ(ScopeAllowsFile(f.path.c_str()), f.allowed) << f.path;

    // Cuts the last part off: "...\Scope Publisher\Scope Product" becomes "...\Scope Publisher".
    // Its first three characters, such as "C:\", give the drive root used as a refused case below.
    const std::string above = installDir.substr(0, installDir.rfind('\\'));
    const struct {
        std::string path;
        bool allowed;
    } folders[] = {
        {installDir, true},
        {installDir + "\\", true},
        {installDir + "\\data", true},
        {above, true},  // created on the way to the installation folder
        {programs + "\\Scope Test", true},
        {Folder(CSIDL_PROGRAM_FILES), false},
        {above.substr(0, 3), false},
        {programs, false},
        {programs + "\\Other Product", false},
        {win, false},
        {desktop, false},
        {Folder(CSIDL_FONTS), false},
    };
    // The installation folder itself passes here though ScopeAllowsFile refuses it above: the same
    // path is judged by whether it is used as a file or as a folder.
    for (const auto& f : folders) EXPECT_EQ(ScopeAllowsFolder(f.path.c_str()), f.allowed) << f.path;

    // The Fonts value of the font the list names, under the name its file gives.
    if (haveFont) {
        // The value name comes from inside the font and not from the file name VarnelScope.ttf,
        // which is why a real font is needed.
        EXPECT_TRUE(ScopeAllowsRegistry(HKEY_LOCAL_MACHINE, FontsKeyPath(), "DejaVu Sans (TrueType)", false));
        DeleteFileA(font.c_str());
    }
    EXPECT_FALSE(ScopeAllowsRegistry(HKEY_LOCAL_MACHINE, FontsKeyPath(), "Arial (TrueType)", false));
}

TEST_F(ProductScope, RegistryAndIni) {
    ASSERT_TRUE(BeginProductScope(installDir.c_str()));
    const std::string shared = SystemDir() + "\\scope_s.dll";
    const std::string uninstallValue = std::string(UninstallKey);
    // A null name has two meanings, told apart by wholeKey: with false it is the key's default
    // value, with true the key itself. So ".scope" is tried both ways.
    const struct {
        HKEY root;
        std::string key;
        const char* name;
        bool wholeKey, allowed;
    } values[] = {
        {HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName", false, true},
        {HKEY_LOCAL_MACHINE, UninstallKey, nullptr, true, true},
        {HKEY_LOCAL_MACHINE, uninstallValue + "\\Extra", "x", false, true},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", shared.c_str(), false, true},
        {HKEY_CURRENT_USER, OwnKey, "Path", false, true},
        {HKEY_CURRENT_USER, "software\\scope publisher\\scope product", "PATH", false, true},
        {HKEY_CURRENT_USER, OwnKey, nullptr, true, true},
        {HKEY_CURRENT_USER, "Software\\Scope Publisher", nullptr, true, true},  // created on the way
        {HKEY_LOCAL_MACHINE, "Software\\Scope Publisher\\Dir", "", false, true},
        {HKEY_LOCAL_MACHINE, "Software\\Scope Publisher\\Dir", nullptr, false, true},
        {HKEY_LOCAL_MACHINE, RunKey, "ScopeApp", false, true},
        {HKEY_CLASSES_ROOT, ".scope", nullptr, false, true},
        {HKEY_CLASSES_ROOT, ".scope", nullptr, true, true},
        {HKEY_CURRENT_USER, OwnKey, "Other", false, true},  // of a key the product writes into
        // Refused.
        {HKEY_LOCAL_MACHINE, OwnKey, "Path", false, false},  // another root
        {HKEY_CURRENT_USER, "\\Software\\Scope Publisher\\Scope Product", "Path", false, false},
        {HKEY_CURRENT_USER, "Software\\\\Scope Publisher\\Scope Product", "Path", false, false},
        {HKEY_CURRENT_USER, "Software\\Scope Publisher\\Scope Product\\", "Path", false, false},
        {HKEY_LOCAL_MACHINE, "Software", nullptr, true, false},
        {HKEY_CURRENT_USER, "Software", nullptr, true, false},
        {HKEY_LOCAL_MACHINE, "Software\\Victim", nullptr, true, false},
        {HKEY_LOCAL_MACHINE, "Software\\Victim", "Value", false, false},
        {HKEY_CURRENT_USER, "Software\\VictimU", nullptr, true, false},
        {HKEY_LOCAL_MACHINE, RunKey, "Evil", false, false},
        {HKEY_LOCAL_MACHINE, RunKey, nullptr, true, false},  // other programs' values live there
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", nullptr, true, false},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", nullptr, true, false},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other", "DisplayName", false, false},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", "C:\\x\\other.dll", false, false},
        {HKEY_USERS, OwnKey, "Path", false, false},
    };
    for (const auto& v : values)
        EXPECT_EQ(ScopeAllowsRegistry(v.root, v.key.c_str(), v.name, v.wholeKey), v.allowed)
            << v.key << " / " << (v.name ? v.name : "(null)") << (v.wholeKey ? " whole" : "");

    const std::string win = WindowsDir();
    // A null key means the whole section, and a null section the whole file. A bare file name
    // counts as one in the Windows folder, so scope.ini passes there but not inside the
    // installation folder.
    const struct {
        std::string file;
        const char* section;
        const char* key;
        bool allowed;
    } entries[] = {
        {"scope.ini", "Paths", "Home", true},
        {"SCOPE.INI", "paths", "home", true},
        {win + "\\scope.ini", "Paths", "Home", true},
        {"scope.ini", "Paths", nullptr, true},
        {"scope.ini", nullptr, nullptr, true},
        {"scopedir.ini", "Scope", "Dir", true},
        {"scope.ini", "Paths", "Other", true},  // of a file the product writes into
        {"scope.ini", "Other", nullptr, true},
        {"win.ini", "Scope", "Home", true},
        {"win.ini", "Scope", "Other", false},   // in the files Windows shares only what is named
        {"win.ini", "Paths", "Home", false},
        {"win.ini", "Scope", nullptr, true},    // a section the product made
        {"win.ini", nullptr, nullptr, false},
        {"system.ini", "boot", "shell", false},
        {installDir + "\\scope.ini", "Paths", "Home", false},
        {win + "\\sub\\..\\scope.ini", "Paths", "Home", false},
    };
    for (const auto& e : entries)
        EXPECT_EQ(ScopeAllowsIni(e.file.c_str(), e.section, e.key), e.allowed)
            << e.file << " [" << (e.section ? e.section : "(file)") << "] " << (e.key ? e.key : "");
}

// An upgrade into another folder: the earlier folder is the product's too, with the entries
// whose texts name the installation folder; and the installed uninstall program's data names
// files as the setup's does.
TEST_F(ProductScope, ASecondFolderAndASecondInstallData) {
    const std::string earlier = Folder(CSIDL_PROGRAM_FILES) + "\\Scope Publisher\\Old Product";
    ASSERT_TRUE(BeginProductScope(installDir.c_str()));
    EXPECT_TRUE(ScopeAllowsIni((installDir + "\\app.ini").c_str(), "Paths", "Home"));
    // The same three checks run twice. The first pass expects refusal and then adds the folder;
    // the second expects them to pass, so the added folder alone accounts for the change.
    for (bool added : {false, true}) {
        EXPECT_EQ(ScopeAllowsFile((earlier + "\\app.exe").c_str()), added);
        EXPECT_EQ(ScopeAllowsFolder(earlier.c_str()), added);
        EXPECT_EQ(ScopeAllowsIni((earlier + "\\app.ini").c_str(), "Paths", "Home"), added);
        if (!added) {
            // Both refused calls come before the good one, which also shows that a refused folder
            // does not use up the place for the second one.
            EXPECT_FALSE(AddEarlierFolderToScope(WindowsDir().c_str()));
            EXPECT_FALSE(AddEarlierFolderToScope((earlier + "\\..\\Old Product").c_str()));
            ASSERT_TRUE(AddEarlierFolderToScope(earlier.c_str()));
        }
    }
    EXPECT_TRUE(ScopeAllowsFile((installDir + "\\app.exe").c_str()));
    EXPECT_FALSE(ScopeAllowsFile((WindowsDir() + "\\win.ini").c_str()));
    EXPECT_FALSE(AddEarlierFolderToScope((earlier + "2").c_str())) << "two folders at most";

    // The installed uninstall program's data beside the running setup's: its names count too.
    Bytes installedList;
    FileEntryFields old;
    old.strings[StringRelativeName] = "old_w.dll";
    old.destinationKind = KindWindowsDir;
    AppendFileEntry(installedList, old, 0);
    // Zeroed so that the source brings a file list and nothing else: its remaining fields stay
    // null or zero.
    ScopeSource installed = {};
    installed.fileList = reinterpret_cast<const FileEntry*>(installedList.data());
    installed.fileCount = 1;
    const std::string oldFile = WindowsDir() + "\\old_w.dll";
    // Checked before and after the source is added, so the permission can only come from the
    // second list. The last check shows that the first list still counts.
    EXPECT_FALSE(ScopeAllowsFile(oldFile.c_str()));
    ASSERT_TRUE(AddProductScopeSource(installed));
    EXPECT_TRUE(ScopeAllowsFile(oldFile.c_str()));
    EXPECT_TRUE(ScopeAllowsFile((WindowsDir() + "\\scope_w.dll").c_str()));
}

TEST_F(ProductScope, RefusesEverythingWithoutASoundFolder) {
    const std::string windows = WindowsDir();
    // In order: a relative path, the Windows folder, Program Files itself, a drive root, a path
    // with dot-dot and one with a forward slash. The dot-dot path leads back to the proper
    // installation folder, yet its spelling alone has it refused.
    for (const std::string& folder : {std::string("App"), windows, Folder(CSIDL_PROGRAM_FILES), std::string("C:\\"),
                                      installDir + "\\sub\\..", installDir + "/x"}) {
        EXPECT_FALSE(BeginProductScope(folder.c_str())) << folder;
        EXPECT_FALSE(ScopeAllowsFile((windows + "\\win.ini").c_str())) << folder;
        // This file and the uninstall key below are allowed in the other tests; after a failed
        // begin even they have to be refused.
        EXPECT_FALSE(ScopeAllowsFile((installDir + "\\app.exe").c_str())) << folder;
        EXPECT_FALSE(ScopeAllowsRegistry(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName", false)) << folder;
    }
}

}  // namespace
