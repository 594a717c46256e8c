#include "system/uninstall.h"

#include <shlobj.h>

#include <cstring>

#include "data/file_io.h"
#include "data/memory.h"
#include "data/path_edit.h"
#include "data/restart_replace.h"
#include "format/byte_order.h"
#include "format/font_name.h"
#include "format/signature.h"
#include "format/string_list.h"
#include "ui/messages.h"
#include "data/hooks.h"

namespace varnel {

namespace {

const char SharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char FontsKeyNT[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const char FontsKey95[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

// An uninstall program is the engine plus small blocks; anything near this size is not one.
enum : uint32_t { MaxUninstallProgramSize = 64u << 20 };

void SetError(FormatError* error, uint32_t offset, const char* message) {
    error->offset = offset;
    lstrcpynA(error->message, message, sizeof error->message);
}

bool SameText(const char* a, const char* b, int length) {
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, length, b, length) == CSTR_EQUAL;
}

bool SamePath(const char* a, const char* b) {
    return lstrlenA(a) == lstrlenA(b) && SameText(a, b, lstrlenA(a));
}

// True when `path` is `folder` or lies below it (whole components only). `folder` has no
// trailing backslash, except a drive root.
bool IsInside(const char* path, const char* folder) {
    int n = lstrlenA(folder);
    if (n == 0 || lstrlenA(path) < n || !SameText(path, folder, n)) return false;
    return path[n] == 0 || path[n] == '\\' || folder[n - 1] == '\\';
}

bool IsNT() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The system's canonical form of `path`: ".." and "." resolved, "/" turned into "\", repeated
// separators and trailing dots and spaces of components dropped.
bool Canonical(const char* path, char* out) {
    char* filePart = nullptr;
    DWORD n = GetFullPathNameA(path, PathCapacity, out, &filePart);
    if (n == 0 || n >= PathCapacity) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool ShellFolder(int csidl, char* out) {
    out[0] = 0;
    LPITEMIDLIST list = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, csidl, &list) != S_OK || !list) return false;
    BOOL ok = SHGetPathFromIDListA(list, out);
    CoTaskMemFree(list);
    if (!ok || !out[0]) {
        out[0] = 0;
        return false;
    }
    RemoveBackslash(out);
    return true;
}

// A folder that an installation writes into, and how far folder removal may go below it.
struct Root {
    char path[PathCapacity];
    bool removable;  // the root itself may go when empty (only the installation directory)
};

enum RootSet { FileRoots, ShortcutRoots };

struct Roots {
    Root files[6];
    int fileCount;
    Root shortcuts[3];
    int shortcutCount;
};

void AddRoot(Root* list, int* count, const char* path, bool removable) {
    if (!path[0]) return;
    Root& r = list[*count];
    if (!Canonical(path, r.path)) return;
    RemoveBackslash(r.path);
    r.removable = removable;
    ++*count;
}

void CollectRoots(const UninstallData* data, Roots* roots) {
    char path[PathCapacity];
    roots->fileCount = roots->shortcutCount = 0;
    AddRoot(roots->files, &roots->fileCount, data->installDir, true);
    UINT n = GetWindowsDirectoryA(path, PathCapacity);
    if (n && n < PathCapacity) AddRoot(roots->files, &roots->fileCount, path, false);
    n = GetSystemDirectoryA(path, PathCapacity);
    if (n && n < PathCapacity) AddRoot(roots->files, &roots->fileCount, path, false);
    if (ShellFolder(CSIDL_FONTS, path)) AddRoot(roots->files, &roots->fileCount, path, false);
    if (ShellFolder(CSIDL_DESKTOPDIRECTORY, path)) AddRoot(roots->files, &roots->fileCount, path, false);
    if (ShellFolder(CSIDL_DESKTOP, path)) AddRoot(roots->files, &roots->fileCount, path, false);
    if (ShellFolder(CSIDL_STARTMENU, path)) AddRoot(roots->shortcuts, &roots->shortcutCount, path, false);
    if (ShellFolder(CSIDL_PROGRAMS, path)) AddRoot(roots->shortcuts, &roots->shortcutCount, path, false);
    if (ShellFolder(CSIDL_STARTUP, path)) AddRoot(roots->shortcuts, &roots->shortcutCount, path, false);
}

// The deepest root that holds `path`, or null.
const Root* RootOf(const Root* list, int count, const char* path) {
    const Root* best = nullptr;
    for (int i = 0; i < count; i++)
        if (IsInside(path, list[i].path) && (!best || lstrlenA(list[i].path) > lstrlenA(best->path))) best = &list[i];
    return best;
}

// A file or link name of the log: one component, nothing the system would read as a path.
bool IsPlainName(const char* name) {
    if (!name[0]) return false;
    for (const char* p = name; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':' || (*p > 0 && *p < 32)) return false;
    return true;
}

void NoteProblem(UninstallOutcome* outcome, const char* path) {
    if (!outcome->firstProblem[0]) lstrcpynA(outcome->firstProblem, path, sizeof outcome->firstProblem);
}

// Builds the full path of a log entry and checks it. Folders "." and ".\Sub" are relative to
// the installation directory and must stay inside it; other folders are full paths that must
// lie in one of `roots`. The path must already be in the system's canonical form, so that no
// "..", "/" or trailing dot can move it. On success `root` is the root that holds it.
bool ResolveLogPath(const UninstallData* data, const Root* roots, int rootCount, const LogText& folderText,
                    const LogText& nameText, char* path, const Root** root) {
    char folder[PathCapacity], name[PathCapacity], canonical[PathCapacity];
    path[0] = 0;
    if (!CopyLogText(folderText, folder, sizeof folder) || !CopyLogText(nameText, name, sizeof name)) return false;
    bool relative = folder[0] == '.' && (folder[1] == 0 || folder[1] == '\\');
    if (relative) {
        if (!SetPath(path, data->installDir)) return false;
        if (folder[1] && (!AddBackslash(path) || !AppendToPath(path, folder + 2))) return false;
    } else {
        if (!SetPath(path, folder)) return false;
    }
    // Only the printable form of the path is kept for messages from here on.
    if (!IsPlainName(name) || !AddBackslash(path) || !AppendToPath(path, name)) {
        if (!path[0]) SetPath(path, name);
        return false;
    }
    if (!Canonical(path, canonical) || lstrcmpA(canonical, path) != 0) return false;
    if (relative) {
        *root = &roots[0];  // the installation directory is always the first root
        return IsInside(path, data->installDir) && !SamePath(path, data->installDir);
    }
    *root = RootOf(roots, rootCount, path);
    return *root != nullptr;
}

// --- Shared counts -----------------------------------------------------------------------------

// Gives back this installation's use of a shared file. Returns the count left to others (the
// value is then decremented), 0 when nobody counts the file any more (the value is deleted, or
// there was none), -1 when the value is not a count (left alone; the file is kept).
long ReleaseSharedCount(const char* path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedDllsKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    DWORD count = 0, type = 0, size = sizeof count;
    long left = 0;
    LONG r = RegQueryValueExA(key, path, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size);
    if (r == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof count)) {
        left = -1;
    } else if (r == ERROR_SUCCESS && count > 1) {
        count--;
        RegSetValueExA(key, path, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
        left = static_cast<long>(count);
    } else if (r == ERROR_SUCCESS) {
        RegDeleteValueA(key, path);
    } else if (r != ERROR_FILE_NOT_FOUND) {
        left = -1;  // a value we cannot read (too large for a count): not ours to judge
    }
    RegCloseKey(key);
    return left;
}

// --- Fonts -------------------------------------------------------------------------------------

bool ReadAt(void* context, uint64_t offset, uint8_t* buffer, uint32_t length) {
    HANDLE file = static_cast<HANDLE>(context);
    if (offset > 0xFFFFFFFEu) return false;
    if (FileSeekSet(file, static_cast<uint32_t>(offset)) != offset) return false;
    return FileReadExact(file, buffer, length) == FileOk;
}

// The Fonts value name of the font file, read before the file goes.
bool FontValueName(const char* path, char* valueName) {
    valueName[0] = 0;
    HANDLE file = FileOpen(path, OpenRead);
    if (file == INVALID_HANDLE_VALUE) return false;
    char fullName[FontValueNameSize];
    bool found = ReadFontFullName(ReadAt, file, fullName, sizeof fullName);
    FileClose(file);
    return found && MakeFontValueName(fullName, valueName, FontValueNameSize);
}

// Takes the font out of the running system and deletes its Fonts value, from the key that the
// running platform reads, when the value still names this file.
void RemoveFont(const char* path, const char* valueName) {
    if (RemoveFontResourceA(path)) {
        DWORD_PTR ignored;
        // A hung top-level window must not hold the uninstaller up for good.
        SendMessageTimeoutA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    if (!valueName[0]) return;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, IsNT() ? FontsKeyNT : FontsKey95, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    char value[PathCapacity] = "";
    DWORD type = 0, size = sizeof value - 1;
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        value[size < sizeof value ? size : sizeof value - 1] = 0;
        if (SamePath(value, FontFileName(path)) || SamePath(value, path)) RegDeleteValueA(key, valueName);
    }
    RegCloseKey(key);
}

// --- Self-registration -------------------------------------------------------------------------

void Unregister(const char* path) {
    // A module whose dependencies are missing must not bring up the system's error box.
    UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path);
    SetErrorMode(mode);
    if (!module) return;
    typedef HRESULT(WINAPI * EntryPoint)();
    if (EntryPoint entry = reinterpret_cast<EntryPoint>(GetProcAddress(module, "DllUnregisterServer"))) entry();
    FreeLibrary(module);
}

// --- Folders -----------------------------------------------------------------------------------

// Removes `folder` and its parents while they are empty, never leaving `root` (which goes
// itself only when it is removable) and never touching a protected folder. A folder that
// cannot be removed ends the walk: its parents are not empty either.
void RemoveFolderChain(const char* startFolder, const Root* root, bool atRestart) {
    char folder[PathCapacity];
    if (!SetPath(folder, startFolder)) return;
    RemoveBackslash(folder);
    while (IsInside(folder, root->path)) {
        bool isRoot = SamePath(folder, root->path);
        if ((isRoot && !root->removable) || IsProtectedFolder(folder)) return;
        if (atRestart) {
            // The folder still holds a file that goes at the restart; the system removes the
            // folder after it, if it is empty by then.
            if (IsNT()) MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        } else if (!RemoveDirectoryA(folder)) {
            return;
        }
        if (isRoot) return;
        char* cut = std::strrchr(folder, '\\');
        if (!cut) return;
        *cut = 0;
    }
}

void RemoveFolderOf(const char* path, const Root* root, bool atRestart) {
    char folder[PathCapacity];
    if (!SetPath(folder, path)) return;
    char* cut = std::strrchr(folder, '\\');
    if (!cut) return;
    *cut = 0;
    RemoveFolderChain(folder, root, atRestart);
}

// --- Registry values and INI entry of the installation directory -------------------------------

HKEY RootKey(uint32_t index) {
    switch (index) {
        case 0: return HKEY_CLASSES_ROOT;
        case 2: return HKEY_LOCAL_MACHINE;
        case 3: return HKEY_USERS;
        default: return HKEY_CURRENT_USER;
    }
}

bool HoldsDirectory(const char* value, const char* installDir) {
    char a[PathCapacity], b[PathCapacity];
    if (!SetPath(a, value) || !SetPath(b, installDir)) return false;
    RemoveBackslash(a);
    RemoveBackslash(b);
    return SamePath(a, b);
}

// Deletes `keyPath` and then its parents while they hold neither values nor subkeys; the
// first component (such as "Software") always stays.
void DeleteEmptyKeyChain(HKEY root, const char* keyPath) {
    char path[PathCapacity];
    if (!SetPath(path, keyPath)) return;
    for (;;) {
        char* cut = std::strrchr(path, '\\');
        if (!cut) return;
        HKEY key;
        if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS) return;
        DWORD subkeys = 1, values = 1;
        LONG r = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                  nullptr, nullptr);
        RegCloseKey(key);
        if (r != ERROR_SUCCESS || subkeys || values || RegDeleteKeyA(root, path) != ERROR_SUCCESS) return;
        *cut = 0;
    }
}

