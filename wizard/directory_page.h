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

// Control `control` of the page shows `bytes` with its unit, formatted by list 2 text 7.
void ShowSize(HWND page, int control, uint64_t bytes);
// Control 1019 of the page shows the space free on installDir's drive.
void ShowFreeSpace(HWND page);

// The disk space check of Next, with control 1001 saying so while it runs: true when the wizard
// may move on (enough room, or too little and the user goes on all the same); else the user has
// been told why, the page's texts 1001-1003 are back and the page stays. diskCheckResult and
// protectedFilesFound hold the outcome.
bool AcceptDiskSpace(HWND page);

// Free KB (FreeSpaceUnknown counts as 0) in bytes.
uint64_t FreeSpaceBytes(uint64_t freeKB);

}  // namespace varnel
