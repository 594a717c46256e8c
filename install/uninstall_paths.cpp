#include "install/uninstall_paths.h"

#include <shlobj.h>

#include <cstring>

#include "format/names.h"
#include "format/uninstall_log.h"
#include "install/install_scope.h"
#include "install/product_scope.h"
#include "win/directories.h"
#include "win/path_edit.h"
#include "win/restart_replace.h"
#include "win/wow64.h"

namespace varnel {

namespace {

void AddRoot(Root* list, int* count, const char* path, RootKind kind) {
    if (!path[0]) return;
    Root& r = list[*count];
    if (!Canonical(path, r.path)) return;
    RemoveBackslash(r.path);
    r.removable = kind == RootInstallDir;
    r.kind = kind;
    ++*count;
}

// True when `path` lies directly in a root of `kind`.
bool DirectlyIn(const Root* list, int count, RootKind kind, const char* path) {
    char folder[PathCapacity];
    if (!SetPath(folder, path)) return false;
    char* cut = std::strrchr(folder, '\\');
    if (!cut) return false;
    *cut = 0;
    for (int i = 0; i < count; i++)
        if (list[i].kind == kind && SamePath(folder, list[i].path)) return true;
    return false;
}

bool InsideKind(const Root* list, int count, RootKind kind, const char* path) {
    for (int i = 0; i < count; i++)
        if (list[i].kind == kind && IsInside(path, list[i].path) && !SamePath(path, list[i].path)) return true;
    return false;
}

// The deepest root that holds `path`, or null.
const Root* RootOf(const Root* list, int count, const char* path) {
    const Root* best = nullptr;
    for (int i = 0; i < count; i++)
        if (IsInside(path, list[i].path) && (!best || lstrlenA(list[i].path) > lstrlenA(best->path))) best = &list[i];
    return best;
}

// True when every backslash-separated part of `text` obeys the name rules (format/names.h):
// nothing the system would read as a path, a stream or a device.
bool SoundParts(const char* text) {
    for (const char* p = text;;) {
        const char* end = std::strchr(p, '\\');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (CheckNamePart(p, length) != NameSound) return false;
        if (!end) return true;
        p = end + 1;
    }
}

// Removes `folder` and its parents while they are empty, never leaving `root` (which goes
// itself only when it is removable) and never touching a protected folder. A folder that
// cannot be removed ends the walk: its parents are not empty either.
void RemoveFolderChain(const char* startFolder, const Root* root, bool atRestart) {
    char folder[PathCapacity];
    if (!SetPath(folder, startFolder)) return;
    RemoveBackslash(folder);
    while (IsInside(folder, root->path)) {
        bool isRoot = SamePath(folder, root->path);
        if ((isRoot && !root->removable) || IsProtectedFolder(folder)) return;
        if (atRestart) {
            // The folder still holds a file that goes at the restart; the system removes the
            // folder after it, if it is empty by then.
            if (IsWindowsNT()) MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        } else if (!RemoveDirectoryA(folder)) {
            return;
        }
        if (isRoot) return;
        char* cut = std::strrchr(folder, '\\');
        if (!cut) return;
        *cut = 0;
    }
}

}  // namespace

void CollectRoots(const UninstallData* data, Roots* roots) {
    char path[PathCapacity];
    roots->fileCount = roots->shortcutCount = 0;
    Root* files = roots->files;
    int* fileCount = &roots->fileCount;
    AddRoot(files, fileCount, data->installDir, RootInstallDir);
    if (WindowsFolder(path)) AddRoot(files, fileCount, path, RootWindows);
    // A 64-bit product's system folder is the 64-bit one, which this process reaches as Sysnative.
    const UINT n = GetSystemDirectoryA(path, PathCapacity);
    if ((data->optionFlags & OptionX64) ? SysnativeFolder(path) : n && n < PathCapacity) AddRoot(files, fileCount, path, RootSystem);
    if (ShellFolder(CSIDL_FONTS, path)) AddRoot(files, fileCount, path, RootFonts);
    if (UserFontFolder(path)) AddRoot(files, fileCount, path, RootFonts);
    if (ShellFolder(CSIDL_DESKTOPDIRECTORY, path)) AddRoot(files, fileCount, path, RootDesktop);
    if (ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY, path)) AddRoot(files, fileCount, path, RootDesktop);
    if (ShellFolder(CSIDL_DESKTOP, path)) AddRoot(files, fileCount, path, RootDesktop);
    if (ShellFolder(CSIDL_STARTMENU, path)) AddRoot(roots->shortcuts, &roots->shortcutCount, path, RootStartMenu);
    if (ShellFolder(CSIDL_PROGRAMS, path)) AddRoot(roots->shortcuts, &roots->shortcutCount, path, RootPrograms);
    if (ShellFolder(CSIDL_STARTUP, path)) AddRoot(roots->shortcuts, &roots->shortcutCount, path, RootStartup);
    if (ShellFolder(CSIDL_COMMON_STARTMENU, path)) AddRoot(roots->shortcuts, &roots->shortcutCount, path, RootStartMenu);
    if (ShellFolder(CSIDL_COMMON_PROGRAMS, path)) AddRoot(roots->shortcuts, &roots->shortcutCount, path, RootPrograms);
    if (ShellFolder(CSIDL_COMMON_STARTUP, path)) AddRoot(roots->shortcuts, &roots->shortcutCount, path, RootStartup);
}

namespace {
bool judgedByData;  // the open uninstall scope judges by the program's data
}  // namespace

