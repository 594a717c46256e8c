// The platform decisions that tests must be able to make: a message box answer, a drive's free
// space and cluster size, the version library's in-use verdict, the system restart and the owner
// of a file (Wine reports one owner for every file); the shell's folder lookups, which tests
// count (a run asks for each folder once, not once per file); the run's elevation and the Windows
// version. Engine
// code calls these through g_hooks; the table starts filled with the real functions (but for one,
// below), and only tests put others in (RestorePlatformHooks puts the real ones back).
#pragma once
#include <windows.h>
#include <aclapi.h>
#include <shtypes.h>

namespace varnel {

struct PlatformHooks {
    int(WINAPI* messageBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
    // Null calls GetDiskFreeSpaceA: the import would otherwise come with this table into
    // programs that never ask (the uninstaller).
    BOOL(WINAPI* getDiskFreeSpace)(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                   LPDWORD freeClusters, LPDWORD totalClusters);
    // mingw declares VerFindFileA with non-const input strings.
    DWORD(WINAPI* verFindFile)(DWORD flags, LPSTR fileName, LPSTR windowsDir, LPSTR appDir,
                               LPSTR currentDir, PUINT currentDirLength, LPSTR destDir, PUINT destDirLength);
    BOOL(WINAPI* exitWindows)(UINT flags, DWORD reason);
    // Asked for the owner of a journal and of its folder (install/journal.h).
    DWORD(WINAPI* getNamedSecurityInfo)(LPCSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner,
                                        PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
    HRESULT(WINAPI* shellFolderLocation)(HWND owner, int csidl, LPITEMIDLIST* list);
    // Whether the process runs with an administrator's rights (Wine always does), and the
    // version of Windows (per-user fonts came with Windows 10 build 17763).
    BOOL(WINAPI* runsElevated)();
    BOOL(WINAPI* getVersionEx)(LPOSVERSIONINFOA info);
};

extern PlatformHooks g_hooks;

void RestorePlatformHooks();

}  // namespace varnel