void RemoveDirectoryValue(const UninstallData* data, UninstallOutcome* outcome) {
    if (!(data->optionFlags & OptionDirRegistry) || !data->dirRegKey || !data->dirRegKey[0]) return;
    HKEY root = RootKey(data->dirRegRoot), key;
    const char* name = data->dirRegValue ? data->dirRegValue : "";
    if (RegOpenKeyExA(root, data->dirRegKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    char value[PathCapacity + 1] = "";
    DWORD type = 0, size = sizeof value - 1;
    bool ours = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
                type == REG_SZ && HoldsDirectory(value, data->installDir);
    if (ours && RegDeleteValueA(key, name) != ERROR_SUCCESS) {
        outcome->failed++;
        NoteProblem(outcome, data->dirRegKey);
        ours = false;
    }
    RegCloseKey(key);
    if (ours) DeleteEmptyKeyChain(root, data->dirRegKey);
}

// The file that the profile functions use for `name`: a name without a folder lies in the
// Windows directory.
bool IniFilePath(const char* name, char* path) {
    if (std::strchr(name, '\\') || std::strchr(name, ':') || std::strchr(name, '/')) return Canonical(name, path);
    UINT n = GetWindowsDirectoryA(path, PathCapacity);
    return n && n < PathCapacity && AddBackslash(path) && AppendToPath(path, name);
}

// Removes the INI entry when it still holds the installation directory, its section when that
// is left empty, and the file when nothing at all is left in it. Returns the file's path in
// `iniPath` when the file was deleted ("" otherwise).
void RemoveDirectoryIniEntry(const UninstallData* data, UninstallOutcome* outcome, char* iniPath) {
    iniPath[0] = 0;
    if (!(data->optionFlags & OptionDirIni) || !data->dirIniFile || !data->dirIniSection || !data->dirIniKey) return;
    const char* file = data->dirIniFile;
    char value[PathCapacity + 1] = "";
    GetPrivateProfileStringA(data->dirIniSection, data->dirIniKey, "", value, sizeof value, file);
    if (!value[0] || !HoldsDirectory(value, data->installDir)) return;
    if (!WritePrivateProfileStringA(data->dirIniSection, data->dirIniKey, nullptr, file)) {
        outcome->failed++;
        NoteProblem(outcome, file);
        return;
    }
    char section[4];
    if (GetPrivateProfileSectionA(data->dirIniSection, section, sizeof section, file) == 0)
        WritePrivateProfileStringA(data->dirIniSection, nullptr, nullptr, file);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);  // write the cached copy out

    char path[PathCapacity];
    if (!IniFilePath(file, path)) return;
    HANDLE h = FileOpen(path, OpenRead);
    if (h == INVALID_HANDLE_VALUE) return;
    char bytes[64];
    uint32_t length = FileLength(h), got = length <= sizeof bytes ? FileRead(h, bytes, length) : 0;
    FileClose(h);
    if (length > sizeof bytes || got != length) return;
    for (uint32_t i = 0; i < length; i++)
        if (bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != ' ' && bytes[i] != '\t') return;
    if (DeleteFileA(path)) SetPath(iniPath, path);
}

// --- The uninstall key -------------------------------------------------------------------------

bool UninstallStringIsOurs(HKEY key, const char* programPath) {
    char value[PathCapacity + 2] = "";
    DWORD type = 0, size = sizeof value - 1;
    LONG r = RegQueryValueExA(key, "UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    if (r == ERROR_FILE_NOT_FOUND) return true;
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    value[size < sizeof value ? size : sizeof value - 1] = 0;
    char* start = value;
    if (*start == '"') {
        start++;
        if (char* end = std::strchr(start, '"')) *end = 0;
    }
    char canonical[PathCapacity];
    return Canonical(start, canonical) && SamePath(canonical, programPath);
}

void RemoveUninstallKey(const UninstallData* data, UninstallOutcome* outcome) {
    if (!data->chain.hasUninstallKey) return;
    char keyPath[UninstallKeyPathSize];
    if (!CopyLogText(data->chain.uninstallKeyPath, keyPath, sizeof keyPath)) return;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;  // gone already
    // A later installation of the same product elsewhere owns the key now: leave it to that one.
    bool ours = UninstallStringIsOurs(key, data->programPath);
    RegCloseKey(key);
    if (ours && RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath) != ERROR_SUCCESS) {
        outcome->failed++;
        NoteProblem(outcome, keyPath);
    }
}

bool AskRemoveShared(const char* path) {
    const char* text = GetListString(8, UninstallSharedQuestion);
    if (!std::strstr(text, "%s")) return true;
    char message[1024 + PathCapacity];
    if (lstrlenA(text) > 1000) return true;
    wsprintfA(message, text, path);
    const char* caption = GetListString(8, UninstallTitle);
    return g_hooks.messageBox(nullptr, message, caption, MB_YESNO | MB_ICONQUESTION) != IDNO;
}

void Count(int result, UninstallOutcome* outcome, const char* path) {
    if (result == 0) {
        outcome->removed++;
    } else if (result == 1) {
        outcome->atRestart++;
    } else {
        outcome->failed++;
        NoteProblem(outcome, path);
    }
}

}  // namespace

