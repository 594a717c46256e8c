#include <windows.h>

#include "start/left_copies.h"
#include "win/path_edit.h"

namespace varnel {

void RemoveLeftUninstallCopies() {
    // The temporary folder ends in a backslash; a name that ends up longer than a path is
    // refused by the calls it goes to.
    char temp[PathCapacity], pattern[PathCapacity + 32];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp || !AddBackslash(temp)) return;
    wsprintfA(pattern, "%s%s*", temp, PrivateFolderPrefix);
    WIN32_FIND_DATAA folderFound;
    HANDLE folders = FindFirstFileA(pattern, &folderFound);
    if (folders == INVALID_HANDLE_VALUE) return;
    do {
        // Only real folders of the pattern: a link could lead out of the temporary folder.
        if ((folderFound.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            FILE_ATTRIBUTE_DIRECTORY)
            continue;
        char folder[2 * PathCapacity], path[3 * PathCapacity];
        wsprintfA(folder, "%s%s", temp, folderFound.cFileName);
        wsprintfA(path, "%s\\%s*.exe", folder, CopyPrefix);
        WIN32_FIND_DATAA found;
        HANDLE files = FindFirstFileA(path, &found);
        if (files != INVALID_HANDLE_VALUE) {
            do {
                // A copy still at work is in use and stays.
                if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
                wsprintfA(path, "%s\\%s", folder, found.cFileName);
                DeleteFileA(path);
            } while (FindNextFileA(files, &found));
            FindClose(files);
        }
        RemoveDirectoryA(folder);  // only when nothing else is in it
    } while (FindNextFileA(folders, &folderFound));
    FindClose(folders);
}

}  // namespace varnel
