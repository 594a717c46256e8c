// The uninstaller's progress window: a small captioned window with a label, the path being
// removed and a bar. Built with CreateWindowExA, so it needs no dialog template.
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

// Shows the window, centred on the screen. False when it cannot be created (the removal goes on
// without it).
bool OpenUninstallProgress(const char* caption, const char* label);
// Shows `path` and `percent` (0..100) and lets the window repaint. Does nothing when closed.
void SetUninstallProgress(const char* path, uint32_t percent);
void CloseUninstallProgress();
// The window while it is open (owner of the uninstaller's message boxes), else null.
HWND UninstallProgressWindow();

}  // namespace varnel
