#include "install/registry_removal.h"

#include <cstring>

#include "format/registry_entries.h"
#include "install/install_scope.h"
#include "install/registry_entries.h"
#include "install/run_log.h"
#include "install/uninstall_paths.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/path_edit.h"
#include "win/wow64.h"

namespace varnel {

namespace {

bool KeyIsEmpty(HKEY root, const char* path) {
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | RegistryView(), &key) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 1, values = 1;
    LONG r = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && !subkeys && !values;
}

}  // namespace

void DeleteEmptyKeys(HKEY root, char* path, size_t shortest) {
    while (std::strlen(path) >= shortest && shortest) {
        if (!KeyIsEmpty(root, path) || DeleteRegistryKey(root, path) != ERROR_SUCCESS) return;
        char* cut = std::strrchr(path, '\\');
        if (!cut) return;
        *cut = 0;
    }
}

namespace {

bool DeleteValuesAt(HKEY root, char* path, int depth) {
    if (depth > 32) return false;
    HKEY key;
    LONG r = RegOpenKeyExA(root, path, 0, KEY_READ | RegistryView(), &key);
    if (r != ERROR_SUCCESS) return r == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    char name[MaxRegistryNameText + 1];
    // Always the first value: each one found is deleted before the next is asked for.
    for (;;) {
        DWORD n = sizeof name;
        r = RegEnumValueA(key, 0, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS || ActiveRemoval().deleteValue(root, path, name) != ERROR_SUCCESS) {
            ok = r == ERROR_NO_MORE_ITEMS;
            break;
        }
    }
    const size_t length = std::strlen(path);
    const DWORD room = length < MaxRegistryKeyText ? static_cast<DWORD>(MaxRegistryKeyText - length) : 0;
    for (DWORD i = 0; ok; ++i) {
        r = room ? RegEnumKeyA(key, i, path + length + 1, room) : ERROR_MORE_DATA;
        if (r != ERROR_SUCCESS) {
            ok = r == ERROR_NO_MORE_ITEMS;
            break;
        }
        path[length] = '\\';
        ok = DeleteValuesAt(root, path, depth + 1);
        path[length] = 0;
    }
    RegCloseKey(key);
    return ok;
}

}  // namespace

bool DeleteValuesBelow(HKEY root, char* path) { return DeleteValuesAt(root, path, 0); }

namespace {

// Whether a recorded `value` (changed in place) still names the installation folder. A 64-bit
// product recorded the 64-bit system folder as System32, as 64-bit programs name it (win/wow64.h).
bool NamesInstallDir(const UninstallData* data, char* value) {
    return (!(data->optionFlags & OptionX64) || SpellForFileCalls(value, value)) &&
           HoldsDirectory(value, data->installDir);
}

}  // namespace

void RemoveDirectoryValue(const UninstallData* data, UninstallOutcome* outcome) {
    char path[MaxRegistryKeyText + 1];
    if (!(data->optionFlags & OptionDirRegistry) || !data->dirRegKey || !data->dirRegKey[0] ||
        std::strlen(data->dirRegKey) >= sizeof path)
        return;
    // Where the installation wrote it: HKA and a per-user HKCR resolve by the installation's scope.
    lstrcpynA(path, data->dirRegKey, sizeof path);
    const int index = ScopedRoot(data->dirRegRoot, path, sizeof path);
    if (index < 0) return;
    HKEY root = RegistryRoot(static_cast<uint32_t>(index)), key;
    const char* name = data->dirRegValue ? data->dirRegValue : "";
    if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | RegistryView(), &key) != ERROR_SUCCESS) return;
    char value[PathCapacity + 1] = "";
    DWORD type = 0, size = sizeof value - 1;
    bool ours = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
                type == REG_SZ && NamesInstallDir(data, value);
    RegCloseKey(key);
    if (ours && ActiveRemoval().deleteValue(root, path, name) != ERROR_SUCCESS) {
        outcome->failed++;
        NoteProblem(outcome, path);
        ours = false;
    }
    // The emptied keys go, up to the first level of the key as the install data names it (such as
    // "Software", or an HKCR class), which stays.
    const char* first = std::strchr(data->dirRegKey, '\\');
    if (ours && first)
        DeleteEmptyKeys(root, path, std::strlen(path) - std::strlen(data->dirRegKey) +
                                        static_cast<size_t>(first - data->dirRegKey) + 1);
}

