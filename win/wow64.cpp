#include "win/wow64.h"

#include "format/install_data.h"
#include "win/directories.h"
#include "win/path_edit.h"

namespace varnel {

namespace {

enum : uint16_t { MachineAmd64 = 0x8664, MachineArm64 = 0xAA64 };

// A function that older versions of Windows lack; null there.
void* Optional(const char* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(module), name));
}

typedef BOOL(WINAPI* Wow64Process)(HANDLE, BOOL*);

bool IsWow64() {
    auto process = reinterpret_cast<Wow64Process>(Optional("kernel32.dll", "IsWow64Process"));
    BOOL wow64 = FALSE;
    return process && process(GetCurrentProcess(), &wow64) && wow64;
}

// `path` with a leading folder `from` of the Windows folder (followed by a backslash or the end)
// given the name `to` in `out`; any other path copied as it is. False when it does not fit.
bool Respell(const char* path, const char* from, const char* to, char* out) {
    char folder[PathCapacity];
    if (WindowsFolder(folder, from)) {
        const int n = lstrlenA(folder);
        if (lstrlenA(path) >= n && SameText(path, folder, n) && (path[n] == '\\' || path[n] == 0)) {
            // `path` is read whole before `out`, which may be `path`, is written.
            folder[n - lstrlenA(from)] = 0;
            return AppendToPath(folder, to) && AppendToPath(folder, path + n) && SetPath(out, folder);
        }
    }
    return out == path || SetPath(out, path);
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
    typedef HRESULT(WINAPI * GuestSupported)(USHORT, BOOL*);
    auto process2 = reinterpret_cast<Wow64Process2>(Optional("kernel32.dll", "IsWow64Process2"));
    auto guest = reinterpret_cast<GuestSupported>(Optional("kernel32.dll", "IsWow64GuestMachineSupported"));
    USHORT processMachine = 0, nativeMachine = 0;
    if (process2 && process2(GetCurrentProcess(), &processMachine, &nativeMachine)) {
        f.haveWow64Process2 = true;
        f.processMachine = processMachine;
        f.nativeMachine = nativeMachine;
    }
    f.wow64 = IsWow64();
    BOOL supported = FALSE;
    f.x64GuestsRun = guest && SUCCEEDED(guest(MachineAmd64, &supported)) && supported;
    char sysnative[PathCapacity];
    const DWORD attributes = SysnativeFolder(sysnative) ? GetFileAttributesA(sysnative) : INVALID_FILE_ATTRIBUTES;
    f.sysnativePresent = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return f;
}

// A 32-bit process runs as a guest of WOW64 on 64-bit Windows only, ARM64 included.
bool Is64BitWindows() { return IsWow64(); }

// ADVAPI32 is delay-loaded: RegDeleteKeyExA, which Windows before XP x64 lacks, is looked up only
// when a view is asked for, which only 64-bit Windows has.
LONG DeleteRegistryKey(HKEY root, const char* path) {
    return RegistryView() ? RegDeleteKeyExA(root, path, RegistryView(), 0) : RegDeleteKeyA(root, path);
}

bool System32Folder(char* out) { return WindowsFolder(out, "System32"); }
bool SysnativeFolder(char* out) { return WindowsFolder(out, "Sysnative"); }

bool SpellFor64BitReaders(const char* path, char* out) { return Respell(path, "Sysnative", "System32", out); }
bool SpellForFileCalls(const char* path, char* out) { return Respell(path, "System32", "Sysnative", out); }

bool SpellForOthers(const char* path, char* out) {
    return (g_state.optionFlags & OptionX64) ? SpellFor64BitReaders(path, out) : SetPath(out, path);
}

bool SpellForRestart(const char* path, char* out) {
    char system32[PathCapacity];
    if (!SpellFor64BitReaders(path, system32)) return false;
    // A path this process spelled System32 itself is its redirected folder.
    if (lstrcmpiA(system32, path) == 0 && Is64BitWindows()) return Respell(path, "System32", "SysWOW64", out);
    return SetPath(out, system32);
}

}  // namespace varnel
