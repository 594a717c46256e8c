// A 64-bit product installed by this 32-bit program (install data option OptionX64).
//
// The engine stays a 32-bit process under WOW64. It never turns file-system redirection off (its
// own system DLLs must keep loading from the 32-bit folder): it reaches the 64-bit system folder
// through the "Sysnative" alias of the Windows folder for its own file calls, and spells it
// "System32" in everything it writes down for others (SharedDLLs names, registry values, the
// log, the journal, pending restart moves), as a 64-bit reader names it. What it writes down
// carries a 64-bit flag, so that a 32-bit reader (the uninstall program, the rollback) maps the
// spelling back through SpellForFileCalls.
//
// Registry calls of the engine take RegistryView() into their access masks: KEY_WOW64_64KEY
// while a 64-bit product's key is meant, else 0 (the process's own 32-bit view). Code that
// writes or undoes one entry in another view sets g_state.registryView around it.
#pragma once
#include <windows.h>

#include <cstdint>

#include "win/install_state.h"

namespace varnel {

// What a process learns of its machine: IsWow64Process2's machines (when it exists), else
// IsWow64Process's answer; whether x64 programs run as guests on an ARM64 machine
// (IsWow64GuestMachineSupported, Windows 11; absent on Windows 10, which runs none), and whether
// the Windows folder has the Sysnative alias.
struct MachineFacts {
    bool haveWow64Process2;
    uint16_t processMachine;  // IMAGE_FILE_MACHINE_UNKNOWN (0) for a process that is no WOW64 guest
    uint16_t nativeMachine;
    bool wow64;               // IsWow64Process
    bool x64GuestsRun;        // IsWow64GuestMachineSupported(AMD64) said yes
    bool sysnativePresent;
};

// Whether a machine with these facts runs x64 programs and lets this 32-bit process reach the
// 64-bit system folder: 64-bit Windows for x64, or for ARM64 where x64 guests run; with the
// Sysnative alias either way.
bool RunsX64Programs(const MachineFacts& facts);

// The facts of this machine.
MachineFacts ReadMachineFacts();

// Whether this machine runs 64-bit Windows (x64 or ARM64) under this 32-bit process.
bool Is64BitWindows();

inline REGSAM RegistryView() { return g_state.registryView; }

// Deletes the key `path` below `root` (nothing below it) in RegistryView(): RegDeleteKeyExA where
// a view is asked for (it exists wherever there is a 64-bit view), RegDeleteKeyA otherwise.
LONG DeleteRegistryKey(HKEY root, const char* path);

// "<Windows>\System32" and "<Windows>\Sysnative" (false when the Windows folder does not fit).
bool System32Folder(char* out);
bool SysnativeFolder(char* out);

// `path` with a leading "<Windows>\Sysnative" replaced by "<Windows>\System32" (for others to
// read), or the other way round (for the engine's own file calls); any other path is copied as it
// is. `out` holds PathCapacity bytes and may be `path`; false when the result does not fit.
bool SpellFor64BitReaders(const char* path, char* out);
bool SpellForFileCalls(const char* path, char* out);
// A 64-bit product's `path` as SpellFor64BitReaders spells it, another product's as it is: the
// form of the installation's own paths in what it writes down for other programs.
bool SpellForOthers(const char* path, char* out);

// The form of `path` that a pending restart move names: the 64-bit system folder as System32 (as
// SpellFor64BitReaders), and on 64-bit Windows the 32-bit one, which this process calls System32,
// as SysWOW64: the system carries the moves out as a 64-bit program.
bool SpellForRestart(const char* path, char* out);

}  // namespace varnel
