#include "win/restart_replace.h"

#include <windows.h>

#include <cstring>

#include "win/directories.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/wow64.h"

namespace varnel {

// GetVersion's high bit is set on Windows 95, 98 and Me (and Win32s), clear on Windows NT.
bool IsWindowsNT() { return (GetVersion() & 0x80000000u) == 0; }

// WININIT.INI is processed by the real-mode part of Windows 95, which knows only 8.3 names.
static void ShortForm(const char* path, char* shortPath) {
    DWORD n = GetShortPathNameA(path, shortPath, PathCapacity);
    if (n == 0 || n >= PathCapacity) SetPath(shortPath, path);
}

bool WriteWininitRename(const char* destination, const char* source) {
    char ini[PathCapacity], shortDestination[PathCapacity], shortSource[PathCapacity];
    if (!WindowsFolder(ini, "WININIT.INI")) return false;
    ShortForm(destination, shortDestination);
    if (source) ShortForm(source, shortSource);
    return WritePrivateProfileStringA("Rename", shortDestination, source ? shortSource : nullptr, ini) != FALSE;
}

static const char SessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
static const char PendingValue[] = "PendingFileRenameOperations";

// The system's list is pairs of texts, source then destination, each source in its NT form
// ("\??\C:\..."); the pair of `source` is taken out.
static bool WithdrawPendingMove(const char* source) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return true;  // no list: nothing is pending
    DWORD type = 0, size = 0;
    bool done = true;
    char* list = nullptr;
    if (RegQueryValueExA(key, PendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ &&
        size) {
        done = false;
        if (AllocBuffer(size + 2, &list) &&
            RegQueryValueExA(key, PendingValue, nullptr, &type, reinterpret_cast<BYTE*>(list), &size) == ERROR_SUCCESS) {
            // Compacts the list in place, leaving out every pair whose source is `source`.
            char* end = list + size;
            char* out = list;
            for (char* p = list; p < end && *p;) {
                char* target = p + lstrlenA(p) + 1;
                if (target >= end) break;
                char* next = target + lstrlenA(target) + 1;
                const char* name = p[0] == '\\' && p[1] == '?' && p[2] == '?' && p[3] == '\\' ? p + 4 : p;
                if (lstrcmpiA(name, source) != 0) {
                    std::memmove(out, p, static_cast<size_t>(next - p));
                    out += next - p;
                }
                p = next;
            }
            *out++ = 0;
            done = out - list <= 1 ? RegDeleteValueA(key, PendingValue) == ERROR_SUCCESS
                                   : RegSetValueExA(key, PendingValue, 0, REG_MULTI_SZ, reinterpret_cast<BYTE*>(list),
                                                    static_cast<DWORD>(out - list)) == ERROR_SUCCESS;
        }
        FreeBuffer(&list);
    }
    RegCloseKey(key);
    return done;
}

bool WithdrawRestartReplace(const char* destination, const char* source, bool wininit) {
    if (wininit) return WriteWininitRename(destination, nullptr);
    // The move was written in the form that names the folder meant (SpellForRestart).
    char spelled[PathCapacity];
    return WithdrawPendingMove(SpellForRestart(source, spelled) ? spelled : source);
}

bool UsesWininit() { return !IsWindowsNT(); }

bool DeleteAtRestart(const char* path) {
    char spelled[PathCapacity];
    return SpellForRestart(path, spelled) && MoveFileExA(spelled, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool ReplaceAtRestart(const char* destination, const char* source) {
    // The system carries the move out as a 64-bit program on 64-bit Windows: it is given the
    // folder meant, the 64-bit System32 or the 32-bit SysWOW64 (win/wow64.h).
    char to[PathCapacity], from[PathCapacity];
    if (IsWindowsNT())
        return SpellForRestart(destination, to) && SpellForRestart(source, from) &&
               MoveFileExA(from, to, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
    return WriteWininitRename(destination, source);
}

}  // namespace varnel
