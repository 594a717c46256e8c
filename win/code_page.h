// The process's code page: UTF-8 where the manifest's code page is in force (Windows 10 version
// 1903 and later), else the system's ANSI code page, in which every text of the engine is then
// held (the install data's texts are narrowed to it at load: format/narrow_texts.h). The calls
// here work on every Windows: they convert through CP_ACP, which is UTF-8 in a UTF-8 process.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace varnel {

// Whether the process's code page is UTF-8.
bool ProcessTextIsUtf8();

// The system's ANSI code page, which a UTF-8 process's GetACP does not give: the one the logs
// and journals of earlier engines, and of engines in a legacy process, hold their texts in.
UINT SystemCodePage();

// Whether texts of the system's ANSI code page are read widened: in a UTF-8 process on a system
// whose code page is another.
bool SystemTextsNeedWidening();

// The WidenText of the system's code page (format/uninstall_log.h).
size_t WidenSystemText(const char* text, size_t length, char* out, size_t room);

// `text` (UTF-8, NUL-terminated) in the system's code page, as an engine before UTF-8 held it,
// into `out` (`size` bytes with its NUL). False when the code page cannot hold it (a character it
// lacks would be a look-alike) or it does not fit.
bool TextInSystemCodePage(const char* text, char* out, size_t size);

// The NarrowCharacter of the process's code page: a character it holds is the one it reads back
// (a round trip, since systems before Windows 2000 refuse WC_NO_BEST_FIT_CHARS and would map a
// character they lack to a look-alike).
size_t NarrowToProcessCodePage(uint16_t character, char* out);

// A UTF-16 path into `out` (`capacity` bytes) in the process's code page. False when it does not
// fit, when the code page cannot hold one of its characters, or when it holds a double-byte
// character whose second byte is a backslash (the path helpers would split it there); `out` then
// holds what the code page makes of it, to name it by ("" when it does not fit).
bool PathFromWide(const WCHAR* path, char* out, size_t capacity);

// Draws `text` (NUL-terminated) with DrawText and `format`: in a UTF-8 process through its wide
// form, since GDI's ANSI calls read the system's code page whatever the process's is.
void DrawProcessText(HDC dc, const char* text, RECT* rect, UINT format);

}  // namespace varnel