bool IsProtectedFolder(const char* folder) {
    char path[PathCapacity], other[PathCapacity];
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
    UINT m = GetWindowsDirectoryA(other, PathCapacity);
    if (m && m < PathCapacity && HoldsDirectory(path, other)) return true;
    m = GetSystemDirectoryA(other, PathCapacity);
    if (m && m < PathCapacity && HoldsDirectory(path, other)) return true;
    static const int shellFolders[] = {
        CSIDL_DESKTOP, CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_PERSONAL, CSIDL_FAVORITES, CSIDL_STARTUP,
        CSIDL_RECENT, CSIDL_SENDTO, CSIDL_STARTMENU, CSIDL_FONTS, CSIDL_TEMPLATES, CSIDL_COMMON_STARTMENU,
        CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
        CSIDL_COMMON_APPDATA, CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON,
        CSIDL_PROFILE, CSIDL_COMMON_DOCUMENTS, CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_MYVIDEO};
    for (int csidl : shellFolders)
        if (ShellFolder(csidl, other) && HoldsDirectory(path, other)) return true;
    // Program Files as the system records it (also its 32-bit view and Common Files).
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE, &key) ==
        ERROR_SUCCESS) {
        static const char* const names[] = {"ProgramFilesDir", "ProgramFilesDir (x86)", "CommonFilesDir",
                                            "CommonFilesDir (x86)"};
        bool found = false;
        for (const char* name : names) {
            DWORD type = 0, size = sizeof other - 1;
            if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(other), &size) == ERROR_SUCCESS &&
                type == REG_SZ) {
                other[size < sizeof other ? size : sizeof other - 1] = 0;
                if (HoldsDirectory(path, other)) found = true;
            }
        }
        RegCloseKey(key);
        if (found) return true;
    }
    return false;
}

