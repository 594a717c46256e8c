// The folders of the system and the shell that no installation may take as its own, and the
// check of an installation folder. Shared by the setup (the /D= value and the directory page)
// and the uninstaller (the folders it never removes), so that a folder one of them accepts the
// other accepts too.
#pragma once
#include <windows.h>

namespace varnel {

// True when `path` is `folder` or lies below it (whole components only). `folder` has no
// trailing backslash, except a drive root.
bool IsInside(const char* path, const char* folder);
// True when `value` names the folder `installDir` (a trailing backslash aside).
bool HoldsDirectory(const char* value, const char* installDir);
// The system's canonical form of `path` into `out` (PathCapacity): ".." and "." resolved, "/"
// turned into "\", repeated separators and trailing dots and spaces of components dropped.
bool Canonical(const char* path, char* out);
// Whether `path` is in that form already.
bool IsCanonical(const char* path);
// The path of a shell folder (CSIDL_...) into `path` (PathCapacity), as the shell gives it;
// false when it gives none, and (with *unnameable set) when it is no path the process can use
// (PathOfItem, win/shell_helpers.h). The folders that IsProtectedFolder knows are asked for once
// per run (on first use) and answered from then on as the shell answered then.
bool ShellFolderPath(int csidl, char* path, bool* unnameable = nullptr);
// A folder of the shell (CSIDL_...) without a trailing backslash; false (and "") when the system
// has none.
bool ShellFolder(int csidl, char* out);

// True for a folder that is never removed and never installed into: a drive or share root, the
// Windows, system or fonts folder, Program Files and Common Files (also their 32-bit views) or a
// folder of the shell (desktop, Start menu, Programs, Startup, documents, application data,
// ...), or the user's own program folder (%LOCALAPPDATA%\Programs). Only the folders themselves: a folder below them is not one. The folders are gathered
// once per run, on first use.
bool IsProtectedFolder(const char* folder);

// Checks a folder given for an installation (a /D= value, the directory page's field) and puts
// its canonical form, without a trailing backslash, in `canonical` (PathCapacity). Refused
// (false) are: a relative path ("App", "\App", "C:App"), a path whose canonical form does not
// fit, is a device or holds a part that no folder may have (format/names.h: characters such as
// ? * : " < > |, which a name outside the ANSI code page turns into, or a device name), and a
// protected folder itself.
bool CheckInstallFolder(const char* path, char* canonical);

// Says that `path` cannot be installed into, in a message box unless `silent`, and returns the
// code the caller stops with: 27 (ExitUnnameable, list 6 text 27 with the path) where the
// process's code page is not UTF-8 and the path holds a '?', which no folder name holds: the
// code page had no form for a character of the folder typed or given; else 10
// (MessageUnusableFolder, text 10 with the path).
int TellUnusableFolder(const char* path, bool silent);

}  // namespace varnel
