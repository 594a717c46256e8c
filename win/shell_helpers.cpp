#include "win/code_page.h"
#include "win/restart_replace.h"
#include "win/shell_helpers.h"

#include <commdlg.h>
#include <dlgs.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/wow64.h"

namespace varnel {

namespace {

// The dialog returns a file path; the directory is what precedes this name. Its edit field is
// hidden, so the name is never seen, and the hook puts it back whenever a selection in the
// dialog's lists would overwrite it.
const char PlaceholderName[] = "_";
UINT lbSelChangedMessage;

UINT_PTR CALLBACK BrowseHook(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        ShowWindow(GetDlgItem(dialog, edt1), SW_HIDE);
        ShowWindow(GetDlgItem(dialog, stc3), SW_HIDE);
        return TRUE;
    }
    if (message == lbSelChangedMessage && lbSelChangedMessage) SetDlgItemTextA(dialog, edt1, PlaceholderName);
    return FALSE;
}

// Opens the chooser at the proposed folder, or the nearest one above it that exists: the
// proposal is often a folder that the installation is still to create.
int CALLBACK FolderChooserStarted(HWND chooser, UINT message, LPARAM, LPARAM data) {
    if (message != BFFM_INITIALIZED) return 0;
    char start[PathCapacity];
    if (!SetPath(start, reinterpret_cast<const char*>(data))) return 0;
    RemoveBackslash(start);
    for (;;) {
        DWORD attributes = GetFileAttributesA(start);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) break;
        char* cut = std::strrchr(start, '\\');
        if (!cut) return 0;
        *cut = 0;
    }
    if (start[1] == ':' && !start[2]) AddBackslash(start);  // "C:" is the current folder of C:
    SendMessageA(chooser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(start));
    return 0;
}

typedef LPITEMIDLIST(WINAPI* BrowseFunction)(LPBROWSEINFOA);

// SHBrowseForFolderA from the system folder's SHELL32, or null where the shell has none.
BrowseFunction FolderChooser() {
    HMODULE shell = LoadSystemDll("shell32.dll");  // kept: the process uses the shell again
    return shell ? reinterpret_cast<BrowseFunction>(reinterpret_cast<void*>(GetProcAddress(shell, "SHBrowseForFolderA")))
                 : nullptr;
}

}  // namespace

bool PathOfItem(LPCITEMIDLIST list, char* path, bool* unnameable) {
    if (!IsWindowsNT()) {
        char found[PathCapacity] = {};
        return SHGetPathFromIDListA(list, found) && found[0] && SetPath(path, found);
    }
    WCHAR found[PathUnits + 1] = {};
    if (!SHGetPathFromIDListW(list, found) || !found[0]) return false;
    if (PathFromWide(found, path, PathCapacity) && PathFits(path)) return true;
    if (unnameable) *unnameable = true;
    return false;
}

void BrowseForDirectory(HWND owner, char* directory, const char* title) {
    if (BrowseFunction browse = FolderChooser()) {
        char chosen[PathCapacity];
        BROWSEINFOA info = {};
        info.hwndOwner = owner;
        info.pszDisplayName = chosen;
        info.lpszTitle = title;
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        info.lpfn = FolderChooserStarted;
        info.lParam = reinterpret_cast<LPARAM>(directory);
        LPITEMIDLIST folder = browse(&info);
        if (!folder) return;
        if (PathOfItem(folder, chosen, nullptr)) SetPath(directory, chosen);
        CoTaskMemFree(folder);
        return;
    }
    lbSelChangedMessage = RegisterWindowMessageA(LBSELCHSTRINGA);  // "commdlg_LBSelChangedNotify"
    char file[PathCapacity];
    std::strcpy(file, PlaceholderName);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = "*.*\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = directory[0] ? directory : nullptr;
    ofn.Flags = OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_NOVALIDATE | OFN_NOTESTFILECREATE | OFN_PATHMUSTEXIST |
                OFN_NOCHANGEDIR;
    ofn.lpfnHook = BrowseHook;
    if (!GetSaveFileNameA(&ofn)) return;
    if (ofn.nFileOffset == 0 || ofn.nFileOffset >= sizeof file) return;
    file[ofn.nFileOffset] = 0;
    SetPath(directory, file);
}

