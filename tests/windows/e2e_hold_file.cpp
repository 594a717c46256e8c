// Holds a file open without sharing for a while, as a running program holds its own files:
//   e2e-hold-file PATH SECONDS
// Writes PATH.held once the file is open, so that the caller knows when to go on.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    char marker[MAX_PATH + 8];
    std::snprintf(marker, sizeof marker, "%s.held", argv[1]);
    HANDLE note = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(note);
    Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
    CloseHandle(file);
    DeleteFileA(marker);
    return 0;
}
