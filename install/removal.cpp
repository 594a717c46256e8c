#include "install/removal.h"

#include <cstring>

#include "install/front_end.h"

#include "format/font_name.h"
#include "format/registry_entries.h"
#include "install/fonts.h"
#include "install/install_scope.h"
#include "install/registry_entries_removal.h"
#include "install/registry_removal.h"
#include "install/run_log.h"
#include "install/uninstall_paths.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/restart_replace.h"
#include "win/shell_helpers.h"
#include "win/wow64.h"

namespace varnel {

namespace {

LONG SetValueDirectly(HKEY root, const char* keyPath, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    LONG r = RegOpenKeyExA(root, keyPath, 0, KEY_SET_VALUE | RegistryView(), &key);
    if (r != ERROR_SUCCESS) return r;
    r = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    LogRegistryValue(false, root, keyPath, name, r);
    return r;
}

LONG DeleteValueDirectly(HKEY root, const char* keyPath, const char* name) {
    HKEY key;
    LONG r = RegOpenKeyExA(root, keyPath, 0, KEY_SET_VALUE | RegistryView(), &key);
    if (r != ERROR_SUCCESS) return r;
    r = RegDeleteValueA(key, name);
    RegCloseKey(key);
    LogRegistryValue(true, root, keyPath, name, r);
    return r;
}

bool WriteIniDirectly(const char* file, const char* section, const char* key, const char* text) {
    const bool written = WritePrivateProfileStringA(section, key, text, file) != FALSE;
    LogIniEntry(file, section, key, text, written);
    return written;
}

const RemovalActions* active = &DirectRemoval;

// --- Shared counts -----------------------------------------------------------------------------

// Gives back this installation's use of a shared file. Returns the count left to others (the
// value is then decremented), 0 when nobody counts the file any more (the value is deleted, or
// there was none), -1 when the value is not a count (left alone; the file is kept).
long ReleaseSharedCount(const char* file) {
    // The value is named by the path as the programs that count it name it.
    char path[PathCapacity];
    HKEY key;
    if (!SpellFor64BitReaders(file, path) ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | RegistryView(), &key) !=
            ERROR_SUCCESS)
        return 0;
    DWORD count = 0, type = 0, size = sizeof count;
    long left = 0;
    LONG r = RegQueryValueExA(key, path, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size);
    RegCloseKey(key);
    if (r == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof count)) {
        left = -1;
    } else if (r == ERROR_SUCCESS && count > 1) {
        count--;
        // A count that cannot be given back keeps the file.
        left = active->setValue(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, path, REG_DWORD, &count, sizeof count) == ERROR_SUCCESS
                   ? static_cast<long>(count)
                   : -1;
    } else if (r == ERROR_SUCCESS) {
        if (active->deleteValue(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, path) != ERROR_SUCCESS) left = -1;
    } else if (r != ERROR_FILE_NOT_FOUND) {
        left = -1;  // a value we cannot read (too large for a count): not ours to judge
    }
    return left;
}

// --- Fonts -------------------------------------------------------------------------------------

// Takes the font out of the running system and deletes its Fonts value, from the key that the
// running platform reads, when the value still names this file.
void RemoveFont(const char* path, const char* valueName) {
    if (RemoveFontResourceA(path)) {
        DWORD_PTR ignored;
        // A hung top-level window must not hold the uninstaller up for good.
        SendMessageTimeoutA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    if (!valueName[0]) return;
    HKEY key;
    if (RegOpenKeyExA(ScopeRoot(), FontsKeyPath(), 0, KEY_QUERY_VALUE | RegistryView(), &key) != ERROR_SUCCESS) return;
    char value[PathCapacity] = "";
    DWORD type = 0, size = sizeof value - 1;
    bool ours = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ);
    RegCloseKey(key);
    value[size < sizeof value ? size : sizeof value - 1] = 0;
    if (ours && (SamePath(value, FontFileName(path)) || SamePath(value, path)))
        active->deleteValue(ScopeRoot(), FontsKeyPath(), valueName);
}

void Count(int result, UninstallOutcome* outcome, const char* path) {
    LogLine(result == 0 ? "Removed: %s" : result == 1 ? "Removed at restart: %s" : "Not removed: %s", path);
    if (result == 0) {
        outcome->removed++;
    } else if (result == 1) {
        outcome->atRestart++;
    } else {
        outcome->failed++;
        NoteProblem(outcome, path);
    }
}

// A log entry refused as naming what this product may not touch.
void Skip(UninstallOutcome* outcome, const char* path) {
    outcome->skipped++;
    NoteProblem(outcome, path);
    LogLine("Skipped (not the product's): %s", path);
}

