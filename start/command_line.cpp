#include "start/command_line.h"

#include <windows.h>

#include <cstring>

namespace varnel {

static bool IsSpace(char c) { return c == ' ' || c == '\t'; }

static char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Copies [p, end) without surrounding quotes and trailing blanks into a path buffer. False when
// it does not fit (`out` then holds as much as fits) or is longer than a Windows path.
static bool CopyText(const char* p, const char* end, char* out) {
    while (end > p && IsSpace(end[-1])) --end;
    if (end - p >= 2 && *p == '"' && end[-1] == '"') {
        ++p;
        --end;
    }
    size_t n = static_cast<size_t>(end - p);
    bool fits = n < PathCapacity;
    if (!fits) n = PathCapacity - 1;
    std::memcpy(out, p, n);
    out[n] = 0;
    return fits && PathFits(out);
}

// The directory of /D= from [p, end): quotes around it are dropped, and so are the backslashes
// that escape them, in the form a runtime makes of one argument holding quotes
// ("/D=\"C:\a b\"" arrives as \"C:\a b\"). A folder name holds no quote, so nothing else changes.
static bool CopyDirectory(const char* p, const char* end, char* out) {
    char text[PathCapacity + 4];
    size_t n = 0;
    bool fits = true;
    for (; p < end; ++p) {
        if (*p == '\\' && p + 1 < end && p[1] == '"') continue;
        if (n + 1 >= sizeof text) {
            fits = false;
            break;
        }
        text[n++] = *p;
    }
    text[n] = 0;
    return CopyText(text, text + n, out) && fits;
}

// The end of the item at `p`: past its closing quote when it starts with one, else at the next
// blank.
static const char* ItemEnd(const char* p) {
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p) ++p;
    } else {
        while (*p && !IsSpace(*p)) ++p;
    }
    return p;
}

const char* CommandLineArguments(const char* full) {
    const char* p = ItemEnd(full);
    while (IsSpace(*p)) ++p;
    return p;
}

void ParseCommandLine(const char* arguments, CommandLine* line) {
    std::memset(line, 0, sizeof *line);
    const char* p = arguments;
    for (;;) {
        while (IsSpace(*p)) ++p;
        if (!*p) return;
        // A switch may arrive in quotes, as programs that start the setup quote every argument
        // that holds a space ("/D=C:\Program Files\App").
        bool quoted = *p == '"' && (p[1] == '-' || p[1] == '/');
        if (quoted) ++p;
        if (*p == '-' || *p == '/') {
            const char* name = p + 1;
            if (Upper(name[0]) == 'D' && name[1] == '=') {
                const char* end = name + std::strlen(name);
                while (end > name + 2 && IsSpace(end[-1])) --end;
                if (quoted && end > name + 2 && end[-1] == '"') --end;
                line->directoryTooLong = !CopyDirectory(name + 2, end, line->directory);
                line->directoryGiven = line->directory[0] != 0;
                return;
            }
            const char* end = name;
            while (*end && !IsSpace(*end) && *end != '"') ++end;
            // The switches known here are short: a longer name is none of them.
            char word[12] = {};
            if (end - name < 12) std::memcpy(word, name, static_cast<size_t>(end - name));
            if (lstrcmpiA(word, "S") == 0) line->silent = true;
            else if (lstrcmpiA(word, "DEL") == 0) line->uninstall = true;
            else if (lstrcmpiA(word, "ALLUSERS") == 0) line->scopeWish = 1;
            else if (lstrcmpiA(word, "CURRENTUSER") == 0) line->scopeWish = 2;
            p = *end == '"' ? end + 1 : end;
            continue;
        }
        const char* end = ItemEnd(p);
        if (!line->argument[0]) CopyText(p, end, line->argument);
        p = end;
    }
}

}  // namespace varnel
