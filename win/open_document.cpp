// Opening a document with the program its type is registered with (shell_helpers.h): a file of
// its own, so that a program that opens no documents links none of it.
#include "win/shell_helpers.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "win/path_edit.h"

namespace varnel {

namespace {

// The default value of HKEY_CLASSES_ROOT\`key`, as ReadTextValue gives it.
DWORD ClassesValue(const char* key, char* out, DWORD size) {
    HKEY h;
    out[0] = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return 0;
    const DWORD type = ReadTextValue(h, nullptr, out, size);
    RegCloseKey(h);
    return type;
}

// The registered command of the extension's type with the target in place of "%1", or false.
bool AssociatedCommand(const char* target, const char* extension, char* command, size_t size) {
    char type[PathCapacity], key[PathCapacity], raw[1024];
    if (ClassesValue(extension, type, sizeof type) != REG_SZ) return false;
    if (!SetPath(key, type) || !AppendToPath(key, "\\shell\\open\\command")) return false;
    const DWORD kind = ClassesValue(key, raw, sizeof raw);
    if (kind != REG_SZ && kind != REG_EXPAND_SZ) return false;
    char expanded[1024];
    const char* text = raw;
    if (kind == REG_EXPAND_SZ) {
        DWORD e = ExpandEnvironmentStringsA(raw, expanded, sizeof expanded);
        if (e == 0 || e > sizeof expanded) return false;
        text = expanded;
    }
    // The target goes in as one argument: in quotes unless the command quotes "%1" itself.
    const char* slot = std::strstr(text, "%1");
    const bool quoted = slot && slot > text && slot[-1] == '"' && slot[2] == '"';
    const char* quote = quoted ? "" : "\"";
    const int head = slot ? static_cast<int>(slot - text) : static_cast<int>(std::strlen(text));
    const int n = std::snprintf(command, size, "%.*s%s%s%s%s%s", head, text, slot ? "" : " ", quote, target, quote,
                                slot ? slot + 2 : "");
    return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

void OpenDocument(const char* target, const char* extension) {
    char command[2048];
    // A quote inside the target would end its argument early: leave such a target to the shell.
    if (!std::strchr(target, '"') && AssociatedCommand(target, extension, command, sizeof command) &&
        StartProgram(command, nullptr, nullptr))
        return;
    NeedCom();
    ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace varnel
