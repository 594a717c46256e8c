#include <windows.h>

#include "data/path_edit.h"
#include "uninstall/uninstall_launch.h"

namespace varnel {

void RemoveLeftUninstallCopies() {
    char temp[MAX_PATH], pattern[MAX_PATH];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp || !SetPath(pattern, temp) || !AddBackslash(pattern) ||
        !AppendToPath(pattern, PrivateFolderPrefix) || !AppendToPath(pattern, "*"))
        return;
    WIN32_FIND_DATAA folderFound;
    HANDLE folders = FindFirstFileA(pattern, &folderFound);
    if (folders == INVALID_HANDLE_VALUE) return;
    do {
        // Only real folders of the pattern: a link could lead out of the temporary folder.
        if ((folderFound.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            FILE_ATTRIBUTE_DIRECTORY)
            continue;
        char folder[MAX_PATH], path[MAX_PATH];
        if (!SetPath(folder, temp) || !AddBackslash(folder) || !AppendToPath(folder, folderFound.cFileName) ||
            !SetPath(path, folder) || !AddBackslash(path) || !AppendToPath(path, CopyPrefix) || !AppendToPath(path, "*.exe"))
            continue;
        WIN32_FIND_DATAA found;
        HANDLE files = FindFirstFileA(path, &found);
        if (files != INVALID_HANDLE_VALUE) {
            do {
                // A copy still at work is in use and stays.
                if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                    SetPath(path, folder) && AddBackslash(path) && AppendToPath(path, found.cFileName))
                    DeleteFileA(path);
            } while (FindNextFileA(files, &found));
            FindClose(files);
        }
        RemoveDirectoryA(folder);  // only when nothing else is in it
    } while (FindNextFileA(folders, &folderFound));
    FindClose(folders);
}

}  // namespace varnel
