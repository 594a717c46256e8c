#include "data/file_io.h"

#include <cstddef>
#include <cstring>

#include "data/decompressor.h"
#include "data/install_state.h"
#include "data/memory.h"
#include "data/path_edit.h"
#include "format/install_data.h"
#include "ui/messages.h"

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

namespace {

struct NtName {
    USHORT length, capacity;  // in bytes
    WCHAR* text;
};

// What renaming an open file takes: the native calls of Windows NT, looked up once. Windows 9x
// has none of them.
struct RenameCalls {
    bool looked;
    LONG(WINAPI* setInformation)(HANDLE file, ULONG_PTR* status, void* info, ULONG length, int infoClass);
    BOOLEAN(WINAPI* toNtName)(const WCHAR* path, NtName* name, WCHAR** filePart, void* relative);
    void(WINAPI* freeName)(NtName* name);
};

const RenameCalls& Rename() {
    static RenameCalls calls;
    if (!calls.looked) {
        calls.looked = true;
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        if (ntdll) {
            auto find = [&](auto* function, const char* name) {
                *function = reinterpret_cast<decltype(+*function)>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
                return *function != nullptr;
            };
            if (!find(&calls.setInformation, "NtSetInformationFile") |
                !find(&calls.toNtName, "RtlDosPathNameToNtPathName_U") | !find(&calls.freeName, "RtlFreeUnicodeString"))
                calls.setInformation = nullptr;
        }
    }
    return calls;
}

}  // namespace

HANDLE FileCreateNew(const char* path) {
    const DWORD access = GENERIC_WRITE | (Rename().setInformation ? DELETE : 0);
    HANDLE h = CreateFileA(path, access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) GetLastError();
    return h;
}

bool FileRenameOpen(HANDLE file, const char* path) {
    const RenameCalls& calls = Rename();
    WCHAR wide[PathCapacity];
    NtName name;
    SetLastError(ERROR_NOT_SUPPORTED);
    if (!calls.setInformation || !MultiByteToWideChar(CP_ACP, 0, path, -1, wide, PathCapacity) ||
        !calls.toNtName(wide, &name, nullptr, nullptr))
        return false;
    struct {
        ULONG replace;  // never: a file that is there stays
        HANDLE root;
        ULONG length;
        WCHAR name[PathCapacity + 16];
    } info = {0, nullptr, name.length, {}};
    const bool fits = name.length <= sizeof info.name;
    if (fits) std::memcpy(info.name, name.text, name.length);
    calls.freeName(&name);
    enum : int { FileRenameInformation = 10 };
    enum : LONG { ObjectNameCollision = static_cast<LONG>(0xC0000035) };
    ULONG_PTR status[2];
    const LONG result = fits ? calls.setInformation(file, status, &info, offsetof(decltype(info), name) + info.length,
                                                    FileRenameInformation)
                             : -1;
    if (result == ObjectNameCollision) SetLastError(ERROR_ALREADY_EXISTS);
    return result >= 0;
}

int FileReadExact(HANDLE file, void* buffer, uint32_t count) {
    DWORD n = 0;
    // A read at the end of the file succeeds with n = 0, so the count must be compared too.
    return ReadFile(file, buffer, count, &n, nullptr) && n == count ? FileOk : FileReadFailed;
}

uint32_t FileRead(HANDLE file, void* buffer, uint32_t count) {
    DWORD n = 0;
    // Failure and end of file both give 0, and ReadStream treats them alike.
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
    // Measuring moves the file pointer to the end, so the old position is saved first and restored
    // afterwards.
    uint32_t here = FileTell(file);
    uint32_t size = FileSeekEnd(file, 0);
    FileSeekSet(file, here);
    return size;
}

void FileClose(HANDLE file) { CloseHandle(file); }

int LoadBlockInto(HANDLE file, const void* header, uint8_t method, void** variable) {
    const uint8_t* h = static_cast<const uint8_t*>(header);
    bool compressed = h[2] & 1;
    uint32_t length, stored;
    std::memcpy(&stored, h + 4, 4);  // the engine runs on little-endian x86 only
    length = stored;
    *variable = nullptr;
    if (compressed) {
        int r = FileReadExact(file, &length, 4);
        if (r != FileOk) return r;
        if (stored < 4) return FileReadFailed;
    }
    if (!AllocBlock(length, variable)) return FileNoMemory;
    if (compressed) {
        Decompressor unpacker(&g_state.decoderMemory);
        // Damaged texts or file lists must not reach the engine: anything but exactly the stated
        // length from a sound stream is a failed read.
        PackedData data = {stored - 4, length, method, FilterNone};
        if (unpacker.DecompressToMemory(*variable, data, file)) return FileOk;
        FreeBuffer(variable);
        return FileReadFailed;
    }
    int r = FileReadExact(file, *variable, length);
    if (r != FileOk) FreeBuffer(variable);
    return r;
}

