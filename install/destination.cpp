#include "install/destination.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "format/install_data.h"
#include "install/install_scope.h"
#include "install/protected_folders.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/wow64.h"

namespace varnel {

static bool FileExists(const char* path) {
    HANDLE h = FileOpen(path, OpenRead);
    if (h == INVALID_HANDLE_VALUE) return false;
    FileClose(h);
    return true;
}

// Appends as much of `text` as fits; the path stays NUL-terminated.
static void AppendCut(char* path, const char* text) {
    size_t have = std::strlen(path);
    if (have + 1 >= PathCapacity) return;
    lstrcpynA(path + have, text, static_cast<int>(PathCapacity - have));
}

// Folder (bare or open) \ name into destinationPath. An overlong result is kept cut to fit, so
// that the caller can still name it.
static int JoinDestination(const char* name) {
    char* path = g_state.destinationPath;
    if (AppendPathPart(path, name)) return PathFits(path) ? DestinationFree : DestinationTooLong;
    if (path[0] && path[std::strlen(path) - 1] != '\\') AppendCut(path, "\\");
    AppendCut(path, name);
    return DestinationTooLong;
}

// Is `directory` \ fileName the place that destinationPath names? Both are paths of the same
// machine, so letter case does not matter.
static bool SamePlace(char* directory, const char* fileName) {
    if (!directory[0]) return false;
    if (!AppendPathPart(directory, fileName)) return false;
    return lstrcmpiA(directory, g_state.destinationPath) == 0;
}

static int ResolveSharedFile(const char* relativeName) {
    InstallState& s = g_state;
    if (s.optionFlags & OptionX64) {
        // A 64-bit product's shared files go into the 64-bit system folder; the version library
        // of this 32-bit process knows only its own.
        const char* slash = std::strrchr(relativeName, '\\');
        if (!SysnativeFolder(s.destinationPath)) s.destinationPath[0] = 0;
        return JoinDestination(slash ? slash + 1 : relativeName);
    }
    char* recommended = static_cast<char*>(std::calloc(3, PathCapacity));
    if (!recommended) return JoinDestination(relativeName);
    char* current = recommended + PathCapacity;
    char* windows = current + PathCapacity;

    RemoveBackslash(s.destinationPath);
    const char* slash = std::strrchr(relativeName, '\\');
    const char* fileName = slash ? slash + 1 : relativeName;
    WindowsFolder(windows);
    UINT currentLength = PathCapacity, recommendedLength = PathCapacity;
    // The library's declaration takes writable strings; it only reads the first three.
    DWORD verdict = g_hooks.verFindFile(VFFF_ISSHAREDFILE, const_cast<char*>(fileName), windows, s.destinationPath, current,
                                        &currentLength, recommended, &recommendedLength);
    // The buffers are the library's to fill; make sure each still ends inside its 260 bytes.
    current[PathCapacity - 1] = 0;
    recommended[PathCapacity - 1] = 0;
    const int inUse = (verdict & VFF_FILEINUSE) ? DestinationInUse : DestinationFree;

    int result;
    if (recommended[0]) {
        SetPath(s.destinationPath, recommended);
    } else {
        UINT n = GetSystemDirectoryA(s.destinationPath, PathCapacity);
        if (n == 0 || n >= PathCapacity) s.destinationPath[0] = 0;
    }
    result = JoinDestination(fileName);
    if (result == DestinationFree) {
        // In use counts only where this file will really go: it lies there already, or the
        // library's current copy is that very file.
        if (FileExists(s.destinationPath))
            result = inUse;
        else
            result = SamePlace(current, fileName) ? inUse : DestinationFree;
    }
    std::free(recommended);
    return result;
}

int ResolveDestination(const FileEntry* entry) {
    InstallState& s = g_state;
    const char* relativeName = EntryString(entry, StringRelativeName);
    SetPath(s.destinationPath, s.installDir);

    if (EntryByte(entry, EntryInstallModeOffset) == InstallExternal) {
        // The file lies beside the data file: its name replaces the data file's name.
        SetPath(s.destinationPath, s.dataFilePath);
        char* slash = std::strrchr(s.destinationPath, '\\');
        if (slash)
            slash[1] = 0;
        else
            s.destinationPath[0] = 0;
        if (!AppendToPath(s.destinationPath, relativeName)) {
            AppendCut(s.destinationPath, relativeName);
            return DestinationTooLong;
        }
        return PathFits(s.destinationPath) ? DestinationFree : DestinationTooLong;
    }

    switch (EntryByte(entry, EntryDestinationKindOffset)) {
        case KindWindowsDir:
            WindowsFolder(s.destinationPath);
            break;
        case KindFontsDir:
            // Without the shell's answer the fonts live in the Windows directory's Fonts folder,
            // where every version of Windows keeps them.
            if (s.perUser) {
                if (!UserFontFolder(s.destinationPath)) s.destinationPath[0] = 0;
            } else if (!ShellFolderPath(CSIDL_FONTS, s.destinationPath)) {
                if (!WindowsFolder(s.destinationPath, "Fonts")) s.destinationPath[0] = 0;
            }
            break;
        case KindSharedFile:
            return ResolveSharedFile(relativeName);
        default:
            break;
    }
    return JoinDestination(relativeName);
}

}  // namespace varnel
