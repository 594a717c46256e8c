#include "install/run_log.h"

#include <stdarg.h>

#include "format/install_data.h"
#include "format/string_list.h"
#include "win/install_state.h"

namespace varnel {

namespace {

HANDLE runLog;  // null: no log

enum : int { LineCapacity = 1024 };

}  // namespace

bool OpenRunLog(const char* path, const char* program, const char* arguments) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    runLog = file;
    const InstallState& s = g_state;
    LogLine("%s: %s %s", program, s.uninstallName ? s.uninstallName : "", StringListText(s.extraDataBlock, ProductVersion));
    LogLine("Command line: %s", arguments);
    return true;
}

void LogLine(const char* format, ...) {
    if (!runLog) return;
    char text[LineCapacity];
    va_list arguments;
    va_start(arguments, format);
    wvsprintfA(text, format, arguments);
    va_end(arguments);
    // The engine's texts are in the process's code page: UTF-8 where the manifest's is honoured,
    // else the system's ANSI code page, whose texts the log gives as UTF-8 all the same.
    WCHAR wide[LineCapacity];
    char line[3 * LineCapacity + 2];
    const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, LineCapacity);
    int n = units > 1 ? WideCharToMultiByte(CP_UTF8, 0, wide, units - 1, line, sizeof line - 2, nullptr, nullptr) : 0;
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(line[i]) < ' ') line[i] = ' ';
    line[n++] = '\r';
    line[n++] = '\n';
    DWORD written;
    WriteFile(runLog, line, static_cast<DWORD>(n), &written, nullptr);
}

void LogRegistryValue(bool deleted, HKEY root, const char* key, const char* name, LONG result) {
    if (!runLog) return;
    // The predefined keys of the registry entries, in their order (0x80000000 on).
    static const char roots[] = "HKCR\0HKCU\0HKLM\0HKU";
    const uintptr_t index = reinterpret_cast<uintptr_t>(root) - reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT);
    LogLine(result ? "Registry value %s: %s\\%s\\%s (error %ld)" : "Registry value %s: %s\\%s\\%s",
            deleted ? "deleted" : "set", index < 4 ? roots + 5 * index : "?", key, name && name[0] ? name : "(Default)",
            result);
}

void LogIniEntry(const char* file, const char* section, const char* key, const char* text, bool written) {
    LogLine(written ? "INI entry %s: %s [%s] %s" : "INI entry %s: %s [%s] %s (error %lu)", text ? "set" : "deleted", file,
            section, key ? key : "", GetLastError());
}

void CloseRunLog(int code) {
    if (!runLog) return;
    LogLine("Exit code: %d", code);
    CloseHandle(runLog);
    runLog = nullptr;
}

}  // namespace varnel
