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

// The C heap as the process heap: the engine's other buffers come from there already
// (win/memory.cpp), and msvcrt's heap functions would be three more imports. Nothing the engine frees
// comes from msvcrt itself.
#include <windows.h>

extern "C" void* __cdecl malloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

extern "C" void* __cdecl calloc(size_t count, size_t size) {
    if (size && count > static_cast<size_t>(-1) / size) return nullptr;
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size);
}

extern "C" void __cdecl free(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

// msvcrt's remove is DeleteFileA with errno, which no caller reads.
extern "C" int __cdecl remove(const char* path) { return DeleteFileA(path) ? 0 : -1; }