namespace {

// The file that the profile functions use for `name`: a name without a folder lies in the
// Windows directory.
bool IniFilePath(const char* name, char* path) {
    if (std::strchr(name, '\\') || std::strchr(name, ':') || std::strchr(name, '/')) return Canonical(name, path);
    return WindowsFolder(path, name);
}

}  // namespace

bool DeleteBlankIniFile(const char* file, char* path) {
    if (!IniFilePath(file, path)) return false;
    HANDLE h = FileOpen(path, OpenRead);
    if (h == INVALID_HANDLE_VALUE) return false;
    char bytes[64];
    uint32_t length = FileLength(h), got = length <= sizeof bytes ? FileRead(h, bytes, length) : 0;
    FileClose(h);
    if (length > sizeof bytes || got != length) return false;
    // A UTF-16 file (its byte-order mark first) has a NUL beside each blank.
    const bool wide = length >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    for (uint32_t i = wide ? 2 : 0; i < length; i++)
        if (bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != ' ' && bytes[i] != '\t' && (!wide || bytes[i]))
            return false;
    return ActiveRemoval().removeFile(path) == 0;
}

// Removes the INI entry when it still holds the installation directory, its section when that
// is left empty, and the file when nothing at all is left in it. Returns the file's path in
// `iniPath` when the file was deleted ("" otherwise).
void RemoveDirectoryIniEntry(const UninstallData* data, UninstallOutcome* outcome, char* iniPath) {
    iniPath[0] = 0;
    if (!(data->optionFlags & OptionDirIni) || !data->dirIniFile || !data->dirIniSection || !data->dirIniKey) return;
    const char* file = data->dirIniFile;
    char value[PathCapacity + 1] = "";
    GetPrivateProfileStringA(data->dirIniSection, data->dirIniKey, "", value, sizeof value, file);
    if (!value[0] || !NamesInstallDir(data, value)) return;
    if (!ActiveRemoval().writeIni(file, data->dirIniSection, data->dirIniKey, nullptr)) {
        outcome->failed++;
        NoteProblem(outcome, file);
        return;
    }
    char section[4];
    if (GetPrivateProfileSectionA(data->dirIniSection, section, sizeof section, file) == 0)
        WritePrivateProfileStringA(data->dirIniSection, nullptr, nullptr, file);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);  // write the cached copy out

    char path[PathCapacity];
    if (DeleteBlankIniFile(file, path)) SetPath(iniPath, path);
}

namespace {

bool UninstallStringIsOurs(HKEY key, const char* programPath) {
    char value[PathCapacity + 2] = "";
    DWORD type = 0, size = sizeof value - 1;
    LONG r = RegQueryValueExA(key, "UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    if (r == ERROR_FILE_NOT_FOUND) return true;
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    value[size < sizeof value ? size : sizeof value - 1] = 0;
    char* start = value;
    if (*start == '"') {
        start++;
        if (char* end = std::strchr(start, '"')) *end = 0;
    }
    char canonical[PathCapacity];
    // A 64-bit view's value names the 64-bit system folder as System32 (win/wow64.h).
    return Canonical(start, canonical) && (!RegistryView() || SpellForFileCalls(canonical, canonical)) &&
           SamePath(canonical, programPath);
}

}  // namespace

void RemoveUninstallKey(const UninstallData* data, UninstallOutcome* outcome) {
    if (!data->chain.hasUninstallKey) return;
    char keyPath[UninstallKeyPathSize];
    if (!CopyLogText(data->chain.uninstallKeyPath, keyPath, sizeof keyPath)) return;
    HKEY key;
    const HKEY root = data->chain.uninstallKeyRoot == UserUninstallKeyRoot ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE | RegistryView(), &key) != ERROR_SUCCESS)
        return;  // gone already
    // A later installation of the same product elsewhere owns the key now: leave it to that one.
    bool ours = UninstallStringIsOurs(key, data->programPath);
    RegCloseKey(key);
    if (!ours) return;
    char path[MaxRegistryKeyText + 1];
    lstrcpynA(path, keyPath, sizeof path);
    const bool deleted =
        (ActiveRemoval().direct || DeleteValuesBelow(root, path)) && DeleteRegistryKey(root, keyPath) == ERROR_SUCCESS;
    LogLine(deleted ? "Registry key deleted: %s\\%s" : "Registry key not deleted: %s\\%s",
            root == HKEY_CURRENT_USER ? "HKCU" : "HKLM", keyPath);
    if (!deleted) {
        outcome->failed++;
        NoteProblem(outcome, keyPath);
    }
}


}  // namespace varnel
