// Registry values of the Windows tests, in the 32-bit view the engine sees. `root` is a
// predefined key; helpers that change the registry fail the test at the caller's line when
// they cannot.
#pragma once
#include <windows.h>

#include <source_location>
#include <string>

namespace vtest {

bool KeyExists(HKEY root, const std::string& key);
// A REG_DWORD value.
bool ReadDword(HKEY root, const std::string& key, const std::string& name, DWORD* value);
// A REG_SZ value, whose stored length counts its NUL.
bool ReadString(HKEY root, const std::string& key, const std::string& name, std::string* value);
// These create the key when it is missing.
void SetDword(HKEY root, const std::string& key, const std::string& name, DWORD value,
              std::source_location where = std::source_location::current());
void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& value,
               std::source_location where = std::source_location::current());
void DeleteValue(HKEY root, const std::string& key, const std::string& name);
// Deletes a key with all its subkeys.
void DeleteKeyTree(HKEY root, const std::string& key);

// The system's delayed file operations (PendingFileRenameOperations): the raw list of
// NUL-ended names, "" when there are none.
std::string PendingFileOperations();

}  // namespace vtest
