// Choosing a directory and opening a document, through the system's dialogs and associations.
#pragma once
#include <windows.h>

namespace varnel {

// Modal folder chooser (the shell's SHBrowseForFolderA with `title` above its tree; the
// save-file common dialog on a system whose shell has none) opened at the buffer's directory, or
// at the nearest folder above it that exists. On confirmation the buffer (MAX_PATH) holds the
// chosen directory, possibly with a trailing backslash; on cancel it is unchanged.
void BrowseForDirectory(HWND owner, char* directory, const char* title);

// Opens `target` (a file path or an address) with the program associated with `extension`
// (including its dot): the type's registered "shell\open\command" with "%1" replaced by the
// target, else the shell's "open" verb on the target. Does not wait; failure is ignored.
void OpenDocument(const char* target, const char* extension);

// Calls the self-registration function `function` ("DllRegisterServer", "DllUnregisterServer")
// of the module at `path`, if it loads and has one.
void CallModuleServer(const char* path, const char* function);

}  // namespace varnel
