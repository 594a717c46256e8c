#include "system/completion.h"

#include <cstring>

#include "data/file_io.h"
#include "data/install_state.h"
#include "data/path_edit.h"
#include "engine/destination.h"
#include "format/install_data.h"
#include "format/uninstall_log.h"
#include "system/registry_entries.h"
#include "system/shortcuts.h"
#include "system/uninstall_log.h"
#include "ui/dialog_runner.h"

namespace varnel {

enum : int { FinishPage = 5 };

HKEY RegistryRoot(uint32_t index) {
    switch (index) {
        case 0: return HKEY_CLASSES_ROOT;
        case 2: return HKEY_LOCAL_MACHINE;
        case 3: return HKEY_USERS;
        default: return HKEY_CURRENT_USER;
    }
}

static void SetTextValue(HKEY key, const char* name, const char* text) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(std::strlen(text) + 1));
}

// The uninstall entry of the product; `keyPath` is its key below HKEY_LOCAL_MACHINE.
static void WriteUninstallEntry(const char* keyPath) {
    HKEY key;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, keyPath, &key) != ERROR_SUCCESS) return;
    SetTextValue(key, "DisplayName", g_state.uninstallName);
    SetTextValue(key, "UninstallString", g_state.uninstallLogPath);
    RegCloseKey(key);
}

static void WriteLogAndUninstallEntry() {
    InstallState& s = g_state;
    HANDLE log = FileOpen(s.uninstallLogPath, OpenReadWrite);
    WriteFileListRecord(log);
    CreateGroupShortcuts(log);
    // A name too long for the key path buffer gets no entry (and no record): a cut name would
    // register, and later remove, some other product's key.
    char keyPath[UninstallKeyPathSize];
    if (s.uninstallName && s.uninstallName[0] && MakeUninstallKeyPath(s.uninstallName, keyPath, sizeof keyPath)) {
        WriteUninstallEntry(keyPath);
        WriteUninstallKeyRecord(log, keyPath);
    }
    WriteRegistryEntries(log);
    WriteIniEntries(log);
    WriteEndRecord(log);
    if (log != INVALID_HANDLE_VALUE) FileClose(log);
}

static void RecordDirectory() {
    InstallState& s = g_state;
    if ((s.optionFlags & OptionDirRegistry) && s.dirRegKey) {
        HKEY key;
        if (RegCreateKeyA(RegistryRoot(s.dirRegRoot), s.dirRegKey, &key) == ERROR_SUCCESS) {
            SetTextValue(key, s.dirRegValue && s.dirRegValue[0] ? s.dirRegValue : nullptr, s.installDir);
            RegCloseKey(key);
        }
    }
    if ((s.optionFlags & OptionDirIni) && s.dirIniFile && s.dirIniSection && s.dirIniKey) {
        WritePrivateProfileStringA(s.dirIniSection, s.dirIniKey, s.installDir, s.dirIniFile);
        // Windows 95 caches INI files; this makes it write the file to disk now.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, s.dirIniFile);
    }
}

static void RegisterModules() {
    InstallState& s = g_state;
    FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        if (EntryByte(entry, EntryPostActionOffset) != PostSelfRegister) continue;
        if (ResolveDestination(entry) == DestinationTooLong) continue;
        HMODULE module = LoadLibraryA(s.destinationPath);
        if (reinterpret_cast<UINT_PTR>(module) < 32) continue;
        typedef HRESULT(STDAPICALLTYPE * RegisterFunction)();
        RegisterFunction registerServer =
            reinterpret_cast<RegisterFunction>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
        if (registerServer) registerServer();
        FreeLibrary(module);
    }
}

void CompletionPass() {
    InstallState& s = g_state;
    if (s.dataFile != INVALID_HANDLE_VALUE) {
        FileClose(s.dataFile);
        s.dataFile = INVALID_HANDLE_VALUE;
    }
    if (s.installError == ErrorNone) {
        if (s.uninstallLogPath[0])
            WriteLogAndUninstallEntry();
        else {
            CreateGroupShortcuts(INVALID_HANDLE_VALUE);
            WriteRegistryEntries(INVALID_HANDLE_VALUE);
            WriteIniEntries(INVALID_HANDLE_VALUE);
        }
        RemoveBackslash(s.installDir);
        RecordDirectory();
        AddBackslash(s.installDir);
        RegisterModules();
    }
    if (s.modeWord == 0xFFFF) GoToPage(FinishPage);
    s.extracting = 0;
}

}  // namespace varnel
