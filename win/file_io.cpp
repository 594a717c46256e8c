/*
 * Wraps Win32 file handles in small open, read, write and seek primitives, and picks unused file
 * names. Reads, writes and seeks on a handle share its one file position, so their order matters.
 * Failures come back as plain values, while SetErrorFileName separately records the name that a
 * message will show.
 */
#include "win/file_io.h"

#include <cstring>

#include "win/install_state.h"
#include "win/path_edit.h"

namespace varnel {

HANDLE FileOpen(const char* path, int mode) {
    // Reading shares deletion too: the uninstaller's private copy reads itself while the handle
    // that deletes it once it has ended is open.
    DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    if (mode == OpenWrite) {
        access = GENERIC_WRITE;
        share = 0;
    } else if (mode == OpenReadWrite) {
        access = GENERIC_READ | GENERIC_WRITE;
        share = FILE_SHARE_READ;
    }
    HANDLE h = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) GetLastError();  // fetched and dropped: callers only see -1
    return h;
}

HANDLE FileCreate(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) GetLastError();
    return h;
}

int FileReadExact(HANDLE file, void* buffer, uint32_t count) {
    DWORD n = 0;
    // At the end of a file ReadFile succeeds with fewer bytes, so only the count reveals a
    // truncated file.
    return ReadFile(file, buffer, count, &n, nullptr) && n == count ? FileOk : FileReadFailed;
}

uint32_t FileRead(HANDLE file, void* buffer, uint32_t count) {
    DWORD n = 0;
    // The end of the file and a failed read both give 0 here.
    return ReadFile(file, buffer, count, &n, nullptr) ? n : 0;
}

int FileWrite(HANDLE file, const void* buffer, uint32_t count) {
    DWORD n = 0;
    if (!WriteFile(file, buffer, count, &n, nullptr)) return FileWriteFailed;
    return n == count ? FileOk : FileWriteShort;
}

uint32_t FileTell(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }
uint32_t FileSeekSet(HANDLE file, uint32_t offset) {
    return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
}
uint32_t FileSeekCurrent(HANDLE file, int32_t distance) { return SetFilePointer(file, distance, nullptr, FILE_CURRENT); }
uint32_t FileSeekEnd(HANDLE file, int32_t distance) { return SetFilePointer(file, distance, nullptr, FILE_END); }

uint32_t FileLength(HANDLE file) {
    uint32_t here = FileTell(file);
    // Seeking to the end yields the size but moves the shared position, hence the save before and
    // the restore after: a 100-byte file at position 40 returns 100 and stays at 40.
    uint32_t size = FileSeekEnd(file, 0);
    FileSeekSet(file, here);
    return size;
}

void FileClose(HANDLE file) { CloseHandle(file); }

bool ChooseFreeSibling(char* path, const char* of, const char* extension) {
    if (!SiblingName(path, of, extension)) return false;
    // Directories count as taken too. The answer holds only at the moment of the test, and
    // FileCreateNew still refuses a name that has appeared since.
    while (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        if (!NextSiblingName(path)) return false;
    return true;
}

void SetErrorFileName(const char* path) {
    size_t n = std::strlen(path);
    // Leaves one byte for the terminator.
    if (n >= PathCapacity) n = PathCapacity - 1;
    // memmove allows `path` to lie within errorFileName itself.
    std::memmove(g_state.errorFileName, path, n);
    g_state.errorFileName[n] = 0;
}

}  // namespace varnel
