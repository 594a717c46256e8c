// The destination directory page (page 2): the directory, the space needed and free, browsing,
// creating a missing directory and the disk space check before the wizard moves on.
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

INT_PTR CALLBACK DirectoryPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Replaces `path` by the whole form of the folder it names when an installation may go there
// and returns 0; else says so (TellUnusableFolder: list 6 text 10 or 27 naming it, in a message
// box unless `silent`) and returns that code.
int TakeInstallFolder(char* path, bool silent);

// The space shown as required, in bytes: every entry's fileSize rounded up to 32 KB.
uint64_t RequiredSpaceBytes();
// Free KB (FreeSpaceUnknown counts as 0) in bytes.
uint64_t FreeSpaceBytes(uint64_t freeKB);

}  // namespace varnel
