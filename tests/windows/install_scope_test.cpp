// For whom a run installs, and what the scope decides: the roots of registry entries, the
// program folder and the font folder of one user, and a per-user font's value.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "format/install_data.h"
#include "format/registry_entries.h"
#include "format/uninstall_log.h"
#include "install/components.h"
#include "install/fonts.h"
#include "install/install_scope.h"
#include "install/protected_folders.h"
#include "install_fixture.h"
#include "win/directories.h"
#include "win/hooks.h"
#include "win/install_state.h"

using namespace varnel;
using namespace vtest;

namespace {

BOOL g_elevated = TRUE;
DWORD g_major = 6, g_build = 7601;
BOOL WINAPI FakeElevation() { return g_elevated; }
BOOL WINAPI FakeVersion(LPOSVERSIONINFOA info) {
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->dwMajorVersion = g_major;
    info->dwMinorVersion = g_major == 6 ? 1 : 0;
    info->dwBuildNumber = g_build;
    return TRUE;
}

std::string Shell(int csidl) {
    char path[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE);
    return path;
}

const char Product[] = "Varnel Scope Test";

struct InstallScopeTest : ::testing::Test {
    void SetUp() override {
        ResetEngine();
        g_hooks.runsElevated = FakeElevation;
        g_hooks.getVersionEx = FakeVersion;
        g_state.uninstallName = Product;
    }
    void TearDown() override {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteKeyA(root, key.c_str());
        g_state.uninstallName = nullptr;
        RestorePlatformHooks();
    }
    ScratchFolder scratch;
    const std::string key = std::string(UninstallKeyPrefix) + Product;
};

TestFile Of(uint8_t kind, bool counted = false) {
    TestFile f;
    f.fields.strings[StringRelativeName] = kind == KindFontsDir ? "scope.ttf" : "scope.dll";
    f.fields.destinationKind = kind;
    f.fields.sharedCount = counted ? 1 : 0;
    f.contents = "x";
    return f;
}

// The scope a setup takes: a "user" or "machine" setup its own; a "choose" one what the command
// line asks, else the scope in which the product is registered, else all users with an
// administrator's rights and the user without; only-for-me never where the files need all
// users, and a per-user font before Windows 10 build 17763 stops the run (36, naming it).
TEST_F(InstallScopeTest, TheScopeOfTheRun) {
    enum Registered { Nowhere, ForUser, ForAll };
    const struct Case {
        const char* what;
        uint8_t scope;
        int wish;
        BOOL elevated;
        Registered registered;
        int kind;  // -1: only an installation-folder file
        DWORD build;
        int perUser, result;
    } cases[] = {
        {"machine", ScopeMachine, WishNone, FALSE, Nowhere, -1, 7601, 0, 0},
        {"user", ScopeUser, WishNone, TRUE, Nowhere, -1, 7601, 1, 0},
        {"choose, an administrator", ScopeChoose, WishNone, TRUE, Nowhere, -1, 7601, 0, 0},
        {"choose, a standard user", ScopeChoose, WishNone, FALSE, Nowhere, -1, 7601, 1, 0},
        {"choose /ALLUSERS", ScopeChoose, WishAllUsers, FALSE, Nowhere, -1, 7601, 0, 0},
        {"choose /CURRENTUSER", ScopeChoose, WishCurrentUser, TRUE, Nowhere, -1, 7601, 1, 0},
        {"choose, registered for the user", ScopeChoose, WishNone, TRUE, ForUser, -1, 7601, 1, 0},
        {"choose, registered for all", ScopeChoose, WishNone, FALSE, ForAll, -1, 7601, 0, 0},
        {"choose, a shared file", ScopeChoose, WishCurrentUser, FALSE, Nowhere, KindSharedFile, 7601, 0, 0},
        {"choose, a Windows file", ScopeChoose, WishNone, FALSE, Nowhere, KindWindowsDir, 7601, 0, 0},
        {"choose, a font on Windows 7", ScopeChoose, WishNone, FALSE, Nowhere, KindFontsDir, 7601, 0, 0},
        {"choose /CURRENTUSER, a font on Windows 7", ScopeChoose, WishCurrentUser, TRUE, Nowhere, KindFontsDir, 7601, 1,
         MessageFontForAllUsers},
        {"user, a font on Windows 7", ScopeUser, WishNone, FALSE, Nowhere, KindFontsDir, 7601, 1, MessageFontForAllUsers},
        {"user, a font on Windows 10 1809", ScopeUser, WishNone, FALSE, Nowhere, KindFontsDir, 17763, 1, 0},
        {"user, a font on Windows 10 1803", ScopeUser, WishNone, FALSE, Nowhere, KindFontsDir, 17134, 1,
         MessageFontForAllUsers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TestFile> files = {TestFile{}};
        files[0].fields.strings[StringRelativeName] = "app.exe";
        files[0].contents = "MZ";
        if (c.kind >= 0) files.push_back(Of(static_cast<uint8_t>(c.kind)));
        TestInstall install(scratch, files, scratch.path());
        g_state.uninstallName = Product;
        g_state.installScope = c.scope;
        g_elevated = c.elevated;
        g_major = c.build > 7601 ? 10 : 6;
        g_build = c.build;
        HKEY k;
        if (c.registered != Nowhere) {
            RegCreateKeyA(c.registered == ForUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, key.c_str(), &k);
            RegCloseKey(k);
        }
        EXPECT_EQ(DecideScope(c.wish), c.result);
        EXPECT_EQ(g_state.perUser, c.perUser);
        if (c.result == MessageFontForAllUsers) {
            EXPECT_STREQ(g_state.errorFileName, "scope.ttf");
        }
        EXPECT_EQ(ScopeRoot(), c.perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteKeyA(root, key.c_str());
    }
}

// A font of a component left out neither stops a per-user run nor makes a "choose" setup take
// all users; once chosen, it is refused (36) in a per-user run, and not in one for all users.
TEST_F(InstallScopeTest, FontsOfComponentsLeftOutDecideNothing) {
    static const uint8_t owners[] = {NoComponent, 1};
    static const char name[] = "fonts";
    for (uint8_t scope : {ScopeUser, ScopeChoose}) {
        SCOPED_TRACE(int{scope});
        std::vector<TestFile> files = {TestFile{}, Of(KindFontsDir)};
        files[0].fields.strings[StringRelativeName] = "app.exe";
        TestInstall install(scratch, files, scratch.path());
        g_state.installScope = scope;
        g_state.componentCount = 1;
        g_state.components[0] = {name, name, name, 0};
        g_state.entryComponents = owners;
        g_state.chosenComponents = 0;
        g_elevated = FALSE;
        EXPECT_EQ(DecideScope(WishNone), 0);
        EXPECT_TRUE(g_state.perUser);
        EXPECT_EQ(RefuseUserFonts(), 0);
        ChooseComponent(0, true);
        EXPECT_EQ(RefuseUserFonts(), MessageFontForAllUsers);
        EXPECT_STREQ(g_state.errorFileName, "scope.ttf");
        g_state.perUser = 0;
        EXPECT_EQ(RefuseUserFonts(), 0);
        g_state.componentCount = 0;
        g_state.entryComponents = nullptr;
    }
}

// One user's programs go to %LOCALAPPDATA%\Programs (Wine has no known folder for it), a
// protected folder, fonts to the user's font folder; the registry roots of the install data
// become those of the scope.
TEST_F(InstallScopeTest, PlacesAndRootsOfEachScope) {
    const std::string local = Shell(CSIDL_LOCAL_APPDATA);
    char folder[MAX_PATH];
    g_state.perUser = 1;
    FolderOfMacro(0, folder);
    EXPECT_EQ(std::string(folder), local + "\\Programs");
    ExpandFolderMacros("#Program Files#\\Scope", folder);
    EXPECT_EQ(std::string(folder), local + "\\Programs\\Scope");
    ASSERT_TRUE(UserFontFolder(folder));
    EXPECT_EQ(std::string(folder), local + "\\Microsoft\\Windows\\Fonts");
    g_state.perUser = 0;
    FolderOfMacro(0, folder);
    EXPECT_EQ(std::string(folder).find(local), std::string::npos);
    // Every per-user product shares the folder: never one installation's own.
    EXPECT_TRUE(IsProtectedFolder((local + "\\Programs").c_str()));
    EXPECT_FALSE(IsProtectedFolder((local + "\\Programs\\Scope").c_str()));

    const struct {
        uint8_t perUser;
        uint32_t index;
        const char *key, *keyWritten;
        int root;
    } roots[] = {
        {0, RootAllUsers, "Software\\Scope", "Software\\Scope", RootLocalMachine},
        {1, RootAllUsers, "Software\\Scope", "Software\\Scope", RootCurrentUser},
        {0, RootClassesRoot, ".scope", ".scope", RootClassesRoot},
        {1, RootClassesRoot, ".scope", "Software\\Classes\\.scope", RootCurrentUser},
        {1, RootLocalMachine, "Software\\Scope", "Software\\Scope", RootLocalMachine},
        {1, RootCurrentUser, "Software\\Scope", "Software\\Scope", RootCurrentUser},
    };
    for (const auto& r : roots) {
        SCOPED_TRACE(r.keyWritten);
        g_state.perUser = r.perUser;
        char key[MaxRegistryKeyText + 1];
        lstrcpynA(key, r.key, sizeof key);
        EXPECT_EQ(ScopedRoot(r.index, key, sizeof key), r.root);
        EXPECT_STREQ(key, r.keyWritten);
    }
    char full[24] = "0123456789";  // "Software\Classes\" and this do not fit
    g_state.perUser = 1;
    EXPECT_EQ(ScopedRoot(RootClassesRoot, full, sizeof full), -1);

    // The shortcut folders: the all-users ones for all users.
    EXPECT_EQ(ScopeShellFolder(CSIDL_PROGRAMS), CSIDL_PROGRAMS);
    g_state.perUser = 0;
    EXPECT_EQ(ScopeShellFolder(CSIDL_PROGRAMS), CSIDL_COMMON_PROGRAMS);
    EXPECT_EQ(ScopeShellFolder(CSIDL_DESKTOP), CSIDL_COMMON_DESKTOPDIRECTORY);
    EXPECT_EQ(ScopeShellFolder(CSIDL_STARTUP), CSIDL_COMMON_STARTUP);
}

// A font for one user is named by its full path below HKCU, and nothing of it below HKLM.
TEST_F(InstallScopeTest, PerUserFontValueNamesItsFullPath) {
    const std::string source = HostPath(VARNEL_DEJAVU_FONT);
    if (!Exists(source)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::string font = scratch / "DejaVuSans.ttf";
    ASSERT_TRUE(CopyFileA(source.c_str(), font.c_str(), FALSE));
    std::string before;
    const bool machineHad = ReadString(HKEY_LOCAL_MACHINE, FontsKeyPath(), "DejaVu Sans (TrueType)", &before);
    g_state.perUser = 1;
    ASSERT_TRUE(InstallFont(font.c_str()));
    std::string data, after;
    EXPECT_TRUE(ReadString(HKEY_CURRENT_USER, FontsKeyPath(), "DejaVu Sans (TrueType)", &data));
    EXPECT_EQ(data, font);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, FontsKeyPath(), "DejaVu Sans (TrueType)", &after), machineHad);
    EXPECT_EQ(after, before);
    DeleteValue(HKEY_CURRENT_USER, FontsKeyPath(), "DejaVu Sans (TrueType)");
    RemoveFontResourceA(font.c_str());
}

}  // namespace
