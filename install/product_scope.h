// What a product may touch on the computer, judged before acting on something read back from
// the disk (a journal of an earlier run, an uninstall log): the installation folder and what lies
// below it, and outside it only what the loaded install data names.
//
// The install data judged is the one g_state holds (the setup's own, or in the uninstall program
// its own, which carries the file list's names and kinds and the registry and INI entries), or
// one given as a ScopeSource (an uninstall program's data read from its file), with the
// installation folder given. What it names:
//   - files: each file-list entry's destination, resolved for its kind (Windows folder, shared
//     file in the system folder, fonts folder) by the file's name; its desktop shortcut and its
//     program-group shortcut (group folder below Programs, the Start menu or Startup), and the
//     INI files of the directory INI entry and of the INI entries (not win.ini nor system.ini);
//     and the temporary and backup names this engine gives each of them (.$$A to .$$Z, .$$0 to
//     .$$9);
//   - folders: the installation folder, the folders above it up to the first that a system or
//     shell folder is (removed only when empty, so never harmful), and the program groups;
//   - registry: the product's uninstall key and what is below it, the SharedDLLs value of each
//     counted file, the Fonts value of each font, the directory value, each registry entry's
//     value and any other value of the same key (below a key that Windows and other programs
//     share, such as "Software\Microsoft", only the values named), and keys created for them
//     (never a key that KeyMayBeDeleted refuses);
//   - INI: the entries of the files of the directory INI entry and of the INI entries, macros
//     expanded for the folder (in win.ini and system.ini only the sections and entries named).
//   So an earlier version's values and entries that the log carried over are judged by the keys
//   and files that the current data writes into.
//
// Every path is compared as Windows compares names, after GetFullPathNameA: a path that is not
// already canonical (".", "..", "/", doubled backslashes, trailing dots or blanks) is refused.
//
// One scope is open at a time; a begin replaces the one before.
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/file_entry.h"

namespace varnel {

// The install data a scope judges by: loaded blocks (null: absent) that outlive the scope.
struct ScopeSource {
    const FileEntry* fileList;
    uint32_t fileCount;
    const uint8_t* registryEntries;
    uint32_t registryEntriesLength;
    const uint8_t* iniEntries;
    uint32_t iniEntriesLength;
    uint32_t optionFlags, dirRegRoot;
    const char *dirRegKey, *dirRegValue, *dirIniFile, *dirIniSection, *dirIniKey;
    const char* uninstallName;
};

// The scope of the loaded install data with `installDir` (with or without a trailing
// backslash) as the installation folder. Resolves the system and shell folders once; false when
// the folder does not fit, is a folder of the system or the shell, or is not already canonical
// (then everything is refused). BeginProductScope judges by g_state's install data,
// BeginProductScopeOf by `source` (an uninstall program's data read from its file).
bool BeginProductScope(const char* installDir);
bool BeginProductScopeOf(const ScopeSource& source, const char* installDir);
// A second install data of the same product whose names count too (the installed uninstall
// program's beside the running setup's). False without an open scope or with two sources already.
bool AddProductScopeSource(const ScopeSource& source);
// A second installation folder of the same product (the earlier one, in an upgrade into another
// folder): what lies in it and the folders above it, and the registry and INI entries with their
// macros expanded for it too. False (and nothing added) for a folder that BeginProductScope
// would refuse, or without an open scope.
bool AddEarlierFolderToScope(const char* folder);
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
