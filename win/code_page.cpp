#include "win/code_page.h"

#include <cstring>

#include "win/memory.h"
#include "win/path_edit.h"

namespace varnel {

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
    WCHAR wide[PathCapacity], back[PathCapacity];
    const UINT page = SystemCodePage();
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, PathCapacity);
    const int n = units > 0 ? WideCharToMultiByte(page, 0, wide, units, out, static_cast<int>(size), nullptr, nullptr) : 0;
    return n > 0 && MultiByteToWideChar(page, 0, out, n, back, PathCapacity) == units && lstrcmpW(back, wide) == 0;
}

size_t NarrowToProcessCodePage(uint16_t character, char* out) {
    const WCHAR wide = character;
    const int n = WideCharToMultiByte(CP_ACP, 0, &wide, 1, out, 2, nullptr, nullptr);
    WCHAR back = 0;
    return n > 0 && MultiByteToWideChar(CP_ACP, 0, out, n, &back, 1) == 1 && back == wide ? static_cast<size_t>(n) : 0;
}

bool PathFromWide(const WCHAR* path, char* out, size_t capacity) {
    const int n = WideCharToMultiByte(CP_ACP, 0, path, -1, out, static_cast<int>(capacity), nullptr, nullptr);
    WCHAR back[PathUnits + 1];
    bool ok = n > 0 && MultiByteToWideChar(CP_ACP, 0, out, -1, back, PathUnits + 1) > 0 && lstrcmpW(back, path) == 0;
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