void BeginUninstallScope(const UninstallData* data) {
    judgedByData = data->formatVersion >= NamingUninstallDataVersion;
    // A folder the scope refuses leaves it closed: then nothing outside the folder goes.
    if (judgedByData)
        BeginProductScopeOf(ScopeSourceOf(data), data->installDir);
    else
        EndProductScope();
}

void EndUninstallScope() {
    EndProductScope();
    judgedByData = false;
}

bool UninstallMayTouchFile(const char* path) { return !judgedByData || ScopeAllowsFile(path); }

bool UninstallMayTouchRegistry(HKEY root, const char* key, const char* name, bool wholeKey) {
    return !judgedByData || ScopeAllowsRegistry(root, key, name, wholeKey);
}

bool UninstallMayTouchIni(const char* file, const char* section, const char* key) {
    return !judgedByData || ScopeAllowsIni(file, section, key);
}

bool FileEntryFitsItsKind(const Roots* roots, const Root* root, const char* path, uint8_t flags) {
    if (root->kind == RootInstallDir) return true;
    const Root* list = roots->files;
    int count = roots->fileCount;
    bool fits;
    if (flags & WindowsKindFlag)
        fits = InsideKind(list, count, RootWindows, path);
    else if (flags & SharedKindFlag)
        fits = DirectlyIn(list, count, RootSystem, path);
    else if (flags & FontFlag)
        fits = InsideKind(list, count, RootFonts, path);
    else {
        int n = lstrlenA(path);
        fits = (flags & ~Path64Flag) == 0 && n > 4 && SameText(path + n - 4, ".lnk", 4) && DirectlyIn(list, count, RootDesktop, path);
    }
    return fits && UninstallMayTouchFile(path);
}

bool ShortcutFitsItsFolder(const Roots* roots, const char* path) {
    const Root* list = roots->shortcuts;
    int count = roots->shortcutCount;
    return (DirectlyIn(list, count, RootStartMenu, path) || DirectlyIn(list, count, RootStartup, path) ||
            InsideKind(list, count, RootPrograms, path)) &&
           UninstallMayTouchFile(path);
}

// Builds the full path of a log entry and checks it. Folders "." and ".\Sub" are relative to
// the installation directory and must stay inside it; other folders are full paths that must
// lie in one of `roots`. The path must already be in the system's canonical form, so that no
// "..", "/" or trailing dot can move it. On success `root` is the root that holds it.
bool ResolveLogPath(const UninstallData* data, const Root* roots, int rootCount, const LogText& folderText,
                    const LogText& nameText, char* path, const Root** root) {
    char folder[PathCapacity], name[PathCapacity];
    path[0] = 0;
    if (!CopyLogText(folderText, folder, sizeof folder) || !CopyLogText(nameText, name, sizeof name)) return false;
    bool relative = folder[0] == '.' && (folder[1] == 0 || folder[1] == '\\');
    if (relative) {
        if (!SetPath(path, data->installDir)) return false;
        if (folder[1] && (!AppendPathPart(path, folder + 2))) return false;
    } else {
        if (!SetPath(path, folder)) return false;
    }
    // Only the printable form of the path is kept for messages from here on.
    bool sound = !std::strchr(name, '\\') && SoundParts(name) && (!relative || !folder[1] || SoundParts(folder + 2));
    if (!sound || !AppendPathPart(path, name)) {
        if (!path[0]) SetPath(path, name);
        return false;
    }
    if (!IsCanonical(path)) return false;
    if (relative) {
        *root = &roots[0];  // the installation directory is always the first root
        return IsInside(path, data->installDir) && !SamePath(path, data->installDir);
    }
    *root = RootOf(roots, rootCount, path);
    return *root != nullptr;
}

void RemoveFolderOf(const char* path, const Root* root, bool atRestart) {
    char folder[PathCapacity];
    if (!SetPath(folder, path)) return;
    char* cut = std::strrchr(folder, '\\');
    if (!cut) return;
    *cut = 0;
    RemoveFolderChain(folder, root, atRestart);
}


namespace {

// The folders of the CreatedFolderRecord, deepest first as logged, each when it is empty. Only
// a folder that holds the installation folder, logged in the system's canonical form, and
// never a folder of the system or the shell: an edited log cannot name another.
void RemoveCreatedFolders(const UninstallData* data, const char* installDir, bool atRestart) {
    char folder[PathCapacity];
    LogCursor cursor;
    LogText text;
    BeginLogFolders(&data->chain, &cursor);
    while (NextLogFolder(data->chainBytes, &cursor, &text)) {
        if (!CopyLogText(text, folder, sizeof folder) || !IsCanonical(folder) || folder[text.length - 1] == '\\' ||
            !IsInside(installDir, folder) || SamePath(installDir, folder) || IsProtectedFolder(folder))
            continue;
        if (!atRestart)
            RemoveDirectoryA(folder);
        else if (IsWindowsNT())
            MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);  // after the folders below it
    }
}

}  // namespace

void RemoveEmptyInstallFolders(const UninstallData* data, const char* path, bool atRestart) {
    Root root;
    if (!Canonical(data->installDir, root.path)) return;
    RemoveBackslash(root.path);
    root.removable = true;
    root.kind = RootInstallDir;
    if (IsInside(path, root.path)) RemoveFolderOf(path, &root, atRestart);
    RemoveCreatedFolders(data, root.path, atRestart);
}

}  // namespace varnel