// The path of a file entry when it is one that this engine writes (install/uninstall_paths.h);
// false, with a printable `path`, for an entry that is refused.
// A 64-bit product's folder is taken as this process reaches it (win/wow64.h); only a 64-bit
// product's log holds such entries.
bool ResolveFileEntry(const UninstallData* data, const Roots& roots, const LogFileEntry& entry, char* path,
                      const Root** root) {
    char folder[PathCapacity];
    LogText folderText = entry.folder;
    if (entry.flags & Path64Flag) {
        if (!(data->optionFlags & OptionX64) || !CopyLogText(entry.folder, folder, sizeof folder) ||
            !SpellForFileCalls(folder, folder)) {
            CopyLogText(entry.name, path, PathCapacity);
            return false;
        }
        folderText = LogText{folder, static_cast<uint16_t>(lstrlenA(folder))};
    }
    return ResolveLogPath(data, roots.files, roots.fileCount, folderText, entry.name, path, root) &&
           FileEntryFitsItsKind(&roots, *root, path, entry.flags);
}

// Likewise for a program-group shortcut: a link file in a folder that the engine makes them in.
bool ResolveShortcutEntry(const UninstallData* data, const Roots& roots, const LogShortcutEntry& shortcut, char* path,
                          const Root** root) {
    int n = shortcut.linkName.length;
    bool isLink = n > 4 && SameText(shortcut.linkName.text + n - 4, ".lnk", 4);
    if (!isLink) CopyLogText(shortcut.linkName, path, PathCapacity);
    return isLink &&
           ResolveLogPath(data, roots.shortcuts, roots.shortcutCount, shortcut.folder, shortcut.linkName, path, root) &&
           ShortcutFitsItsFolder(&roots, path);
}

// Folders left empty, deepest first: each walk goes up from a logged file's folder, so a folder
// is tried again after its last logged subfolder went. `pending` marks the files that wait for
// the restart (may be null).
void RemoveFolders(const UninstallData* data, const Roots& roots, const uint8_t* pending) {
    const uint8_t* bytes = data->chainBytes;
    char path[PathCapacity];
    const Root* root = nullptr;
    LogCursor cursor;
    LogFileEntry entry;
    BeginLogFiles(&data->chain, &cursor);
    for (uint32_t index = 0; NextLogFile(bytes, &cursor, &entry); index++)
        if (ResolveFileEntry(data, roots, entry, path, &root)) RemoveFolderOf(path, root, pending && pending[index]);
    LogShortcutEntry shortcut;
    BeginLogShortcuts(&data->chain, &cursor);
    while (NextLogShortcut(bytes, &cursor, &shortcut))
        if (ResolveShortcutEntry(data, roots, shortcut, path, &root)) RemoveFolderOf(path, root, false);
}

}  // namespace

void NoteProblem(UninstallOutcome* outcome, const char* path) {
    if (!outcome->firstProblem[0]) lstrcpynA(outcome->firstProblem, path, sizeof outcome->firstProblem);
}

int DeleteFileOrAtRestart(const char* path) {
    if (DeleteFileA(path)) return 0;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return -1;  // the log names files only
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
        if (DeleteFileA(path)) return 0;
    }
    if (IsWindowsNT()) return DeleteAtRestart(path) ? 1 : -1;
    // Windows 95 deletes at its next start what WININIT.INI renames to NUL.
    return WriteWininitRename("NUL", path) ? 1 : -1;
}

const RemovalActions DirectRemoval = {DeleteFileOrAtRestart, SetValueDirectly, DeleteValueDirectly, WriteIniDirectly,
                                      true};

const RemovalActions& ActiveRemoval() { return *active; }

int UninstallExitCode(const UninstallOutcome* outcome) {
    if (outcome->skipped || outcome->failed) return UninstallExitPartly;
    if (outcome->atRestart) return UninstallExitRestart;
    return UninstallExitOk;
}


namespace {

// A shared file that stays: false, it does not wait for the restart.
bool KeepShared(UninstallOutcome* outcome, const char* path) {
    outcome->sharedKept++;
    LogLine("Kept (shared): %s", path);
    return false;
}

// One logged file that lies where this engine writes: kept while it is shared or was not this
// product's, else what was done for it undone and the file removed. True when it goes only at
// the restart.
bool RemoveLoggedFile(const char* path, uint8_t flags, bool silent, UninstallOutcome* outcome) {
    if (flags & SharedCountFlag) {
        long left = ReleaseSharedCount(path);
        // Kept while other installations use it (or its count is not ours to read), and
        // always when it was there before this product came.
        if (left != 0 || !(flags & CreatedFlag) ||
            (!silent && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES && g_frontEnd.removeShared &&
             !g_frontEnd.removeShared(path)))
            return KeepShared(outcome, path);
    }
    // Outside the installation folder only what this product created goes: a file of the
    // Windows or system folder that was there before it stays, counted or not.
    if ((flags & (WindowsKindFlag | SharedKindFlag)) && !(flags & CreatedFlag)) return KeepShared(outcome, path);
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        Count(0, outcome, path);  // gone already
        return false;
    }
    // Undo what was done for the file while it is still there. A module that cannot
    // unregister still goes: its registration is the problem reported.
    if ((flags & SelfRegisterFlag) && !CallModuleServer(path, "DllUnregisterServer", flags & Module64Flag)) {
        outcome->failed++;
        NoteProblem(outcome, path);
        LogLine("Not unregistered: %s", path);
    }
    if (flags & FontFlag) {
        char valueName[FontValueNameSize];
        FontValueName(path, valueName);
        RemoveFont(path, valueName);
    }
    int result = active->removeFile(path);
    Count(result, outcome, path);
    return result == 1;
}

