// Smaller stand-ins for two pieces of the C runtime and zlib that the engine links statically.
// The stub travels with every product, and these two alone made up a third of it:
//
// - libstdc++ makes every snprintf of the C++ code MinGW's own implementation, with its
//   floating-point formatting (some 25 KiB). The engine formats only texts and integers, which
//   msvcrt's _vsnprintf does as well; this wrapper gives it the C99 behaviour the callers rely
//   on (always terminated, the full length returned when the text was cut).
// - zlib's inflate refers to adler32 and crc32 for the zlib and gzip wrappers, and so drags in
//   their tables. The install data holds raw deflate streams only (docs/format.md), for which
//   inflate never computes either; should a wrapped stream ever arrive, the check value 0 makes
//   inflate report it as damaged rather than accept it.
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include <zlib.h>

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

extern "C" uLong ZEXPORT adler32(uLong, const Bytef*, uInt) { return 0; }
extern "C" uLong ZEXPORT crc32(uLong, const Bytef*, uInt) { return 0; }