void SetErrorFileName(const char* path) {
    size_t n = std::strlen(path);
    if (n >= PathSize) n = PathSize - 1;
    // memmove allows path to point into errorFileName itself.
    std::memmove(g_state.errorFileName, path, n);
    g_state.errorFileName[n] = 0;
}

int BeginExtraction() {
    InstallState& s = g_state;
    SetPath(s.volumePath, s.dataFilePath);  // both are PathSize buffers: always fits
    s.installError = ErrorNone;
    s.currentIndex = -1;
    s.volumeNumber = 0;
    s.nextFile = s.fileList;
    DiscardReadAhead(s.decoderMemory);
    s.dataFile = FileOpen(s.volumePath, OpenRead);
    if (s.dataFile == INVALID_HANDLE_VALUE) {
        s.installError = ErrorOpenFailed;
        SetErrorFileName(s.volumePath);
        return 0;
    }
    // The setup file's own part of the stream is counted like every volume's: whatever follows
    // it (a signature appended after the build) is not stream data.
    s.volumeSize = 0;
    if (FileSeekSet(s.dataFile, s.fileDataOffset) != s.fileDataOffset || FileReadExact(s.dataFile, &s.volumeSize, 4) != FileOk)
        s.volumeSize = 0;
    s.volumeLeft = s.volumeSize;
    s.extracting = 1;
    return 1;
}

// Opens volumePath and reads its u32; false (file closed) when it is missing or too short.
static bool OpenVolume() {
    InstallState& s = g_state;
    s.dataFile = FileOpen(s.volumePath, OpenRead);
    if (s.dataFile == INVALID_HANDLE_VALUE) return false;
    s.volumeSize = 0;
    if (FileReadExact(s.dataFile, &s.volumeSize, 4) == FileOk) {
        s.volumeLeft = s.volumeSize;
        return true;
    }
    s.volumeSize = 0;
    FileClose(s.dataFile);
    s.dataFile = INVALID_HANDLE_VALUE;
    return false;
}

HANDLE NextVolume() {
    InstallState& s = g_state;
    if (s.dataFile != INVALID_HANDLE_VALUE) FileClose(s.dataFile);
    s.dataFile = INVALID_HANDLE_VALUE;

    uint32_t resume = 0;
    bool pathUsable = true;
    if (s.volumeLeft != 0) {
        resume = s.volumeSize - s.volumeLeft;
    } else {
        ++s.volumeNumber;
        char extension[16];
        wsprintfA(extension, ".D%2.2d", s.volumeNumber);
        // A name that cannot take the extension names no file: the user is asked for the disk
        // and can cancel, as for any volume that cannot be opened.
        pathUsable = ReplaceExtension(s.volumePath, extension);
    }

    while (!(pathUsable && OpenVolume())) {
        // wsprintfA stops at 1024 characters; the prompt itself is cut to 199, and the line that
        // names the file looked for (its whole path) to 399 more.
        char text[1100], prompt[600];
        wsprintfA(text, GetListString(6, MessageInsertDisk), s.volumeNumber + 1);
        lstrcpynA(prompt, text, 200);
        const char* where = GetListString(6, MessageVolumeLookedFor);
        if (pathUsable && std::strstr(where, "%s")) {
            wsprintfA(text, where, s.volumePath);
            lstrcatA(prompt, "\n\n");
            lstrcpynA(prompt + lstrlenA(prompt), text, 400);
        }
        if (ShowMessage(prompt, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK) continue;
        if (ShowMessage(GetListString(6, MessageConfirmCancel), MB_YESNO | MB_ICONQUESTION) != IDYES) continue;
        s.dialogResult = ResultCancel;
        s.installError = ErrorCancelled;
        s.viewEntry = s.runEntry = s.actionEntry = nullptr;
        return INVALID_HANDLE_VALUE;
    }

    if (resume != 0) {
        FileSeekCurrent(s.dataFile, static_cast<int32_t>(resume));
        // SetFilePointer moves past the end of a file without complaint, so the length tells
        // whether the resume position still lies inside the volume.
        if (FileTell(s.dataFile) != resume + 4 || FileLength(s.dataFile) < resume + 4) {
            FileClose(s.dataFile);
            s.volumeSize = s.volumeLeft = 0;
            s.dataFile = INVALID_HANDLE_VALUE;
        }
    }
    return s.dataFile;
}

}  // namespace varnel
