/*
 * Settles whether a run is per-user and turns that choice into registry roots and shell folders.
 * DecideScope stores the answer in g_state.perUser, which ScopeRoot, ScopedRoot and
 * ScopeShellFolder read on each call, so their results count only once it has run; OpenJournal
 * picks its place by the same flag. UserScopePossible walks the file list for entries that rule
 * out a single user, and reports a blocking font through g_state.errorFileName, which DecideScope
 * and RefuseUserFonts clear beforehand and test afterwards.
 */
#include "install/install_scope.h"

#include <shlobj.h>

#include <cstring>

#include "format/file_entry.h"
#include "format/install_data.h"
#include "format/registry_entries.h"
#include "format/string_list.h"
#include "format/ui_contract.h"
#include "format/uninstall_log.h"
#include "install/components.h"
#include "install/destination.h"
#include "install/protected_folders.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/path_edit.h"

namespace varnel {

HKEY ScopeRoot() { return g_state.perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

int ScopedRoot(uint32_t index, char* key, size_t size) {
    if (index == RootAllUsers) return g_state.perUser ? RootCurrentUser : RootLocalMachine;
    if (index != RootClassesRoot || !g_state.perUser) return static_cast<int>(index);
    // HKCR shows HKLM's classes under the user's own: one user's are HKCU\Software\Classes.
    static const char classes[] = "Software\\Classes\\";
    const size_t n = sizeof classes - 1, length = std::strlen(key);
    // The prefix is 17 characters, so a key of 4 needs a buffer of at least 22 with the
    // terminator. On -1 the key is left unchanged.
    if (n + length >= size) return -1;
    // Source and destination overlap, hence memmove; length + 1 carries the terminator along.
    std::memmove(key + n, key, length + 1);
    std::memcpy(key, classes, n);
    return RootCurrentUser;
}

int ScopeShellFolder(int csidl) {
    if (g_state.perUser) return csidl;
    switch (csidl) {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY: return CSIDL_COMMON_DESKTOPDIRECTORY;
        case CSIDL_PROGRAMS: return CSIDL_COMMON_PROGRAMS;
        case CSIDL_STARTMENU: return CSIDL_COMMON_STARTMENU;
        case CSIDL_STARTUP: return CSIDL_COMMON_STARTUP;
        default: return csidl;
    }
}

bool PerUserFontsExist() {
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    // A failed version query counts as no per-user fonts.
    return g_hooks.getVersionEx(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 10 &&
           v.dwBuildNumber >= 17763;
}

bool UserFontFolder(char* out) {
    return ShellFolder(CSIDL_LOCAL_APPDATA, out) && AppendPathPart(out, "Microsoft\\Windows\\Fonts");
}

bool UserScopePossible() {
    InstallState& s = g_state;
    const FileEntry* entry = s.fileList;
    const bool fonts = PerUserFontsExist();
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        if (EntryByte(entry, EntryInstallModeOffset) == InstallExternal) continue;
        const uint8_t kind = EntryByte(entry, EntryDestinationKindOffset);
        // These refusals leave errorFileName alone; callers tell them from a font's refusal by
        // that.
        if (kind == KindWindowsDir || kind == KindSharedFile || EntryByte(entry, EntrySharedCountOffset) == 1) return false;
        // A font of a component left out stops nothing; RefuseUserFonts catches one chosen later.
        if (kind == KindFontsDir && !fonts && FileChosen(i)) {
            SetErrorFileName(EntryString(entry, StringRelativeName));
            return false;
        }
    }
    return true;
}

int RefuseUserFonts() {
    // Cleared first because UserScopePossible never clears it: an old name would pass for a
    // refused font. The call must also stay ahead of the name test in the condition below. A
    // refusal that names no font gives 0.
    g_state.errorFileName[0] = 0;
    return g_state.perUser && !UserScopePossible() && g_state.errorFileName[0] ? MessageFontForAllUsers : 0;
}

namespace {

// True when the product's uninstall entry is registered below `root`.
bool RegisteredBelow(HKEY root) {
    char keyPath[UninstallKeyPathSize];
    HKEY key;
    // Without an uninstall name the product counts as not registered. The key is opened only to
    // see that it exists, in the registry view of this run.
    if (!g_state.uninstallName || !MakeUninstallKeyPath(g_state.uninstallName, keyPath, sizeof keyPath) ||
        RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE | g_state.registryView, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

int DecideScope(int wish) {
    InstallState& s = g_state;
    s.errorFileName[0] = 0;
    // This settles "user" and "machine" setups, for which `wish` is ignored. For a "choose" setup
    // without a wish, a registration under both roots or neither decides nothing, and the
    // elevation does.
    bool perUser = s.installScope == ScopeUser;
    if (s.installScope == ScopeChoose) {
        if (wish != WishNone)
            perUser = wish == WishCurrentUser;
        else if (RegisteredBelow(HKEY_CURRENT_USER) != RegisteredBelow(HKEY_LOCAL_MACHINE))
            perUser = RegisteredBelow(HKEY_CURRENT_USER);
        else
            perUser = !g_hooks.runsElevated();
        // Only-for-me is not offered where the files need all users; a font asked for one user
        // on a Windows without per-user fonts stops the run below.
        if (perUser && !UserScopePossible() && !(wish == WishCurrentUser && s.errorFileName[0])) perUser = false;
    }
    // Must be stored before the calls below, as RefuseUserFonts reads it from g_state.
    s.perUser = perUser;
    // The folder offered follows the scope (#Program Files# is the user's in a per-user run).
    ExpandFolderMacros(StringListText(s.extraDataBlock, ProductDefaultDir), s.installDir);
    if (!perUser) return 0;
    if (const int refused = RefuseUserFonts()) return refused;
    char folder[PathCapacity];
    FolderOfMacro(0, folder);
    if (!folder[0]) return MessageNoUserPrograms;
    return 0;
}

}  // namespace varnel
