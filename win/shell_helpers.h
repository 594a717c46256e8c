// Choosing a directory and opening a document, through the system's dialogs and associations.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <cstdint>

namespace varnel {

// Loads `name` from the system folder by its full path; null when it cannot be had.
HMODULE LoadSystemDll(const char* name);

// Modal folder chooser (the shell's SHBrowseForFolderA with `title` above its tree; the
// save-file common dialog on a system whose shell has none) opened at the buffer's directory, or
// at the nearest folder above it that exists. On confirmation the buffer (PathCapacity) holds the
// chosen directory, possibly with a trailing backslash; on cancel it is unchanged.
void BrowseForDirectory(HWND owner, char* directory, const char* title);

// The file-system path of the shell item `list` into `path` (PathCapacity), on NT through the
// wide call: the ANSI one fills 260 bytes, which cut a UTF-8 path. False when the item has none;
// false with *unnameable set (when given) when the process's code page cannot name it or it is
// longer than a Windows path (PathFits), `path` then holding what the code page makes of it.
bool PathOfItem(LPCITEMIDLIST list, char* path, bool* unnameable);

// Opens `target` (a file path or an address) with the program associated with `extension`
// (including its dot): the type's registered "shell\open\command" with "%1" replaced by the
// target, else the shell's "open" verb on the target. Does not wait; failure is ignored.
// (open_document.cpp)
void OpenDocument(const char* target, const char* extension);

// The text value `name` (REG_SZ or REG_EXPAND_SZ, as stored) of the open `key` in `out` (`size`
// bytes, NUL-terminated) and its type; "" and 0 when it is absent, empty, of another type or too
// long.
DWORD ReadTextValue(HKEY key, const char* name, char* out, DWORD size);

// Starts `command` (a command line, which the call may change) in `folder` (null: the current
// one). With `process`, the process's handle goes there for the caller to wait on and close;
// without, it is closed. False when it could not be started.
bool StartProgram(char* command, const char* folder, HANDLE* process);

// Calls the self-registration function `function` ("DllRegisterServer", "DllUnregisterServer")
// of the 32-bit module at `path`, the DLLs it imports found beside it or in the system folder.
// True when the module loads, has the function and it reports success (an HRESULT that is not
// a failure); false otherwise, the module left as the function left it. A 64-bit module
// (`module64`: its PE machine field, which the builder read, says so) is registered or
// unregistered by the system's 64-bit regsvr32 in a child process instead (win/wow64.h): true
// when that ends with exit code 0.
bool CallModuleServer(const char* path, const char* function, bool module64 = false);

// COM is started when first needed (shortcuts, self-registration, the shell): a silent run that
// needs none of them does not pay for its start-up, which under Wine also loads the display
// driver for COM's hidden window. The wizard starts OLE, which its folder chooser needs.
enum : uint8_t { ComNone, ComStarted, ComOle, ComFailed };
void NeedCom(bool ole = false);
void EndCom();

}  // namespace varnel
