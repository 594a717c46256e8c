#include "win/code_page.h"

#include <cstring>

#include "win/path_edit.h"

namespace varnel {

bool ProcessTextIsUtf8() { return GetACP() == CP_UTF8; }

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