// The walk through the log's files and shortcuts, for the progress reported.
struct RemovalWalk {
    const UninstallData* data;
    const Roots& roots;
    const UninstallOptions* options;
    UninstallOutcome* outcome;
    uint32_t total, done;
    const uint8_t* only;  // UninstallOptions::only
};

// Files and desktop shortcuts: the self-registering modules first, since unregistering one
// loads the DLLs beside it, which may come later in the log. `pending` (may be null) marks the
// files that wait for the restart.
void RemoveFiles(RemovalWalk& walk, uint8_t* pending) {
    const uint8_t* bytes = walk.data->chainBytes;
    char path[PathCapacity];
    const Root* root = nullptr;
    LogCursor cursor;
    LogFileEntry entry;
    for (int round = 0; round < 2; round++) {
        BeginLogFiles(&walk.data->chain, &cursor);
        for (uint32_t index = 0; NextLogFile(bytes, &cursor, &entry); index++) {
            if (((entry.flags & SelfRegisterFlag) != 0) != (round == 0) || (walk.only && !walk.only[index])) continue;
            walk.done++;
            if (!ResolveFileEntry(walk.data, walk.roots, entry, path, &root)) {
                Skip(walk.outcome, path);
                continue;
            }
            if (walk.options->progress) walk.options->progress(path, walk.done * 100 / walk.total);
            if (RemoveLoggedFile(path, entry.flags, walk.options->silent, walk.outcome) && pending) pending[index] = 1;
        }
    }
}

// Program-group shortcuts.
void RemoveShortcuts(RemovalWalk& walk) {
    const uint8_t* bytes = walk.data->chainBytes;
    char path[PathCapacity];
    const Root* root = nullptr;
    LogCursor cursor;
    LogShortcutEntry shortcut;
    BeginLogShortcuts(&walk.data->chain, &cursor);
    for (uint32_t index = walk.data->chain.fileCount; NextLogShortcut(bytes, &cursor, &shortcut); index++) {
        if (walk.only && !walk.only[index]) continue;
        walk.done++;
        if (!ResolveShortcutEntry(walk.data, walk.roots, shortcut, path, &root)) {
            Skip(walk.outcome, path);
            continue;
        }
        if (walk.options->progress) walk.options->progress(path, walk.done * 100 / walk.total);
        Count(active->removeFile(path), walk.outcome, path);
    }
}

}  // namespace

void RemoveInstallation(const UninstallData* data, const UninstallOptions* options, UninstallOutcome* outcome) {
    std::memset(outcome, 0, sizeof *outcome);
    // The product's keys (uninstall entry, counts, fonts, directory value) lie in its own view.
    const REGSAM view = g_state.registryView;
    g_state.registryView = (data->optionFlags & OptionX64) ? KEY_WOW64_64KEY : 0;
    // Outside the installation folder only what the uninstall data names may go, whatever the log says.
    BeginUninstallScope(data);
    active = options->actions ? options->actions : &DirectRemoval;
    Roots roots;
    CollectRoots(data, &roots);
    // Entries whose file waits for the restart: their folders can only go after it.
    uint8_t* pending = nullptr;
    AllocBuffer(data->chain.fileCount + 1, &pending);

    const uint8_t* only = options->only;
    RemovalWalk walk{data, roots, options, outcome, data->chain.fileCount + data->chain.shortcutCount, 0, only};
    RemoveFiles(walk, pending);
    RemoveShortcuts(walk);

    const uint8_t* settings = only ? only + data->chain.fileCount + data->chain.shortcutCount : nullptr;
    RemoveRegistryEntries(data, outcome, settings);
    RemoveIniEntries(data, outcome, settings ? settings + LoggedRegistryCount(data) : nullptr);
    if (!only) {
        RemoveDirectoryValue(data, outcome);
        char iniPath[PathCapacity];
        RemoveDirectoryIniEntry(data, outcome, iniPath);
        if (active->direct) {
            RemoveFolders(data, roots, pending);
            if (iniPath[0] && IsInside(iniPath, roots.files[0].path)) RemoveFolderOf(iniPath, &roots.files[0], false);
        }
        // The log and the uninstall key go last: until then the product can be uninstalled again.
        // Counted only when it stays: `removed` counts the log's entries.
        if (data->logPath[0])
            if (const int result = active->removeFile(data->logPath)) Count(result, outcome, data->logPath);
        RemoveUninstallKey(data, outcome);
    }
    EndUninstallScope();
    FreeBuffer(&pending);
    active = &DirectRemoval;
    g_state.registryView = view;
    if (options->progress) options->progress("", 100);
}

void RemoveEmptyFoldersOf(const UninstallData* data) {
    BeginUninstallScope(data);
    Roots roots;
    CollectRoots(data, &roots);
    RemoveFolders(data, roots, nullptr);
    EndUninstallScope();
}

}  // namespace varnel
