#include "install/protected_folders.h"

#include <shlobj.h>

#include <cstring>

#include "format/names.h"
#include "install/messages.h"
#include "win/code_page.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/shell_helpers.h"

namespace varnel {

bool IsInside(const char* path, const char* folder) {
    int n = lstrlenA(folder);
    if (n == 0 || lstrlenA(path) < n || !SameText(path, folder, n)) return false;
    return path[n] == 0 || path[n] == '\\' || folder[n - 1] == '\\';
}

// The system's canonical form of `path`: ".." and "." resolved, "/" turned into "\", repeated
// separators and trailing dots and spaces of components dropped.
bool Canonical(const char* path, char* out) {
    char* filePart = nullptr;
    DWORD n = GetFullPathNameA(path, PathCapacity, out, &filePart);
    if (n == 0 || n >= PathCapacity || !PathFits(out)) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool IsCanonical(const char* path) {
    char canonical[PathCapacity];
    return Canonical(path, canonical) && lstrcmpA(canonical, path) == 0;
}

namespace {

// The shell's folders that the engine asks for (CSIDL numbers, all below 256); each of them is
// a protected folder too.
const uint8_t shellFolders[] = {
    CSIDL_DESKTOP, CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_PERSONAL, CSIDL_FAVORITES, CSIDL_STARTUP,
    CSIDL_RECENT, CSIDL_SENDTO, CSIDL_STARTMENU, CSIDL_FONTS, CSIDL_TEMPLATES, CSIDL_COMMON_STARTMENU,
    CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
    CSIDL_COMMON_APPDATA, CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON,
    CSIDL_PROFILE, CSIDL_COMMON_DOCUMENTS, CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_MYVIDEO};

// The shell's answer for each of them, asked for once per run, on first use: the folders do not
// move while a setup or uninstall runs, and each question costs the shell a walk through the
// registry, which the roots of every font, shortcut and protected-folder check would otherwise
// repeat file by file.
struct ShellAnswer {
    uint8_t state;  // 0 not asked yet, 1 found, 2 the shell has none, 3 the code page cannot name it
    char path[PathCapacity];
};
ShellAnswer shellAnswers[sizeof shellFolders];

bool AskShell(int csidl, char* path, bool* unnameable) {
    LPITEMIDLIST list = nullptr;
    if (FAILED(g_hooks.shellFolderLocation(nullptr, csidl, &list)) || !list) return false;
    const bool ok = PathOfItem(list, path, unnameable);
    CoTaskMemFree(list);
    return ok;
}

}  // namespace

bool ShellFolderPath(int csidl, char* path, bool* unnameable) {
    for (uint32_t i = 0; i < sizeof shellFolders; ++i) {
        if (shellFolders[i] != csidl) continue;
        ShellAnswer& answer = shellAnswers[i];
        bool lacking = false;
        if (!answer.state) answer.state = AskShell(csidl, answer.path, &lacking) ? 1 : lacking ? 3 : 2;
        if (answer.state == 3 && unnameable) {
            *unnameable = true;
            SetPath(path, answer.path);  // what the code page makes of it, to name it by
        }
        return answer.state == 1 && SetPath(path, answer.path);
    }
    return AskShell(csidl, path, unnameable);
}

bool ShellFolder(int csidl, char* out) {
    if (!ShellFolderPath(csidl, out)) {
        out[0] = 0;
        return false;
    }
    RemoveBackslash(out);
    return true;
}

bool HoldsDirectory(const char* value, const char* installDir) {
    char a[PathCapacity], b[PathCapacity];
    if (!SetPath(a, value) || !SetPath(b, installDir)) return false;
    RemoveBackslash(a);
    RemoveBackslash(b);
    return SamePath(a, b);
}

namespace {

// The protected folders, gathered once per run on first use (like the shell's answers): an
// uninstall asks for every folder it tries to remove. Each without a trailing backslash. Room
// for all: three directories, the shell's folders and the profiles' folder, the user's program
// folder, the registry's values in two views.
struct ProtectedFolderList {
    bool filled;
    int count;
    char paths[3 + sizeof shellFolders + 2 + 2 * 4][PathCapacity];
};
ProtectedFolderList protectedFolders;

void KeepProtected(const char* path) {
    ProtectedFolderList& list = protectedFolders;
    if (SetPath(list.paths[list.count], path)) RemoveBackslash(list.paths[list.count++]);
}

void FillProtectedFolders() {
    char other[PathCapacity];
    // The Windows and system folders as the system gives them, also where the shell knows
    // neither; on 64-bit Windows the system folder of 32-bit programs (SysWOW64) is one more.
    using DirectoryFunction = UINT(WINAPI*)(LPSTR, UINT);
    const DirectoryFunction directories[] = {
        GetWindowsDirectoryA, GetSystemDirectoryA,
        reinterpret_cast<DirectoryFunction>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemWow64DirectoryA")))};
    for (DirectoryFunction get : directories) {
        UINT m = get ? get(other, PathCapacity) : 0;
        if (m && m < PathCapacity) KeepProtected(other);
    }
    for (int csidl : shellFolders) {
        if (!ShellFolder(csidl, other)) continue;
        KeepProtected(other);
        // The folder of every user's profile ("C:\Users"): the profile's parent.
        char* cut = csidl == CSIDL_PROFILE ? std::strrchr(other, '\\') : nullptr;
        if (cut && cut - other > 2) {
            *cut = 0;
            KeepProtected(other);
        }
    }
    // The user's own program folder, which per-user installations share.
    UserProgramFolder(other);
    if (other[0]) KeepProtected(other);
    // Program Files as the system records it (also its 32-bit view and Common Files), in the
    // registry of 32-bit programs and, on 64-bit Windows, in the 64-bit one.
    static const REGSAM views[] = {0, KEY_WOW64_64KEY};
    for (REGSAM view : views) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                          KEY_QUERY_VALUE | view, &key) == ERROR_SUCCESS) {
            static const char* const names[] = {"ProgramFilesDir", "ProgramFilesDir (x86)", "CommonFilesDir",
                                                "CommonFilesDir (x86)"};
            for (const char* name : names)
                if (ReadTextValue(key, name, other, sizeof other)) KeepProtected(other);
            RegCloseKey(key);
        }
    }
    protectedFolders.filled = true;
}

}  // namespace

