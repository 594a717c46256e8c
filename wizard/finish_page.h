// The finish page (page 5): the outcome, the file to view, the program to run, and the restart
// when replaced files wait for it.
#pragma once
#include <windows.h>

namespace varnel {

INT_PTR CALLBACK FinishPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Opens the file of viewEntry with the program associated with its extension; nothing when there
// is none or it cannot be opened for reading.
void ViewFile();

// The finish page then offers no file to view or run and starts nothing: after a cancel or a
// failure.
void ClearFinishEntries();

// installError 22 when it is 0 and a record of the file list was left Blocked.
void ReportBlockedFiles();

}  // namespace varnel
