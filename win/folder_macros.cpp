#include "win/directories.h"

#include <windows.h>
#include <shlobj.h>

#include "format/install_data.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/wow64.h"

namespace varnel {

namespace {

struct FolderMacro {
    const char* name;
    int folder;  // 0 Program Files, 1 Windows, 2 System, 3 Program Files (x86), 4 SysWOW64
};

}  // namespace

// The known folder where the system has one (Windows 7 on), else the local application data
// folder's "Programs", where Windows puts it (Wine has no such known folder).
void UserProgramFolder(char* out) {
    out[0] = 0;
    LPITEMIDLIST list = nullptr;
    char local[PathCapacity] = {};
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_LOCAL_APPDATA, &list)) || !list) return;
    const BOOL found = SHGetPathFromIDListA(list, local);
    CoTaskMemFree(list);
    using KnownFolderPath = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
    HMODULE shell = GetModuleHandleA("shell32.dll");
    KnownFolderPath known = shell ? reinterpret_cast<KnownFolderPath>(
                                        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetKnownFolderPath")))
                                  : nullptr;
    static const GUID UserProgramFiles = {0x5CD7AEE2, 0x2219, 0x4A67, {0xB8, 0x5D, 0x6C, 0x9C, 0xE1, 0x56, 0x60, 0xCB}};
    PWSTR wide = nullptr;
    if (known && SUCCEEDED(known(UserProgramFiles, 0, nullptr, &wide)) && wide) {
        const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, out, PathCapacity, nullptr, nullptr);
        CoTaskMemFree(wide);
        if (n > 0) return;
        out[0] = 0;
    }
    if (found && local[0] && SetPath(out, local)) {
        RemoveBackslash(out);
        if (!AppendPathPart(out, "Programs")) out[0] = 0;
    }
}

void FolderOfMacro(int folder, char* out) {
    out[0] = 0;
    if (folder == 0 && g_state.perUser) return UserProgramFolder(out);
    const bool x64 = g_state.optionFlags & OptionX64;
    if (folder == 1) {
        WindowsFolder(out);
        return;
    }
    if (folder == 2 && x64) {
        System32Folder(out);
        return;
    }
    if (folder == 2 || folder == 4) {
        // This process's own system folder, which it calls System32, is SysWOW64 on 64-bit Windows.
        if (GetSystemDirectoryA(out, PathCapacity) >= PathCapacity || (folder == 4 && !SpellForRestart(out, out))) out[0] = 0;
        return;
    }
    HKEY key;
    // A 64-bit product's Program Files is the 64-bit view's value (Wine has no ProgramW6432Dir).
    const REGSAM view = folder == 0 && x64 ? KEY_WOW64_64KEY : 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ | view, &key) ==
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
        if (WindowsFolder(windows) && DriveRoot(windows, out))
            AppendToPath(out, "Program Files");
        else
            SetPath(out, "C:\\Program Files");
    }
}

void ExpandFolderMacros(const char* text, char* out) {
    static const FolderMacro macros[] = {{"#Program Files#", 0}, {"#Windows#", 1}, {"#System#", 2},
                                         {"#Program Files (x86)#", 3}, {"#SysWOW64#", 4}};
    const int length = lstrlenA(text);
    for (const FolderMacro& m : macros) {
        int n = lstrlenA(m.name);
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text, n < length ? n : length, m.name, n) != CSTR_EQUAL)
            continue;
        FolderOfMacro(m.folder, out);
        // "#Windows#\Sub" and "#Windows#Sub" both mean the folder Sub of the Windows directory.
        const char* rest = text + n + (text[n] == '\\');
        if ((*rest && !AppendPathPart(out, rest)) || !PathFits(out)) out[0] = 0;
        // The engine's own file calls reach the 64-bit system folder through Sysnative.
        if ((g_state.optionFlags & OptionX64) && !SpellForFileCalls(out, out)) out[0] = 0;
        return;
    }
    if (!SetPath(out, text) || !PathFits(out)) out[0] = 0;
}

}  // namespace varnel
