// Replacing a file at the next start of Windows.
#pragma once

namespace varnel {

// Windows NT: arranges that the system deletes `path` at the next restart, naming the folder
// meant as ReplaceAtRestart does. False when that cannot be arranged.
bool DeleteAtRestart(const char* path);

// Arranges that at the next start of Windows `source` is moved over `destination`. On Windows NT
// (GetVersion) through the system's delayed move (MoveFileExA, delay until reboot, replace
// existing); on Windows 95 through WriteWininitRename. False when nothing could be scheduled;
// the caller records that a restart is needed.
bool ReplaceAtRestart(const char* destination, const char* source);

// True where ReplaceAtRestart goes through WININIT.INI (Windows 95).
bool UsesWininit();

// True on Windows NT and its successors, false on Windows 95, 98 and Me (GetVersion).
bool IsWindowsNT();

// Takes back what ReplaceAtRestart(destination, source) scheduled: the pair of `source` out of
// the system's list of pending moves, or (wininit) the destination's line of WININIT.INI. True
// when nothing of it is pending any more.
bool WithdrawRestartReplace(const char* destination, const char* source, bool wininit);

// The Windows 95 mechanism: the entry destination=source in section [Rename] of WININIT.INI in
// the Windows directory, both in their short (8.3) form; with source null, the destination's
// entry is taken out. False when it could not be written.
bool WriteWininitRename(const char* destination, const char* source);

}  // namespace varnel