int DeleteFileOrAtRestart(const char* path) {
    if (DeleteFileA(path)) return 0;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return -1;  // the log names files only
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
        if (DeleteFileA(path)) return 0;
    }
    if (IsNT()) return MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? 1 : -1;
    // Windows 95 deletes at its next start what WININIT.INI renames to NUL.
    WriteWininitRename("NUL", path);
    return 1;
}

int UninstallExitCode(const UninstallOutcome* outcome) {
    if (outcome->skipped || outcome->failed) return UninstallExitPartly;
    if (outcome->atRestart) return UninstallExitRestart;
    return UninstallExitOk;
}

void ReleaseUninstallData(UninstallData* data) {
    FreeBuffer(&data->file);
    FreeBuffer(&data->dirRegKey);
    FreeBuffer(&data->dirRegValue);
    FreeBuffer(&data->dirIniFile);
    FreeBuffer(&data->dirIniSection);
    FreeBuffer(&data->dirIniKey);
    FreeBuffer(&data->texts6);
    FreeBuffer(&data->texts8);
}

namespace {

// Loads one block of the install data; absent blocks stay null. Text blocks must end with a
// NUL inside their length, text lists must hold their count of texts.
bool LoadOptionalBlock(HANDLE file, const InstallDataInfo& info, int id, bool isList, void** out, FormatError* error) {
    *out = nullptr;
    const BlockInfo& b = info.blocks[id];
    if (!b.present) return true;
    uint8_t header[BlockHeaderSize] = {};
    header[2] = b.flags;
    std::memcpy(header + 4, &b.storedSize, 4);
    if (FileSeekSet(file, b.position) != b.position || LoadBlockInto(file, header, info.compressionMethod, out) != FileOk) {
        SetError(error, b.position, "a block of the uninstall data cannot be read");
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(*out);
    bool sound = isList ? ValidateStringList(bytes, b.length) : b.length && bytes[b.length - 1] == 0;
    if (!sound) {
        FreeBuffer(out);
        SetError(error, b.position, "a text block of the uninstall data is damaged");
        return false;
    }
    return true;
}

}  // namespace

bool LoadUninstallProgram(const char* programPath, UninstallData* data, FormatError* error) {
    std::memset(data, 0, sizeof *data);
    std::memset(error, 0, sizeof *error);
    if (!Canonical(programPath, data->programPath)) {
        SetError(error, 0, "the uninstall program's path is too long");
        return false;
    }
    HANDLE file = FileOpen(data->programPath, OpenRead);
    if (file == INVALID_HANDLE_VALUE) {
        SetError(error, 0, "the uninstall program cannot be opened");
        return false;
    }
    bool ok = false;
    InstallDataInfo info;
    uint32_t size = FileLength(file);
    const uint8_t* record;
    uint32_t dataOffset;
    char name[PathCapacity];
    size_t pathLength, nameLength;
    if (size < 64 || size > MaxUninstallProgramSize) {
        SetError(error, 0, "the uninstall program has an impossible size");
        goto done;
    }
    if (!AllocBuffer(size, &data->file) || FileSeekSet(file, 0) != 0 || FileReadExact(file, data->file, size) != FileOk) {
        SetError(error, 0, "the uninstall program cannot be read");
        goto done;
    }
    data->fileSize = size;
    record = FindSignature(data->file, size, DataLocationId);
    if (!record || static_cast<uint32_t>(record - data->file) > size - sizeof(DataLocationRecord)) {
        SetError(error, 0, "the uninstall program carries no data location record");
        goto done;
    }
    dataOffset = ReadU32(record + DataLocationDataOffsetOffset);
    if (dataOffset <= static_cast<uint32_t>(record - data->file) || dataOffset >= size) {
        SetError(error, static_cast<uint32_t>(record - data->file), "the data location record points outside the file");
        goto done;
    }
    if (!InstallDataTableLength(data->file + dataOffset, size - dataOffset, dataOffset, error) ||
        !ParseInstallData(data->file + dataOffset, size - dataOffset, dataOffset, size, &info, error))
        goto done;
    if (!(info.optionFlags & OptionUninstaller)) {
        SetError(error, dataOffset, "the install data is not an uninstall program's");
        goto done;
    }
    data->optionFlags = info.optionFlags;
    data->dirRegRoot = info.dirRegRoot;
    data->chainOffset = UninstallChainStart(info.fileDataOffset);
    if (data->chainOffset > size || data->chainOffset < info.fileDataOffset) {
        SetError(error, info.fileDataOffset, "the uninstall log lies outside the file");
        goto done;
    }
    if (!ParseUninstallChain(data->file + data->chainOffset, size - data->chainOffset, data->chainOffset, &data->chain,
                             error))
        goto done;
    if (!data->chain.logWritten) {
        SetError(error, data->chainOffset, "the uninstall log is missing: the installation did not complete");
        goto done;
    }
    // The installation directory: the program's own path less its name below that directory.
    if (!CopyLogText(data->chain.programName, name, sizeof name)) {
        SetError(error, data->chainOffset, "the uninstall program's name is too long");
        goto done;
    }
    pathLength = std::strlen(data->programPath);
    nameLength = std::strlen(name);
    if (nameLength + 2 > pathLength || data->programPath[pathLength - nameLength - 1] != '\\' ||
        !SameText(data->programPath + pathLength - nameLength, name, static_cast<int>(nameLength))) {
        SetError(error, data->chainOffset, "the uninstall program does not lie where its installation put it");
        goto done;
    }
    lstrcpynA(data->installDir, data->programPath, static_cast<int>(pathLength - nameLength));
    if (IsProtectedFolder(data->installDir)) {
        SetError(error, data->chainOffset, "the installation directory is a folder of the system");
        goto done;
    }
    ok = LoadOptionalBlock(file, info, BlockStringList0 + 6, true, reinterpret_cast<void**>(&data->texts6), error) &&
         LoadOptionalBlock(file, info, BlockStringList0 + 8, true, reinterpret_cast<void**>(&data->texts8), error) &&
         LoadOptionalBlock(file, info, BlockDirRegKey, false, reinterpret_cast<void**>(&data->dirRegKey), error) &&
         LoadOptionalBlock(file, info, BlockDirRegValue, false, reinterpret_cast<void**>(&data->dirRegValue), error) &&
         LoadOptionalBlock(file, info, BlockDirIniFile, false, reinterpret_cast<void**>(&data->dirIniFile), error) &&
         LoadOptionalBlock(file, info, BlockDirIniSection, false, reinterpret_cast<void**>(&data->dirIniSection), error) &&
         LoadOptionalBlock(file, info, BlockDirIniKey, false, reinterpret_cast<void**>(&data->dirIniKey), error);
done:
    FileClose(file);
    if (!ok) ReleaseUninstallData(data);
    return ok;
}

void RemoveInstallation(const UninstallData* data, const UninstallOptions* options, UninstallOutcome* outcome) {
    std::memset(outcome, 0, sizeof *outcome);
    Roots roots;
    CollectRoots(data, &roots);
    const uint8_t* bytes = data->file + data->chainOffset;
    uint32_t total = data->chain.fileCount + data->chain.shortcutCount, done = 0;
    char path[PathCapacity];
    const Root* root = nullptr;
    // Entries whose file waits for the restart: their folders can only go after it.
    uint8_t* pending = nullptr;
    AllocBuffer(data->chain.fileCount + 1, &pending);

    // Files and desktop shortcuts.
    LogCursor cursor;
    LogFileEntry entry;
    uint32_t index = 0;
    BeginLogFiles(&data->chain, &cursor);
    for (; NextLogFile(bytes, &cursor, &entry); index++) {
        done++;
        if (!ResolveLogPath(data, roots.files, roots.fileCount, entry.folder, entry.name, path, &root)) {
            outcome->skipped++;
            NoteProblem(outcome, path);
            continue;
        }
        if (options->progress) options->progress(path, done * 100 / total);
        if (entry.flags & SharedCountFlag) {
            long left = ReleaseSharedCount(path);
            if (left != 0) {
                outcome->sharedKept++;  // other installations use it (or its count is not ours to read)
                continue;
            }
            if (!options->silent && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES && !AskRemoveShared(path)) {
                outcome->sharedKept++;
                continue;
            }
        }
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
            outcome->removed++;  // gone already
            continue;
        }
        // Undo what was done for the file while it is still there.
        if (entry.flags & SelfRegisterFlag) Unregister(path);
        if (entry.flags & FontFlag) {
            char valueName[FontValueNameSize];
            FontValueName(path, valueName);
            RemoveFont(path, valueName);
        }
        int result = DeleteFileOrAtRestart(path);
        if (result == 1 && pending) pending[index] = 1;
        Count(result, outcome, path);
    }

