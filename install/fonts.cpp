#include "install/fonts.h"

#include <windows.h>

#include <cstring>

#include "format/font_name.h"
#include "install/install_scope.h"
#include "install/journal.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/restart_replace.h"
#include "win/wow64.h"

namespace varnel {

static const char NtFontsKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
static const char Win95FontsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

const char* FontsKeyPath() {
    // Windows NT keeps its font list under "Windows NT"; a value under the other key is never read there.
    if (IsWindowsNT()) return NtFontsKey;
    return Win95FontsKey;
}

static bool ReadFontBytes(void* context, uint64_t offset, uint8_t* buffer, uint32_t length) {
    HANDLE file = *static_cast<HANDLE*>(context);
    if (offset > 0x7FFFFFFF) return false;  // fonts are far smaller; keeps the seek in range
    if (FileSeekSet(file, static_cast<uint32_t>(offset)) != offset) return false;
    return FileReadExact(file, buffer, length) == FileOk;
}

bool FontValueName(const char* path, char* valueName) {
    valueName[0] = 0;
    HANDLE file = FileOpen(path, OpenRead);
    if (file != INVALID_HANDLE_VALUE) {
        char fullName[FontValueNameSize];
        if (ReadFontFullName(ReadFontBytes, &file, fullName, sizeof fullName))
            MakeFontValueName(fullName, valueName, FontValueNameSize);
        FileClose(file);
    }
    return valueName[0] != 0;
}

bool InstallFont(const char* path) {
    char valueName[FontValueNameSize];
    FontValueName(path, valueName);
    if (!NoteFontAdded(path)) return false;
    if (AddFontResourceA(path) > 0) SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    if (!valueName[0]) return true;

    // A font of all users is named by its file in the system's font folder; one user's by its
    // full path, in the user's own Fonts key (which the first such font makes).
    const char* fileName = g_state.perUser ? path : FontFileName(path);
    HKEY key;
    // The machine's key belongs to the system: without it no value is written.
    if (!g_state.perUser) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, FontsKeyPath(), 0, KEY_QUERY_VALUE | RegistryView(), &key) != ERROR_SUCCESS)
            return true;
        RegCloseKey(key);
    }
    return JournaledSetValue(ScopeRoot(), FontsKeyPath(), valueName, REG_SZ, fileName,
                             static_cast<DWORD>(std::strlen(fileName) + 1)) != ERROR_WRITE_FAULT;
}

}  // namespace varnel
