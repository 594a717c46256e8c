// What a product may touch on the computer, judged before acting on something read back from
// the disk (a journal of an earlier run, an uninstall log): the installation folder and what lies
// below it, and outside it only what the loaded install data names.
//
// The install data judged is the one g_state holds (the setup's own, or the uninstall program's,
// which carries the file list's names and kinds and the registry and INI entries), with the
// installation folder given. What it names:
//   - files: each file-list entry's destination, resolved for its kind (Windows folder, shared
//     file in the system folder, fonts folder) by the file's name; its desktop shortcut and its
//     program-group shortcut (group folder below Programs, the Start menu or Startup), and the
//     the INI files of the directory INI entry and of the INI entries; and the temporary and
//     backup names this engine gives each of them (.$$A to .$$Z, .$$0 to .$$9);
//   - folders: the installation folder, the folders above it up to the first that a system or
//     shell folder is (removed only when empty, so never harmful), and the program groups;
//   - registry: the product's uninstall key and what is below it, the SharedDLLs value of each
//     counted file, the Fonts value of each font, the directory value, each registry entry's
//     value, and keys created for them (never a key that KeyMayBeDeleted refuses);
//   - INI: the directory INI entry and the INI entries, macros expanded for the folder.
//
// Every path is compared as Windows compares names, after GetFullPathNameA: a path that is not
// already canonical (".", "..", "/", doubled backslashes, trailing dots or blanks) is refused.
#pragma once
#include <windows.h>

namespace varnel {

// The scope of the loaded install data with `installDir` (with or without a trailing
// backslash) as the installation folder. Resolves the system and shell folders once; false when
// the folder does not fit or cannot be made canonical (then everything is refused).
bool BeginProductScope(const char* installDir);
// Adds the folder of an earlier installation that the run removed (an upgrade into another
// folder) to the scope begun: its files and folders are the product's too. False, adding
// nothing, when it is not a folder an installation may use.
bool AddEarlierFolderToScope(const char* earlierDir);
// Releases what BeginProductScope resolved; everything is refused until the next begin.
void EndProductScope();

// True when the product may create, replace or delete the file `path`.
bool ScopeAllowsFile(const char* path);

// True when the product may create, or remove when empty, the folder `path`.
bool ScopeAllowsFolder(const char* path);

// True when the product may set or delete value `name` ("" or null: the default value) of key
// `key` below `root`; with `name` null and `wholeKey`, when it may delete the key `key` with
// everything below it (a key that the product created on its way to one of its values).
bool ScopeAllowsRegistry(HKEY root, const char* key, const char* name, bool wholeKey);

// True when the product may write or delete entry `key` of `section` in INI file `file` (a bare
// name lies in the Windows folder); `key` null: the whole section; `section` null: the file.
bool ScopeAllowsIni(const char* file, const char* section, const char* key);

}  // namespace varnel