    // Program-group shortcuts: link files only, in the Start menu only.
    LogShortcutEntry shortcut;
    BeginLogShortcuts(&data->chain, &cursor);
    while (NextLogShortcut(bytes, &cursor, &shortcut)) {
        done++;
        int n = shortcut.linkName.length;
        bool isLink = n > 4 && SameText(shortcut.linkName.text + n - 4, ".lnk", 4);
        if (!isLink ||
            !ResolveLogPath(data, roots.shortcuts, roots.shortcutCount, shortcut.folder, shortcut.linkName, path, &root)) {
            outcome->skipped++;
            NoteProblem(outcome, path);
            continue;
        }
        if (options->progress) options->progress(path, done * 100 / total);
        Count(DeleteFileOrAtRestart(path), outcome, path);
    }

    RemoveDirectoryValue(data, outcome);
    char iniPath[PathCapacity];
    RemoveDirectoryIniEntry(data, outcome, iniPath);

    // Folders left empty, deepest first: each walk goes up from a logged file's folder, so a
    // folder is tried again after its last logged subfolder went.
    BeginLogFiles(&data->chain, &cursor);
    for (index = 0; NextLogFile(bytes, &cursor, &entry); index++)
        if (ResolveLogPath(data, roots.files, roots.fileCount, entry.folder, entry.name, path, &root))
            RemoveFolderOf(path, root, pending && pending[index]);
    FreeBuffer(&pending);
    BeginLogShortcuts(&data->chain, &cursor);
    while (NextLogShortcut(bytes, &cursor, &shortcut))
        if (ResolveLogPath(data, roots.shortcuts, roots.shortcutCount, shortcut.folder, shortcut.linkName, path, &root))
            RemoveFolderOf(path, root, false);
    if (iniPath[0] && IsInside(iniPath, roots.files[0].path)) RemoveFolderOf(iniPath, &roots.files[0], false);

    // The uninstall key goes last: until then the product can be uninstalled again.
    RemoveUninstallKey(data, outcome);
    if (options->progress) options->progress("", 100);
}

void RemoveEmptyInstallFolders(const UninstallData* data, const char* path, bool atRestart) {
    Root root;
    if (!Canonical(data->installDir, root.path)) return;
    RemoveBackslash(root.path);
    root.removable = true;
    if (IsInside(path, root.path)) RemoveFolderOf(path, &root, atRestart);
}

}  // namespace varnel
