#include "win/directories.h"

#include <windows.h>

#include <cstring>

#include "win/path_edit.h"

namespace varnel {

namespace {

struct FolderMacro {
    const char* name;
    int folder;  // 0 Program Files, 1 Windows, 2 System
};

}  // namespace

void FolderOfMacro(int folder, char* out) {
    out[0] = 0;
    if (folder == 1) {
        if (GetWindowsDirectoryA(out, PathCapacity) >= PathCapacity) out[0] = 0;
        return;
    }
    if (folder == 2) {
        if (GetSystemDirectoryA(out, PathCapacity) >= PathCapacity) out[0] = 0;
        return;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        DWORD size = PathCapacity - 1, type = 0;
        if (RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(out), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            size = 0;
        out[size < PathCapacity ? size : PathCapacity - 1] = 0;
        RegCloseKey(key);
    }
    if (!out[0]) {
        // Systems without the value keep their programs on the Windows directory's drive.
        char windows[PathCapacity];
        if (GetWindowsDirectoryA(windows, PathCapacity) - 1u < PathCapacity - 1u && DriveRoot(windows, out))
            AppendToPath(out, "Program Files");
        else
            SetPath(out, "C:\\Program Files");
    }
}

bool SameText(const char* a, const char* b, int length) {
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, length, b, length) == CSTR_EQUAL;
}

bool SamePath(const char* a, const char* b) {
    return lstrlenA(a) == lstrlenA(b) && SameText(a, b, lstrlenA(a));
}

void ExpandFolderMacros(const char* text, char* out) {
    static const FolderMacro macros[] = {{"#Program Files#", 0}, {"#Windows#", 1}, {"#System#", 2}};
    const int length = lstrlenA(text);
    for (const FolderMacro& m : macros) {
        int n = lstrlenA(m.name);
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text, n < length ? n : length, m.name, n) != CSTR_EQUAL)
            continue;
        FolderOfMacro(m.folder, out);
        // "#Windows#\Sub" and "#Windows#Sub" both mean the folder Sub of the Windows directory.
        const char* rest = text + n + (text[n] == '\\');
        if (*rest && !AppendPathPart(out, rest)) out[0] = 0;
        return;
    }
    if (!SetPath(out, text)) out[0] = 0;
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
    for (; *p; ++p) {
        if (*p != '\\') continue;
        *p = 0;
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
    if (GetWindowsDirectoryA(windows, sizeof windows) - 1u < sizeof windows - 1u) SetCurrentDirectoryA(windows);
    for (int i = 0; i < levels; ++i) {
        if (!RemoveDirectoryA(path)) return;
        char* cut = std::strrchr(path, '\\');
        if (!cut) return;
        *cut = 0;
    }
}

int EnterDirectory(const char* directory) { return SetCurrentDirectoryA(directory) ? 0 : 1; }

}  // namespace varnel