DWORD ReadTextValue(HKEY key, const char* name, char* out, DWORD size) {
    DWORD type = 0, got = size - 1;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &got) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        got = 0;
    out[got < size ? got : size - 1] = 0;
    return out[0] ? type : 0;
}

HMODULE LoadSystemDll(const char* name) {
    char path[PathCapacity];
    UINT n = GetSystemDirectoryA(path, sizeof path);
    return n && n < sizeof path && AppendPathPart(path, name) ? LoadLibraryA(path) : nullptr;
}

bool StartProgram(char* command, const char* folder, HANDLE* process) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &started)) return false;
    CloseHandle(started.hThread);
    if (process) *process = started.hProcess;
    else CloseHandle(started.hProcess);
    return true;
}

void NeedCom(bool ole) {
    if (g_state.com != ComNone) return;
    const HRESULT result = ole ? OleInitialize(nullptr) : CoInitialize(nullptr);
    g_state.com = FAILED(result) ? ComFailed : ole ? ComOle : ComStarted;
}

void EndCom() {
    if (g_state.com == ComOle) OleUninitialize();
    if (g_state.com == ComStarted) CoUninitialize();
    g_state.com = ComNone;
}

// Where the system has the search flags of LoadLibraryExA (Windows 7 with KB2533623 and later,
// Wine; AddDllDirectory came with them, which is how Windows says to tell), a module is loaded with
// its own folder searched for the DLLs it imports, and then the system folder only: the start-up
// restricted every other search to the system folder, where a module's own DLLs are not. The
// altered search path would find them too, but also searches the current folder and PATH.
// Elsewhere the plain load, under that restriction's older form.
static HMODULE LoadModule(const char* path) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // A module whose dependencies are missing must not stop a silent run on the system's error box.
    const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = kernel && GetProcAddress(kernel, "AddDllDirectory")
                         ? LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)
                         : LoadLibraryA(path);
    SetErrorMode(mode);
    return module;
}

// The system's 64-bit regsvr32 (through Sysnative), silently, in a child process: its exit code
// says whether it worked (0 registered; under Wine 3 the module could not be loaded, 5 its entry
// point failed). It gets the module's path as a 64-bit program names it.
static bool RunRegsvr32(const char* path, bool unregister) {
    char program[PathCapacity], module[PathCapacity], command[3 * PathCapacity];
    if (!SysnativeFolder(program) || !SpellFor64BitReaders(path, module)) return false;
    wsprintfA(command, "\"%s\\regsvr32.exe\" /s%s \"%s\"", program, unregister ? " /u" : "", module);
    HANDLE process;
    if (!StartProgram(command, nullptr, &process)) return false;
    // A wait that fails leaves the exit code STILL_ACTIVE: not 0 either.
    DWORD code = 1;
    WaitForSingleObject(process, INFINITE);
    const bool done = GetExitCodeProcess(process, &code) && code == 0;
    CloseHandle(process);
    return done;
}

bool CallModuleServer(const char* path, const char* function, bool module64) {
    if (module64) return RunRegsvr32(path, lstrcmpA(function, "DllUnregisterServer") == 0);
    NeedCom();
    HMODULE module = LoadModule(path);
    if (!module) return false;
    typedef HRESULT(STDAPICALLTYPE * ServerFunction)();
    ServerFunction server = reinterpret_cast<ServerFunction>(reinterpret_cast<void*>(GetProcAddress(module, function)));
    const bool done = server && SUCCEEDED(server());
    FreeLibrary(module);
    return done;
}

}  // namespace varnel
