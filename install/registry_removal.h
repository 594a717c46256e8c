// Removing what an installation wrote to the registry and to INI files about itself: the
// directory's registry value and INI entry (named by the install data) and the uninstall key
// (named by the log). Each is removed only while it still belongs to this installation.
#pragma once
#include <windows.h>

#include <cstdint>

#include "install/removal.h"

namespace varnel {

// Deletes `path` (changed in place) and then its parents while they hold neither values nor
// subkeys, down to the parent that is `shortest` characters long or longer: the first level that
// an installation created (none for 0).
void DeleteEmptyKeys(HKEY root, char* path, size_t shortest);

// Deletes every value of key `path` (a buffer of MaxRegistryKeyText + 1 bytes, given back as it
// came) and of the keys below it, down to 32 levels, through the removal's actions: under a
// journal each can be given back, its key with it. True when every value went.
bool DeleteValuesBelow(HKEY root, char* path);

// Deletes the directory's registry value, where the installation's scope put it (HKA below HKLM
// or HKCU, HKCR of one user below HKCU\Software\Classes), when it still holds the installation
// directory, and its key chain when that is left empty.
void RemoveDirectoryValue(const UninstallData* data, UninstallOutcome* outcome);

// Removes the INI entry when it still holds the installation directory, its section when that
// is left empty, and the file when nothing at all is left in it. Returns the file's path in
// `iniPath` (PathCapacity) when the file was deleted ("" otherwise).
void RemoveDirectoryIniEntry(const UninstallData* data, UninstallOutcome* outcome, char* iniPath);

// Deletes the INI file `file` (as the profile functions name it: without a folder, in the
// Windows directory) when it holds nothing but blanks and line breaks (as ANSI, or as UTF-16
// after its byte-order mark); true, with its full path
// in `path` (PathCapacity), when it was deleted.
bool DeleteBlankIniFile(const char* file, char* path);

// Deletes the uninstall key the log names, unless a later installation of the product elsewhere
// has taken it over (its UninstallString names another program).
void RemoveUninstallKey(const UninstallData* data, UninstallOutcome* outcome);

}  // namespace varnel
