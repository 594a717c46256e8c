/*
 * Finds out which Windows this 32-bit process runs on and respells paths under the Windows folder
 * to suit whoever will read them. ReadMachineFacts gathers the system's answers and
 * RunsX64Programs judges them without asking anything itself. The path functions swap one child of
 * the Windows folder for another through RespellWindowsChild, which passes other paths on
 * unchanged.
 */
#include "data/wow64.h"

#include "data/path_edit.h"

namespace varnel {

namespace {

enum : uint16_t { MachineAmd64 = 0x8664, MachineArm64 = 0xAA64 };

// A function that older versions of Windows lack; null there.
template <typename Function>
Function Optional(const char* module, const char* name) {
    // GetModuleHandleA loads nothing, so the module must already be in the process.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(module), name)));
}

bool WindowsChild(const char* name, char* out) {
    const UINT n = GetWindowsDirectoryA(out, PathCapacity);
    if (n == 0 || n >= PathCapacity) return out[0] = 0, false;
    return AppendPathPart(out, name);
}

// `path` with its leading folder `from` (followed by a backslash or its end) replaced by `to`;
// other paths as they are.
bool Respell(const char* path, const char* from, const char* to, char* out) {
    const int n = lstrlenA(from);
    // The length test comes first so that n characters can be compared. The character after them
    // must end the name: System32 matches "System32\a.dll" but not "System32x\a.dll".
    if (n && lstrlenA(path) >= n && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, n, from, n) == CSTR_EQUAL &&
        (path[n] == '\\' || path[n] == 0)) {
        // The tail is copied before `out` is written, because `out` may be the same buffer as
        // `path`.
        char rest[PathCapacity];
        if (!SetPath(rest, path + n)) return false;
        return SetPath(out, to) && (!rest[0] || AppendToPath(out, rest));
    }
    return out == path || SetPath(out, path);
}

// The same for the folders `fromName` and `toName` of the Windows folder.
bool RespellWindowsChild(const char* path, const char* fromName, const char* toName, char* out) {
    char from[PathCapacity], to[PathCapacity];
    // Without a usable Windows folder there is nothing to match, so the path goes through as it
    // is.
    if (!WindowsChild(fromName, from) || !WindowsChild(toName, to)) return out == path || SetPath(out, path);
    return Respell(path, from, to, out);
}

}  // namespace

bool RunsX64Programs(const MachineFacts& f) {
    if (!f.sysnativePresent) return false;
    if (!f.haveWow64Process2) return f.wow64;  // before Windows 10 only x64 Windows runs this as a guest
    if (f.processMachine == 0) return false;   // no guest: this is 32-bit Windows
    return f.nativeMachine == MachineAmd64 || (f.nativeMachine == MachineArm64 && f.x64GuestsRun);
}

MachineFacts ReadMachineFacts() {
    MachineFacts f = {};
    typedef BOOL(WINAPI * Wow64Process2)(HANDLE, USHORT*, USHORT*);
    typedef BOOL(WINAPI * Wow64Process)(HANDLE, BOOL*);
    typedef HRESULT(WINAPI * GuestSupported)(USHORT, BOOL*);
    auto process2 = Optional<Wow64Process2>("kernel32.dll", "IsWow64Process2");
    auto process = Optional<Wow64Process>("kernel32.dll", "IsWow64Process");
    auto guest = Optional<GuestSupported>("kernel32.dll", "IsWow64GuestMachineSupported");
    // IsWow64Process2 leaves processMachine 0 for a process that is not a WOW64 guest.
    USHORT processMachine = 0, nativeMachine = 0;
    if (process2 && process2(GetCurrentProcess(), &processMachine, &nativeMachine)) {
        f.haveWow64Process2 = true;
        f.processMachine = processMachine;
        f.nativeMachine = nativeMachine;
    }
    BOOL wow64 = FALSE;
    f.wow64 = process && process(GetCurrentProcess(), &wow64) && wow64;
    BOOL supported = FALSE;
    f.x64GuestsRun = guest && SUCCEEDED(guest(MachineAmd64, &supported)) && supported;
    char sysnative[PathCapacity];
    // The system shows Sysnative only to 32-bit processes on 64-bit Windows.
    const DWORD attributes = SysnativeFolder(sysnative) ? GetFileAttributesA(sysnative) : INVALID_FILE_ATTRIBUTES;
    f.sysnativePresent = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return f;
}

bool Is64BitWindows() {
    const MachineFacts f = ReadMachineFacts();
    return f.haveWow64Process2 ? f.processMachine != 0 : f.wow64;
}

LONG DeleteRegistryKey(HKEY root, const char* path) {
    // RegDeleteKeyA takes no view flag. With a view set and RegDeleteKeyExA absent, an error is
    // returned rather than deleting in another view.
    if (!RegistryView()) return RegDeleteKeyA(root, path);
    typedef LONG(WINAPI * DeleteKeyEx)(HKEY, LPCSTR, REGSAM, DWORD);
    auto deleteKey = Optional<DeleteKeyEx>("advapi32.dll", "RegDeleteKeyExA");
    return deleteKey ? deleteKey(root, path, RegistryView(), 0) : ERROR_CALL_NOT_IMPLEMENTED;
}

bool System32Folder(char* out) { return WindowsChild("System32", out); }
bool SysnativeFolder(char* out) { return WindowsChild("Sysnative", out); }

bool SpellFor64BitReaders(const char* path, char* out) { return RespellWindowsChild(path, "Sysnative", "System32", out); }
bool SpellForFileCalls(const char* path, char* out) { return RespellWindowsChild(path, "System32", "Sysnative", out); }

// On 64-bit Windows, Sysnative\a.dll becomes System32\a.dll, while System32\a.dll becomes
// SysWOW64\a.dll. The first result stays in a local buffer so that comparing it with `path` tells
// the two cases apart.
bool SpellForRestart(const char* path, char* out) {
    char system32[PathCapacity];
    if (!SpellFor64BitReaders(path, system32)) return false;
    // A path this process spelled System32 itself is its redirected folder.
    if (lstrcmpiA(system32, path) == 0 && Is64BitWindows()) return RespellWindowsChild(path, "System32", "SysWOW64", out);
    return SetPath(out, system32);
}

}  // namespace varnel
