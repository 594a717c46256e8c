/*
 * Schedules one file to take another's place at the next restart: through MoveFileExA on Windows
 * NT, through an entry in WININIT.INI elsewhere.
 */
#include "data/restart_replace.h"

#include <windows.h>

#include "data/path_edit.h"

namespace varnel {

static bool IsWindowsNT() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// WININIT.INI is processed by the real-mode part of Windows 95, which knows only 8.3 names.
static void ShortForm(const char* path, char* shortPath) {
    // Returns 0 on failure, as for a file that does not exist, and the needed size when the buffer
    // is too small; the path is then used as given.
    DWORD n = GetShortPathNameA(path, shortPath, PathCapacity);
    if (n == 0 || n >= PathCapacity) SetPath(shortPath, path);
}

bool WriteWininitRename(const char* destination, const char* source) {
    char ini[PathCapacity], shortDestination[PathCapacity], shortSource[PathCapacity];
    UINT n = GetWindowsDirectoryA(ini, PathCapacity);
    if (n == 0 || n >= PathCapacity) return false;
    if (!AddBackslash(ini) || !AppendToPath(ini, "WININIT.INI")) return false;
    ShortForm(destination, shortDestination);
    ShortForm(source, shortSource);
    // The destination is the key and the source its value, so a second entry for the same
    // destination replaces the first.
    return WritePrivateProfileStringA("Rename", shortDestination, shortSource, ini) != FALSE;
}

bool ReplaceAtRestart(const char* destination, const char* source) {
    if (IsWindowsNT())
        return MoveFileExA(source, destination, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
    return WriteWininitRename(destination, source);
}

}  // namespace varnel
