// A smaller stand-in for a piece of the C runtime that the engine links statically. The stub
// travels with every product: libstdc++ makes every snprintf of the C++ code MinGW's own
// implementation, with its floating-point formatting (some 25 KiB). The engine formats only
// texts and integers, which msvcrt's _vsnprintf does as well; this wrapper always terminates the
// text. A text that was cut returns `size`: no engine caller asks how long the whole text would
// have been, and measuring it would take in MinGW's _vscprintf stand-in and its heap calls.
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

extern "C" int __cdecl __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
    int written = _vsnprintf(buffer, size, format, arguments);
    if (size && (written < 0 || static_cast<size_t>(written) >= size)) {
        buffer[size - 1] = 0;
        written = static_cast<int>(size);
    }
    return written;
}
