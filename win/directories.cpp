/*
 * Compares paths, finds the Windows folder, and creates, removes and enters directories through
 * the ANSI Win32 calls. Creation works from the root down, removal from the deepest directory up.
 * Both cut a local copy of the path at its backslashes, so the caller's string stays as it was.
 */
#include "win/directories.h"

#include <windows.h>

#include <cstring>

#include "win/path_edit.h"

namespace varnel {

bool SameText(const char* a, const char* b, int length) {
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, length, b, length) == CSTR_EQUAL;
}

bool SamePath(const char* a, const char* b) {
    return lstrlenA(a) == lstrlenA(b) && SameText(a, b, lstrlenA(a));
}

bool WindowsFolder(char* out, const char* name) {
    const UINT n = GetWindowsDirectoryA(out, PathCapacity);
    // When the buffer is too small the call returns the size it needs, so a result of PathCapacity
    // or more means no path was delivered.
    if (n == 0 || n >= PathCapacity) return out[0] = 0, false;
    return !name || AppendPathPart(out, name);
}

int CreateDirectoryPath(const char* path, bool (*beforeCreate)(const char* directory)) {
    char prefix[PathCapacity];
    if (!SetPath(prefix, path)) return 0;
    int created = 0;
    // Skip the root: "C:\" or "\\server\share\"; neither can be created.
    char* p = prefix;
    if (p[0] == '\\' && p[1] == '\\') {
        p += 2;
        for (int separators = 0; *p && separators < 2; ++p)
            if (*p == '\\') ++separators;
    } else {
        if (p[0] && p[1] == ':') p += 2;
        if (*p == '\\') ++p;
    }
    // With only C:\A present, "C:\A\B\" starts the walk at A, passes "C:\A", creates "C:\A\B" and
    // returns 1.
    for (; *p; ++p) {
        if (*p != '\\') continue;
        *p = 0;
        // A file of that name also counts as present. A failed creation is not counted and does
        // not stop the walk.
        if (GetFileAttributesA(prefix) == INVALID_FILE_ATTRIBUTES) {
            if (beforeCreate && !beforeCreate(prefix)) return -1;
            if (CreateDirectoryA(prefix, nullptr)) ++created;
        }
        *p = '\\';
    }
    return created;
}

void RemoveEmptyDirectories(const char* directory, int levels) {
    char path[PathCapacity];
    if (levels <= 0 || !SetPath(path, directory)) return;
    // A directory that is the current one cannot be removed: step out of all of them first.
    char windows[PathCapacity];
    if (WindowsFolder(windows)) SetCurrentDirectoryA(windows);
    for (int i = 0; i < levels; ++i) {
        // RemoveDirectoryA refuses a directory that still has content, and that ends the climb.
        if (!RemoveDirectoryA(path)) return;
        char* cut = std::strrchr(path, '\\');
        if (!cut) return;
        *cut = 0;
    }
}

int EnterDirectory(const char* directory) { return SetCurrentDirectoryA(directory) ? 0 : 1; }

}  // namespace varnel
