#include "win/code_page.h"

#include <cstring>

#include "win/memory.h"
#include "win/path_edit.h"

namespace varnel {

namespace {

// The `units` UTF-16 units at `wide` in code page `page` into `out` (`size` bytes). Returns the
// bytes written (0 when they do not fit); *exact says whether the code page holds every
// character, that is whether they read back as they were (systems before Windows 2000 refuse
// WC_NO_BEST_FIT_CHARS and would map a character they lack to a look-alike). More than
// PathCapacity units are never exact.
int Narrow(UINT page, const WCHAR* wide, int units, char* out, int size, bool* exact) {
    WCHAR back[PathCapacity];
    const int n = WideCharToMultiByte(page, 0, wide, units, out, size, nullptr, nullptr);
    *exact = n > 0 && MultiByteToWideChar(page, 0, out, n, back, PathCapacity) == units &&
             std::memcmp(back, wide, static_cast<size_t>(units) * sizeof(WCHAR)) == 0;
    return n;
}

}  // namespace

bool ProcessTextIsUtf8() { return GetACP() == CP_UTF8; }

UINT SystemCodePage() {
    char digits[8];
    if (!GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, digits, sizeof digits)) return CP_UTF8;
    UINT page = 0;
    for (const char* d = digits; *d >= '0' && *d <= '9'; ++d) page = page * 10 + static_cast<UINT>(*d - '0');
    return page ? page : CP_UTF8;
}

bool SystemTextsNeedWidening() { return ProcessTextIsUtf8() && SystemCodePage() != CP_UTF8; }

size_t WidenSystemText(const char* text, size_t length, char* out, size_t room) {
    WCHAR* wide = nullptr;
    if (!length || length > 0xFFFF || !AllocBuffer(static_cast<uint32_t>(length * sizeof(WCHAR)), &wide)) return 0;
    const UINT page = SystemCodePage();
    const int units = MultiByteToWideChar(page, 0, text, static_cast<int>(length), wide, static_cast<int>(length));
    const int n = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, out, static_cast<int>(room), nullptr, nullptr)
                            : 0;
    FreeBuffer(&wide);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool TextInSystemCodePage(const char* text, char* out, size_t size) {
    WCHAR wide[PathCapacity];
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, PathCapacity);
    bool exact = false;
    if (units > 0) Narrow(SystemCodePage(), wide, units, out, static_cast<int>(size), &exact);
    return exact;
}

size_t NarrowToProcessCodePage(uint16_t character, char* out) {
    const WCHAR wide = character;
    bool exact;
    const int n = Narrow(CP_ACP, &wide, 1, out, 2, &exact);
    return exact ? static_cast<size_t>(n) : 0;
}

bool PathFromWide(const WCHAR* path, char* out, size_t capacity) {
    bool ok;
    const int n = Narrow(CP_ACP, path, lstrlenW(path) + 1, out, static_cast<int>(capacity), &ok);
    // UTF-8 has no lead bytes: a backslash byte is always one.
    for (const char* p = out; ok && !ProcessTextIsUtf8() && *p; ++p)
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] && *++p == '\\') ok = false;
    if (n <= 0 && capacity) out[0] = 0;
    return ok;
}

void DrawProcessText(HDC dc, const char* text, RECT* rect, UINT format) {
    // Windows 95 has no DrawTextW, and its process code page is the system's.
    if (!ProcessTextIsUtf8()) {
        DrawTextA(dc, text, -1, rect, format);
        return;
    }
    WCHAR wide[PathCapacity];
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, PathCapacity);
    if (n > 1) DrawTextW(dc, wide, n - 1, rect, format);
}

}  // namespace varnel
