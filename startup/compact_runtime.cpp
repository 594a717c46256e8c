// A smaller stand-in for a piece of the C runtime that the engine links statically. The stub
// travels with every product: libstdc++ makes every snprintf of the C++ code MinGW's own
// implementation, with its floating-point formatting (some 25 KiB). The engine formats only
// texts and integers, which msvcrt's _vsnprintf does as well; this wrapper gives it the C99
// behaviour the callers rely on (always terminated, the full length returned when the text was
// cut).
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

extern "C" int __cdecl __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    int written = _vsnprintf(buffer, size, format, arguments);
    if (size && (written < 0 || static_cast<size_t>(written) >= size)) {
        buffer[size - 1] = 0;
        written = _vscprintf(format, copy);  // the length the whole text would have had
    }
    va_end(copy);
    return written;
}
