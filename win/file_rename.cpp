// Creating a temporary file and renaming it while it is open (file_io.h): a file of its own, so
// that a program that never does it links none of the native calls.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "win/file_io.h"
#include "win/path_edit.h"

namespace varnel {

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

}  // namespace varnel
