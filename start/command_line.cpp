#include "start/command_line.h"

#include <windows.h>

#include <cstring>

#include "format/ui_contract.h"
#include "install/messages.h"
#include "win/file_io.h"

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

// Copies the item at *cursor into `out` (`size` bytes): blanks end it outside quotes, quotes
// group and are dropped, and so is a quote escaped by a backslash. False when it did not fit
// (`out` then holds as much as fits).
static bool NextItem(const char** cursor, char* out, size_t size) {
    const char* p = *cursor;
    size_t n = 0;
    bool quoted = false, fits = true;
    for (; *p && (quoted || !IsSpace(*p)); ++p) {
        if (*p == '\\' && p[1] == '"') {
            ++p;
            continue;
        }
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (n + 1 < size) out[n++] = *p;
        else fits = false;
    }
    out[n] = 0;
    *cursor = p;
    return fits;
}

// Copies `text` into a buffer of `size` bytes; false when it does not fit.
static bool Take(const char* text, char* out, size_t size) {
    lstrcpynA(out, text, static_cast<int>(size));
    return std::strlen(text) < size;
}

static uintptr_t HandleValue(const char* text) {
    uintptr_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uintptr_t>(*text - '0');
    return *text ? 0 : value;
}

// The switches, in SwitchIndex order; a name ending in "=" takes the text after it.
static const char SwitchNames[] = "S\0DEL\0NORESTART\0?\0LOG=\0COMPONENTS=\0ALLUSERS\0CURRENTUSER\0H=\0R=\0";
enum SwitchIndex { SwitchS, SwitchDel, SwitchNoRestart, SwitchHelp, SwitchLog, SwitchComponents, SwitchAllUsers,
                   SwitchCurrentUser, SwitchH, SwitchR };
// Which of them each program takes, a bit per index.
enum : unsigned { SetupSwitches = 0xFF, UninstallerSwitches = 0x31F };

// The index of the switch that `name` (what follows the "/" or "-") is, when it is one of
// `taken`; -1 otherwise.
static int FindSwitch(const char* name, unsigned taken) {
    const char* s = SwitchNames;
    for (int i = 0; *s; ++i) {
        size_t k = 0;
        while (s[k] && Upper(name[k]) == s[k]) ++k;
        if (!s[k] && (s[k - 1] == '=' || !name[k]) && (taken >> i & 1)) return i;
        s += std::strlen(s) + 1;
    }
    return -1;
}

void ParseCommandLine(const char* arguments, CommandLine* line, bool uninstaller) {
    std::memset(line, 0, sizeof *line);
    const char* p = arguments;
    for (;;) {
        while (IsSpace(*p)) ++p;
        if (!*p) return;
        // /D= takes the rest of the line as it is; it may arrive in quotes, as programs that
        // start the setup quote every argument that holds a space ("/D=C:\Program Files\App").
        const bool quoted = *p == '"';
        const char* name = p + quoted + 1;
        if (!uninstaller && (p[quoted] == '-' || p[quoted] == '/') && Upper(name[0]) == 'D' && name[1] == '=') {
            const char* end = name + std::strlen(name);
            while (end > name + 2 && IsSpace(end[-1])) --end;
            if (quoted && end > name + 2 && end[-1] == '"') --end;
            line->directoryTooLong = !CopyDirectory(name + 2, end, line->directory);
            line->directoryGiven = line->directory[0] != 0;
            return;
        }
        char item[sizeof line->components + 16];
        bool fits = NextItem(&p, item, sizeof item);
        const unsigned taken = uninstaller ? UninstallerSwitches : SetupSwitches;
        const int found = item[0] == '-' || item[0] == '/' ? FindSwitch(item + 1, taken) : -2;
        const char* value = std::strchr(item, '=');
        value = value ? value + 1 : item;
        if (found == -2) {
            if (!line->argument[0]) fits &= Take(item, line->argument, sizeof line->argument);
        } else if (found == SwitchS) {
            line->silent = true;
        } else if (found == SwitchDel) {
            line->uninstall = true;
        } else if (found == SwitchNoRestart) {
            line->noRestart = true;
        } else if (found == SwitchHelp) {
            line->help = true;
        } else if (found == SwitchLog) {
            fits &= Take(value, line->log, sizeof line->log);
        } else if (found == SwitchComponents) {
            fits &= Take(value, line->components, sizeof line->components);
            line->componentsGiven = true;
        } else if (found == SwitchAllUsers || found == SwitchCurrentUser) {
            line->scopeWish = found - SwitchAllUsers + 1;
        } else if (found == SwitchH || found == SwitchR) {
            (found == SwitchH ? line->originalProcess : line->report) = HandleValue(value);
        } else if (!line->unknown[0]) {
            Take(item, line->unknown, sizeof line->unknown);
        }
        line->tooLong |= !fits;
    }
}

bool AnswerSwitches(const CommandLine& line, int* code) {
    if (line.help) {
        ShowListText(MessageSwitches, MB_OK | MB_ICONINFORMATION);
        *code = 0;
        return true;
    }
    if (!line.unknown[0]) return false;
    SetErrorFileName(line.unknown);
    if (!line.silent) ShowListMessage(ExitUnknownSwitch, MB_OK | MB_ICONSTOP);
    *code = ExitUnknownSwitch;
    return true;
}

}  // namespace varnel
