// The platform decisions that tests must be able to make: a message box answer, a drive's free
// space and cluster size, the version library's in-use verdict, the system restart and the
// renaming of a file in use. Engine code calls these through g_hooks; the table starts filled
// with the real functions (but for one, below), and only tests put others in
// (RestorePlatformHooks puts the real ones back).
#pragma once
#include <windows.h>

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
    // MoveFileA of a file that is replaced, to its backup name, where the old file is in use:
    // Windows and Wine let a running program's file be renamed, which tests must be able to refuse.
    BOOL(WINAPI* moveAside)(LPCSTR existing, LPCSTR backup);
};

extern PlatformHooks g_hooks;

void RestorePlatformHooks();

}  // namespace varnel