bool IsProtectedFolder(const char* folder) {
    char path[PathCapacity];
    if (!Canonical(folder, path)) return true;
    RemoveBackslash(path);
    int n = lstrlenA(path);
    // A drive root ("C:\") keeps its backslash; a share root is \\server\share.
    if (n <= 3 || path[n - 1] == '\\') return true;
    if (path[0] == '\\' && path[1] == '\\') {
        int separators = 0;
        for (const char* p = path + 2; *p; p++) separators += *p == '\\';
        if (separators < 2) return true;
    }
    if (!protectedFolders.filled) FillProtectedFolders();
    for (int i = 0; i < protectedFolders.count; ++i)
        if (SamePath(path, protectedFolders.paths[i])) return true;
    return false;
}

bool CheckInstallFolder(const char* path, char* canonical) {
    canonical[0] = 0;
    // Only a full path: a drive and a backslash, or a share (\\server\share\...).
    bool drive = ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' && path[2] == '\\';
    bool share = path[0] == '\\' && path[1] == '\\' && path[2] && path[2] != '\\' && path[2] != '?' && path[2] != '.';
    if (!drive && !share) return false;
    char full[PathCapacity];
    if (!Canonical(path, full)) return false;
    RemoveBackslash(full);
    // The canonical form again, part by part: "C:\CON" becomes "\\.\CON", which is no folder.
    const char* parts;
    if (full[1] == ':' && full[2] == '\\') {
        parts = full + 3;
    } else if (full[0] == '\\' && full[1] == '\\' && full[2] != '.' && full[2] != '?') {
        parts = full + 2;
    } else {
        return false;
    }
    for (const char* p = parts; *p;) {
        const char* end = std::strchr(p, '\\');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (CheckNamePart(p, length) != NameSound) return false;
        p += length + (end ? 1 : 0);
    }
    if (IsProtectedFolder(full)) return false;
    lstrcpynA(canonical, full, PathCapacity);
    return true;
}

int TellUnusableFolder(const char* path, bool silent) {
    SetErrorFileName(path);
    const int code = !ProcessTextIsUtf8() && std::strchr(path, '?') ? int{ExitUnnameable} : int{MessageUnusableFolder};
    if (!silent) ShowListMessage(code, MB_OK | MB_ICONEXCLAMATION);
    return code;
}

}  // namespace varnel
