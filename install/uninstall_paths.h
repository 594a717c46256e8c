// Paths of the uninstaller: where a log entry may point and which folders may go.
//
// Safety: every path acted on is built from a log entry and checked after the system has put it
// in its canonical form. An entry inside the installation directory (folder "." or ".\Sub")
// must stay inside it; an entry with a full folder must lie in a folder that an installation
// writes to (the installation directory, the Windows, system or fonts directory, the desktop or
// the Start menu) and be named by the uninstall program's own install data. Anything else (a ".." component, another drive, a name holding a separator)
// is refused, never followed. Folders are removed only when empty, deepest first, and never a
// drive root or a folder of the system or the shell.
#pragma once
#include <windows.h>

#include "format/uninstall_log.h"
#include "install/protected_folders.h"
#include "install/uninstall_log_reader.h"
#include "win/path_edit.h"

namespace varnel {

// The folders an installation writes into.
enum RootKind : uint8_t {
    RootInstallDir,
    RootWindows,
    RootSystem,
    RootFonts,
    RootDesktop,    // the desktop folder (also as the shell's desktop, where it differs)
    RootStartMenu,
    RootPrograms,
    RootStartup,
};

// A folder that an installation writes into, and how far folder removal may go below it.
struct Root {
    char path[PathCapacity];
    bool removable;  // the root itself may go when empty (only the installation directory)
    RootKind kind;
};

// The roots of one installation: files[0] is always the installation directory.
struct Roots {
    Root files[8];
    int fileCount;
    Root shortcuts[6];
    int shortcutCount;
};

void CollectRoots(const UninstallData* data, Roots* roots);

// Opens the product scope of the uninstall program's own install data for its installation
// (install/product_scope.h): from NamingUninstallDataVersion on, what lies outside the installation
// folder is removed only where that data names it. An uninstall program of an earlier version
// carries no such data: its log is judged by the kind rules alone. EndUninstallScope closes it.
void BeginUninstallScope(const UninstallData* data);
void EndUninstallScope();
// The scope's answers (ScopeAllowsFile, ScopeAllowsRegistry, ScopeAllowsIni), or true when the
// data names nothing.
bool UninstallMayTouchFile(const char* path);
bool UninstallMayTouchRegistry(HKEY root, const char* key, const char* name, bool wholeKey);
bool UninstallMayTouchIni(const char* file, const char* section, const char* key);

// Builds the full path of a log entry (PathCapacity) and checks it against `roots`. False for an
// entry that is refused; `path` then holds a printable form of it for messages. On success
// `root` is the root that holds it. A folder `spelled64` (a 64-bit product's entry) is taken as
// this process reaches it (SpellForFileCalls, win/wow64.h).
bool ResolveLogPath(const UninstallData* data, const Root* roots, int rootCount, const LogText& folderText,
                    const LogText& nameText, char* path, const Root** root, bool spelled64 = false);

// True when a file entry at `path` (resolved into `root` of `roots`) is one this engine writes:
// anything inside the installation directory; elsewhere only by the kind its `flags` name: a
// Windows-folder file inside the Windows folder, a shared file directly in the system folder
// (where the version library puts shared files), a font inside the fonts folder, and, with no
// flags, a desktop shortcut (a .lnk file directly on the desktop); and only where the product
// scope (BeginUninstallScope) allows it: a file or shortcut that the uninstall program's own
// install data names. A created flag alone licenses nothing.
bool FileEntryFitsItsKind(const Roots* roots, const Root* root, const char* path, uint8_t flags);

// True when a program-group shortcut at `path` lies where the engine makes them: directly in
// the Start menu or the Startup folder, or anywhere in Programs; and the uninstall scope allows it.
bool ShortcutFitsItsFolder(const Roots* roots, const char* path);

// Removes the folder of `path` and its parents while they are empty, never leaving `root`; with
// `atRestart` the folders are scheduled to go after the file that waits for the restart.
void RemoveFolderOf(const char* path, const Root* root, bool atRestart);

// Removes the folder of `path` and its parents while they are empty, up to and including the
// installation directory, then the folders above it that the installation made (the log's
// CreatedFolderRecord) while they are empty. Used after the uninstall program itself has been
// deleted; with `atRestart` (the program goes at the next restart) the folders are scheduled to
// go after it.
void RemoveEmptyInstallFolders(const UninstallData* data, const char* path, bool atRestart);

}  // namespace varnel
