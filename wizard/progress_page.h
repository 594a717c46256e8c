// The progress page (page 4): installs the file list one file per tick of timer 11, shows the
// progress and hands over to the completion pass.
#pragma once
#include <windows.h>

namespace varnel {

enum : UINT_PTR { ProgressTimerId = 11 };

INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Installs every remaining file in one loop, then runs the completion pass: the way without a
// timer, and the silent installation's.
void InstallRemainingFiles();

}  // namespace varnel
