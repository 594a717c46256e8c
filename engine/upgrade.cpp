#include "engine/upgrade.h"

#include <cstring>

#include "data/file_io.h"
#include "data/install_state.h"
#include "format/install_data.h"
#include "data/path_edit.h"
#include "data/shell_helpers.h"
#include "engine/journal.h"
#include "engine/run_lock.h"
#include "format/product_version.h"
#include "format/string_list.h"
#include "format/uninstall_log.h"
#include "ui/messages.h"

namespace varnel {

namespace {

void RunEarlierUninstaller() {
    InstallState& s = g_state;
    char command[PathSize + 8];
    wsprintfA(command, "\"%s\" /S", s.installedProgram);
    HANDLE process;
    // It runs under this setup's lock, which its private copy would otherwise wait for.
    HandLockOn(true);
    const bool started = StartProgram(command, nullptr, &process);
    HandLockOn(false);
    if (!started) return;
    // The uninstall program returns once its private copy has finished removing.
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}

}  // namespace

void FindInstalledProduct() {
    InstallState& s = g_state;
    // Cleared before the early returns below, so that a failed lookup reads as "not installed";
    // installDir then keeps its value.
    s.installedDir[0] = s.installedProgram[0] = s.installedVersion[0] = 0;
    char keyPath[UninstallKeyPathSize];
    if (!s.uninstallName || !MakeUninstallKeyPath(s.uninstallName, keyPath, sizeof keyPath)) return;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    char command[PathSize + 2];
    ReadTextValue(key, "UninstallString", command, sizeof command);
    ReadTextValue(key, "InstallLocation", s.installedDir, PathSize);
    ReadTextValue(key, "DisplayVersion", s.installedVersion, sizeof s.installedVersion);
    RegCloseKey(key);
    // Earlier builds wrote the program's path without quotes.
    char* program = command;
    if (*program == '"') {
        ++program;
        if (char* end = std::strchr(program, '"')) *end = 0;
    }
    SetPath(s.installedProgram, program);
    if (!s.installedDir[0] && s.installedProgram[0]) {
        SetPath(s.installedDir, s.installedProgram);
        char* slash = std::strrchr(s.installedDir, '\\');
        if (slash) *slash = 0; else s.installedDir[0] = 0;
    }
    RemoveBackslash(s.installedDir);
    if (s.installedDir[0]) SetPath(s.installDir, s.installedDir);
}

bool RefuseDowngrade() {
    InstallState& s = g_state;
    uint64_t own = 0, installed = 0;
    // Equal versions pass, and a version that cannot be parsed on either side ends the test
    // without a question.
    if (!s.installedDir[0] || !ParseProductVersion(StringListText(s.extraDataBlock, ProductVersion), &own) ||
        !ParseProductVersion(s.installedVersion, &installed) || own >= installed)
        return false;
    SetErrorFileName(s.installedVersion);
    return ShowListMessage(ExitNewerInstalled, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES;
}

bool PrepareUpgrade() {
    InstallState& s = g_state;
    if (!s.installedDir[0]) return true;
    char chosen[PathSize];
    // Only a copy is trimmed, so installDir stays as chosen; "C:\App\" then matches an
    // installedDir of "c:\app", which lost its backslash when it was found.
    SetPath(chosen, s.installDir);
    RemoveBackslash(chosen);
    // In place the earlier log is carried on by the new one (system/uninstall_log.h).
    if (lstrcmpiA(chosen, s.installedDir) == 0) return true;
    if (!s.installedProgram[0] || GetFileAttributesA(s.installedProgram) == INVALID_FILE_ATTRIBUTES) return true;
    SetErrorFileName(s.installedDir);
    if (ShowListMessage(MessageRemoveEarlier, MB_YESNO | MB_ICONQUESTION) != IDYES) return true;
    RunEarlierUninstaller();
    JournaledCreateDirectoryPath(s.installDir);
    return true;
}

}  // namespace varnel
